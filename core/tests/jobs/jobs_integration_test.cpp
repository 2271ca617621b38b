#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "jobs/jobs.hpp"
#include "shell/shell_test_support.hpp"
#include "support/script_server.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::jobs {
namespace {

using shell::testing::TempDir;
using shell::testing::write_text;
using namespace std::chrono_literals;

class JobsTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path ws = std::filesystem::canonical(dir.path());
  JobScope scope{ws, "session-a"};
  JobTable table;

  SpawnRequest request(std::string command, std::string owner = "session-a") {
    SpawnRequest r;
    r.working_folder = ws;
    r.workspace = ws;
    r.owner = std::move(owner);
    r.command = std::move(command);
    return r;
  }

  std::uint64_t start(std::string command, std::string owner = "session-a") {
    auto id = table.spawn(request(std::move(command), std::move(owner)));
    EXPECT_TRUE(id) << id.error().message;
    return id ? *id : 0;
  }

  void wait_finished(std::uint64_t id) {
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      auto s = table.snapshot(id);
      return !s || s->exit_code;
    })) << "job " << id << " did not finish";
  }

  tools::ToolOutput output(const Json& args) { return bash_output_tool(args, scope, CancelFlag{}, table); }
};

TEST_F(JobsTest, IdsStartAtOneAndAFailedSpawnTakesNone) {
  EXPECT_EQ(start("true"), 1u);
  SpawnRequest bad = request("true");
  bad.working_folder = ws / "missing";
  auto failed = table.spawn(bad);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("Failed to spawn: ")) << failed.error().message;
  EXPECT_EQ(start("true"), 2u);
}

TEST_F(JobsTest, OutputIsReturnedOnceThenTheFinishedJobIsReaped) {
  // The job's clock stands still, so the elapsed figures are exact.
  ManualClock clock(1'700'000'000'000, 0);
  JobTable timed(clock);
  // The job stays running until the test creates `go`.
  auto id = timed.spawn(request("echo first; until [ -e go ]; do sleep 0.01; done; echo second"));
  ASSERT_TRUE(id);
  auto poll = [&](const Json& args) { return bash_output_tool(args, scope, CancelFlag{}, timed); };
  std::string seen;
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    auto r = poll({{"job_id", *id}});
    if (!r.ok || !r.text.starts_with("[job 1 running, 0s] ")) {
      ADD_FAILURE() << r.text;
      return true;
    }
    if (r.text.find("first") != std::string::npos) seen = r.text;
    return !seen.empty();
  }));
  EXPECT_EQ(seen, "[job 1 running, 0s] first\n");
  EXPECT_EQ(poll({{"job_id", *id}}).text, "[job 1 running, 0s] (no new output)");

  // A wait on the manual clock takes no real time, so the end is awaited here.
  write_text(ws / "go", "");
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return timed.snapshot(*id)->exit_code.has_value(); }));
  auto finished = poll({{"job_id", *id}, {"wait_seconds", 20}});
  EXPECT_TRUE(finished.ok);
  EXPECT_EQ(finished.text, "[job 1 FINISHED, exit 0] $ echo first; until [ -e go ]; do sleep 0.01; done; echo second\nsecond\n");

  auto other = timed.spawn(request("sleep 30"));
  ASSERT_TRUE(other);
  auto gone = poll({{"job_id", *id}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.text, "BashOutput: no background job 1. Live jobs: [" + std::to_string(*other) + "]");
}

TEST_F(JobsTest, ExitCodeAndStderrInterleave) {
  const auto id = start("echo out; echo err >&2; exit 3");
  wait_finished(id);
  auto r = output({{"job_id", id}});
  EXPECT_TRUE(r.text.starts_with("[job " + std::to_string(id) + " FINISHED, exit 3] $ echo out; echo err >&2; exit 3\n"))
      << r.text;
  EXPECT_NE(r.text.find("out\n"), std::string::npos);
  EXPECT_NE(r.text.find("err\n"), std::string::npos);
}

TEST_F(JobsTest, JobIdAsStringNamesNoJob) {
  const auto id = start("sleep 30");
  auto r = output({{"job_id", std::to_string(id)}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "BashOutput: no background job 0. Live jobs: [" + std::to_string(id) + "]");
  auto k = bash_kill_tool({{"job_id", std::to_string(id)}}, scope, table);
  EXPECT_FALSE(k.ok);
  EXPECT_EQ(k.text, "BashKill: no background job 0.");
}

TEST_F(JobsTest, WaitIsBoundedToSixHundredSeconds) {
  ManualClock clock(1'700'000'000'000, 0);
  JobTable timed(clock);
  auto id = timed.spawn(request("sleep 30"));
  ASSERT_TRUE(id);
  auto r = bash_output_tool({{"job_id", *id}, {"wait_seconds", 601}}, scope, CancelFlag{}, timed);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "[job 1 still running after waiting 600s; 600s total] (no new output)");
  auto now = bash_output_tool({{"job_id", *id}, {"wait_seconds", -5}}, scope, CancelFlag{}, timed);
  EXPECT_EQ(now.text, "[job 1 running, 600s] (no new output)");
}

