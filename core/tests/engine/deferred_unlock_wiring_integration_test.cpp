// At run start the deferred tools unlock for a session that holds a mission,
// a project with an unfinished campaign, or a workflow phrase; nothing else.
#include <gtest/gtest.h>

#include "agent/model/run_context.hpp"
#include "engine/run_wiring.hpp"
#include "support/fake_mission_board.hpp"
#include "tools/base/execute_tool.hpp"

namespace vessarin::engine::deferred_unlock_wiring {
namespace {

using relaunch::CampaignState;

// Builds the mission seams from a hand-made RunWiring, calls preload_deferred_tools directly and
// reads back whether the context was unlocked. Each call makes a fresh registry, wiring and
// context, so an unlock cannot carry over from one expectation to the next; only the fake board is
// shared between them. The test varies the board, the session's mission flag and the message.
bool unlocked_at_start(std::shared_ptr<relaunch::MissionBoard> board, bool session_mission, std::string_view message) {
  tools::ToolRegistry registry;
  RunWiring wiring{&registry, nullptr};
  wiring.mission_board = std::move(board);
  const agent::loop::MissionSeams seams = mission_seams(wiring);
  agent::RunContext ctx;
  ctx.workspace_root = "/tmp/vessarin-no-such-project";
  ctx.mission_active->store(session_mission);
  seams.preload_deferred_tools(ctx, message);
  return ctx.deferred_tools_unlocked();
}

TEST(DeferredUnlockWiring, OpenMissionUnfinishedCampaignOrWorkflowPhrase) {
  auto board = std::make_shared<relaunch::testing::FakeBoard>();
  EXPECT_FALSE(unlocked_at_start(nullptr, false, "fix the login bug"));
  EXPECT_FALSE(unlocked_at_start(board, false, "fix the login bug"));
  // The phrase is enough by itself: there is neither a board nor a mission here.
  EXPECT_TRUE(unlocked_at_start(nullptr, false, "then open a PR"));
  EXPECT_TRUE(unlocked_at_start(board, true, "fix the login bug"));
  for (CampaignState status : {CampaignState::Done, CampaignState::Aborted}) {
    // Assigning the list replaces the campaign of the previous pass, so one status is judged at a
    // time.
    board->campaigns = {relaunch::Campaign{.id = "c1", .status = status}};
    EXPECT_FALSE(unlocked_at_start(board, false, "fix the login bug"));
  }
  for (CampaignState status : {CampaignState::Planning, CampaignState::Running, CampaignState::Paused,
                                CampaignState::ReadyForReview, CampaignState::Promoting}) {
    board->campaigns = {relaunch::Campaign{.id = "c1", .status = status}};
    EXPECT_TRUE(unlocked_at_start(board, false, "fix the login bug"));
  }
}

}  // namespace
}  // namespace vessarin::engine::deferred_unlock_wiring
