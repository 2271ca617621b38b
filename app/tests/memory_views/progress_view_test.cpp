// The progress view drawn in headless frames: before any workspace is open,
// and over fixed statistics with its row of tier tiles.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <map>
#include <set>

#include "memory_views/activity_state.hpp"
#include "memory_views/memory_draw.hpp"
#include "support/drawn_glyphs.hpp"
#include "support/headless_ui.hpp"
#include "ui/frame_report.hpp"
#include "ui/visuals.hpp"
#include "widgets/chips.hpp"

namespace vessarin::memory_views {
namespace {

using app::testing::HeadlessUi;

// Pins the probe window to the origin at a fixed 900-point height, so the layout varies with the
// given width alone. NoDecoration leaves out the title bar and scrollbars, which would otherwise
// add draw data and take up room.
void draw_in_window(ui::Context& ctx, const ProgressState& progress, float width) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(width, 900));
  ImGui::Begin("progress-probe", nullptr, ImGuiWindowFlags_NoDecoration);
  (void)draw_progress_view(ctx, progress);
  ImGui::End();
}

TEST(ProgressView, WithoutAWorkspaceItAsksForOne) {
  HeadlessUi ui(800, 600, app::testing::vessarin_fonts());
  MemoryViewServices services;
  // Runs each posted job on the spot, so whatever the view posts has finished before the call
  // returns and one frame is enough to check.
  services.post = [](std::function<void()> job) { job(); };
  ProgressState progress(services);
  ui.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 500));
    ImGui::Begin("progress-probe", nullptr, ImGuiWindowFlags_NoDecoration);
    (void)draw_progress_view(ctx, progress);
    ImGui::End();
  });
  EXPECT_TRUE(app::testing::has_text(ui.texts(), "Open a workspace to track your progress.")) << ui.texts().size();
  EXPECT_FALSE(app::testing::has_text(ui.texts(), "Counting"));
}

// Onboarding done and 15 changes: two one-tier achievements earned; 12
// features: silver; one fix: locked; a 30-day streak: gold, every tier.
brain::progress::ProgressionStats fixture_stats() {
  // The tests below depend on these numbers: 15 changes reappear as the second badge's progress,
  // 12 features lie between the silver goal and the next one at 50, and one fix falls short of the
  // first goal of 5.
  brain::progress::ProgressionFacts f;
  f.onboarding_done = 1;
  f.changes_total = 15;
  f.features = 12;
  f.fixes = 1;
  f.missions_completed = 1;
  f.level_ups = 1;
  f.memories = 11;
  f.brain_level = 3;
  f.day_streak = 30;
  return brain::progress::progression_stats_of(f, {});
}

TEST(ProgressView, TheBadgesFollowTheAchievementsInTheirOrder) {
  const std::vector<tool_cards::Badge> badges = achievement_badges(fixture_stats().achievements);
  // Stops the test on a wrong count, since the checks below index up to badges[9].
  ASSERT_EQ(badges.size(), 10u);
  std::vector<std::string> keys;
  for (const tool_cards::Badge& b : badges) keys.push_back(b.icon_key);
  EXPECT_EQ(keys, (std::vector<std::string>{"compass", "flag", "rocket", "bug", "broom", "target", "trend-up", "brain",
                                            "medal", "flame"}));
  EXPECT_EQ(badges[1].name, "First Blood");
  EXPECT_EQ(badges[1].tier, 1u);
  EXPECT_EQ(badges[1].progress, 15u);
  EXPECT_EQ(badges[1].goal, 0u);  // no next tier
  // Twelve features have reached tier 2, so the goal shown is that of the tier still ahead, 50.
  // The locked badge after it works the same way: tier 0 with the first tier's goal, 5.
  EXPECT_EQ(badges[2].tier, 2u);
  EXPECT_EQ(badges[2].goal, 50u);
  EXPECT_EQ(badges[3].tier, 0u);
  EXPECT_EQ(badges[3].goal, 5u);
  EXPECT_EQ(badges[9].tier, 3u);
}