TEST_F(JobsTest, StoppedRunEndsTheWaitEarly) {
  // Each poll slice of the wait takes a real millisecond on this clock; the
  // stop comes once the wait has begun and must end it long before its ten
  // minutes have passed on the clock.
  ManualClock clock(1'700'000'000'000, 1);
  JobTable timed(clock);
  auto spawned = timed.spawn(request("sleep 30"));
  ASSERT_TRUE(spawned);
  const auto id = *spawned;
  CancelFlag stop;
  std::thread stopper([&] {
    if (vessarin::testing::wait_until([&] { return clock.monotonic_ms() > 0; })) stop.cancel();
  });
  auto r = bash_output_tool({{"job_id", id}, {"wait_seconds", 600}}, scope, stop, timed);
  stopper.join();
  EXPECT_LT(clock.monotonic_ms(), 600'000);
  EXPECT_TRUE(r.text.starts_with("[job " + std::to_string(id) + " still running after waiting 600s;")) << r.text;
}

TEST_F(JobsTest, OutputIsCappedAndTheJobRunsToCompletion) {
  const auto id = start("head -c 300000 /dev/zero | tr '\\0' a; echo done > finished.txt");
  auto r = output({{"job_id", id}, {"wait_seconds", 30}});
  ASSERT_TRUE(r.text.starts_with("[job " + std::to_string(id) + " FINISHED, exit 0]")) << r.text.substr(0, 200);
  const std::string body = r.text.substr(r.text.find('\n') + 1);
  EXPECT_EQ(body, std::string(200000, 'a') + "\n[output capped]");
  EXPECT_TRUE(std::filesystem::exists(ws / "finished.txt"));
}

TEST_F(JobsTest, OtherSessionsAndWorkspacesCannotSeeOrKillAJob) {
  const auto mine = start("sleep 30");
  const auto theirs = start("sleep 30", "session-b");
  JobScope other_session{ws, "session-b"};
  JobScope other_workspace{ws / "elsewhere", "session-a"};

  auto peek = bash_output_tool({{"job_id", mine}}, other_session, CancelFlag{}, table);
  EXPECT_FALSE(peek.ok);
  EXPECT_EQ(peek.text, "BashOutput: no background job " + std::to_string(mine) + ". Live jobs: [" +
                           std::to_string(theirs) + "]");
  auto kill = bash_kill_tool({{"job_id", mine}}, other_workspace, table);
  EXPECT_FALSE(kill.ok);
  EXPECT_EQ(kill.text, "BashKill: no background job " + std::to_string(mine) + ".");
  ASSERT_TRUE(table.snapshot(mine));
  EXPECT_FALSE(table.snapshot(mine)->exit_code);

  auto listed = output({{"job_id", 999}});
  EXPECT_EQ(listed.text, "BashOutput: no background job 999. Live jobs: [" + std::to_string(mine) + "]");
  // The operator's views see every job.
  EXPECT_EQ(table.list().size(), 2u);
}

TEST_F(JobsTest, KillEndsTheWholeTreeAndShowsUnreadLines) {
  const auto id = start("sleep 300 & echo child $!; for i in $(seq 1 20); do echo line$i; done; wait");
  int child = 0;
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    auto all = table.command_and_output(id);
    auto at = all->second.find("child ");
    if (at != std::string::npos && all->second.find("line20") != std::string::npos)
      child = std::stoi(all->second.substr(at + 6));
    return child != 0;
  }));
  ASSERT_GT(child, 0);
  auto r = bash_kill_tool({{"job_id", id}}, scope, table);
  ASSERT_TRUE(r.ok) << r.text;
  std::string expected = "[job " + std::to_string(id) +
                         " killed] $ sleep 300 & echo child $!; for i in $(seq 1 20); do echo line$i; done; "
                         "wait\nLast output:\n";
  // Fifteen lines: the output ends with a newline, so the last one is empty.
  for (int i = 7; i <= 20; ++i) expected += "line" + std::to_string(i) + "\n";
  EXPECT_EQ(r.text, expected);
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return !platform::process_alive(child); }))
      << "the job's child " << child << " survived the kill";
  EXPECT_FALSE(table.snapshot(id));
}

