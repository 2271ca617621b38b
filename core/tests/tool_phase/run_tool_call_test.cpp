/*
 * Runs run_tool_call with small executors in place of real tools and checks three things: the
 * result handed back, the events recorded, and the call id held in ctx.running_call. The id is
 * present while the tool runs and gone afterwards, whether the call succeeded, failed, threw or
 * was stopped; a refused call never touches it. The stop tests add a BlockingPool, whose
 * destructor waits for its workers, so whatever a worker uses must be declared before the pool.
 * The last test leaves the executor unset and goes through a registry instead.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support.hpp"
#include "support/wait.hpp"
#include "tool_phase/run_tool_call.hpp"
#include "tools/base/execute_tool.hpp"
#include "util/blocking_pool.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::tool_phase {
namespace {

using testing::attended_context;
using testing::Recorder;
using testing::TempDir;
using tools::ToolOutput;

// Builds services around one executor, with the allow-list kept in the test's folder. The pool is
// left at its default; tests that need one set it on the returned value.
ToolCallServices with(ToolExecutor exec, const TempDir& dir) {
  ToolCallServices s;
  s.gates.allowlist = allowlist_store_at(dir.path() / "allow.json");
  s.execute = std::move(exec);
  return s;
}

TEST(RunToolCall, SuccessErrorAndWorkerFailure) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  Recorder rec;
  // The first expected value is the result's ran flag. It is false for a tool that did execute but
  // returned an error, so it tells success rather than whether the code was entered.
  struct Case {
    ToolExecutor exec;
    agent::ToolRunResult expected;
  };
  const Case cases[] = {
      {[](std::string_view, const Json&, const tools::ToolCallContext&) { return ToolOutput::success("done"); }, {true, "done"}},
      {[](std::string_view, const Json&, const tools::ToolCallContext&) { return ToolOutput::error("file not found"); },
       {false, "[error] file not found"}},
      {[](std::string_view, const Json&, const tools::ToolCallContext&) -> ToolOutput { throw std::runtime_error("boom"); },
       {false, "[error] tool worker ended: boom"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_tool_call(ctx, "id", "Read", Json::object(), rec.sink(), with(c.exec, dir)), c.expected);
    // The id must be cleared after the throwing case too, not just after a normal return.
    EXPECT_FALSE(ctx.running_call->has_value());
  }
}

TEST(RunToolCall, ANoticeTheToolRaisesIsTheRunsEvent) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  Recorder rec;
  auto exec = [&](std::string_view, const Json&, const tools::ToolCallContext& call) {
    // A missing sink becomes an error result, so the comparison below fails with a readable text
    // instead of a crash.
    if (call.notices == nullptr) return ToolOutput::error("the call has no notice sink");
    call.notices->notify("The automations file could not be parsed.");
    return ToolOutput::success("x");
  };
  EXPECT_EQ(run_tool_call(ctx, "call-1", "Read", Json::object(), rec.sink(), with(exec, dir)),
            (agent::ToolRunResult{true, "x"}));
  std::vector<std::string> notices;
  for (const agent::AgentEvent& e : rec.events()) {
    if (const auto* n = std::get_if<agent::ev::Notice>(&e)) notices.push_back(n->text);
  }
  EXPECT_EQ(notices, (std::vector<std::string>{"The automations file could not be parsed."}));
}

TEST(RunToolCall, HoldsTheCallIdWhileRunning) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  Recorder rec;
  std::optional<std::string> seen;
  auto exec = [&](std::string_view, const Json&, const tools::ToolCallContext& call) {
    // Read from inside the executor, the one moment when the id must be present.
    seen = call.ctx.running_call->peek();
    return ToolOutput::success("x");
  };
  EXPECT_TRUE(run_tool_call(ctx, "call-7", "Read", Json::object(), rec.sink(), with(exec, dir)).ran);
  EXPECT_EQ(seen, "call-7");
  EXPECT_FALSE(ctx.running_call->has_value());
}

TEST(RunToolCall, StopBeforeStartNeverRunsTheTool) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  // Cancelled before the call is made, so the tool must not start at all.
  ctx.cancel.cancel();
  Recorder rec;
  // Atomic because the executor, if it ran, could write it from a pool thread.
  std::atomic<bool> ran{false};
  auto exec = [&](std::string_view, const Json&, const tools::ToolCallContext&) {
    ran = true;
    return ToolOutput::success("x");
  };
  {
    // The inner scope ends the pool before ran is checked. Checked earlier, a job still waiting in
    // the queue would go unnoticed.
    BlockingPool pool(1);
    ToolCallServices services = with(exec, dir);
    services.pool = &pool;
    EXPECT_EQ(run_tool_call(ctx, "id", "Read", Json::object(), rec.sink(), services),
              (agent::ToolRunResult{false, "[error] cancelled: the operator stopped the run."}));
  }  // the pool's end runs whatever was posted to it
  EXPECT_FALSE(ran.load());
}

TEST(RunToolCall, StopDuringALongToolReturnsWithoutWaitingForTheTool) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  Recorder rec;
  // Declared before the pool: the pool's destructor waits for the worker,
  // which still reads them.
  ::vessarin::testing::Signal started;
  ::vessarin::testing::Signal release;
  std::atomic<bool> finished{false};
  BlockingPool pool(2);
  ToolCallServices services = with(
      [&](std::string_view, const Json&, const tools::ToolCallContext&) {
        started.set();
        // The tool runs until the test lets it go after run_tool_call has
        // returned (or for a minute): a return before then did not wait for it.
        release.wait();
        finished = true;
        return ToolOutput::success("late");
      },
      dir);
  services.pool = &pool;
  // Cancels only once the tool has signalled that it is running, so this covers a stop in mid-call
  // and not the stop before the start.
  std::thread stopper([&] {
    started.wait();
    ctx.cancel.cancel();
  });
  const auto result = run_tool_call(ctx, "id", "Bash", Json{{"command", "sleep 30"}}, rec.sink(), services);
  // Must be read before release is set, since after that the tool may finish at any time.
  const bool tool_still_running = !finished;
  stopper.join();
  // Lets the worker end; the pool's destructor would otherwise wait until release.wait() gives up.
  release.set();
  EXPECT_EQ(result, (agent::ToolRunResult{false, "[error] cancelled: the operator stopped the run."}));
  EXPECT_TRUE(tool_still_running);
  EXPECT_FALSE(ctx.running_call->has_value());
}

TEST(RunToolCall, RefusalLeavesTheCurrentCallAlone) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  ctx.command_approval = true;
  // Stands for a call already on record. A refusal comes before the new id is stored, so "earlier"
  // must still be there at the end.
  ctx.running_call->put("earlier");
  Recorder rec(ctx.operator_channel);
  // The recorder answers the approval question with "Deny", so the call returns without an
  // operator.
  rec.script({"Deny"});
  bool ran = false;
  auto exec = [&](std::string_view, const Json&, const tools::ToolCallContext&) {
    ran = true;
    return ToolOutput::success("x");
  };
  const auto r = run_tool_call(ctx, "id", "Bash", Json{{"command", "rm -rf build"}}, rec.sink(), with(exec, dir));
  EXPECT_FALSE(r.ran);
  EXPECT_TRUE(r.text.starts_with("[denied] "));
  EXPECT_FALSE(ran);
  EXPECT_EQ(ctx.running_call->peek(), "earlier");
}

// With no executor set, the call is looked up by name in gates.registry, and the handler receives
// the arguments: file_path "a.txt" gives "read a.txt".
TEST(RunToolCall, UsesTheRegistryByDefault) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  Recorder rec;
  tools::ToolRegistry registry;
  registry.register_handler("Read", [](const Json& args, const tools::ToolCallContext&) {
    return ToolOutput::success("read " + args.value("file_path", std::string()));
  });
  ToolCallServices services;
  services.gates.registry = &registry;
  EXPECT_EQ(run_tool_call(ctx, "id", "Read", Json{{"file_path", "a.txt"}}, rec.sink(), services),
            (agent::ToolRunResult{true, "read a.txt"}));
}

}  // namespace
}  // namespace vessarin::tool_phase
