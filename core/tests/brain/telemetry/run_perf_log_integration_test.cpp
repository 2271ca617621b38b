// Writing run performance records to real files: the last 50 lines kept,
// latest.json beside them, damaged and blank lines, a perf path that is a
// file, two processes writing at once under the lock, the writer's own
// threads, and the report read from the file.
#include "brain/telemetry/run_perf_log.hpp"
#include "brain/telemetry/run_perf_report.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/file_lock.hpp"

namespace vessarin::brain::telemetry {
namespace {

namespace stdfs = std::filesystem;

RunPerfRecord log_record(std::uint64_t n) {
  RunPerfRecord r;
  r.ts_unix_ms = 1'700'000'000'000 + n;
  r.duration_ms = n;
  r.stop_reason = "done";
  r.outcome = "success";
  r.build = "release";
  r.frame_count = n;
  r.p95_ms = 12.5F;
  r.hottest = "agent.drain";
  r.hottest_p95_ms = 3;
  r.spans = {{"agent.drain", n, 1, 3, 4}};
  r.verdict = "nominal";
  return r;
}

std::vector<std::string> log_lines(const stdfs::path& ws) { return read_nonblank_lines(perf_dir(ws) / "runs.jsonl"); }

TEST(RunPerfLog, TheFiftyFirstRecordLeavesTheFiftyNewest) {
  testing::TempDir ws("perf-log", testing::TempDir::memory_base());
  for (std::uint64_t n = 1; n <= 51; ++n) ASSERT_TRUE(write_run_perf_record(ws.path(), log_record(n)));
  const std::vector<std::string> lines = log_lines(ws.path());
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(parse_run_perf_record(lines.front()), log_record(2));
  EXPECT_EQ(parse_run_perf_record(lines.back()), log_record(51));
  const std::string text = testing::read_text(perf_dir(ws.path()) / "runs.jsonl");
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50);
  // latest.json holds the newest alone, indented by two spaces.
  const std::string latest = testing::read_text(perf_dir(ws.path()) / "latest.json");
  EXPECT_EQ(latest, run_perf_record_pretty(log_record(51)));
  EXPECT_EQ(latest.substr(0, 32), "{\n  \"ts_unix_ms\": 1700000000051,");
  EXPECT_EQ(parse_run_perf_record(latest), log_record(51));
}

TEST(RunPerfLog, OldLinesStayAsTextWhetherOrNotTheyRead) {
  testing::TempDir ws("perf-log");
  testing::write_text(perf_dir(ws.path()) / "runs.jsonl",
                      "  \r\n" + run_perf_record_line(log_record(1)) + "\r\n\r\n{\"broken\":\n   \n");
  ASSERT_TRUE(write_run_perf_record(ws.path(), log_record(2)));
  EXPECT_EQ(testing::read_text(perf_dir(ws.path()) / "runs.jsonl"),
            run_perf_record_line(log_record(1)) + "\n{\"broken\":\n" + run_perf_record_line(log_record(2)) + "\n");
  EXPECT_EQ(read_run_perf_records(log_lines(ws.path())).size(), 2u);
}

TEST(RunPerfLog, APerfPathThatIsAFileGetsNothing) {
  testing::TempDir ws("perf-log");
  testing::write_text(ws / ".vessarin/perf", "not a folder\n");
  EXPECT_FALSE(write_run_perf_record(ws.path(), log_record(1)));
  EXPECT_EQ(testing::read_text(ws / ".vessarin/perf"), "not a folder\n");
  EXPECT_EQ(format_run_perf_report(ws.path()), "");

  RunPerfLog log;  // the background writer drops it the same way
  log.write(ws.path(), log_record(1));
  log.finish();
  EXPECT_TRUE(stdfs::is_regular_file(ws / ".vessarin/perf"));
}

// Two processes, 100 records each, as two runs ending together do: every
// rewrite happens under the lock, so the file ends with 50 whole lines and
// latest.json is the last of them.
TEST(RunPerfLog, TwoProcessesWritingAtOnceLeaveFiftyWholeLines) {
  testing::TempDir ws("perf-log", testing::TempDir::memory_base());
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      for (std::uint64_t n = 0; n < 100; ++n) {
        if (!write_run_perf_record(ws.path(), log_record(static_cast<std::uint64_t>(p) * 1000 + n))) ::_exit(3);
      }
      ::_exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::vector<std::string> lines = log_lines(ws.path());
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(read_run_perf_records(lines).size(), 50u);
  const auto latest = parse_run_perf_record(testing::read_text(perf_dir(ws.path()) / "latest.json"));
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest, parse_run_perf_record(lines.back()));
  // The 50 newest of the 200 writes: of each process, its last ones in
  // order and without a gap (a write lost to the other's rewrite would
  // leave one), ending with its hundredth.
  std::vector<std::uint64_t> kept[2];
  for (const RunPerfRecord& r : read_run_perf_records(lines)) kept[r.duration_ms / 1000].push_back(r.duration_ms % 1000);
  for (const auto& own : kept) {
    for (std::size_t i = 0; i < own.size(); ++i) EXPECT_EQ(own[i], 100 - own.size() + i);
  }
  EXPECT_EQ(kept[0].size() + kept[1].size(), 50u);
}

