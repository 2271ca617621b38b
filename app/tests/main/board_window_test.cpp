// The mission board in the whole window over a project with real quest
// files: a board item shown from elsewhere brings the board up focused on
// it, the activity bar offers the board, a selection reloads, and the mission
// chip of a run's progression card in the chat opens its mission there.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "agent_panel/agent_panel.hpp"
#include "brain/rpg/quest_store.hpp"
#include "chat_text/notice_records.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/projects/project_host.hpp"
#include "main/shell/shell_state.hpp"
#include "support/files.hpp"
#include "support/wait.hpp"
#include "sessions/session_store.hpp"
#include "support/project_window.hpp"
#include "support/settings_change.hpp"
#include "util/time.hpp"

namespace vessarin::app {
namespace {

using brain::rpg::BoardColumn;
using brain::rpg::Quest;

class BoardWindow : public testing::ProjectWindow {
 protected:
  void store(const std::string& id, const std::string& name, std::optional<BoardColumn> column = std::nullopt) {
    brain::rpg::QuestStore quests(brain::rpg::real_quest_files(system_clock()), system_clock(),
                                  NoticeSink([](const std::string&) {}));
    Quest q;
    q.id = id;
    q.name = name;
    q.column = column;
    // Made now: the board's hygiene leaves fresh missions alone.
    q.created_at = timefmt::rfc3339_ms(system_clock().now_ms());
    ASSERT_TRUE(quests.upsert(proj_, q));
  }
  board::BoardTab* board() { return app_->projects().project_board(proj_); }
};

TEST_F(BoardWindow, ShowingAMissionBringsUpTheBoardFocusedOnIt) {
  store("qst_alpha", "Alpha mission");
  store("qst_beta", "Beta mission", BoardColumn::Review);
  frame();
  app_->commands().push(cmd::ShowBoardItem{false, "qst_beta"});
  ASSERT_TRUE(frames_until_text("Beta mission"));
  const ShellState& s = app_->shell();
  EXPECT_EQ(s.centre_view, CentreView::Board);
  ASSERT_NE(board(), nullptr);
  // The board's rebuild job answers first; the focus follows at a later frame.
  EXPECT_TRUE(::vessarin::testing::wait_until([&] {
    frame();
    return board()->detail_open && !board()->pending_card_focus;
  }));
  EXPECT_EQ(board()->selected_mission, "qst_beta");
  EXPECT_TRUE(board()->detail_open);
  // The blueprint shows the board and has served the card focus: the card
  // is centred and the fit no longer holds.
  EXPECT_EQ(board()->pending_card_focus, std::nullopt);
  EXPECT_FALSE(board()->kanban_mode);
  EXPECT_FALSE(board()->fit_requested);
  const auto texts = ui_->texts();
  EXPECT_TRUE(testing::has_text(texts, "Mission Board"));
  EXPECT_TRUE(testing::has_text(texts, "2 missions shown \u00b7 2 total"));
  EXPECT_TRUE(testing::has_text(texts, "Fit"));
  // A click on Kanban shows the columns.
  ASSERT_TRUE(ui_->click_word("Kanban", draw()));
  ASSERT_TRUE(frames_until_text("Hailing (1)"));
  EXPECT_TRUE(board()->kanban_mode);
  EXPECT_TRUE(testing::has_text(ui_->texts(), "Review (1)"));
  // Another writer's mission shows after a selection reloads the board.
  store("qst_gamma", "Gamma mission");
  app_->commands().push(cmd::SelectBoardItem{"qst_gamma"});
  ASSERT_TRUE(frames_until_text("Gamma mission"));
  EXPECT_EQ(board()->selected_mission, "qst_gamma");
  // The board comes with the Missions side bar, whose activity bar item
  // brings it back after the editor.
  app_->commands().push(cmd::ShowCentreView{CentreView::Editor});
  app_->commands().push(cmd::ShowSideBarView{SidebarView::Files});
  frame();
  const auto item = std::find_if(s.activity_buttons.begin(), s.activity_buttons.end(),
                                 [](const auto& b) { return b.side_bar == SidebarView::Missions; });
  ASSERT_NE(item, s.activity_buttons.end());
  ui_->click((item->rect.x0 + item->rect.x1) / 2, (item->rect.y0 + item->rect.y1) / 2, draw());
  frame();
  EXPECT_EQ(s.sidebar_view, SidebarView::Missions);
  EXPECT_EQ(s.centre_view, CentreView::Board);
}

// A run that closed a mission names it on its progression card's chip, with
// the memories the mission linked; a click on the chip brings up the board
// with that mission selected and its details window open.
TEST_F(BoardWindow, TheProgressionCardsMissionChipOpensTheMissionsDetails) {
  store("qst_parser", "Parser rewrite", BoardColumn::Review);
  testing::change_settings(*app_, [](settings::Settings& s) { s.agent_panel_visible = true; });
  chat_text::ProgressionRecord record;
  record.name = "Scout";
  record.level = 2;
  record.runs = 3;
  record.leveled_up = true;  // a level-up's card starts open
  record.mission = chat_text::MissionXp{"qst_parser",
                                        "Parser rewrite",
                                        {},
                                        {{"mem_1", "lesson", "Lexers first", 3, 2, 0.6f},
                                         {"mem_2", "fact", "Configs are TOML", 1, 0, 0.2f}}};
  auto records = std::make_shared<chat_text::NoticeRecords>();
  records->progression = std::move(record);
  sessions::TranscriptEntry summary;
  summary.role = sessions::EntryRole::Summary;
  summary.text = "completed \u00b7 2s";
  summary.notice = std::move(records);
  // The timeline draws the run's summary with its progression card.
  agent_panel::AgentPanel& panel = app_->agent_side().panel();
  panel.transcript_view = agent_panel::TranscriptView::Timeline;
  panel.visible().transcript.entries.push_back(std::move(summary));
  ASSERT_TRUE(frames_until_text("Parser rewrite"));
  EXPECT_TRUE(frames_until_text("2 memories credited"));
  EXPECT_FALSE(testing::has_text(ui_->texts(), "Mission / "));
  ASSERT_TRUE(ui_->click_word("rewrite", draw()));
  ASSERT_TRUE(frames_until_text("Mission / Review"));
  EXPECT_EQ(app_->shell().centre_view, CentreView::Board);
  ASSERT_NE(board(), nullptr);
  EXPECT_EQ(board()->selected_mission, "qst_parser");
  EXPECT_TRUE(board()->detail_open);
}

// The details' Resume leaves its mission on the board; the window shows the
// agent panel (saving that it is shown) and the shown chat claims the
// mission and takes its kickoff.
TEST_F(BoardWindow, AResumeAskedOfTheBoardShowsThePanelAndClaimsTheMissionForTheChat) {
  store("qst_alpha", "Alpha mission");
  testing::change_settings(*app_, [](settings::Settings& s) { s.agent_panel_visible = false; });
  frame();
  ASSERT_NE(board(), nullptr);
  board()->resume_request = "qst_alpha";
  frame();
  frame();
  EXPECT_FALSE(board()->resume_request);
  EXPECT_TRUE(app_->settings().agent_panel_visible);
  app_->settings_file().flush();  // saves are written by a job
  const std::optional<stdfs::path> saved = app_->settings_file().path();
  ASSERT_TRUE(saved);
  EXPECT_NE(vessarin::testing::read_text(*saved).find("\"agent_panel_visible\": true"), std::string::npos);
  brain::rpg::QuestStore quests(brain::rpg::real_quest_files(system_clock()), system_clock(),
                                NoticeSink([](const std::string&) {}));
  // The claim is written by a brain lane's job on the blocking pool: frames
  // go on until it is in the file.
  brain::rpg::QuestStoreFile loaded;
  auto alpha = loaded.quests.end();
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    loaded = quests.load(proj_);
    alpha = std::find_if(loaded.quests.begin(), loaded.quests.end(), [](const Quest& q) { return q.id == "qst_alpha"; });
    return alpha != loaded.quests.end() && alpha->claim.has_value();
  }));
  EXPECT_FALSE(alpha->claim->session_id.empty());
}

TEST_F(BoardWindow, ACampaignIsFocusedOnTheBoard) {
  store("qst_alpha", "Alpha mission");
  frame();
  ASSERT_NE(board(), nullptr);
  board()->collapsed_campaigns["qst_c"] = true;
  app_->commands().push(cmd::ShowBoardItem{true, "qst_c"});
  frame();
  EXPECT_EQ(app_->shell().centre_view, CentreView::Board);
  EXPECT_FALSE(board()->is_campaign_collapsed("qst_c"));
  EXPECT_EQ(board()->pending_campaign_focus, "qst_c");
}

}  // namespace
}  // namespace vessarin::app
