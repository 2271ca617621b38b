// The Missions side bar's campaign pieces: the card rules (groups, actions,
// labels, the height estimate), the new-campaign prompt and window, the
// switch's widths and texts, the campaign filters and order, and headless
// frames of the list, the questions, the view and the detail window.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>

#include "board_fixture.hpp"
#include "board_tab/campaign_list.hpp"
#include "board_tab/missions_view.hpp"
#include "board_tab/sidebar_pieces.hpp"
#include "perf/perf_recorder.hpp"
#include "ui/modal_chrome.hpp"

namespace vessarin::board_tab {
namespace {

namespace t = app::testing;
using board::CampaignState;
using board_fixture::in_window;
using t::HeadlessUi;

// Builds a row with just the fields that grouping, actions and order depend on. The title is
// derived from the id, so rows left with their default title sort by id whenever the title
// decides.
CampaignRow row(std::string id, CampaignState status, std::size_t done = 0, std::size_t total = 0,
                bool driving = false, std::size_t blocked = 0) {
  CampaignRow r;
  r.campaign.id = std::move(id);
  r.campaign.title = "Campaign " + r.campaign.id;
  r.campaign.status = status;
  r.done = done;
  r.total = total;
  r.driving = driving;
  r.blocked = blocked;
  return r;
}

using A = CampaignAction;

// The group does not follow from the status alone: a Running campaign is in group 0 while it
// drives and in group 1 once a mission is blocked, and Promoting shares group 0 with the driving
// ones.
TEST(CampaignCards, GroupsAndActionsFollowTheStatus) {
  struct Case {
    const char* what;
    CampaignRow row;
    std::size_t group;
    std::vector<CampaignAction> actions;
  };
  // A report artifact puts ViewReport in front of the other actions, whether the campaign is
  // finished or still driving.
  CampaignRow done_with_report = row("d", CampaignState::Done, 4, 4);
  done_with_report.campaign.report_artifact = "reports/d.md";
  CampaignRow driving_with_report = row("r", CampaignState::Running, 1, 5, true);
  driving_with_report.campaign.report_artifact = "reports/r.md";
  const std::vector<Case> cases = {
      {"paused 3 of 5", row("p", CampaignState::Paused, 3, 5), 1, {A::Cancel, A::Resume, A::Delete}},
      {"running, driving", row("r", CampaignState::Running, 1, 5, true), 0, {A::Cancel}},
      {"driving with a report", driving_with_report, 0, {A::ViewReport, A::Cancel}},
      {"running, one blocked", row("b", CampaignState::Running, 1, 5, false, 1), 1, {A::Cancel, A::Start, A::Delete}},
      {"done with a report", done_with_report, 4, {A::ViewReport, A::Delete}},
      {"ready for review", row("v", CampaignState::ReadyForReview, 5, 5), 3, {A::Launch, A::Finish, A::Delete}},
      {"promoting", row("s", CampaignState::Promoting, 5, 5), 0, {A::Launch, A::Finish, A::Delete}},
      {"planning, nothing left", row("e", CampaignState::Planning, 0, 0), 2, {A::Cancel, A::Delete}},
      {"aborted", row("x", CampaignState::Aborted, 1, 3), 5, {A::Delete}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(campaign_group(c.row), c.group) << c.what;
    // Comparing vectors checks the order as well, which is the order of the buttons on the card.
    EXPECT_EQ(campaign_actions(c.row), c.actions) << c.what;
  }
  EXPECT_EQ(campaign_group_header(1), "Needs attention");
  EXPECT_EQ(campaign_group_header(0), "Driving now");
}

TEST(CampaignCards, LabelsAreGlyphsOnlyWhenCompactAndFinishNamesItsWay) {
  // Of the three flags after the action, the first leaves just the glyph, the second turns Finish
  // from a commit into a merge, and the third replaces the merge text with the shipping one.
  EXPECT_EQ(campaign_action_label(A::Start, false, false, false), "\xee\x8f\x90  Start");
  EXPECT_EQ(campaign_action_label(A::Start, true, false, false), "\xee\x8f\x90");
  EXPECT_EQ(campaign_action_label(A::Finish, false, false, false), "\xee\x89\xba  Commit / finalize");
  EXPECT_EQ(campaign_action_label(A::Finish, false, true, false), "\xee\x8a\x80  Merge to main");
  EXPECT_EQ(campaign_action_label(A::Finish, false, true, true), "\xee\x8a\x80  Shipping\xe2\x80\xa6");
  // ViewReport has no glyph to fall back on, so it keeps its words when compact.
  EXPECT_EQ(campaign_action_label(A::ViewReport, true, false, false), "View report");
  // Tooltips stay when compact.
  EXPECT_EQ(campaign_action_tooltip(A::Delete, false, false),
            "Permanently remove this campaign and its missions from the board.");
  // A campaign without its integration worktree commits on main even when isolated.
  EXPECT_FALSE(has_integration_worktree("c1", {"/repo/.wt/campaign-c2", "halvicor/mission-x"}));
  // The worktree is recognised by "campaign-" plus the id: campaign-c2 does not count for c1, and
  // neither does a mission's branch.
  EXPECT_TRUE(has_integration_worktree("c1", {"/repo/.wt/campaign-c1"}));
}

// The estimate is a sum of fixed parts, so the expectations are spelled out as sums. A goal adds
// 19, a route adds 22, the first flag raises the 61 at the top to 97, and the buttons take 28 per
// line.
TEST(CampaignCards, TheHeightEstimateCountsLinesOfButtons) {
  CampaignRow r = row("p", CampaignState::Paused, 3, 5);
  // 61 + 47 + 22 + one line (28) + 7.
  EXPECT_FLOAT_EQ(campaign_card_height_estimate(r, false, false, 600), 165);
  r.campaign.goal = "Ship it";
  r.campaign.model_route = "codex:gpt-5";
  EXPECT_FLOAT_EQ(campaign_card_height_estimate(r, true, false, 600), 97 + 19 + 47 + 22 + 22 + 28 + 7);
  // Narrow: Cancel, Resume, Delete wide labels need two lines in 200 points?
  // Compact below 220: three 38-point buttons fit in 124.
  EXPECT_FLOAT_EQ(campaign_card_height_estimate(r, false, false, 124), 61 + 19 + 47 + 22 + 22 + 28 + 7);
  // Three 38-point buttons need at least 114 points, so at 100 they break into two lines and the
  // button part grows from 28 to 56.
  EXPECT_FLOAT_EQ(campaign_card_height_estimate(r, false, false, 100), 61 + 19 + 47 + 22 + 22 + 56 + 7);
  // A route of blanks is no route.
  r.campaign.model_route = "   ";
  // Compared with the same width above, the 22 for the route is gone while the 19 for the goal
  // stays.
  EXPECT_FLOAT_EQ(campaign_card_height_estimate(r, false, false, 124), 61 + 19 + 47 + 22 + 28 + 7);
}

TEST(NewCampaign, ThePromptNamesTheTitleOnlyWhenThereIsOne) {
  // Both texts are trimmed before they go in. Without that, the blank after "crash-safe" would
  // stand between the goal and its full stop.
  EXPECT_EQ(new_campaign_prompt("  Harden it ", " Make the store crash-safe "),
            "Plan a campaign titled \"Harden it\" for this goal: Make the store crash-safe. Decompose it into missions "
            "with verification commands and dependencies, then call CampaignPlan to materialize it so I can run it "
            "from the board.");
  // A title of blanks counts as none, so the "titled" part is dropped altogether instead of
  // quoting an empty name.
  EXPECT_TRUE(new_campaign_prompt("   ", "Goal").starts_with("Plan a campaign for this goal: Goal. Decompose"));
}

TEST(SidebarTexts, TabWidthsBadgeTextsAndCountLines) {
  EXPECT_EQ(campaigns_tab_width(0), 108);
  // A count of 3 widens the tab by 14 points over a count of 0, which shows no badge.
  EXPECT_EQ(campaigns_tab_width(3), 122);
  EXPECT_EQ(ready_for_review_tooltip(1), "1 campaign ready for review");
  EXPECT_EQ(ready_for_review_tooltip(3), "3 campaigns ready for review");
  EXPECT_EQ(shown_total_line(5, "campaigns", 5), "5 campaigns shown \u00b7 5 total");
  EXPECT_EQ(hidden_by_filters_line(5, 5), std::nullopt);
  EXPECT_EQ(hidden_by_filters_line(2, 5), "3 hidden by filters");
  // More shown than the total gives no line, just like equal numbers, rather than a negative or
  // wrapped count.
  EXPECT_EQ(hidden_by_filters_line(7, 5), std::nullopt);
  board::CampaignWorktree wt;
  wt.path = "/repo/.wt/campaign-old";
  wt.branch = "halvicor/campaign-old";
  // The name is the last part of the path. The branch follows it until the worktree has a campaign
  // suffix, which then takes the branch's place.
  EXPECT_EQ(leftover_worktree_label(wt), "campaign-old \u00b7 halvicor/campaign-old");
  wt.campaign_suffix = "old";
  EXPECT_EQ(leftover_worktree_label(wt), "campaign-old \u00b7 old");
}

// The group comes first, then the newer creation time, then the title. Zeta goes before Alpha
// because it was created later, while the two campaigns ready for review have no time set and fall
// back to their titles.
TEST(CampaignOrder, FiltersSearchAndPriority) {
  CampaignRow live = row("live", CampaignState::Running, 0, 2, true);
  CampaignRow ship = row("ship", CampaignState::Promoting);
  CampaignRow stuck = row("stuck", CampaignState::Running, 0, 2, false, 1);
  stuck.campaign.title = "Parser rework";
  CampaignRow newer = row("n", CampaignState::Planning);
  newer.campaign.created_at = "2026-02-02T00:00:00.000Z";
  newer.campaign.title = "Zeta";
  CampaignRow older = row("o", CampaignState::Planning);
  older.campaign.created_at = "2026-01-01T00:00:00.000Z";
  older.campaign.title = "Alpha";
  CampaignRow same_time_b = row("sb", CampaignState::ReadyForReview);
  same_time_b.campaign.title = "Beta";
  CampaignRow same_time_a = row("sa", CampaignState::ReadyForReview);
  same_time_a.campaign.title = "Able";
  CampaignRow done = row("done", CampaignState::Done);
  // In each group with two rows the input has them the other way round from the expected result,
  // so keeping the input order would fail the test.
  const std::vector<CampaignRow> all{same_time_b, older, done, stuck, newer, ship, live, same_time_a};
  // One flag per status, indexed like the enum; a value-initialised array, as used further down,
  // therefore switches off all of them.
  std::array<bool, kCampaignStatusCount> on{true, true, true, true, true, true, true};
  std::vector<std::string> ids;
  for (const CampaignRow& r : shown_campaign_rows(all, on, "")) ids.push_back(r.campaign.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"live", "ship", "stuck", "n", "o", "sa", "sb", "done"}));
  // "block" finds the blocked campaign whose title does not hold it.
  ids.clear();
  // The search ignores case and the blank in front. The match comes from the row being blocked,
  // since its title is "Parser rework".
  for (const CampaignRow& r : shown_campaign_rows(all, on, " BLOCK")) ids.push_back(r.campaign.id);
  EXPECT_EQ(ids, std::vector<std::string>{"stuck"});
  // All filters off: nothing shown.
  EXPECT_TRUE(shown_campaign_rows(all, {}, "").empty());
  EXPECT_EQ(campaign_status_name(CampaignState::Promoting), "shipping");
}

// The wave climbs from 0 to 1 in the first 0.55 seconds and falls back to 0 by 1.1. A quarter of
// the period, 0.275, is therefore halfway up.
TEST(CampaignPulse, ATriangleWaveOfElevenTenthsOfASecond) {
  EXPECT_NEAR(campaign_pulse(0), 0, 1e-6);
  EXPECT_NEAR(campaign_pulse(0.275), 0.5, 1e-6);
  EXPECT_NEAR(campaign_pulse(0.55), 1, 1e-6);
  EXPECT_NEAR(campaign_pulse(1.1), 0, 1e-6);
}

TEST(CampaignListFrames, OneHeaderPerGroupAndTheCardsRequests) {
  HeadlessUi h(700, 1400, t::vessarin_fonts());
  const std::vector<CampaignRow> rows{row("p1", CampaignState::Paused, 3, 5), row("p2", CampaignState::Paused, 1, 5),
                                      row("d1", CampaignState::Done, 2, 2)};
  CampaignListState state;
  CampaignListInput input;
  const auto draw = in_window([&](ui::Context& ctx) {
    const auto writes = std::move(state.writes);
    // The list adds its requests to the state it is given, so a fresh state per frame leaves those
    // of the latest frame and nothing older.
    state = CampaignListState{};
    draw_campaign_list(ctx, rows, input, state, 600);
  }, 700, 1400);
  h.frame(draw);
  h.frame(draw);
  const auto texts = h.texts();
  // p1 and p2 are both paused and share a group, so their header must be drawn once and not once
  // per card.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Needs attention"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Completed history"), 1);
  EXPECT_TRUE(t::has_text(texts, "3/5"));
  // Campaigns without an approach ask for one (serial: no worktree).
  ASSERT_FALSE(state.writes.empty());
  EXPECT_EQ(state.writes[0].kind, CampaignWrite::Kind::Approach);
  EXPECT_FALSE(state.writes[0].isolated);
  // Cancel asks first.
  ASSERT_TRUE(h.click_word("Cancel", draw));
  // The click's frame set it; the next frame reset the state: read it within.
  CampaignListState seen;
  const auto spy = in_window([&](ui::Context& ctx) {
    state = CampaignListState{};
    draw_campaign_list(ctx, rows, input, state, 600);
    if (state.pending_cancel) seen = state;
  }, 700, 1400);
  const auto at = h.word_centres("Cancel");
  ASSERT_FALSE(at.empty());
  // The first centre belongs to the first card drawn, which is p1; p2 has a Cancel of its own
  // further down.
  h.click(at[0].x, at[0].y, spy);
  ASSERT_TRUE(seen.pending_cancel.has_value());
  EXPECT_EQ(seen.pending_cancel->id, "p1");
  // The click leads to a question and not to a request. The request comes from the question's own
  // window once it is confirmed.
  EXPECT_FALSE(seen.request.has_value());
}

// While a campaign's abort has not answered, its Cancel is disabled: a
// click asks nothing.
TEST(CampaignListFrames, ACancelWaitsForTheAbortInFlight) {
  HeadlessUi h(700, 1400, t::vessarin_fonts());
  const std::vector<CampaignRow> rows{row("p1", CampaignState::Paused, 3, 5)};
  CampaignListInput input;
  // The row itself is unchanged, so this id alone is what disables the button.
  input.aborting_ids.insert("p1");
  bool asked = false;
  const auto draw = in_window([&](ui::Context& ctx) {
    CampaignListState state;
    draw_campaign_list(ctx, rows, input, state, 600);
    // The state lives for one frame, so the answer is accumulated: a request in any frame of the
    // click would be remembered.
    asked |= state.pending_cancel.has_value() || state.request.has_value();
  }, 700, 1400);
  h.frame(draw);
  h.frame(draw);
  // A disabled Cancel is still drawn and can be found by its word. Its place is kept for the
  // second click, as enabling the button does not move it.
  const auto at = h.word_centres("Cancel");
  ASSERT_FALSE(at.empty());
  h.click(at[0].x, at[0].y, draw);
  h.frame(draw);
  EXPECT_FALSE(asked);
  // Answered: the same click asks again.
  input.aborting_ids.clear();
  // The button has to be drawn enabled once before the click can count for it.
  h.frame(draw);
  h.click(at[0].x, at[0].y, draw);
  EXPECT_TRUE(asked);
}

TEST(CampaignListFrames, NarrowCardsShowGlyphsOnlyAndAnEmptyListSaysSo) {
  HeadlessUi h(300, 800, t::vessarin_fonts());
  const std::vector<CampaignRow> rows{row("p1", CampaignState::Paused, 3, 5)};
  CampaignListState state;
  CampaignListInput input;
  const auto draw = in_window([&](ui::Context& ctx) {
    state = CampaignListState{};
    draw_campaign_list(ctx, rows, input, state, 230);
  }, 300, 800);
  h.frame(draw);
  h.frame(draw);
  // The paused card still offers Resume, but at this width the button shows its glyph without the
  // word.
  EXPECT_FALSE(t::has_text(h.texts(), "Resume"));
  const std::vector<CampaignRow> none;
  const auto empty = in_window([&](ui::Context& ctx) { draw_campaign_list(ctx, none, input, state, 230); }, 300, 800);
  h.frame(empty);
  // This text is for a list with no rows to draw. A board that has no campaigns at all gets "No
  // campaigns yet" from the view instead.
  EXPECT_TRUE(t::has_text(h.texts(), "No campaigns match these filters."));
}

TEST(NewCampaignWindow, PlanItComposesAndTheCloseButtonForgetsThePlace) {
  HeadlessUi h(1200, 900, t::vessarin_fonts());
  NewCampaignState state;
  state.open = true;
  state.title = "Harden";
  std::optional<CampaignCardRequest> got;
  // The window is drawn straight into the context, without in_window, because it opens a window of
  // its own.
  const auto draw = [&](ui::Context& ctx) {
    if (auto r = draw_new_campaign_window(ctx, state)) got = r;
  };
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(t::has_text(h.texts(), "Plan a new campaign"));
  // A blank goal: Plan it does nothing.
  ASSERT_TRUE(h.click_word("Plan", draw, true));
  // The title is filled in at this point, so it is the missing goal alone that holds the request
  // back.
  EXPECT_FALSE(got.has_value());
  state.goal = "Make it crash-safe";
  h.frame(draw);
  // "Plan" also begins the window's heading, so the click goes to the last one drawn, which is the
  // button.
  ASSERT_TRUE(h.click_word("Plan", draw, true));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->kind, CampaignRequestKind::ComposePrompt);
  EXPECT_EQ(got->payload, new_campaign_prompt("Harden", "Make it crash-safe"));
  // A request that went out closes the window and clears the title, so the next campaign starts
  // from an empty form.
  EXPECT_FALSE(state.open);
  EXPECT_TRUE(state.title.empty());
  // Cancel keeps the place (and the texts).
  state.open = true;
  state.goal = "kept";
  h.frame(draw);
  h.frame(draw);
  // The window's position is kept in the context's memory under this key; finding it there after
  // Cancel means that the window reopens where it was.
  const ui::WidgetId key = ui::modal_pos_key(kNewCampaignWindowId);
  ASSERT_TRUE(h.click_word("Cancel", draw, true));
  EXPECT_FALSE(state.open);
  EXPECT_EQ(state.goal, "kept");
  EXPECT_TRUE(h.ctx().memory().contains(key));
}

