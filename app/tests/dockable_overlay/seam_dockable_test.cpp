// A whole seam dockable on headless frames: a click on its tab opens the
// docked panel, which grows to its full size; a press away closes it unless
// the look turns click-away off; a heading and a note of the tool's own.
#include "dockable_overlay/seam_dockable.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/headless_ui.hpp"

namespace vessarin::dockable_overlay {
namespace {

using app::testing::HeadlessUi;

SeamDockableLook look() { return named_seam_look("Test", "test", 0.4f); }

TEST(SeamDockable, ATabClickOpensTheDockedPanelAndAPressAwayClosesIt) {
  HeadlessUi ui(1100, 700, app::testing::vessarin_fonts());
  app::DockableState state;
  state.anchor_ratio = 0.4f;
  app::DockFrame frame;
  frame.seam = ui::Rect{720, 40, 1100, 690};
  frame.screen = ui::Rect{0, 0, 1100, 700};
  SeamDockableLook l = look();
  l.heading = "TESTING";
  l.header_note = "a note";
  l.header_note_monospace = true;
  const auto draw = [&](ui::Context& ctx) {
    draw_seam_panel(ctx, state, l, frame, [](ui::Context&, float) { ImGui::TextUnformatted("body"); });
    draw_seam_handle_or_fab(ctx, state, l, frame);
  };
  ui.frame(draw);
  ASSERT_TRUE(state.handle_rect);
  EXPECT_EQ(*state.handle_rect, (ui::Rect{693, 280, 721, 320}));
  ui.click(707, 300, draw);
  EXPECT_TRUE(state.open);
  for (int i = 0; i < 20; ++i) ui.frame(draw);
  ASSERT_TRUE(state.panel_rect);
  EXPECT_FLOAT_EQ(state.panel_rect->x0, 262);
  EXPECT_FLOAT_EQ(state.panel_rect->width(), 420);
  // The header's lock button, right of the title.
  ui.move(639, 61);
  for (int i = 0; i < 3; ++i) ui.frame(draw);
  EXPECT_TRUE(app::testing::has_text(ui.texts(), "Lock open")) << testing::PrintToString(ui.texts());
  EXPECT_TRUE(app::testing::has_text(ui.texts(), "TESTING"));
  EXPECT_TRUE(app::testing::has_text(ui.texts(), "a note"));
  // A press on the panel keeps it; one away from it closes it.
  EXPECT_EQ(l.fab_text, "Tes");
  EXPECT_EQ(l.handle_id, "test_handle");
  ui.click(400, 200, draw);
  EXPECT_TRUE(state.open);
  // With click-away off (a tour running over the Learning dock) a press away keeps it.
  l.click_away = false;
  ui.click(100, 600, draw);
  EXPECT_TRUE(state.open);
  l.click_away = true;
  ui.click(100, 600, draw);
  EXPECT_FALSE(state.open);
}

// A tool that names no range (the shared docks, the Console's rule) keeps
// the whole 0.05..0.95; one that names a range stops at its ends.
TEST(SeamDockable, ATabDragKeepsTheAnchorWithinTheLooksRange) {
  struct Row {
    const char* what;
    SeamDockableLook::SaveRule rule;
    std::optional<SeamDockableLook::AnchorRange> range;
    float to_y;
    float anchor;
  };
  using Rule = SeamDockableLook::SaveRule;
  const Row rows[] = {
      {"default range, the bottom", Rule::PlaceWhenDropped, std::nullopt, 699, 0.95f},
      {"default range, the top", Rule::PlaceWhenDropped, std::nullopt, 0, 0.05f},
      {"the Console's rule, the bottom", Rule::ConsoleGeometry, std::nullopt, 699, 0.95f},
      {"the Console's rule, the top", Rule::ConsoleGeometry, std::nullopt, 0, 0.05f},
      {"a named range, the bottom", Rule::PlaceWhenDropped, SeamDockableLook::AnchorRange{0.2f, 0.6f}, 699, 0.6f},
      {"a named range, the top", Rule::PlaceWhenDropped, SeamDockableLook::AnchorRange{0.2f, 0.6f}, 0, 0.2f},
  };
  for (const Row& r : rows) {
    HeadlessUi ui(1100, 700, app::testing::vessarin_fonts());
    app::DockableState state;
    state.anchor_ratio = 0.4f;
    app::DockFrame frame;
    frame.seam = ui::Rect{720, 40, 1100, 690};
    frame.screen = ui::Rect{0, 0, 1100, 700};
    SeamDockableLook l = look();
    l.save_rule = r.rule;
    if (r.range) l.anchor_range = *r.range;
    const auto draw = [&](ui::Context& ctx) { draw_seam_handle_or_fab(ctx, state, l, frame); };
    ui.move(707, 300);
    ui.frame(draw);
    ui.press();
    ui.frame(draw);
    const float step = r.to_y > 300 ? 24.0f : -24.0f;
    for (float y = 300 + step; step > 0 ? y < r.to_y : y > r.to_y; y += step) {
      ui.move(707, y);
      ui.frame(draw);
    }
    ui.move(707, r.to_y);
    ui.frame(draw);
    ui.release();
    ui.frame(draw);
    EXPECT_NEAR(state.anchor_ratio, r.anchor, 1e-4) << r.what;
    ASSERT_TRUE(state.pending_save) << r.what;
    EXPECT_NEAR(state.pending_save->anchor, r.anchor, 1e-4) << r.what;
    EXPECT_FALSE(state.open) << r.what;
  }
}

}  // namespace
}  // namespace vessarin::dockable_overlay
