#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "support/headless_ui.hpp"
#include "ui/visuals.hpp"
#include "widgets/shared_rows.hpp"

namespace vessarin::widgets {
namespace {

using app::testing::has_text;
using app::testing::HeadlessUi;
using app::testing::vessarin_fonts;

std::vector<std::string> drawn(HeadlessUi& ui, const std::function<void(ui::Context&)>& row) {
  ui.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
    row(ctx);
    ImGui::End();
  });
  return ui.texts();
}

TEST(SharedRows, ToggleGlyphDimsWhenOff) {
  EXPECT_EQ(toggle_glyph_color(false, ui::Color32::rgba(200, 200, 200, 255)), ui::Color32::rgba(150, 150, 150, 191));
  EXPECT_EQ(toggle_glyph_color(true, ui::Color32::rgba(200, 200, 200, 255)), ui::Color32::rgba(200, 200, 200, 255));
}

TEST(SharedRows, ActorBadges) {
  ui::Visuals v = ui::Visuals::dark_defaults();
  v.selection_stroke.color = ui::Color32::rgb(1, 2, 3);
  struct Row {
    DesktopActor actor;
    std::string_view badge;
    ui::Color32 color;
  };
  const Row rows[] = {
      {DesktopActor::Agent, "AI", ui::Color32::rgb(1, 2, 3)},
      {DesktopActor::Operator, "YOU", ui::Color32::rgb(90, 209, 230)},
      {DesktopActor::System, "OS", v.weak_text_color()},
      {DesktopActor::Other, "..", v.weak_text_color()},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(actor_badge(v, r.actor).text, r.badge);
    EXPECT_EQ(actor_badge(v, r.actor).color, r.color) << r.badge;
  }
  v.selection_stroke.color = ui::Color32::transparent();
  EXPECT_EQ(actor_badge(v, DesktopActor::Agent).color, v.selection_bg);
}

TEST(SharedRows, EmptyFeedWaitsAndShowsNoBadge) {
  HeadlessUi ui(400, 300, vessarin_fonts());
  std::vector<std::string> texts = drawn(ui, [](ui::Context& ctx) { draw_desktop_action_feed(ctx, {}); });
  EXPECT_TRUE(has_text(texts, "Waiting for the first desktop action"));
  for (const char* badge : {"AI", "YOU", "OS"}) EXPECT_FALSE(has_text(texts, badge)) << badge;
  texts = drawn(ui, [](ui::Context& ctx) {
    draw_desktop_action_feed(ctx, {{"opened it", DesktopActor::Agent}, {"go on", DesktopActor::Operator}});
  });
  EXPECT_FALSE(has_text(texts, "Waiting for the first desktop action"));
  for (const char* t : {"AI", "opened it", "YOU", "go on"}) EXPECT_TRUE(has_text(texts, t)) << t;
}

TEST(SharedRows, LaneRowShowsItsCountOnlyWhenGiven) {
  HeadlessUi ui(400, 300, vessarin_fonts());
  std::vector<std::string> texts =
      drawn(ui, [](ui::Context& ctx) { draw_lane_row(ctx, "Writers", ui::Color32::rgb(200, 0, 0), std::nullopt); });
  EXPECT_TRUE(has_text(texts, "Writers"));
  EXPECT_FALSE(has_text(texts, "7"));
  texts = drawn(ui, [](ui::Context& ctx) { draw_lane_row(ctx, "Writers", ui::Color32::rgb(200, 0, 0), 7); });
  EXPECT_TRUE(has_text(texts, "7"));
}

TEST(SharedRows, CopyRowCopiesExactlyItsValue) {
  HeadlessUi ui(400, 300, vessarin_fonts());
  const std::string value = "  /tmp/a b.txt\t";
  bool copied = false;
  auto row = [&](ui::Context& ctx) {
    copied = draw_copyable_value_row(ctx, 300, "Path", value) || copied;
    ui.note("after");
  };
  (void)drawn(ui, row);
  // The copy button sits right after the 78-point name.
  ui.move(78 + 8 + 11, 8 + 9);
  (void)drawn(ui, row);
  ui.press();
  (void)drawn(ui, row);
  ui.release();
  (void)drawn(ui, row);
  EXPECT_TRUE(copied);
  EXPECT_EQ(ui.clipboard(), value);
}

TEST(SharedRows, TintedLabelAndFixedWidthRowDraw) {
  HeadlessUi ui(400, 300, vessarin_fonts());
  const std::vector<std::string> texts = drawn(ui, [](ui::Context& ctx) {
    draw_tinted_label(ctx, "gpt-x", true, ui::Color32::rgb(0, 200, 0));
    draw_fixed_width_row(ctx, 120, [] { ImGui::TextUnformatted("Read notes.txt"); });
    draw_toggle_glyph(ctx, false, ui::Color32::rgb(200, 200, 200));
  });
  EXPECT_TRUE(has_text(texts, "gpt-x"));
  EXPECT_TRUE(has_text(texts, "Read notes.txt"));
}

}  // namespace
}  // namespace vessarin::widgets