TEST(DragClamp, APastTheRightEdgeDragKeeps120PointsOnScreen) {
  const ui::Rect screen{0, 0, 1000, 700};
  // 800 + 500 would put the left edge at 1300. The limit is the screen's right edge less 120, so
  // 1000 - 120 = 880.
  const ImVec2 pos = ui::clamp_dragged_position(ImVec2(800, 100), ImVec2(500, 0), screen);
  EXPECT_FLOAT_EQ(pos.x, 880);
  // On a screen 100 wide the same limit would be 100 - 120 = -20, so the left edge wins and the
  // window stays at 0.
  const ImVec2 narrow = ui::clamp_dragged_position(ImVec2(10, 10), ImVec2(50, 0), ui::Rect{0, 0, 100, 700});
  EXPECT_FLOAT_EQ(narrow.x, 0);
}

TEST(MissionsView, WithoutAFolderOnlySaysSo) {
  HeadlessUi h(400, 700, t::vessarin_fonts());
  MissionsViewState state;
  const auto draw = in_window([&](ui::Context& ctx) {
    (void)draw_missions_view(ctx, state, std::nullopt, nullptr, {}, {});
  }, 400, 700);
  h.frame(draw);
  h.frame(draw);
  // Comparing the whole list of texts proves that nothing else is drawn, neither the switch nor a
  // search field. The board pointer is null here, so the view must stop before using it.
  EXPECT_EQ(h.texts(), std::vector<std::string>{"No folder open."});
}