// Draws the view wide enough for ten tiles side by side, then reads the frame back from ImGui's
// draw data: texts with their rectangles, icon glyphs and vertex colours.
TEST(ProgressView, TheTierTilesStandInOneRowAboveTheList) {
  HeadlessUi ui(2200, 1000, app::testing::vessarin_fonts());
  MemoryViewServices services;
  services.post = [](std::function<void()> job) { job(); };
  ProgressState progress(services);
  progress.workspace = "/fixture";
  progress.stats = fixture_stats();
  // Immediate-mode layout can depend on sizes measured in the frame before, so a few frames run
  // first. The checks read the last one.
  for (int i = 0; i < 3; ++i) ui.frame([&](ui::Context& ctx) { draw_in_window(ctx, progress, 2100); });

  // ImGui's draw data is valid until the next frame begins, so no further frame may be run before
  // the colour check at the end.
  const std::vector<ui::DrawnText> texts =
      ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts);
  const auto find = [&](std::string_view needle) {
    return std::find_if(texts.begin(), texts.end(), [&](const ui::DrawnText& t) { return t.text == needle; });
  };
  const auto heading = find("Achievements");
  ASSERT_NE(heading, texts.end());
  // The tiles' names: the ten titles on one line under the heading, in
  // catalogue order from the left (the list below repeats the titles lower down).
  const std::vector<std::string> titles = {"First Steps", "First Blood", "Shipwright", "Bug Hunter", "Refactorer",
                                           "Mission Control", "Ascendant", "Archivist", "Brain Trust", "On a Roll"};
  // Groups the titles by the exact top of their text; titles drawn on one line share that value.
  // The map is ordered by it, so begin() is the topmost line, which is the tile row. The pointers
  // lead into texts, which must stay unchanged.
  std::map<float, std::vector<const ui::DrawnText*>> by_line;
  for (const ui::DrawnText& t : texts) {
    if (std::find(titles.begin(), titles.end(), t.text) != titles.end()) by_line[t.rect.y0].push_back(&t);
  }
  ASSERT_FALSE(by_line.empty());
  const auto& [row_y, row] = *by_line.begin();
  EXPECT_GT(row_y, heading->rect.y1);
  ASSERT_EQ(row.size(), 10u);
  std::vector<const ui::DrawnText*> sorted = row;
  // Draw order need not run from left to right, so the row is sorted by x before it is compared
  // with the catalogue order.
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->rect.x0 < b->rect.x0; });
  std::vector<std::string> order;
  for (const ui::DrawnText* t : sorted) order.push_back(t->text);
  EXPECT_EQ(order, titles);
  // Finds the tile an x belongs to: the rightmost one whose title starts no more than 30 points to
  // the right of it. With titles at 100 and 300, x = 275 gives tile 1 (275 >= 270) and x = 260
  // gives tile 0. Anything further left falls to tile 0. The decrement inside the condition keeps
  // the unsigned index from wrapping below zero.
  const auto tile_of = [&](float x) {
    for (std::size_t i = sorted.size(); i-- > 0;) {
      if (x >= sorted[i]->rect.x0 - 30) return i;
    }
    return std::size_t{0};
  };

  // "Maxed" under the two earned one-tier achievements and the gold streak;
  // no "15 / 0".
  std::set<std::size_t> maxed;
  for (const ui::DrawnText& t : texts) {
    if (t.text.find("Maxed") != std::string::npos && t.rect.y0 > row_y) maxed.insert(tile_of(t.rect.x0));
    // A badge without a next tier has goal 0, which must not be printed as a target; every text in
    // the frame is checked for it.
    EXPECT_EQ(t.text.find("/ 0"), std::string::npos) << t.text;
  }
  EXPECT_EQ(maxed, (std::set<std::size_t>{0, 1, 9}));
  // The bug's own glyph in the Bug Hunter tile.
  const std::optional<ImVec2> bug = app::testing::glyph_centre(0xE5F4);
  ASSERT_TRUE(bug) << "no U+E5F4";
  EXPECT_EQ(tile_of(bug->x), 3u);
  EXPECT_FALSE(app::testing::glyph_centre(0xE67E)) << "a tile drew the fallback icon";

  // Each tier's border: bronze, silver and gold × 0.6, locked weak × 0.3.
  std::set<ImU32> colours;
  // A stroke leaves its colour in the vertices it emits, so the set of all vertex colours shows
  // which borders were drawn.
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) colours.insert(v.col);
  }
  const ui::Color32 weak = ui.ctx().visuals().weak_text_color();
  for (std::uint32_t tier : {0u, 1u, 2u, 3u}) {
    // ImGui vertices hold straight alpha, so the tier colour is converted before its packed value
    // is looked up.
    const ui::Color32 stroke = widgets::to_straight_alpha(tool_cards::tier_stroke_color(tier, weak));
    EXPECT_TRUE(colours.contains(stroke.packed())) << "no border of tier " << tier;
  }
}

}  // namespace
}  // namespace vessarin::memory_views
