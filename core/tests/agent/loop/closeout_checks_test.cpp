// The closeout's run-end checks in a whole run: a check the operator stopped
// ends the run cancelled (no reflection, no checkpoint, the stop's
// bookkeeping), and a run that reaches its turn limit still commits its
// checkpoint.
#include <gtest/gtest.h>

#include <memory>

#include "loop_test_support.hpp"

namespace vessarin::agent::loop::test {
namespace {

using testing::ScriptedResponse;
using testing::sse_response;

// Limits a scripted reply to a single request, so that the following request gets the next reply
// added to the server.
ScriptedResponse closeout_once(ScriptedResponse r) {
  r.times = 1;
  return r;
}

// A check that the operator stops while it runs.
class StoppedCheck final : public EditDiagnostics {
 public:
  int calls = 0;
  std::optional<std::string> report(const Run& run) override {
    ++calls;
    // Cancels the run's own token and then returns no report, so the cancellation is the only sign
    // the closeout gets that something happened.
    run.ctx.cancel.cancel();
    return std::nullopt;
  }
};
// Keeps the number of commits and the text of the latest one, and writes nothing to disk.
class CountingCommits final : public CheckpointCommitter {
 public:
  int commits = 0;
  std::string final_text;
  void commit(const Run&, std::string_view text) override {
    ++commits;
    final_text = std::string(text);
  }
};
// Answers no to every mission question, so no mission work can prolong the run; only the cancel
// callback leaves a trace.
class CancelBookkeeping final : public MissionUpkeep {
 public:
  int cancelled = 0;
  bool mission_needs_plan(const RunContext&) override { return false; }
  std::optional<std::string> mission_continue_nudge(const RunContext&) override { return std::nullopt; }
  bool background_job_running(const RunContext&) override { return false; }
  void publish_claimed_mission_card(const RunContext&, const EventSink&) override {}
  void auto_close_mission(const Run&, const EventSink&, bool) override {}
  void on_run_cancelled(const RunContext&, const EventSink&) override { ++cancelled; }
};

// Replaces the tool phase with one that marks the run as having edited a file without touching the
// disk.
void edit_on_every_call(RunSetup& s) {
  s.args.seams.tool_phase.run_tool_phase = [](ToolPhaseRequest& req) {
    ++req.run.tools_so_far;
    req.run.edits_made = true;
    req.run.edited_files = {"src/lib.rs"};
    // Each call gets a result under its own id, as the chat protocol expects before the next model
    // turn.
    for (const ToolCall& c : req.calls) req.conversation.push_back(ChatMessage::tool(c.id, "ok"));
    return ToolPhaseDecision{};
  };
}

// The first request returns the Write call and the second the closing text; only then does the
// check run and cancel. The commit count of 0 shows that cancelling is noticed after the check
// returns.
TEST(CloseoutChecks, AStoppedCheckEndsTheRunCancelled) {
  RunSetup s;
  s.server.add(closeout_once(sse_response(cc_tool_call_reply("c1", "Write", {{"file_path", "src/lib.rs"}}))));
  s.server.add(sse_response(cc_reply("edited")));
  edit_on_every_call(s);
  auto check = std::make_shared<StoppedCheck>();
  auto commits = std::make_shared<CountingCommits>();
  auto upkeep = std::make_shared<CancelBookkeeping>();
  s.args.seams.closeout.diagnostics = check;
  s.args.seams.closeout.checkpoints = commits;
  s.args.seams.missions.upkeep = upkeep;
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "cancelled");
  EXPECT_EQ(check->calls, 1);
  EXPECT_EQ(commits->commits, 0);
  EXPECT_EQ(upkeep->cancelled, 1);
  EXPECT_EQ(s.server.request_count(), 2u);  // no reflection turn
}

TEST(CloseoutChecks, ARunAtItsTurnLimitCommitsItsCheckpoint) {
  RunSetup s;
  s.server.add(sse_response(cc_tool_call_reply("c1", "Write", {{"file_path", "src/lib.rs"}})));
  edit_on_every_call(s);
  // The tool call uses up the single turn, so the run ends without a closing reply. The scripted
  // reply has no use limit, so the request count of 1 comes from the turn limit and not from an
  // exhausted script.
  s.args.max_turns = 1;
  auto commits = std::make_shared<CountingCommits>();
  s.args.seams.closeout.checkpoints = commits;
  RunOutcome outcome = s.run();
  EXPECT_EQ(commits->commits, 1);
  EXPECT_EQ(s.server.request_count(), 1u);
}

}  // namespace
}  // namespace vessarin::agent::loop::test