TEST(MissionsView, CampaignsModeWithoutCampaignsShowsTheEmptyState) {
  HeadlessUi h(400, 700, t::vessarin_fonts());
  MissionsViewState state;
  state.section = BoardSection::Campaigns;
  board::BoardTab board;
  const std::filesystem::path ws = "/nowhere";
  const auto draw = in_window([&](ui::Context& ctx) {
    (void)draw_missions_view(ctx, state, ws, &board, {}, {});
  }, 400, 700);
  h.frame(draw);
  h.frame(draw);
  const auto texts = h.texts();
  EXPECT_TRUE(t::has_text(texts, "No campaigns yet"));
  // The search field and the count line make sense with campaigns to search and count, so both
  // stay away in the empty state.
  EXPECT_FALSE(t::has_text(texts, "Search campaigns"));
  EXPECT_FALSE(t::has_text(texts, "shown"));
}

TEST(MissionsView, CampaignsModeRunsInsideItsProfilingScope) {
  // The recorder is shared by the whole process and may already hold samples from other tests,
  // which is why the counts below are compared with an earlier reading.
  perf::PerfRecorder& rec = perf::PerfRecorder::global();
  if (rec.mode() == perf::SamplingMode::Off) GTEST_SKIP() << "profiling is switched off for this process";
  perf::set_perf_ui_active(true);
  const auto samples = [&](std::string_view label) {
    std::size_t n = 0;
    (void)rec.read([&](const perf::PerfData& d) {
      // A label that was never recorded has no entry and counts as zero samples.
      if (const auto it = d.spans.find(label); it != d.spans.end()) n = it->second.size();
    });
    return n;
  };
  HeadlessUi h(400, 700, t::vessarin_fonts());
  MissionsViewState state;
  board::BoardTab board;
  const std::filesystem::path ws = "/nowhere";
  const auto draw = in_window([&](ui::Context& ctx) {
    (void)draw_missions_view(ctx, state, ws, &board, {}, {});
  }, 400, 700);
  const std::size_t before = samples("board.campaign_sidebar");
  h.frame(draw);  // the Missions mode opens no campaign scope
  EXPECT_EQ(samples("board.campaign_sidebar"), before);
  state.section = BoardSection::Campaigns;
  h.frame(draw);
  h.frame(draw);
  perf::set_perf_ui_active(false);
  // Two frames add two samples, but the recorder keeps at most kRecentSamples per label, so with a
  // full history the count stays at that limit.
  EXPECT_EQ(samples("board.campaign_sidebar"), std::min<std::size_t>(before + 2, perf::kRecentSamples));
}

