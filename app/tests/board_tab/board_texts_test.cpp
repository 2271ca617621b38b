// The board views' texts and choices computed without drawing: routes and
// efforts, the Goal rule, the action rows by column, the list's groups and
// the Kanban columns over filters and search.
#include <gtest/gtest.h>

#include "board_fixture.hpp"
#include "board_tab/mission_board.hpp"
#include "board_tab/mission_details.hpp"
#include "board_tab/mission_list.hpp"
#include "board_tab/mission_settings.hpp"

namespace vessarin::board_tab {
namespace {

using board::BoardColumn;
using board::ReasoningEffort;
using board_fixture::fill;
using board_fixture::in_column;
using board_fixture::quest;

TEST(BoardTexts, RouteTextsOfChoicesAndTheirDisplayForms) {
  // The number picks the prefix and the model is trimmed before it is joined on. A model of
  // nothing but spaces drops the colon too, so 2 with "   " gives plain "copilot".
  EXPECT_EQ(format_route_label(0, ""), "grok");
  EXPECT_EQ(format_route_label(1, "  gpt-5 "), "codex:gpt-5");
  EXPECT_EQ(format_route_label(2, "   "), "copilot");
  EXPECT_EQ(route_choice_text(RouteChoice{"copilot", "GitHub Copilot", " ", true}), "copilot");
  // With the last field false the route takes the "account:" form, and both the id and the model
  // are trimmed: " acct-1 " and " gpt-4o " give "account:acct-1:gpt-4o".
  EXPECT_EQ(route_choice_text(RouteChoice{" acct-1 ", "Work", " gpt-4o ", false}), "account:acct-1:gpt-4o");
  struct Case {
    const char* route;
    const char* label;
  };
  // An empty route and one of spaces both read as Inherit. A provider without a model shows
  // "current model", and the account form shows its id and model without the "account" word.
  for (const Case& c : std::vector<Case>{{"", "Inherit"},
                                         {"   ", "Inherit"},
                                         {"grok", "Grok \u00b7 current model"},
                                         {"codex:gpt-5", "Codex \u00b7 gpt-5"},
                                         {"copilot:claude", "GitHub Copilot \u00b7 claude"},
                                         {"account:acct-1:gpt-4o", "acct-1 \u00b7 gpt-4o"}}) {
    EXPECT_EQ(route_label(c.route), c.label) << c.route;
  }
  // rfind with position 0 matches at the very start or not at all, so this checks the prefix and
  // leaves the rest of the text open.
  EXPECT_EQ(route_label("teleport:fast").rfind("Unavailable \u00b7 ", 0), 0u);
}

TEST(BoardTexts, AutoIsAnOverrideWhileNoneInherits) {
  EXPECT_EQ(effort_label(std::nullopt), "inherits app Run Settings");
  EXPECT_EQ(effort_label(ReasoningEffort::Auto), "Auto \u00b7 mission");
  EXPECT_EQ(effort_label(ReasoningEffort::High), "High \u00b7 mission");
  // The words shown differ from the enumerators' names: Low reads Light and XHigh reads Extra
  // High.
  EXPECT_EQ(effort_label(ReasoningEffort::Low), "Light \u00b7 mission");
  EXPECT_EQ(effort_label(ReasoningEffort::XHigh), "Extra High \u00b7 mission");
}

TEST(BoardTexts, TheGoalIsShownOnlyWhenItSaysMoreThanTheName) {
  struct Case {
    const char* name;
    const char* description;
    bool shown;
  };
  // The description's first line is compared with the name, ignoring case and outer spaces. A name
  // ending in ".." counts as cut short, so "Write the pars.." matches any description starting
  // with "Write the pars". A bare ".." leaves nothing to compare and must not hide the goal.
  for (const Case& c : std::vector<Case>{
           {"Fix login", "", false},
           {"Fix login", "fix LOGIN", false},
           {"Fix login", "  Fix Login  \nthen more lines", false},
           {"Write the pars..", "Write the parser for the config", false},
           {"Write the pars..", "Draft the parser for the config", true},
           {"..", "Anything", true},
           {"Fix login", "Make the login page accept SSO", true},
       }) {
    EXPECT_EQ(goal_shown(c.name, c.description), c.shown) << c.name << " / " << c.description;
  }
}

TEST(BoardTexts, CampaignProgressCountsDoneAndBlocked) {
  std::vector<board::Quest> ms;
  for (int i = 0; i < 4; ++i) {
    board::Quest q = quest("m" + std::to_string(i));
    q.campaign_id = "qst_c";
    ms.push_back(q);
  }
  // One of the four is completed and one blocked, giving "1/4, 1 blocked": the blocked mission
  // still counts in the total. The fifth mission has no campaign and must not raise it to 5.
  ms[0].status = brain::rpg::QuestStatus::Completed;
  ms[1].status = brain::rpg::QuestStatus::Blocked;
  ms.push_back(quest("other"));
  EXPECT_EQ(campaign_progress(ms, "qst_c"), "1/4, 1 blocked");
  ms[1].status = brain::rpg::QuestStatus::Active;
  EXPECT_EQ(campaign_progress(ms, "qst_c"), "1/4");
  // A campaign without missions yields no text at all, not "0/0".
  EXPECT_EQ(campaign_progress(ms, "qst_none"), std::nullopt);
}

TEST(BoardTexts, TimesThatDoNotParseAreShownAsStored) {
  EXPECT_EQ(created_text(""), "not recorded");
  EXPECT_EQ(created_text("  "), "not recorded");
  EXPECT_EQ(created_text("last tuesday"), "last tuesday");
  // Just the length is compared, so the test does not depend on the digits the conversion
  // produces.
  EXPECT_EQ(created_text("2026-03-01T12:00:00Z").size(), 16u);
}

TEST(BoardTexts, ExperienceEventsAndDependencies) {
  board::Quest q = quest("qst_a");
  for (const auto& [gained, up] : std::vector<std::pair<std::uint32_t, bool>>{{10, false}, {20, true}, {30, false}}) {
    brain::XpAward a;
    a.slug = "s";
    a.gained = gained;
    a.leveled_up = up;
    q.xp_awards.push_back(a);
  }
  // The gains add up as 10 + 20 + 30 = 60, and one of the three awards is marked as a level up.
  const ExperienceTotals totals = experience_totals(q);
  EXPECT_EQ(totals.gained, 60u);
  EXPECT_EQ(totals.level_ups, 1u);
  for (int i = 0; i < 20; ++i) q.event_log.push_back({"", "checkpoint", "e" + std::to_string(i), {}});
  // Indices 0 to 19 exist; the eight newest are wanted, newest first, so the run goes from 19 down
  // to 12.
  EXPECT_EQ(recent_event_indices(q), (std::vector<std::size_t>{19, 18, 17, 16, 15, 14, 13, 12}));
  // The first id is not among the loaded missions, so the id itself stands in for the name. The
  // brackets hold at most ten characters of the id: "qst_abcdefghij" becomes "qst_abcdef", while
  // "qst_b" fits whole.
  q.depends_on = {"qst_abcdefghij", "qst_b"};
  const std::vector<board::Quest> loaded = {quest("qst_b", "Build it")};
  EXPECT_EQ(blocked_on_lines(q, loaded),
            (std::vector<std::string>{"\u2022 qst_abcdefghij (qst_abcdef)", "\u2022 Build it (qst_b)"}));
}

// The labels without their leading icon ("{icon}  Text").
std::vector<std::string> labels(const std::vector<MissionActionEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    // A label without a double space is kept whole, so entries with and without an icon can be
    // compared alike.
    const std::size_t gap = e.label.find("  ");
    out.push_back(gap == std::string::npos ? e.label : e.label.substr(gap + 2));
  }
  return out;
}

TEST(BoardTexts, ActionsFollowTheColumnAndAStaleClaim) {
  using V = std::vector<std::string>;
  struct Case {
    BoardColumn column;
    bool stale;
    V labels;
  };
  const board::Quest q = quest("qst_a");
  // The column is an argument of its own, so one mission serves all rows. A stale claim puts
  // Resume ahead of whatever the column offers: Review gets three entries, and Aborted gets Resume
  // alone.
  for (const Case& c : std::vector<Case>{
           {BoardColumn::Hailing, false, V{"Assign best", "Abort"}},
           {BoardColumn::Assigned, false, V{"Advance to In progress", "Abort"}},
           {BoardColumn::InProgress, false, V{"Advance to Review", "Abort"}},
           {BoardColumn::Review, true, V{"Resume", "Mark Done", "Abort"}},
           {BoardColumn::Blocked, false, V{"Abort"}},
           {BoardColumn::Done, false, V{}},
           {BoardColumn::Aborted, true, V{"Resume"}},
       }) {
    EXPECT_EQ(labels(mission_actions(q, c.column, c.stale)), c.labels) << static_cast<int>(c.column);
  }
  const auto review = mission_actions(q, BoardColumn::Review, false);
  // Without a stale claim there is no Resume in front, so entry 0 is Mark Done, which moves the
  // mission to the Done column.
  EXPECT_EQ(review[0].action, board::BoardAction(board::action::MoveToColumn{"qst_a", BoardColumn::Done}));
  const V menu = mission_menu_labels(q, BoardColumn::Review, true);
  // The menu puts Details before the three actions, hence 4. A Done mission without a stale claim
  // has no actions and is left with a single entry.
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_NE(menu[0].find("Details"), std::string::npos);
  EXPECT_NE(menu[1].find("Resume"), std::string::npos);
  EXPECT_NE(menu[2].find("Mark Done"), std::string::npos);
  EXPECT_EQ(menu[3], "Abort");
  EXPECT_EQ(mission_menu_labels(q, BoardColumn::Done, false).size(), 1u);
}

TEST(BoardTexts, TheListFindsAMissionByItsNextActionAlone) {
  board::BoardTab board;
  board::Quest a = quest("qst_a", "Alpha");
  a.next_action = "Ping the ORACLE service";
  board::Quest b = in_column(quest("qst_b", "Beta"), BoardColumn::Review);
  // Two of the three items are Done and the third keeps its default status, which gives "2/3"
  // below. Alpha has no items and so gets no figure.
  b.todos = {{"one", brain::rpg::TodoStatus::Done}, {"two", brain::rpg::TodoStatus::Done}, {"three", {}}};
  fill(board, {a, b});
  const auto all = listed_groups(board, "");
  ASSERT_EQ(all.size(), 2u);
  board.search = "  Oracle ";
  // Case and outer spaces must not matter: "  Oracle " finds "ORACLE" in Alpha's next action,
  // although its name lacks the word. Beta's group drops out instead of staying as an empty one.
  const auto found = listed_groups(board, board::search_query(board.search));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].column, BoardColumn::Hailing);
  EXPECT_EQ(found[0].rows.size(), 1u);
  EXPECT_EQ(list_group_header(found[0].column, found[0].rows.size()), "Hailing \u00b7 1");
  EXPECT_EQ(next_action_line(a), "next: Ping the ORACLE service");
  EXPECT_EQ(checklist_figure(b), "2/3");
  EXPECT_EQ(checklist_figure(a), std::nullopt);
  // The text depends on the board: one that holds missions blames the filter, an empty one invites
  // the first broadcast.
  EXPECT_EQ(empty_list_text(board), "No missions match this filter.");
  EXPECT_EQ(empty_list_text(board::BoardTab{}), "No missions yet - broadcast one above.");
  // The Kanban columns take the same search.
  const auto columns = kanban_columns(board);
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].cards[0]->id, "qst_a");
}

