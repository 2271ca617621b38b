/*
 * Pins the board's in-memory rules: where the blueprint puts cards and campaign nodes, which
 * missions the filters and the search let through, what focusing a campaign changes, and the exact
 * wording of shared texts and counts. The tests fill a BoardTab's public fields by hand through
 * the mission() and campaign() builders, so no workspace or engine takes part. Control then goes
 * through layout_blueprint(), visible_missions() or focus_campaign(), and the results are read
 * back from the same BoardTab. Order matters because of that shared state: missions, campaigns and
 * collapse flags have to be in place before a layout computes positions from them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board_tab.hpp"
#include "board/board_text.hpp"

namespace vessarin::board {
namespace {

using brain::rpg::QuestStatus;

// The name repeats the id, so a test that searches by name has to set its own. Leaving out the
// campaign puts the mission in the lane of free missions, and the status stays at Quest's default
// until a test changes it.
Quest mission(std::string id, std::string created, std::optional<std::string> campaign = std::nullopt,
              std::vector<std::string> depends_on = {}) {
  Quest q;
  q.id = std::move(id);
  q.name = q.id;
  q.created_at = std::move(created);
  q.campaign_id = std::move(campaign);
  q.depends_on = std::move(depends_on);
  return q;
}

Campaign campaign(std::string id, std::string created, CampaignState status) {
  Campaign c;
  c.id = std::move(id);
  c.title = c.id;
  c.created_at = std::move(created);
  c.status = status;
  return c;
}

// A missing card is reported as a non-fatal failure, because gtest's fatal assertions cannot be
// used in a function that returns a value. The {-1, -1} returned then differs from the positions
// expected here and spares the caller a read through end().
CanvasPoint at(const BoardTab& b, const std::string& id) {
  const auto it = b.card_positions.find(id);
  if (it == b.card_positions.end()) {
    ADD_FAILURE() << "no card for " << id;
    return {-1, -1};
  }
  return it->second;
}

// visible_missions() yields indexes into b.missions, not missions, so they are valid only while
// that vector keeps its order. The ids come out in the order the board gives them, which the tests
// compare too.
std::vector<std::string> shown_ids(const BoardTab& b) {
  std::vector<std::string> out;
  for (const std::size_t i : b.visible_missions()) out.push_back(b.missions[i].id);
  return out;
}

// One row of the layout table. The maps of expected positions must be complete: the test compares
// their sizes with the board's as well as their entries, so a card or node that should not exist
// fails the row too.
struct LayoutCase {
  const char* name;
  std::vector<Quest> missions;
  std::vector<Campaign> campaigns;
  std::map<std::string, bool, std::less<>> collapsed;
  std::map<std::string, CanvasPoint> cards;  // expected, exactly
  std::map<std::string, CanvasPoint> nodes;  // expected, exactly
};

TEST(BoardLayout, PlacesCardsByLaneAndDependencyLevel) {
  const std::string d1 = "2026-01-01T00:00:00Z", d2 = "2026-01-02T00:00:00Z", d3 = "2026-01-03T00:00:00Z";
  // The numbers follow from a 250 step between cards in a row and a 116 step between rows. A lane
  // takes 250 per card of its widest row plus 150: three cards give 900, one card gives 400. In
  // the cycle, levels are raised in place, once per pass, with two passes for two members: a
  // becomes 1 and b 2, then a becomes 3 and b 4, hence 348 and 464. The lone self-dependent
  // mission gets one pass and ends at 116.
  const std::vector<LayoutCase> cases = {
      {"nothing", {}, {}, {}, {}, {}},
      {"a chain a <- b <- c sits in one column, a row each",
       {mission("c", d1, "k", {"b"}), mission("b", d1, "k", {"a"}), mission("a", d1, "k")},
       {campaign("k", d1, CampaignState::Running)},
       {},
       {{"a", {0, 0}}, {"b", {0, 116}}, {"c", {0, 232}}},
       {}},
      {"two free missions a day apart: the older first",
       {mission("young", d2, "k"), mission("old", d1, "k")},
       {campaign("k", d1, CampaignState::Running)},
       {},
       {{"old", {0, 0}}, {"young", {250, 0}}},
       {}},
      {"a widest row of 3 moves the next lane by 900, single cards by 400",
       {mission("a1", d1, "k1"), mission("a2", d1, "k1"), mission("a3", d1, "k1"), mission("b1", d2, "k2"),
        mission("c1", d1)},
       {campaign("k1", d1, CampaignState::Running), campaign("k2", d2, CampaignState::Running)},
       {},
       {{"a1", {0, 0}}, {"a2", {250, 0}}, {"a3", {500, 0}}, {"b1", {900, 0}}, {"c1", {1300, 0}}},
       {}},
      {"a cycle ends after as many passes as members",
       {mission("a", d1, "k", {"b"}), mission("b", d1, "k", {"a"})},
       {campaign("k", d1, CampaignState::Running)},
       {},
       {{"a", {0, 348}}, {"b", {0, 464}}},
       {}},
      {"a dependency in another campaign does not raise the level",
       {mission("x", d1, "k1"), mission("y", d2, "k2", {"x"})},
       {campaign("k1", d1, CampaignState::Running), campaign("k2", d2, CampaignState::Running)},
       {},
       {{"x", {0, 0}}, {"y", {400, 0}}},
       {}},
      {"a collapsed running campaign is a node taking 400; a collapsed done one takes nothing",
       {mission("free", d1)},
       {campaign("run", d1, CampaignState::Running), campaign("done", d1, CampaignState::Done)},
       {{"run", true}, {"done", true}},
       {{"free", {400, 0}}},
       {{"run", {0, 0}}}},
      {"missions without a campaign are the rightmost lane whatever their age",
       {mission("early", "2020-01-01T00:00:00Z"), mission("late", d3, "k")},
       {campaign("k", d3, CampaignState::Running)},
       {},
       {{"late", {0, 0}}, {"early", {400, 0}}},
       {}},
      {"a campaign id with no campaign forms its own lane",
       {mission("lost", d1, "nowhere"), mission("k1", d2, "k")},
       {campaign("k", d2, CampaignState::Running)},
       {},
       {{"lost", {0, 0}}, {"k1", {400, 0}}},
       {}},
      {"self-dependencies and dangling ids are tolerated",
       {mission("s", d1, "k", {"s", "ghost"})},
       {campaign("k", d1, CampaignState::Running)},
       {},
       {{"s", {0, 116}}},
       {}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new board for each row, so that no position or collapse flag is carried over from the row
    // before.
    BoardTab b;
    b.missions = c.missions;
    b.campaigns = c.campaigns;
    b.collapsed_campaigns = c.collapsed;
    b.layout_blueprint();
    // Expected for the empty row as well: a layout marks the geometry dirty even when it places
    // nothing.
    EXPECT_TRUE(b.geometry_dirty);
    EXPECT_EQ(b.card_positions.size(), c.cards.size());
    for (const auto& [id, p] : c.cards) EXPECT_EQ(at(b, id), p) << id;
    EXPECT_EQ(b.campaign_nodes.size(), c.nodes.size());
    for (const auto& [id, p] : c.nodes) {
      // Fatal on purpose, since at() on the next line would throw for a missing node.
      ASSERT_TRUE(b.campaign_nodes.contains(id)) << id;
      EXPECT_EQ(b.campaign_nodes.at(id), p) << id;
    }
  }
}

TEST(BoardLayout, TenThousandMissionsInOneLaneLayOutInOneRow) {
  BoardTab b;
  // The ids all have six digits, so their text order equals the order of insertion and the
  // expected first and last card are the same by either. The creation times are equal and cannot
  // decide.
  for (int i = 0; i < 10000; ++i) b.missions.push_back(mission("m" + std::to_string(100000 + i), "2026-01-01T00:00:00Z"));
  b.layout_blueprint();
  ASSERT_EQ(b.card_positions.size(), 10000u);
  EXPECT_EQ(at(b, "m100000"), (CanvasPoint{0, 0}));
  // The last card stands at 9999 * 250 = 2499750, a whole number that a float still holds exactly,
  // so comparing with equality is sound.
  EXPECT_EQ(at(b, "m109999"), (CanvasPoint{9999 * 250.0f, 0}));
}

TEST(BoardFilters, DecideWhatTheBoardShows) {
  BoardTab b;
  // A fresh board: seven empty column groups in column order, every column
  // but Aborted shown, archived missions hidden.
  ASSERT_EQ(b.column_groups.size(), kBoardColumnCount);
  EXPECT_EQ(b.column_groups[6].column, BoardColumn::Aborted);
  EXPECT_EQ(b.column_filter, (std::array<bool, kBoardColumnCount>{true, true, true, true, true, true, false}));
  EXPECT_FALSE(b.show_archived);
  b.campaigns = {campaign("paused", "a", CampaignState::Paused), campaign("review", "b", CampaignState::ReadyForReview)};
  // Both finished missions differ only in their campaign's state. Paused counts as still under
  // way, ReadyForReview does not, and that alone decides the two checks made once the Done column
  // is off.
  Quest done_paused = mission("dp", "1", "paused");
  done_paused.status = QuestStatus::Completed;
  Quest done_review = mission("dr", "1", "review");
  done_review.status = QuestStatus::Completed;
  Quest archived = mission("arch", "1");
  archived.archived = true;
  archived.status = QuestStatus::Failed;
  b.missions = {done_paused, done_review, archived};
  b.column_filter[static_cast<std::size_t>(BoardColumn::Done)] = false;
  // A finished mission of a campaign still under way stays while Done is off.
  EXPECT_TRUE(b.passes_filters(done_paused));
  EXPECT_FALSE(b.passes_filters(done_review));
  // An archived mission passes exactly when archived ones are shown.
  EXPECT_FALSE(b.passes_filters(archived));
  b.show_archived = true;
  EXPECT_TRUE(b.passes_filters(archived));
  // With every column switched off the archived mission still passes, so its Failed status and the
  // column filter play no part once show_archived is set.
  b.column_filter.fill(false);
  EXPECT_TRUE(b.passes_filters(archived));
  // A collapsed campaign hides its missions.
  b.collapsed_campaigns["paused"] = true;
  EXPECT_FALSE(b.passes_filters(done_paused));
  EXPECT_TRUE(b.is_campaign_collapsed("paused"));
  // An id without an entry in collapsed_campaigns counts as expanded.
  EXPECT_FALSE(b.is_campaign_collapsed("never-seen"));
}

TEST(BoardFilters, ABlockedDependencyIsShownPastTheSearch) {
  BoardTab b;
  Quest blocked = mission("blk", "1");
  blocked.name = "Unrelated work";
  blocked.status = QuestStatus::Blocked;
  Quest done = mission("fin", "1");
  done.name = "Finished work";
  done.status = QuestStatus::Completed;
  // Only this mission matches the search. Its dependency blk is pulled in because it is blocked,
  // while fin, completed with the Done column off, stays out.
  Quest hit = mission("hit", "2", std::nullopt, {"blk", "fin"});
  hit.name = "Parser rewrite";
  Quest other = mission("other", "3");
  other.name = "Docs";
  b.missions = {blocked, done, hit, other};
  b.column_filter[static_cast<std::size_t>(BoardColumn::Done)] = false;
  // The padding and the capitals check that the query is trimmed and lowercased before it is
  // compared: it has to find "Parser rewrite".
  b.search = "  PARSER ";
  EXPECT_EQ(shown_ids(b), (std::vector<std::string>{"blk", "hit"}));
  // Pulled-in dependencies are not counted as shown.
  EXPECT_EQ(b.visible_mission_count(), 1u);
  b.search = "next step";
  b.missions[3].next_action = "The Next Step";
  EXPECT_EQ(search_query("  Next STEP "), "next step");
  // matches_search() gets a query already in the form search_query() returns, and ignores case in
  // the mission's own text. An empty query matches any mission, as the next check shows.
  EXPECT_TRUE(matches_search(b.missions[3], "next step"));
  EXPECT_TRUE(matches_search(b.missions[0], ""));
  // The match came through next_action, not the name. Since hit no longer matches, its blocked
  // dependency blk is not pulled in either.
  EXPECT_EQ(shown_ids(b), (std::vector<std::string>{"other"}));
}

TEST(BoardFocus, FocusingACollapsedCampaignExpandsAndSelectsItsFirstShownMission) {
  BoardTab b;
  b.campaigns = {campaign("k", "1", CampaignState::Running)};
  b.missions = {mission("free", "1"), mission("k-a", "2", "k"), mission("k-b", "3", "k")};
  // The board starts in the state that focusing has to undo: campaign collapsed, kanban mode on
  // and a card focus pending. The layout call below then turns the campaign into a node.
  b.collapsed_campaigns["k"] = true;
  b.kanban_mode = true;
  b.pending_card_focus = "free";
  b.layout_blueprint();
  ASSERT_TRUE(b.campaign_nodes.contains("k"));
  EXPECT_FALSE(b.campaign_has_open_card("k"));
  b.focus_campaign("k");
  EXPECT_FALSE(b.is_campaign_collapsed("k"));
  EXPECT_FALSE(b.campaign_nodes.contains("k"));
  EXPECT_EQ(b.selected_mission, "k-a");
  EXPECT_EQ(b.pending_campaign_focus, "k");
  EXPECT_FALSE(b.pending_card_focus.has_value());
  EXPECT_FALSE(b.kanban_mode);
  // No layout is asked for after focus_campaign(), so these positions show that it lays the board
  // out again itself. Without that, the expanded campaign would have neither a node nor cards.
  EXPECT_EQ(at(b, "k-a"), (CanvasPoint{0, 0}));
  EXPECT_EQ(at(b, "k-b"), (CanvasPoint{250, 0}));
  EXPECT_TRUE(b.campaign_has_open_card("k"));
}

TEST(BoardFocus, FocusingACampaignWithNothingShownKeepsTheSelection) {
  BoardTab b;
  b.campaigns = {campaign("k", "1", CampaignState::Running)};
  // Archived while show_archived is off, so the campaign has a mission but none that is shown. The
  // view still moves to the campaign, yet the selection has nothing to move to.
  Quest gone = mission("k-a", "2", "k");
  gone.archived = true;
  b.missions = {mission("free", "1"), gone};
  b.selected_mission = "free";
  b.focus_campaign("k");
  EXPECT_EQ(b.selected_mission, "free");
  EXPECT_EQ(b.pending_campaign_focus, "k");
}

TEST(BoardText, SharedTexts) {
  EXPECT_EQ(truncate_with_dots("short", 10), "short");
  EXPECT_EQ(truncate_with_dots("hello world", 6), "hello..");
  EXPECT_EQ(truncate_with_dots("\u00e9\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9..");
  // Long ids are cut to ten characters in all, the prefix included: "qst_" and six more.
  EXPECT_EQ(short_id("qst_0123456789"), "qst_012345");
  EXPECT_EQ(short_id("abcdefghijklmn"), "abcdefghij");
  EXPECT_EQ(short_id("a_b"), "a_b");
  EXPECT_FALSE(format_local_timestamp("   ").has_value());
  EXPECT_FALSE(format_local_timestamp("yesterday").has_value());
  const auto shown = format_local_timestamp(" 2026-03-01T12:00:00Z ");
  ASSERT_TRUE(shown.has_value());
  // The digits depend on the time zone of the machine, so only the shape is checked: 16
  // characters, with a dash after the year and a colon after the hour.
  EXPECT_EQ(shown->size(), 16u);
  EXPECT_EQ((*shown)[4], '-');
  EXPECT_EQ((*shown)[13], ':');
}

TEST(BoardText, HygieneAndArchiveNotices) {
  EXPECT_FALSE(hygiene_notice({}).has_value());
  relaunch::BoardHygieneReport r;
  r.auto_completed = 3;
  r.archived = 1;
  // Cleared leases do not appear in the notice, however many there are. Parts with a count of zero
  // are left out as well, and each noun follows its own count: 3 missions, 1 mission.
  r.leases_cleared = 9;
  EXPECT_EQ(hygiene_notice(r), "Board hygiene: auto-completed 3 finished missions, archived 1 finished mission "
                               "\u2014 restore anytime from the Archived filter.");
  relaunch::BoardHygieneReport all{1, 2, 1, 2, 0};
  EXPECT_EQ(hygiene_notice(all), "Board hygiene: auto-aborted 1 idle empty shell, auto-completed 2 finished "
                                 "missions, cleared 1 leftover campaign mission, archived 2 finished missions "
                                 "\u2014 restore anytime from the Archived filter.");
  // Unlike the hygiene notice, this one has a text for zero, and zero takes the plural.
  EXPECT_EQ(archived_notice(0), "Archived 0 completed missions \u2014 restore them anytime from the Archived filter.");
  EXPECT_EQ(archived_notice(1), "Archived 1 completed mission \u2014 restore them anytime from the Archived filter.");
  // The code point is written as UTF-8: 0xE1C8 becomes the bytes EE 87 88. The fit is rounded to
  // two decimals, 0.456 to 0.46.
  EXPECT_EQ(assigned_notice(0xE1C8, "Ada", 0.456), "\xEE\x87\x88 Ada answers the call (fit 0.46)");
  EXPECT_EQ(agent_sigil_glyph("nope", 7), kDefaultSigilGlyph);
}

TEST(CampaignCounts, CountOnlyTheCampaignsMissionsByStatus) {
  std::vector<Quest> missions = {mission("m1", "", "c"), mission("m2", "", "c"), mission("m3", "", "c"),
                                 mission("m4", "", "c"), mission("m5", "", "other"), mission("m6", "")};
  missions[0].status = QuestStatus::Completed;
  missions[1].status = QuestStatus::Blocked;
  missions[2].status = QuestStatus::Failed;
  missions[4].status = QuestStatus::Completed;  // another campaign's
  missions[5].status = QuestStatus::Blocked;    // no campaign
  // The three numbers are completed, total and blocked. Of the four missions in "c", the failed
  // one and the one with the default status count in the total only.
  EXPECT_EQ(campaign_mission_counts(missions, "c"), (CampaignMissionCounts{1, 4, 1}));
  EXPECT_EQ(campaign_mission_counts(missions, "other"), (CampaignMissionCounts{1, 1, 0}));
  EXPECT_EQ(campaign_mission_counts(missions, "none"), (CampaignMissionCounts{}));
  EXPECT_EQ(campaign_mission_counts({}, "c"), (CampaignMissionCounts{}));
}

}  // namespace
}  // namespace vessarin::board