TEST(MissionsView, CleanUpCountsUnarchivedFinishedMissionsOnly) {
  HeadlessUi h(500, 900, t::vessarin_fonts());
  MissionsViewState state;
  board::BoardTab board;
  board::Quest archived = board_fixture::in_column(board_fixture::quest("qst_z", "Old"), board::BoardColumn::Done);
  archived.archived = true;
  board_fixture::fill(board, {board_fixture::in_column(board_fixture::quest("qst_d", "Done"), board::BoardColumn::Done),
                              board_fixture::in_column(board_fixture::quest("qst_x", "Gone"), board::BoardColumn::Aborted),
                              archived, board_fixture::quest("qst_h", "Hail")});
  // Done and Aborted both count as finished, which makes two. The archived one is also Done but is
  // already put away, and qst_h is not finished.
  EXPECT_EQ(completed_mission_count(board), 2u);
  const std::filesystem::path ws = "/nowhere";
  MissionsViewOutput out;
  const auto draw = in_window([&](ui::Context& ctx) {
    MissionsViewOutput frame = draw_missions_view(ctx, state, ws, &board, {}, {});
    // The action is there for a single frame, so the output is kept just when it holds one;
    // copying every frame would overwrite it with an empty one.
    if (frame.action) out = frame;
  }, 500, 900);
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(t::has_text(h.texts(), "Clean up 2 completed"));
  EXPECT_TRUE(t::has_text(h.texts(), "Autonomy paused"));
  ASSERT_TRUE(h.click_word("Clean", draw));
  ASSERT_TRUE(out.action.has_value());
  EXPECT_TRUE(std::holds_alternative<board::action::ArchiveFinished>(*out.action));
}