TEST(BoardTexts, FiltersThatHideEverythingLeaveNoColumnsAndCountZero) {
  board::BoardTab board;
  fill(board, {quest("qst_a"), in_column(quest("qst_b"), BoardColumn::Review), quest("qst_c")});
  // Three missions fill two columns; a column without missions gets no entry.
  EXPECT_EQ(kanban_columns(board).size(), 2u);
  EXPECT_EQ(board_count_text(board), "3 missions shown \u00b7 3 total");
  board.column_filter.fill(false);
  EXPECT_TRUE(kanban_columns(board).empty());
  EXPECT_EQ(board_count_text(board), "0 missions shown \u00b7 3 total");
  // One column's missions filtered out: the others close the gap.
  board.column_filter.fill(true);
  // Slot 0 is Hailing's, the same numbering the column groups use.
  board.column_filter[0] = false;
  const auto columns = kanban_columns(board);
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].column, BoardColumn::Review);
}

TEST(BoardTexts, FocusingAMissionWithoutAWorkspaceDoesNotReload) {
  board::BoardTab board;
  fill(board, {quest("qst_a")});
  // Added to the flat list alone, this mission exists nowhere a reload could find it. A count
  // still at 2 after focusing shows that the list was not replaced.
  board.missions.push_back(quest("qst_only_in_memory"));
  board.pending_campaign_focus = "qst_c";
  board.focus_mission(board::BoardServices{}, std::nullopt, "qst_a");
  EXPECT_EQ(board.missions.size(), 2u);
  EXPECT_EQ(board.selected_mission, "qst_a");
  EXPECT_TRUE(board.detail_open);
  EXPECT_EQ(board.pending_card_focus, "qst_a");
  // Focusing a mission drops a campaign focus still waiting, so the two requests do not compete.
  EXPECT_FALSE(board.pending_campaign_focus.has_value());
}

TEST(BoardTexts, ShowOnBoardRevealsTheColumnAndTheCampaign) {
  board::BoardTab board;
  board::Quest q = in_column(quest("qst_a"), BoardColumn::Aborted);
  q.campaign_id = "qst_c";
  fill(board, {q});
  board.collapsed_campaigns["qst_c"] = true;
  board.detail_open = true;
  board.kanban_mode = true;
  // A new board hides the Aborted column, slot 6. Checking that first makes the later true the
  // work of show_on_board.
  ASSERT_FALSE(board.column_filter[6]);
  show_on_board(board, "qst_a");
  EXPECT_TRUE(board.column_filter[6]);
  EXPECT_FALSE(board.collapsed_campaigns["qst_c"]);
  EXPECT_EQ(board.selected_mission, "qst_a");
  EXPECT_EQ(board.pending_card_focus, "qst_a");
  EXPECT_FALSE(board.kanban_mode);
  EXPECT_FALSE(board.detail_open);
}

}  // namespace
}  // namespace vessarin::board_tab
