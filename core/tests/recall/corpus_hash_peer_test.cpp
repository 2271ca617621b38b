// The corpus hash's fast path seen from outside: strace records every file
// this program opens while it asks for the artifact corpus hash right after
// a save; of the brain's files only the stamp is opened.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <iostream>

#include "platform/process.hpp"
#include "recall/artifacts.hpp"
#include "recall/corpus_hash.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::recall {
namespace corpus_hash_peer_test {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kChildEnv = "VESSARIN_CORPUS_HASH_CHILD";

// The traced program's part: this binary run with the variable set and only
// this test selected prints the workspace's artifact corpus hash. Run in the
// ordinary way it has nothing to do.
TEST(ArtifactCorpusHashTraced, TracedProgram) {
  const char* ws = std::getenv(kChildEnv);
  if (ws == nullptr || *ws == 0) return;
  std::printf("hash=%llu\n", static_cast<unsigned long long>(artifact_corpus_hash(ws)));
  std::fflush(stdout);
  std::_Exit(0);
}

TEST(ArtifactCorpusHashTraced, AfterASaveOnlyTheStampIsOpened) {
  REQUIRE_PEER("strace");
  testing::TempDir ws;
  const std::vector<Artifact> list = {Artifact{.id = "art_1", .title = "T", .slug = "t"}};
  ASSERT_TRUE(save_artifacts(ws.path(), list));
  const stdfs::path log = ws.path() / "openat.log";

  platform::ChildProcess::Options options;
  options.argv = {"strace", "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", log.string(),
                  stdfs::read_symlink("/proc/self/exe").string(),
                  "--gtest_filter=ArtifactCorpusHashTraced.TracedProgram"};
  options.env.set[kChildEnv] = ws.path().string();
  options.pipe_stdin = false;
  auto child = platform::ChildProcess::spawn(options);
  ASSERT_TRUE(child.ok()) << child.error().message;
  ASSERT_TRUE((*child)->wait(60'000ms));
  const std::string out = (*child)->read_stdout();
  const std::string err = (*child)->read_stderr();
  if (out.find("hash=") == std::string::npos && err.find("ptrace") != std::string::npos) {
    PEER_UNAVAILABLE("strace cannot trace here: " + err);
  }
  EXPECT_NE(out.find("hash=" + std::to_string(artifact_structural_hash(list)) + "\n"), std::string::npos)
      << out << err;

  const std::string trace = testing::read_text(log);
  EXPECT_NE(trace.find("artifact-stamp.json"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("artifacts.json"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("brain.write.lock"), std::string::npos) << trace;
}

}  // namespace corpus_hash_peer_test
}  // namespace vessarin::recall
