// The review queue over a panel: its chats as summaries, the jump to each
// kind of target (a gone chat leaves the notice), and the file part built
// off the frame by a job whose answer the next build takes.
#include <gtest/gtest.h>

#include <string>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/review_controls.hpp"

namespace vessarin::agent_panel {
namespace {

namespace rq = review_queue;

// Exercises the review queue through the state of a panel: a test adds background chats with or
// without a pending question, builds the items from panel.review_parts(), hands a target to
// apply_review_jump and reads the result back from the panel. Items are a snapshot, so a target
// can outlive the chat it names, and the jump reports that by returning false.
struct ReviewControls : ::testing::Test {
  AgentPanel panel = AgentPanel::create(ui::Context{});

  // unread starts at 3 so that a jump can be seen to clear it. An empty question leaves
  // pending_question unset, which makes a chat that asks nothing. The reference points into the
  // channel list, so take what you need from it before the list changes.
  ChatChannel& add_background(std::optional<std::uint64_t> dispatch = std::nullopt, std::string question = "") {
    ChatChannel c = panel.new_chat();
    c.dispatch_id = dispatch;
    c.unread = 3;
    if (!question.empty()) {
      PendingQuestion q;
      q.question = std::move(question);
      c.run.pending_question = std::move(q);
    }
    panel.shown().channels.push_back(std::move(c));
    return panel.shown().channels.back();
  }
};

TEST_F(ReviewControls, SummariesPutTheShownChatFirst) {
  panel.visible().is_lead = true;
  add_background(1, "Proceed?");
  const auto s = channel_summaries(panel.shown());
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(s[0].focused);
  EXPECT_EQ(s[0].label, "Console \u00b7 focused");
  EXPECT_EQ(s[1].label, "Chat \u00b7 dispatch");
  EXPECT_EQ(s[1].question, std::optional<std::string>("Proceed?"));
  // Two summaries give one item: the shown chat has no question, so just the dispatch chat is
  // listed, its numeric id 1 carried as the text "1".
  const auto items = build_review_queue(panel.review_parts(), std::nullopt, 0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].target, rq::ReviewTarget(rq::target::Dispatch{"1"}));
}

TEST_F(ReviewControls, AJumpToABackgroundAskBringsItForwardAndCloses) {
  // The id is copied out at once because the jump rearranges the chats and the reference may no
  // longer name this one.
  const std::uint64_t id = add_background(std::nullopt, "Which one?").channel_id;
  panel.review.review_queue_open = true;
  const auto items = build_review_queue(panel.review_parts(), std::nullopt, 0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(apply_review_jump(panel.review_parts(), items[0].target));
  EXPECT_EQ(panel.visible().channel_id, id);
  EXPECT_EQ(panel.visible().unread, 0u);
  EXPECT_TRUE(panel.visible().foreground_flag->load());
  EXPECT_FALSE(panel.review.review_queue_open);
  EXPECT_FALSE(panel.review.review_notice);
}

TEST_F(ReviewControls, AJumpToAClosedDispatchChatKeepsTheWindowWithTheNotice) {
  add_background(9, "Go?");
  panel.review.review_queue_open = true;
  // Any set value will do; the failed jump has to clear it so that the next build does not reuse a
  // list with the gone chat in it.
  panel.review.cache.built_at = 5.0;
  const auto items = build_review_queue(panel.review_parts(), std::nullopt, 0);
  // Has to come after the build: items[0] still targets dispatch "9", which no chat answers to
  // now.
  panel.shown().channels.clear();  // the dispatch chat closed meanwhile
  EXPECT_FALSE(apply_review_jump(panel.review_parts(), items[0].target));
  EXPECT_TRUE(panel.review.review_queue_open);
  EXPECT_EQ(panel.review.review_notice, std::optional<std::string>(std::string(rq::kGoneNotice)));
  EXPECT_FALSE(panel.review.cache.built_at);
  EXPECT_FALSE(apply_review_jump(panel.review_parts(), rq::target::Channel{999}));
}

TEST_F(ReviewControls, OtherTargets) {
  // focus is what the jump must leave in panel.focus. The Focused target sets neither focus nor
  // source control and just closes the window.
  struct Case {
    rq::ReviewTarget target;
    std::optional<rq::PanelFocus> focus;
    bool source_control;
  } cases[] = {
      {rq::target::Focused{}, std::nullopt, false},
      {rq::target::Campaign{"c1"}, rq::PanelFocus{rq::PanelFocus::Kind::Campaign, "c1"}, false},
      {rq::target::Mission{"m1"}, rq::PanelFocus{rq::PanelFocus::Kind::Mission, "m1"}, false},
      {rq::target::SourceControl{}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    // One panel serves all the cases, so what the previous jump set is cleared first; otherwise
    // the mission's focus would still be there for the source control case.
    panel.focus.reset();
    panel.review.open_source_control = false;
    panel.review.review_queue_open = true;
    EXPECT_TRUE(apply_review_jump(panel.review_parts(), c.target));
    EXPECT_EQ(panel.focus, c.focus);
    EXPECT_EQ(panel.review.open_source_control, c.source_control);
    EXPECT_FALSE(panel.review.review_queue_open);
  }
}

TEST_F(ReviewControls, TheCommandFiguresCountTheAsk) {
  EXPECT_EQ(rq::command_chip(command_figures(panel.services, panel.shown())).label, "Idle");
  PendingQuestion q;
  q.question = "?";
  // The figures are computed afresh on each call, so the chip goes from "Idle" to a count of 1
  // with no rebuild step between.
  panel.visible().run.pending_question = q;
  EXPECT_EQ(rq::command_chip(command_figures(panel.services, panel.shown())).label, "1 Needs input");
}

}  // namespace
}  // namespace vessarin::agent_panel