TEST(DeleteQuestion, ClosingKeepsTheCampaignAndConfirmingAsksForTheDeletion) {
  HeadlessUi h(1000, 800, t::vessarin_fonts());
  std::optional<CampaignQuestion> pending = CampaignQuestion{"c1", "Old work"};
  std::optional<CampaignCardRequest> got;
  const auto draw = [&](ui::Context& ctx) {
    if (auto r = draw_delete_campaign_window(ctx, pending)) got = r;
  };
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(t::has_text(h.texts(), "Delete this campaign?"));
  ASSERT_TRUE(h.click_word("Cancel", draw, true));
  EXPECT_FALSE(pending.has_value());
  EXPECT_FALSE(got.has_value());
  // Closing this question drops its stored position, unlike Cancel in the new-campaign window,
  // which keeps it.
  EXPECT_FALSE(h.ctx().memory().contains(ui::modal_pos_key("delete_campaign_modal")));
  pending = CampaignQuestion{"c1", "Old work"};
  h.frame(draw);
  h.frame(draw);
  // The heading contains "campaign" too, so the last one drawn is taken to reach the confirming
  // button.
  ASSERT_TRUE(h.click_word("campaign", draw, true));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (CampaignCardRequest{CampaignRequestKind::Delete, "c1"}));
}

