// What the board's views ask for, written through the board model into a
// real workspace's quest file (read back with jq): the effort and route
// pickers, Mark Done, Assign best over a real roster, and a mission focused
// from outside the board reading the file afresh.
#include <gtest/gtest.h>
#include <imgui.h>

#include "board_fixture.hpp"
#include "board_tab/mission_details.hpp"
#include "brain/missions/mission_engine_fixture.hpp"
#include "brain/rpg/quest_store.hpp"
#include "support/peers.hpp"
#include "support/shell_output.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::board_tab {
namespace {

namespace t = app::testing;
using board::BoardColumn;

class BoardWrites : public brain::missions::engine_test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    services_.engine = std::make_shared<brain::missions::MissionEngine>(EngineFixture::services());
    services_.pool = &pool_;
  }
  std::string jq(const std::string& filter) {
    return vessarin::testing::shell_output("jq -r '" + filter + "' '" +
                                           brain::rpg::quest_file_path(ws_).string() + "'");
  }
  // Draws the mission's card, clicks the word `word` (the last one drawn
  // when `last`), and applies what the card asked for.
  void click_in_card(const std::string& id, std::string_view word, bool last = false) {
    std::optional<board::BoardAction> action;
    const auto draw = board_fixture::in_window(
        [&](ui::Context& ctx) {
          for (const board::Quest& q : board_.missions) {
            if (q.id == id) draw_mission_details(ctx, q, board_.column_of(q), board_, choices_, action);
          }
        },
        1000, 2400);
    h_.frame(draw);
    h_.frame(draw);
    ASSERT_TRUE(h_.click_word(word, draw, last)) << word;
    h_.frame(draw);
    if (action) board_.apply_action_now(services_, ws_, action);
  }

  t::HeadlessUi h_{1000, 2400, t::vessarin_fonts()};
  BlockingPool pool_{1};
  board::BoardServices services_;
  board::BoardTab board_;
  std::vector<RouteChoice> choices_{{"codex", "Codex", "gpt-5", true}, {"acct", "Work", "gpt-4o", false}};
};

TEST_F(BoardWrites, ThePickersWriteEffortAndRouteIntoTheQuestFile) {
  REQUIRE_PEER("jq");
  seed("qst_a", "Write the parser");
  board_.reload_now(services_, ws_);
  // The effort: the picker opens on its closed text and High is chosen.
  click_in_card("qst_a", "Inherit", false);
  click_in_card("qst_a", "High");
  ASSERT_FALSE(board_.error.has_value()) << *board_.error;
  EXPECT_EQ(jq(".quests[0].reasoningEffort"), "high\n");
  // The route: its picker's closed text is the inherit label.
  click_in_card("qst_a", "agent");
  click_in_card("qst_a", "gpt-5");
  EXPECT_EQ(jq(".quests[0].modelRoute"), "codex:gpt-5\n");
  // Reset to inherit clears the route (the second reset button is the route's).
  click_in_card("qst_a", "Reset", true);
  EXPECT_EQ(jq(".quests[0].modelRoute"), "null\n");
  EXPECT_EQ(jq(".quests[0].reasoningEffort"), "high\n");
}

TEST_F(BoardWrites, MarkDoneMovesTheMissionToDone) {
  REQUIRE_PEER("jq");
  board::Quest q = seed("qst_r", "Review this");
  q.column = BoardColumn::Review;
  save(q);
  board_.reload_now(services_, ws_);
  click_in_card("qst_r", "Done");
  ASSERT_FALSE(board_.error.has_value()) << *board_.error;
  EXPECT_EQ(board_.column_of(board_.missions[0]), BoardColumn::Done);
  EXPECT_EQ(board_.column_groups[static_cast<std::size_t>(BoardColumn::Done)].missions.size(), 1u);
  EXPECT_EQ(jq(".quests[0].column"), "done\n");
}

TEST_F(BoardWrites, AssignBestNamesTheAgentThatAnswers) {
  REQUIRE_PEER("jq");
  write_agents("{\"agents\": [" + brain::missions::engine_test::agent_object("agt_parser", "engineer") + ", " +
               brain::missions::engine_test::agent_object("agt_scribe", "scribe") + "]}");
  seed("qst_h", "Implement the parser in C++, fix the build and run the tests");
  board_.reload_now(services_, ws_);
  click_in_card("qst_h", "Assign");
  ASSERT_FALSE(board_.error.has_value()) << *board_.error;
  // A code task: the engineer answers, not the scribe. The notice carries
  // the first agent's fallback sigil, its name and the fit to two decimals
  // (the fixture ranks with hashed embeddings, the same every run).
  EXPECT_EQ(board_.notice, "\xEE\x87\x88 agt_parser answers the call (fit 0.09)");
  EXPECT_EQ(m("qst_h").assigned_agent, "agt_parser");
  EXPECT_EQ(jq(".quests[0].assignedAgent"), "agt_parser\n");
}

TEST_F(BoardWrites, FocusingAMissionReadsTheQuestFileAfresh) {
  seed("qst_a");
  board_.reload_now(services_, ws_);
  seed("qst_new", "Written by someone else");
  board_.focus_mission(services_, ws_, "qst_new");
  // The read is a job: the call itself only asks.
  EXPECT_EQ(board_.missions.size(), 1u);
  EXPECT_TRUE(board_.busy());
  EXPECT_TRUE(board_.detail_open);
  board_.pending_card_focus.reset();  // a frame drew the card focus meanwhile
  board_.wait_idle();
  ASSERT_EQ(board_.missions.size(), 2u);
  EXPECT_EQ(board_.selected_mission, "qst_new");
  EXPECT_EQ(board_.pending_card_focus, "qst_new") << "asked into view again once its card exists";
  EXPECT_TRUE(board_.detail_open);
}

TEST_F(BoardWrites, AMissionPickedWhileTheFocusReadRunsKeepsTheOperatorsPick) {
  seed("qst_a");
  board_.reload_now(services_, ws_);
  seed("qst_new", "Written by someone else");
  board_.focus_mission(services_, ws_, "qst_new");
  board_.selected_mission = "qst_a";
  board_.wait_idle();
  EXPECT_EQ(board_.selected_mission, "qst_a");
}

}  // namespace
}  // namespace vessarin::board_tab
