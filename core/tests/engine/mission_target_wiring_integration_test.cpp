// A tool call's mission target resolves through the engine's mission board in
// the real tool phase: a repeated MissionTodos call naming its mission by a
// prefix is recognised as the same card update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/loop/loop_test_support.hpp"
#include "engine/run_wiring.hpp"
#include "support/fake_mission_board.hpp"
#include "tools/base/execute_tool.hpp"

namespace vessarin::engine::mission_target_wiring {
namespace {

using agent::loop::test::cc_reply;
using agent::loop::test::RunSetup;
using testing::ScriptedResponse;
using testing::sse_response;

ScriptedResponse once(ScriptedResponse r) {
  r.times = 1;
  return r;
}

using testing::cc_tool_call_reply;

std::vector<std::string> tool_results(const Json& body) {
  std::vector<std::string> out;
  for (const Json& message : body["messages"]) {
    if (message.value("role", "") == "tool") out.push_back(message.value("content", ""));
  }
  return out;
}

// Runs two identical MissionTodos calls and gives the tool results the last
// request carried.
std::vector<std::string> two_todos_calls(std::shared_ptr<relaunch::MissionBoard> board) {
  RunSetup s;
  s.registry.set_brain_dispatcher([](std::string_view name, const Json&, const tools::ToolCallContext&) {
    return tools::ToolOutput::success(std::string(name) + " saved");
  });
  RunWiring wiring{&s.registry, &s.jobs};
  wiring.mission_board = std::move(board);
  s.args.seams = default_run_seams(wiring);
  const Json todos = {{"mission_id", "M1"}, {"todos", Json::array({{{"text", "write it"}, {"status", "done"}}})}};
  s.server.add(once(sse_response(cc_tool_call_reply("call_1", "MissionTodos", todos))));
  s.server.add(once(sse_response(cc_tool_call_reply("call_2", "MissionTodos", todos))));
  s.server.add(sse_response(cc_reply("done")));
  (void)s.run();
  const auto bodies = s.bodies();
  return bodies.empty() ? std::vector<std::string>{} : tool_results(bodies.back());
}

TEST(MissionTargetWiring, ACallsMissionResolvesThroughTheBoard) {
  auto board = std::make_shared<relaunch::testing::FakeBoard>();
  board->prefix_match = true;
  board->quests = {relaunch::testing::quest("M1-abc", relaunch::QuestStatus::Active)};
  const auto results = two_todos_calls(board);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], "MissionTodos saved");
  EXPECT_EQ(results[1], "MissionTodos unchanged; duplicate suppressed. Mission M1-abc.");
}

TEST(MissionTargetWiring, WithoutABoardTheCallHasNoMission) {
  const auto results = two_todos_calls(nullptr);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1], "MissionTodos saved");
}

}  // namespace
}  // namespace vessarin::engine::mission_target_wiring