TEST(CancelQuestion, OnlyCancelCampaignAborts) {
  HeadlessUi h(1000, 800, t::vessarin_fonts());
  std::optional<CampaignQuestion> pending = CampaignQuestion{"c2", "Running work"};
  std::optional<CampaignCardRequest> got;
  const auto draw = [&](ui::Context& ctx) {
    if (auto r = draw_cancel_campaign_window(ctx, pending)) got = r;
  };
  h.frame(draw);
  h.frame(draw);
  const auto texts = h.texts();
  EXPECT_TRUE(t::has_text(texts, "Cancel this campaign?"));
  // (wrapped to the window's width)
  EXPECT_TRUE(t::has_text(texts, "Its missions stop and its campaign worktrees and"));
  // Keep answers the question without a request: pending is cleared, so the window does not come
  // back on the next frame.
  ASSERT_TRUE(h.click_word("Keep", draw));
  EXPECT_FALSE(got.has_value());
  EXPECT_FALSE(pending.has_value());
  pending = CampaignQuestion{"c2", "Running work"};
  h.frame(draw);
  h.frame(draw);
  // The word is in the heading as well as on the button; the last one drawn is the button that
  // confirms.
  ASSERT_TRUE(h.click_word("Cancel", draw, true));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (CampaignCardRequest{CampaignRequestKind::Cancel, "c2"}));
}

