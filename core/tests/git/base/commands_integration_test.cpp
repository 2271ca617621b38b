// The small git services and the runner's options against real git.
#include <gtest/gtest.h>

#include "git/base/commands.hpp"
#include "git/base/detect.hpp"
#include "git/base/git_runner.hpp"
#include "git/base/git_test_repo.hpp"
#include "git/base/status.hpp"

namespace vessarin::git {
namespace {

using namespace vessarin::git::testing;

using CommandsRepo = RepoTest;

// With -z git ends each name with a NUL and does not quote unusual ones. Expected values therefore
// need an explicit length, since a plain literal would stop at the first NUL.
std::string staged_names(const stdfs::path& repo) {
  return git_ok(repo, {"diff", "--cached", "--name-only", "-z"});
}

TEST_F(CommandsRepo, ShowBlobReadsTheIndexAndCommits) {
  // The file gets three different texts, for the commit, the index and the working tree, so each
  // result shows where it was read. An empty revision means the index.
  commit_file(repo, "sub/a.txt", "committed\n", "base");
  write_text(repo / "sub" / "a.txt", "staged\n");
  git_ok(repo, {"add", "--", "sub/a.txt"});
  write_text(repo / "sub" / "a.txt", "working\n");
  // Paths are read from the top, wherever git runs.
  EXPECT_EQ(git_show_blob(repo / "sub", "", "sub/a.txt"), "staged\n");
  EXPECT_EQ(git_show_blob(repo / "sub", "HEAD", "sub/a.txt"), "committed\n");
  // An unknown path and an unknown revision both give an empty result, not an empty text.
  EXPECT_FALSE(git_show_blob(repo, "HEAD", "missing.txt"));
  EXPECT_FALSE(git_show_blob(repo, "no-such-revision", "sub/a.txt"));
}

TEST_F(CommandsRepo, ShowBlobTakesNoRevisionForAnOption) {
  commit_file(repo, "a.txt", "a\n", "base");
  const stdfs::path written = tmp.path() / "written";
  // git show accepts --output and would create that file. Both the missing result and the missing
  // file are checked, because a refusal after git had run would come too late.
  EXPECT_FALSE(git_show_blob(repo, "--output=" + written.string(), "a.txt"));
  EXPECT_FALSE(stdfs::exists(written));
  EXPECT_FALSE(git_show_blob(repo, "-p", "a.txt"));
}

TEST_F(CommandsRepo, ShowBlobOfTheIndexReadsNamesThatLookLikeStagesOrSearches) {
  // For the index git takes ":path", and ":1:notes" would mean stage 1 of a file called notes. The
  // name has to be passed in a form that leaves no room for that reading.
  commit_file(repo, "1:notes", "stage-like\n", "base");
  EXPECT_EQ(git_show_blob(repo, "", "1:notes"), "stage-like\n");
}

TEST_F(CommandsRepo, StagePathsStagesNamesThatLookLikeOptionsOrPatterns) {
  commit_file(repo, "base.txt", "b\n", "base");
  // As patterns, "[ab].txt" would also match a.txt and b.txt, and "*" would match everything.
  // Files with exactly these names exist, so the literal reading has something to stage.
  for (const char* name : {"-x", "[ab].txt", "a.txt", "b.txt", "*"}) write_text(repo / name, "new\n");
  ASSERT_TRUE(git_stage_paths(repo, {"-x"}).ok());
  EXPECT_EQ(staged_names(repo), std::string("-x\0", 3));
  ASSERT_TRUE(git_stage_paths(repo, {"[ab].txt", "*"}).ok());
  // Names come in byte order, * before - before [, and take 2+3+9 = 14 bytes with their NULs. The
  // -x is still there from the first call.
  EXPECT_EQ(staged_names(repo), std::string("*\0-x\0[ab].txt\0", 14)) << "a.txt and b.txt stay unstaged";
}

TEST_F(CommandsRepo, StagePathsReportsGitsError) {
  commit_file(repo, "base.txt", "b\n", "base");
  const Status st = git_stage_paths(repo, {"missing.txt"});
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().message.find("missing.txt"), std::string::npos) << st.error().message;
}

TEST_F(CommandsRepo, StagePathsRidesOutAHeldIndexLock) {
  commit_file(repo, "base.txt", "b\n", "base");
  write_text(repo / "a.txt", "a\n");
  const stdfs::path lock = repo / ".git" / "index.lock";
  // Git will not change the index while this file exists, so the first attempt has to fail.
  write_text(lock, "");
  LockReleasedInWait clock(lock, 1);
  const Status st = git_stage_paths(repo, {"a.txt"}, clock);
  EXPECT_TRUE(st.ok()) << st.error().message;
  // The service waits through the clock it was given. One wait is enough here, and exactly one is
  // expected.
  EXPECT_EQ(clock.waits, 1);
  EXPECT_EQ(staged_names(repo), std::string("a.txt\0", 6));
}

TEST_F(CommandsRepo, OutputPastTheCaptureLimitIsAnErrorNotACutResult) {
  commit_file(repo, "a.txt", std::string(4096, 'a') + "\n", "base");
  const GitOutput whole = run_git(repo, {"show", "HEAD:a.txt"});
  EXPECT_EQ(whole.code, 0);
  EXPECT_EQ(whole.stdout_text.size(), 4097u);
  // The blob is 4096 letters plus a newline, 4097 bytes, so this limit is passed by a single byte.
  // The code becomes -1 and the text is emptied, so a caller cannot mistake a cut result for a
  // whole one.
  const GitOutput cut = run_git(repo, {"show", "HEAD:a.txt"}, GitRunOptions{.capture_limit = 4096});
  EXPECT_EQ(cut.code, -1);
  EXPECT_TRUE(cut.stdout_text.empty());
  EXPECT_EQ(cut.stderr_text, "git show HEAD:a.txt printed more than 4096 bytes; its output was not used.");
}

TEST_F(CommandsRepo, RawOutputKeepsGitsBytes) {
  // The byte ff never occurs in UTF-8. Decoded output replaces it with U+FFFD, the bytes EF BF BD,
  // and that name no longer finds the file; raw output keeps it.
  const std::string name = "bad\xff.txt";
  commit_file(repo, name, "x\n", "base");
  const GitOutput decoded = run_git(repo, {"ls-files", "-z"});
  const GitOutput raw = run_git(repo, {"ls-files", "-z"}, GitRunOptions{.raw_stdout = true});
  EXPECT_EQ(raw.stdout_text, name + '\0');
  EXPECT_EQ(decoded.stdout_text, std::string("bad\xEF\xBF\xBD.txt") + '\0');
}

TEST_F(CommandsRepo, ProbeGivesGitsVersionLine) {
  const auto version = probe_git_version();
  ASSERT_TRUE(version);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(version->rfind("git version ", 0), 0u) << *version;
  GitDetection cache;
  EXPECT_EQ(detect_git(cache), version);
}

TEST_F(CommandsRepo, WithoutGitThereIsNoVersionAndEveryServiceGivesTheGuidance) {
  const WithoutGitOnPath no_git(tmp.path() / "empty-bin");
  EXPECT_FALSE(probe_git_version());
  GitDetection cache;
  EXPECT_FALSE(detect_git(cache));
  const Status st = git_stage_paths(repo, {"a.txt"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, std::string(kGitMissingGuidance));
  // This service returns only a text or nothing, so the guidance cannot be read from it.
  EXPECT_FALSE(git_show_blob(repo, "HEAD", "a.txt"));
}

TEST_F(CommandsRepo, AGitThatPrintsNothingIsMissingAndARedetectSeesOneInstalledLater) {
  const stdfs::path bin = tmp.path() / "stub-bin";
  const WithoutGitOnPath no_git(bin);
  // Writes a shell script named git into the folder the search path was set to, and makes it
  // executable so that it can be found and run.
  const auto stub = [&](const std::string& body) {
    const stdfs::path git = bin / "git";
    vessarin::testing::write_text(git, "#!/bin/sh\n" + body);
    stdfs::permissions(git, stdfs::perms::owner_all);
  };
  GitDetection cache;
  // Nothing is in the folder yet. The miss is kept in the cache, which is why a stub written later
  // stays unseen until redetect_git is called.
  EXPECT_FALSE(detect_git(cache));
  stub("exit 0\n");
  EXPECT_FALSE(probe_git_version()) << "an empty version line is no Git";
  EXPECT_FALSE(redetect_git(cache));
  stub("echo '  git version 9.9.9  '\n");
  EXPECT_FALSE(detect_git(cache)) << "kept until detected again";
  // The blanks the stub prints around the line are trimmed, and the new answer replaces the one in
  // the cache, as the next call shows.
  EXPECT_EQ(redetect_git(cache), "git version 9.9.9");
  EXPECT_EQ(detect_git(cache), "git version 9.9.9");
}

TEST_F(CommandsRepo, AFolderThatIsGoneIsNamedInsteadOfAMissingGit) {
  const stdfs::path gone = tmp.path() / "gone";
  // Starting a program in a missing folder can fail with the same system error as a missing
  // program. The two need telling apart, or the user would be told to install a Git that is
  // already there.
  const GitOutput out = run_git(gone, {"status"});
  EXPECT_EQ(out.code, -1);
  EXPECT_EQ(out.stderr_text, "Git could not run in " + gone.string() + ": the folder does not exist.");
  const Status st = git_stage_paths(gone, {"a.txt"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "Git could not run in " + gone.string() + ": the folder does not exist.");
  // Git itself missing still gives the install guidance, folder or not.
  const WithoutGitOnPath no_git(tmp.path() / "empty-bin");
  EXPECT_EQ(run_git(repo, {"status"}).stderr_text, std::string(kGitMissingGuidance));
}

}  // namespace
}  // namespace vessarin::git
