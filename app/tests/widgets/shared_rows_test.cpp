/*
 * Checks the badge lookup by calling it directly, and the action feed by drawing it in a headless
 * ImGui frame and searching the texts it leaves. Expected colours come from the Visuals object
 * handed to the lookup, so the test follows the theme wherever the code does.
 */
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

// Runs one frame with the row inside a borderless window, then returns the texts the ui recorded.
// The row must be called between Begin and End to land in this window.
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
  // With a transparent stroke the agent's badge would be invisible, so its colour falls back to
  // the selection background.
  v.selection_stroke.color = ui::Color32::transparent();
  EXPECT_EQ(actor_badge(v, DesktopActor::Agent).color, v.selection_bg);
}

TEST(SharedRows, EmptyFeedWaitsAndShowsNoBadge) {
  HeadlessUi ui(400, 300, vessarin_fonts());
  std::vector<std::string> texts = drawn(ui, [](ui::Context& ctx) { draw_desktop_action_feed(ctx, {}); });
  EXPECT_TRUE(has_text(texts, "Waiting for the first desktop action"));
  for (const char* badge : {"AI", "YOU", "OS"}) EXPECT_FALSE(has_text(texts, badge)) << badge;
  // A second frame on the same ui: the waiting text has to disappear once there are actions.
  texts = drawn(ui, [](ui::Context& ctx) {
    draw_desktop_action_feed(ctx, {{"opened it", DesktopActor::Agent}, {"go on", DesktopActor::Operator}});
  });
  EXPECT_FALSE(has_text(texts, "Waiting for the first desktop action"));
  for (const char* t : {"AI", "opened it", "YOU", "go on"}) EXPECT_TRUE(has_text(texts, t)) << t;
}

}  // namespace
}  // namespace vessarin::widgets
