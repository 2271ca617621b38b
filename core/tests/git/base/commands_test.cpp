/*
 * Checks how a finished git run turns into a status, and how the answer to whether git is present
 * is cached. The first question runs the probe and later ones read the stored result, so a stored
 * "nothing" has to count as an answer.
 */
#include "git/base/commands.hpp"

#include <gtest/gtest.h>

#include "git/base/detect.hpp"

namespace vessarin::git {
namespace {

TEST(GitResultFromOutput, SuccessOrTheTrimmedErrorOrTheCode) {
  EXPECT_TRUE(git_result_from_output(GitOutput{"ignored", "warning: x", 0}).ok());
  const Status failed = git_result_from_output(GitOutput{"out", "  fatal: bad thing\n\n", 128});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "fatal: bad thing");
  // The error text trims to nothing, so the exit code supplies the message; the "out" on stdout is
  // not used in its place.
  const Status silent = git_result_from_output(GitOutput{"out", " \n\t", 1});
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error().message, "git exited with code 1");
  EXPECT_EQ(git_result_from_output(GitOutput{"", "", -1}).error().message, "git exited with code -1");
}

TEST(GitDetection, ProbesOnceAndKeepsEvenNoGit) {
  int probes = 0;
  GitDetection cache([&probes]() -> std::optional<std::string> {
    ++probes;
    return std::nullopt;
  });
  EXPECT_FALSE(detect_git(cache));
  EXPECT_FALSE(detect_git(cache));
  EXPECT_EQ(probes, 1);
}

TEST(GitDetection, AFreshProbeReplacesTheAnswer) {
  std::optional<std::string> answer;
  int probes = 0;
  GitDetection cache([&]() {
    ++probes;
    return answer;
  });
  EXPECT_FALSE(detect_git(cache));
  answer = "git version 2.99.0";
  EXPECT_FALSE(detect_git(cache)) << "kept until asked to probe again";
  EXPECT_EQ(cache.probe_and_store(), "git version 2.99.0");
  EXPECT_EQ(detect_git(cache), "git version 2.99.0");
  // Storing nullopt is an answer too, so the question after it does not probe: the count stays at
  // two, one from the first detect_git and one from probe_and_store.
  cache.store(std::nullopt);
  EXPECT_FALSE(detect_git(cache));
  EXPECT_EQ(probes, 2);
}

}  // namespace
}  // namespace vessarin::git
