// The agent log on disk: appends, rotation at run start and concurrent runs.
#include "agent/model/agent_log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::agent {
namespace {

namespace stdfs = std::filesystem;

// Each test gets its own temporary workspace, opens agent logs in it and then inspects the files
// left on disk. Opening a log is the step that makes the folder, rotates an oversized file and
// reads the verbose switch, whereas appending only adds a line. For that reason the order of
// preparing files and calling open decides what a test proves. The helpers read a log back as
// lines and fill a file to an exact size.
class AgentLogFiles : public ::testing::Test {
 protected:

  // A file that is missing or cannot be read gives an empty list, because the first getline fails;
  // callers therefore check the line count before indexing.
  static std::vector<std::string> lines_of(const stdfs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  static void write_bytes(const stdfs::path& p, std::size_t n) {
    vessarin::testing::write_text(p, std::string(n, 'x'));
  }

  vessarin::testing::TempDir dir_{"vessarin-agent-log"};
  // Must stay below dir_: members are initialised in the order of declaration, and this one takes
  // its path from dir_.
  stdfs::path root_ = dir_.path();
};

TEST_F(AgentLogFiles, OpenCreatesTheFolderAndAppendsLines) {
  // The manual clock fixes both times in a line. After 42 ms the stamp moves from 20.000 to 20.042
  // and the elapsed part from +0ms to +42ms.
  ManualClock clock(1'700'000'000'000);
  AgentLog log = AgentLog::open(root_, clock);
  EXPECT_TRUE(stdfs::is_directory(root_ / ".vessarin" / "logs"));
  ASSERT_EQ(log.path(), agent_log_path(root_));
  append_agent_log(log, "main", "run-start", "agent=A");
  clock.advance_ms(42);
  append_agent_log(log, "main", "run-end", "stop=EndTurn");
  const auto lines = lines_of(agent_log_path(root_));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "2023-11-14T22:13:20.000Z [run " + log.run_id() + "] +0ms main run-start agent=A");
  EXPECT_EQ(lines[1], "2023-11-14T22:13:20.042Z [run " + log.run_id() + "] +42ms main run-end stop=EndTurn");
}

TEST_F(AgentLogFiles, AFileOfExactlyTheLimitStays) {
  const stdfs::path path = agent_log_path(root_);
  write_bytes(path, kAgentLogRotateBytes);
  (void)AgentLog::open(root_);
  // The limit itself is still allowed; rotation needs at least one byte more.
  EXPECT_EQ(stdfs::file_size(path), kAgentLogRotateBytes);
  EXPECT_FALSE(stdfs::exists(path.string() + ".1"));
}

TEST_F(AgentLogFiles, OneByteMoreIsRotatedReplacingTheOlderGeneration) {
  const stdfs::path path = agent_log_path(root_);
  // The old generation gets a different size, so the size check below shows that it was replaced.
  // Had the files been joined, the result would be 10 bytes larger.
  write_bytes(stdfs::path(path.string() + ".1"), 10);
  write_bytes(path, kAgentLogRotateBytes + 1);
  AgentLog log = AgentLog::open(root_);
  EXPECT_EQ(stdfs::file_size(path.string() + ".1"), kAgentLogRotateBytes + 1);
  EXPECT_FALSE(stdfs::exists(path));  // the next line creates it afresh
  append_agent_log(log, "main", "run-start", "x");
  EXPECT_EQ(lines_of(path).size(), 1u);
}

TEST_F(AgentLogFiles, RotationOnlyHappensAtOpen) {
  const stdfs::path path = agent_log_path(root_);
  AgentLog log = AgentLog::open(root_);
  // The file has to grow after open, since an earlier write would be rotated away by open itself.
  write_bytes(path, kAgentLogRotateBytes + 100);
  append_agent_log(log, "main", "turn", "#1");
  EXPECT_GT(stdfs::file_size(path), kAgentLogRotateBytes);
  EXPECT_FALSE(stdfs::exists(path.string() + ".1"));
}

TEST_F(AgentLogFiles, UnwritableLogIsIgnored) {
  // The log folder is a file: every append fails, and nothing is thrown.
  write_bytes(root_ / ".vessarin" / "logs", 1);
  // This call stands outside the no-throw check, but an exception from it would fail the test too.
  AgentLog log = AgentLog::open(root_);
  EXPECT_NO_THROW(append_agent_log(log, "main", "turn", "#0"));
}

TEST_F(AgentLogFiles, ConcurrentRunsNeverInterleaveWithinALine) {
  constexpr int kRuns = 6;
  constexpr int kLines = 300;
  std::vector<AgentLog> logs;
  // All logs are opened before a thread starts, so the threads do nothing but append. Each run has
  // its own AgentLog and shares only the file with the others.
  for (int i = 0; i < kRuns; ++i) logs.push_back(AgentLog::open(root_));
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    // The index is captured by value because the loop changes it while earlier threads run. The
    // vector is captured by reference and must not grow until they are joined.
    threads.emplace_back([&, i] {
      // Run 0 writes 200 times 'a' and run 5 writes 200 times 'f', so a line mixed from two runs
      // ends in more than one letter.
      const std::string detail(200, static_cast<char>('a' + i));
      for (int n = 0; n < kLines; ++n) append_agent_log(logs[i], "main", "turn", detail);
    });
  }
  for (auto& t : threads) t.join();
  const auto lines = lines_of(agent_log_path(root_));
  // 6 runs of 300 lines must give 1800; a lost or split line changes the count.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kRuns * kLines));
  for (const std::string& line : lines) {
    const std::string tail = line.substr(line.size() - 200);
    EXPECT_EQ(tail, std::string(200, tail[0])) << line;
  }
}

TEST_F(AgentLogFiles, VerboseFlagFollowsTheSwitch) {
  struct Case {
    const char* value;  // nullptr: unset
    bool verbose;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"1", true}, Case{"yes", true}, Case{"", false},
                        Case{"0", false}, Case{"false", false}}) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value) {
      ::setenv(kAgentLogEnv, c.value, 1);
    } else {
      ::unsetenv(kAgentLogEnv);
    }
    // The switch is read when the log is opened, so the variable has to be set before this call.
    EXPECT_EQ(AgentLog::open(root_).verbose(), c.verbose);
  }
  ::unsetenv(kAgentLogEnv);
}

}  // namespace
}  // namespace vessarin::agent