TEST(MissionDetailWindow, TitledByColumnClosedWhenTheMissionGoesAndShowOnBoardReveals) {
  HeadlessUi h(1000, 900, t::vessarin_fonts());
  board::BoardTab board;
  board::Quest done = board_fixture::in_column(board_fixture::quest("qst_d", "Finished"), board::BoardColumn::Done);
  done.campaign_id = "qst_camp";
  board_fixture::fill(board, {done});
  // The card is hidden twice, by its column's filter and by its collapsed campaign. Showing it on
  // the board has to undo both, or the focus would point at a card that isn't drawn.
  board.column_filter[static_cast<std::size_t>(board::BoardColumn::Done)] = false;
  board.collapsed_campaigns["qst_camp"] = true;
  board.selected_mission = "qst_d";
  board.detail_open = true;
  bool shown = false;
  bool ever_shown = false;
  const auto draw = [&](ui::Context& ctx) {
    (void)draw_mission_detail_window(ctx, board, {}, shown);
    // The flag may be set in one frame of the click and reset in a later one, so it is latched
    // here.
    ever_shown = ever_shown || shown;
  };
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(t::has_text(h.texts(), "Mission / Done"));
  ASSERT_TRUE(h.click_word("board", draw, true));
  EXPECT_TRUE(ever_shown);
  EXPECT_FALSE(board.detail_open);
  EXPECT_TRUE(board.column_filter[static_cast<std::size_t>(board::BoardColumn::Done)]);
  EXPECT_FALSE(board.collapsed_campaigns["qst_camp"]);
  EXPECT_EQ(board.pending_card_focus, "qst_d");
  // Gone while open: the window closes on the next frame.
  board.detail_open = true;
  // The board no longer holds the mission the window was opened for, and detail_open has to fall
  // without a click.
  board_fixture::fill(board, {});
  h.frame(draw);
  EXPECT_FALSE(board.detail_open);
}

TEST(CampaignListFrames, HugeAndControlCharacterTitlesStillDrawCut) {
  HeadlessUi h(500, 900, t::vessarin_fonts());
  CampaignRow big = row("big", CampaignState::Planning, 0, 1);
  // A title and a goal of 1,048,576 characters each; the length check below holds if they are cut
  // before they are drawn.
  big.campaign.title = std::string(1 << 20, 'x');
  big.campaign.goal = std::string(1 << 20, 'y');
  CampaignRow odd = row("odd", CampaignState::Planning, 0, 1);
  // The literal is split because a hex escape takes as many hex digits as follow it: joined up,
  // the "be" of "bell" would become part of \x01.
  odd.campaign.title = std::string("Tab\tand\x01") + "bell\x07" + " end";
  const std::vector<CampaignRow> rows{big, odd};
  CampaignListState state;
  CampaignListInput input;
  const auto draw = in_window([&](ui::Context& ctx) {
    state = CampaignListState{};
    draw_campaign_list(ctx, rows, input, state, 400);
  }, 500, 900);
  h.frame(draw);
  h.frame(draw);
  for (const std::string& text : h.texts()) EXPECT_LT(text.size(), 200u);
  EXPECT_TRUE(t::has_text(h.texts(), ".."));
}