// A job whose process a signal from outside ended (`kill`, the OOM killer)
// is listed as killed, and BashOutput still reads 128 + N, as a shell
// reports it. A command that exits with such a number itself has exited.
TEST_F(JobsTest, ASignalFromOutsideListsTheJobAsKilledWithTheShellsExitCode) {
  struct Case {
    const char* command;
    int signal;  // sent to the job's process; 0: none
    JobStatus status;
    int code;
  };
  const Case cases[] = {
      {"echo pid $$; exec sleep 300", SIGTERM, JobStatus::Killed, 143},
      {"echo pid $$; exec sleep 300", SIGKILL, JobStatus::Killed, 137},
      {"echo pid $$; exit 143", 0, JobStatus::Exited, 143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " signal " + std::to_string(c.signal));
    const auto id = start(c.command);
    const auto listed = [&]() -> std::optional<BackgroundJobInfo> {
      for (const BackgroundJobInfo& j : table.list()) {
        if (j.job_id == id) return j;
      }
      return std::nullopt;
    };
    if (c.signal != 0) {
      int pid = 0;
      ASSERT_TRUE(vessarin::testing::wait_until([&] {
        auto all = table.command_and_output(id);
        const auto at = all ? all->second.find("pid ") : std::string::npos;
        if (at != std::string::npos && all->second.find('\n', at) != std::string::npos) {
          pid = std::stoi(all->second.substr(at + 4));
        }
        return pid > 0;
      }));
      ASSERT_EQ(listed()->status, JobStatus::Running);
      ASSERT_EQ(::kill(pid, c.signal), 0);
    }
    wait_finished(id);
    ASSERT_TRUE(listed());
    EXPECT_EQ(listed()->status, c.status);
    EXPECT_EQ(listed()->exit_code, c.code);
    auto r = output({{"job_id", id}});
    EXPECT_TRUE(r.text.starts_with("[job " + std::to_string(id) + " FINISHED, exit " + std::to_string(c.code) + "]"))
        << r.text;
  }
}

TEST_F(JobsTest, FinishedNoticeIsGivenOnceAndNotForReapedJobs) {
  ManualClock clock(1'700'000'000'000, 0);
  JobTable timed(clock);
  auto finish = [&](const std::string& command) {
    auto id = timed.spawn(request(command));
    EXPECT_TRUE(id);
    EXPECT_TRUE(vessarin::testing::wait_until([&] { return timed.snapshot(*id)->exit_code.has_value(); }));
    return *id;
  };
  const auto a = finish("exit 4");
  const auto b = finish("true");
  (void)bash_output_tool({{"job_id", b}}, scope, CancelFlag{}, timed);  // reaped before the notices are taken
  clock.advance_ms(2500);
  auto notices = timed.take_finished_job_notices(ws, "session-a");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "[background job " + std::to_string(a) +
                            " finished, exit 4, after 2s] $ exit 4 \u2014 collect its output with BashOutput "
                            "{\"job_id\": " +
                            std::to_string(a) + "}.");
  EXPECT_TRUE(timed.take_finished_job_notices(ws, "session-a").empty());
  EXPECT_TRUE(timed.take_finished_job_notices(ws, "session-b").empty());
  EXPECT_TRUE(timed.snapshot(a));
}

TEST_F(JobsTest, ClearingFinishedJobsLeavesRunningAndOtherWorkspaces) {
  const auto done = start("true");
  const auto running = start("sleep 30");
  SpawnRequest elsewhere = request("true");
  elsewhere.workspace = ws / "other";
  auto other = table.spawn(elsewhere);
  ASSERT_TRUE(other);
  wait_finished(done);
  wait_finished(*other);
  EXPECT_TRUE(table.workspace_has_running_job(ws));
  EXPECT_EQ(table.clear_finished_background_jobs(ws), 1u);
  EXPECT_FALSE(table.snapshot(done));
  EXPECT_TRUE(table.snapshot(running));
  EXPECT_TRUE(table.snapshot(*other));
}

TEST_F(JobsTest, ExecutablePathWithSpacesStartsDirectly) {
  const auto app = ws / "My App" / "run me";
  write_text(app, "#!/bin/sh\necho direct \"$#\"\n");
  ::chmod(app.c_str(), 0755);
  const auto id = start(app.string());
  auto r = output({{"job_id", id}, {"wait_seconds", 20}});
  EXPECT_EQ(r.text, "[job " + std::to_string(id) + " FINISHED, exit 0] $ " + app.string() + "\ndirect 0\n");

  // With arguments it is shell syntax again (and the space splits the path).
  const auto shell = start(app.string() + " x");
  auto s = output({{"job_id", shell}, {"wait_seconds", 20}});
  EXPECT_EQ(s.text.find("\ndirect "), std::string::npos) << s.text;
  EXPECT_TRUE(s.text.starts_with("[job " + std::to_string(shell) + " FINISHED, exit 127]")) << s.text;
}

