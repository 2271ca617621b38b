// Source control's agent side over a real agent panel: a hand-off shows the
// panel and waits in the queue under its label while the shown chat runs,
// else becomes its pending kickoff (a later one replacing it); the
// operator's draft stays; findings are taken once.
#include "source_control/agent_side.hpp"

#include <gtest/gtest.h>

#include "support/headless_ui.hpp"

namespace vessarin::source_control {
namespace {

class ScmAgentSide : public ::testing::Test {
 protected:
  app::testing::HeadlessUi ui{800, 600};
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ui.ctx());
  app::CommandList commands;
  PanelAgentSide side{panel, commands};
};

TEST_F(ScmAgentSide, BehindARunningTurnTheHandoffIsQueuedUnderItsLabel) {
  panel.visible().run.running = true;
  panel.visible().prompts.composer_text = "half-typed";
  side.deliver(scm_handoff::AgentHandoff{"Review with AI", "review please"});
  side.deliver(scm_handoff::AgentHandoff{"Review feedback", "notes"});
  const auto& queue = panel.visible().prompts.operator_queue;
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].display, "Review with AI");
  EXPECT_EQ(queue[0].prompt, "review please");
  EXPECT_NE(queue[0].sequence_id, queue[1].sequence_id) << "each a fresh id";
  EXPECT_TRUE(queue[0].image_data_urls.empty());
  EXPECT_FALSE(panel.visible().prompts.pending_kickoff);
  EXPECT_EQ(panel.visible().prompts.composer_text, "half-typed");
  EXPECT_NE(commands.find<app::cmd::ShowAgentPanel>(), nullptr);
}

TEST_F(ScmAgentSide, AnIdleChatTakesItAsThePendingKickoffTheLastOneWinning) {
  side.deliver(scm_handoff::AgentHandoff{"Review with AI", "one"});
  side.deliver(scm_handoff::AgentHandoff{"Prepare PR with AI", "two"});
  ASSERT_TRUE(panel.visible().prompts.pending_kickoff);
  EXPECT_EQ(*panel.visible().prompts.pending_kickoff, (agent_panel::PendingKickoff{"Prepare PR with AI", "two"}));
  EXPECT_TRUE(panel.visible().prompts.operator_queue.empty());
}

TEST_F(ScmAgentSide, FindingsAreTakenOnce) {
  EXPECT_FALSE(side.take_review_findings());
  panel.visible().report.review_findings = std::vector<scm_handoff::Finding>{};
  const auto taken = side.take_review_findings();
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->empty());
  EXPECT_FALSE(side.take_review_findings());
}

}  // namespace
}  // namespace vessarin::source_control
