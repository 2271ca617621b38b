/*
 * Draws a section heading and a button in one headless window, then checks the heading's gaps and
 * the button's click. The draw lambda leaves cursor positions and a click count in locals, so the
 * assertions read what the latest frame stored.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "board_tab/board_rows.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::board_tab {
namespace {

namespace testing = app::testing;
using testing::HeadlessUi;

TEST(BoardRows, AHeadingIsALabelBetweenSmallGapsAndAButtonReportsItsClick) {
  HeadlessUi h(400, 300, testing::vessarin_fonts());
  int clicks = 0;
  float heading_top = 0, heading_bottom = 0, button_top = 0, line = 0;
  auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
    line = ImGui::GetTextLineHeight();
    const float before = ImGui::GetCursorScreenPos().y;
    section_heading(ctx, "Settings");
    heading_top = before;
    heading_bottom = ImGui::GetCursorScreenPos().y;
    button_top = heading_bottom;
    if (button_clicked(ctx, "Archive finished")) ++clicks;
    h.note("button");
    ImGui::End();
  };
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(testing::has_text(h.texts(), "Settings"));
  EXPECT_TRUE(testing::has_text(h.texts(), "Archive finished"));
  EXPECT_GT(heading_bottom - heading_top, line);
  // Two frames without pointer input must count nothing, so the later 1 comes from the click.
  EXPECT_EQ(clicks, 0);
  // The box was noted right after the button was drawn, so a frame must have run before it can be
  // read.
  const ui::Rect r = h.item_rect("button").value();
  h.click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, draw);
  EXPECT_EQ(clicks, 1);
  EXPECT_GE(r.y0, button_top);
}

}  // namespace
}  // namespace vessarin::board_tab
