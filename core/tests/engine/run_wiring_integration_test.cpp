// Runs through the engine's default wiring (the real tool phase, catalogue,
// context upkeep and hooks wiring) against a scripted model: what a tool body
// reaches through its call context, and where a stop during the tool pass
// ends the run.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "agent/loop/loop_test_support.hpp"
#include "agent/model/run.hpp"
#include "engine/engine.hpp"
#include "engine/run_wiring.hpp"
#include "tools/base/execute_tool.hpp"

namespace vessarin::engine {
namespace {

using agent::loop::test::cc_done;
using agent::loop::test::cc_finish;
using agent::loop::test::cc_line;
using agent::loop::test::cc_reply;
using agent::loop::test::end_reason;
using agent::loop::test::RunSetup;
using testing::ScriptedResponse;
using testing::sse_response;

ScriptedResponse once(ScriptedResponse r) {
  r.times = 1;
  return r;
}

using testing::cc_tool_call_reply;

// The text of the tool result the lead's second request carried.
std::string tool_result_in(const Json& body) {
  for (const Json& message : body["messages"]) {
    if (message.value("role", "") == "tool") return message.value("content", "");
  }
  return {};
}

TEST(RunWiring, AToolBodyStartsASubRunThroughItsCallContext) {
  RunSetup s;
  tools::ToolRegistry registry;
  std::atomic<bool> saw_run{false};
  registry.register_handler("ProbeSubRun", [&](const Json& args, const tools::ToolCallContext& call) {
    if (call.run == nullptr || !call.run->start_sub_run) return tools::ToolOutput::error("no sub-run starter");
    saw_run = call.run->label == "main" && call.run->prompt == "hi" && call.call_id == "call_1";
    agent::SubRunSpec spec;
    spec.run_label = "delegate:probe";
    spec.conversation = {agent::ChatMessage::system("You research."),
                         agent::ChatMessage::user(args.value("task", std::string()))};
    spec.ctx = agent::derive_sub_run_context(call.ctx, agent::ToolPosture::ReadOnly);
    spec.sink = call.run->sink;
    spec.max_turns = 3;
    const agent::RunOutcome outcome = call.run->start_sub_run(std::move(spec));
    return tools::ToolOutput::success("sub-run " + outcome.stop_reason + ": " + outcome.final_text);
  });
  s.args.seams = default_run_seams(RunWiring{&registry, nullptr});

  s.server.add(once(sse_response(cc_tool_call_reply("call_1", "ProbeSubRun", {{"task", "look around"}}))));
  s.server.add(once(sse_response(cc_reply("the sub-run's report"))));
  s.server.add(sse_response(cc_reply("all done")));

  const agent::RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "EndTurn");
  EXPECT_TRUE(saw_run.load());
  const auto bodies = s.bodies();
  ASSERT_EQ(bodies.size(), 3u);
  // The sub-run's own request: its first messages, not the lead's.
  EXPECT_EQ(bodies[1]["messages"].back().value("content", ""), "look around");
  EXPECT_EQ(tool_result_in(bodies[2]), "sub-run stop: the sub-run's report");
}

TEST(RunWiring, WithoutAToolPhaseTheRunDoesNotStart) {
  RunSetup s;
  s.args.seams = default_run_seams(RunWiring{});
  s.args.seams.tool_phase.run_tool_phase = nullptr;
  s.server.add(sse_response(cc_reply("never")));
  const agent::RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "client-error");
  EXPECT_TRUE(s.bodies().empty());
  const auto errors = s.recorder.all<agent::ev::Error>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "the run cannot start: its tool phase is not wired");
}

// A stop while the tool pass runs ends the run at the next turn's start,
// after the turn-limit check: with the budget spent the turn limit ends it,
// otherwise the stop does; no further request is sent either way.
TEST(RunWiring, AStopDuringTheToolPassEndsTheRunAtTheNextTurnStart) {
  struct Case {
    std::uint32_t max_turns;
    std::string_view stop_reason;
  };
  for (const Case& c : {Case{1, agent::stop_reason::kMaxTurnsReached}, Case{5, agent::stop_reason::kCancelled}}) {
    RunSetup s;
    tools::ToolRegistry registry;
    registry.register_handler("StopTheRun", [](const Json&, const tools::ToolCallContext& call) {
      call.ctx.cancel.cancel();
      return tools::ToolOutput::success("stopping");
    });
    s.args.seams = default_run_seams(RunWiring{&registry, nullptr});
    s.args.max_turns = c.max_turns;
    s.server.add(once(sse_response(cc_tool_call_reply("call_1", "StopTheRun", Json::object()))));
    s.server.add(sse_response(cc_reply("should not be asked")));
    const agent::RunOutcome outcome = s.run();
    EXPECT_EQ(outcome.stop_reason, c.stop_reason) << c.max_turns;
    EXPECT_EQ(end_reason(s.recorder), c.stop_reason) << c.max_turns;
    EXPECT_EQ(s.bodies().size(), 1u) << c.max_turns;
  }
}

// Through an engine as the programs build it: a brain tool call is announced
// with its own label, and no brain tool whose body is missing is offered (the
// brain dispatcher answers the call as an unknown substrate tool); the brain
// tools that have bodies are offered.
TEST(RunWiring, AnEngineLabelsBrainToolCallsAndOffersNoBrainToolWithoutABody) {
  RunSetup s;
  EngineOptions options;
  options.sandbox_grants_record = std::nullopt;
  auto engine = Engine::create(std::move(options));
  ASSERT_TRUE(engine);
  s.args.seams = (*engine)->run_seams();
  s.server.add(once(sse_response(cc_tool_call_reply("call_1", "MissionClaim", {{"mission_id", " m-7 "}}))));
  s.server.add(sse_response(cc_reply("done")));
  const agent::RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "EndTurn");
  const auto starts = s.recorder.all<agent::ev::ToolStart>();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].summary, "MissionClaim m-7");
  const auto bodies = s.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // The engine has no mission board here, and the arm says so.
  EXPECT_EQ(tool_result_in(bodies[1]), "[error] MissionClaim: no mission board is available here.");
  bool recall_offered = false;
  for (const Json& tool : bodies[0]["tools"]) {
    const std::string name = tool["function"].value("name", "");
    EXPECT_NE(name, "AutomationCreate");  // no automations store here
    recall_offered = recall_offered || name == "MemoryRecall";
  }
  EXPECT_TRUE(recall_offered);
}

}  // namespace
}  // namespace vessarin::engine