TEST_F(JobsTest, StartedTextNamesTheNextCalls) {
  auto r = start_background_command(request("sleep 30"), std::nullopt, CancelFlag{}, table);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text,
            "[background job 1 started] $ sleep 30\nKeep working, or END YOUR TURN \u2014 only background jobs need "
            "that. You are auto-notified when it finishes (it also shows in the Tasks tab). If you need its result "
            "in this same turn, block once with BashOutput {\"job_id\": 1, \"wait_seconds\": N}. Stop it with "
            "BashKill {\"job_id\": 1}.");
  EXPECT_TRUE(table.has_pending_background_job(ws, "session-a"));
  EXPECT_FALSE(table.has_pending_background_job(ws, "session-b"));
}

ReadinessRequest readiness_for(const std::string& url, std::int64_t seconds) {
  auto target = check_readiness_url(url);
  EXPECT_TRUE(target) << target.error().message;
  return ReadinessRequest{*target, seconds};
}

TEST_F(JobsTest, RedirectCountsAsReady) {
  testing::ScriptServer server;
  testing::ScriptedResponse moved;
  moved.status = 302;
  moved.headers = {{"Location", "/elsewhere"}};
  moved.chunked = false;
  server.add(moved);
  auto r = start_background_command(request("sleep 30"), readiness_for(server.base_url() + "/", 20), CancelFlag{},
                                    table);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.text.starts_with("[background job 1 READY after ")) << r.text;
  EXPECT_NE(r.text.find("s] $ sleep 30\n" + server.base_url() + "/ responded successfully. The service is still running"),
            std::string::npos)
      << r.text;
  EXPECT_FALSE(table.has_pending_background_job(ws, "session-a"));
  ASSERT_EQ(table.list().size(), 1u);
  EXPECT_EQ(table.list()[0].readiness->first, "ready");
}

TEST_F(JobsTest, NotFoundUntilTheBoundLeavesTheJobRunningAndPending) {
  testing::ScriptServer server;  // answers 404 to everything
  ManualClock clock(1'700'000'000'000, 1);
  JobTable timed(clock);
  auto r = start_background_command(request("sleep 30"), readiness_for(server.base_url() + "/health", 2), CancelFlag{},
                                    timed);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "[background job 1 not ready after 2s] $ sleep 30\nThe job is still running and was NOT killed. "
                    "Inspect logs with BashOutput or stop it with BashKill {\"job_id\": 1}.");
  EXPECT_TRUE(timed.has_pending_background_job(ws, "session-a"));
  EXPECT_EQ(timed.list()[0].readiness->first, "timed out");
  EXPECT_GE(server.request_count(), 1u);
}

TEST_F(JobsTest, ProbeGoesToTheCheckedAddressWithoutASecondLookup) {
  testing::ScriptServer server;
  testing::ScriptedResponse ok;
  ok.pieces = {"up"};
  server.add(ok);
  // A name no resolver knows: the probe can only reach the server through the
  // address the check produced.
  HostResolver pinned = [](const std::string&, int) -> Result<std::vector<std::string>> {
    return std::vector<std::string>{"127.0.0.1"};
  };
  auto target =
      check_readiness_url("http://vessarin-readiness.invalid:" + std::to_string(server.port()) + "/", pinned);
  ASSERT_TRUE(target);
  auto r = start_background_command(request("sleep 30"), ReadinessRequest{*target, 20}, CancelFlag{}, table);
  EXPECT_TRUE(r.text.starts_with("[background job 1 READY after ")) << r.text;
  ASSERT_GE(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].header("Host"), "vessarin-readiness.invalid:" + std::to_string(server.port()));
}

TEST_F(JobsTest, JobThatExitsBeforeReadyIsReported) {
  testing::ScriptServer server;
  auto r = start_background_command(request("echo boom; exit 2"), readiness_for(server.base_url() + "/", 20),
                                    CancelFlag{}, table);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "[background job 1 exited before becoming ready, exit 2] $ echo boom; exit 2\nCollect its "
                    "diagnostics with BashOutput {\"job_id\": 1}.");
}

TEST_F(JobsTest, StoppedRunCancelsTheReadinessWait) {
  testing::ScriptServer server;
  CancelFlag stop;
  stop.cancel();
  auto r = start_background_command(request("sleep 30"), readiness_for(server.base_url() + "/", 20), stop, table);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "[background job 1 readiness wait cancelled] The service may still be running; inspect it with "
                    "BashOutput or stop it with BashKill {\"job_id\": 1}.");
  EXPECT_FALSE(table.snapshot(1)->exit_code);
}

}  // namespace
}  // namespace vessarin::jobs