TEST(MissionsView, FiveThousandMissionsAndFiveHundredCampaignsDraw) {
  HeadlessUi h(400, 900, t::vessarin_fonts());
  board::BoardTab board;
  std::vector<board::Quest> missions;
  for (int i = 0; i < 5000; ++i) {
    board::Quest q = board_fixture::quest("qst_m" + std::to_string(i), "Mission " + std::to_string(i));
    // 5000 missions over 500 campaigns gives ten each: qst_c7 gets missions 7, 507, 1007 and so
    // on.
    q.campaign_id = "qst_c" + std::to_string(i % 500);
    missions.push_back(std::move(q));
  }
  board_fixture::fill(board, std::move(missions));
  for (int c = 0; c < 500; ++c) {
    board::Campaign campaign;
    campaign.id = "qst_c" + std::to_string(c);
    campaign.title = "Campaign " + std::to_string(c);
    // The remainder spreads the campaigns evenly over the first five status values, 100 for each.
    campaign.status = static_cast<CampaignState>(c % 5);
    board.campaigns.push_back(campaign);
  }
  MissionsViewState state;
  state.section = BoardSection::Campaigns;
  const std::filesystem::path ws = "/nowhere";
  MissionsViewOutput out;
  const auto draw = in_window([&](ui::Context& ctx) { out = draw_missions_view(ctx, state, ws, &board, {}, {}); }, 400, 900);
  h.frame(draw);
  h.frame(draw);
  // The line counts the rows that pass the filters and not the cards that fit the window, so it
  // says 500 although 900 points have room for few of them.
  EXPECT_TRUE(t::has_text(h.texts(), "500 campaigns shown \u00b7 500 total"));
  // Each campaign without an approach asks for it once a frame; the host
  // keeps one job per campaign.
  EXPECT_FALSE(out.writes.empty());
}

TEST(MissionsView, OnlyWhatAnimatesAsksForTheNextFrame) {
  // The causes of the repaints one frame of the view asked for, read as
  // the next frame's recorded wake causes.
  struct Case {
    const char* what;
    CampaignActivity activity;
    CampaignState status;
    std::vector<std::string> causes;  // the view's own ("campaign." ones)
  };
  CampaignActivity live;
  live.running_missions = {"qst_run"};
  CampaignActivity shipping;
  shipping.shipping = {"qst_c"};
  // The activity and the stored status are two separate sources: the pulse has to start from
  // either, as the second and third cases show.
  for (const Case& k : std::vector<Case>{
           {"the live strip shows", live, CampaignState::Running, {"campaign.live"}},
           {"a campaign ships", shipping, CampaignState::ReadyForReview, {"campaign.pulse"}},
           {"a stored promotion ships too", {}, CampaignState::Promoting, {"campaign.pulse"}},
           {"nothing animates", {}, CampaignState::Running, {}},
       }) {
    SCOPED_TRACE(k.what);
    HeadlessUi h(400, 900, t::vessarin_fonts());
    board::BoardTab board;
    board::Quest run = board_fixture::quest("qst_run", "Running work");
    run.status = brain::rpg::QuestStatus::Active;
    run.campaign_id = "qst_c";
    board_fixture::fill(board, {run});
    board::Campaign campaign;
    campaign.id = "qst_c";
    campaign.title = "The campaign";
    campaign.status = k.status;
    // A campaign without an approach makes the view ask for one, so it is set here to leave
    // animation as the thing under test.
    campaign.approach = brain::campaign::CampaignApproach::Serial;
    board.campaigns = {campaign};
    MissionsViewState state;
    state.section = BoardSection::Campaigns;
    const std::filesystem::path ws = "/nowhere";
    std::vector<std::string> causes;
    const auto draw = in_window([&](ui::Context& ctx) {
      causes.clear();
      // Read before the view is drawn, so these are the causes that woke this frame, namely what
      // the previous frame asked for.
      for (const ui::RepaintCause& c : ctx.repaint_causes()) {
        if (std::string_view(c.reason).starts_with("campaign.")) causes.emplace_back(c.reason);
      }
      (void)draw_missions_view(ctx, state, ws, &board, k.activity, {});
    }, 400, 900);
    // The first frames measure rows and settle; then each frame's requests
    // wake the next one.
    for (int i = 0; i < 4; ++i) {
      // Taking the repaints with a time one second ahead also makes due those with a short delay,
      // so that the next frame sees them as its causes.
      h.frame(draw);
      (void)h.ctx().take_due_repaints(ui::Context::Clock::now() + std::chrono::seconds(1));
    }
    // The repaints are not taken after this frame, so whatever it asked for is still pending when
    // the deadline is checked below.
    h.frame(draw);
    EXPECT_EQ(causes, k.causes);
    if (k.causes.empty()) {
      // Stricter than the list of causes, which keeps just the "campaign." ones: here no repaint
      // for any other reason may be pending either.
      EXPECT_FALSE(h.ctx().repaint_deadline()) << "nothing asks for another frame";
    }
  }
}

}  // namespace
}  // namespace vessarin::board_tab