std::size_t perf_log_threads() {
  std::size_t n = 0;
  std::error_code ec;
  for (stdfs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream in(it->path() / "comm");
    std::string name;
    std::getline(in, name);
    n += name == "vessarin-perf-l";
  }
  return n;
}

TEST(RunPerfLog, EachWriteRunsOnAThreadOfItsOwnThatIsJoined) {
  testing::TempDir ws("perf-log", testing::TempDir::memory_base());
  stdfs::create_directories(perf_dir(ws.path()));
  RunPerfLog log;  // before the lock, so a failed check releases it before the writers are joined
  // The test holds the lock, so the writers wait inside their threads.
  auto held = FileLock::acquire(perf_dir(ws.path()) / "runs.lock");
  ASSERT_TRUE(held);
  for (std::uint64_t n = 1; n <= 3; ++n) log.write(ws.path(), log_record(n));
  ASSERT_TRUE(testing::wait_until([] { return perf_log_threads() == 3; })) << perf_log_threads();
  EXPECT_TRUE(log_lines(ws.path()).empty());
  held->release();
  log.finish();
  // A joined thread can still be listed for a moment: the kernel wakes the
  // join before it takes the finished thread out of /proc.
  EXPECT_TRUE(testing::wait_until([] { return perf_log_threads() == 0; })) << perf_log_threads();
  EXPECT_EQ(read_run_perf_records(log_lines(ws.path())).size(), 3u);
  // Writes after finish start new threads; the destructor joins them.
  {
    RunPerfLog later;
    later.write(ws.path(), log_record(4));
  }
  EXPECT_EQ(log_lines(ws.path()).size(), 4u);
}

TEST(RunPerfReportFile, ReadsTheWorkspacesRecordsOrNone) {
  testing::TempDir ws("perf-log");
  FileRunPerfReport report;
  EXPECT_EQ(report.format_run_perf_report(ws.path()), "");
  testing::write_text(perf_dir(ws.path()) / "runs.jsonl", "\n  \n{\"verdict\":\"hot\"}\nnot json\n");
  EXPECT_EQ(report.format_run_perf_report(ws.path()), "");
  ASSERT_TRUE(write_run_perf_record(ws.path(), log_record(7)));
  EXPECT_EQ(report.format_run_perf_report(ws.path()), format_run_perf_report({log_record(7)}));
  EXPECT_EQ(report.format_run_perf_report(ws.path()).rfind("## Last run performance\n- 0s \u00b7 release", 0), 0u);
}

}  // namespace
}  // namespace vessarin::brain::telemetry
