// The chat display popup, the Recap list and the rewind dialog in the real
// window stack under a private Xvfb, drawn by vessarin-ui-probe's scenes:
// screenshots of each, only the visible part of 1,000 recap rows laid out,
// and an xdotool click on "Open in timeline" printing the recap pick.
#include <gtest/gtest.h>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/x11_harness.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

// Starts the probe on a named scene with a JSON fixture and judges it two ways: by pixels of the
// screenshot and by the JSON lines the probe prints. The screenshot test goes through shoot for
// its three scenes. The click test keeps its probe running with --hold, so a real click can reach
// the window, and then ends it with the close command.
class ViewScenesGui : public ProbeFixture {
 protected:
  std::optional<Shot> shoot(const std::string& scene, const nlohmann::json& fx) {
    return shoot_scene(scene, fx, scene, {"--size", "760x720"});
  }
};

// Pixels of the body that differ from its bottom-right corner.
int drawn_pixels(const ui::RgbaImage& img) {
  // This sample is taken as the background colour, so the count means something only while no
  // scene draws in that corner.
  const Rgb corner = pixel(img, img.width - 4, img.height - 4);
  int differing = 0;
  // One pixel in nine is sampled, so a count of 100 stands for roughly 900 differing pixels.
  for (int y = 30; y < img.height - 10; y += 3)
    for (int x = 4; x < img.width - 10; x += 3) {
      const Rgb p = pixel(img, x, y);
      if (std::abs(p.r - corner.r) + std::abs(p.g - corner.g) + std::abs(p.b - corner.b) > 30) ++differing;
    }
  return differing;
}

TEST_F(ViewScenesGui, ScreenshotsOfThePopupTheRecapAndTheDialog) {
  auto popup = shoot("view_options", {{"focus", true}});
  ASSERT_TRUE(popup);
  EXPECT_GT(drawn_pixels(popup->image), 100);

  auto recap = shoot("recap_list", {{"rows", 1000}, {"selected", 0}});
  ASSERT_TRUE(recap);
  EXPECT_GT(drawn_pixels(recap->image), 300);
  nlohmann::json laid_out;
  // The last recap line wins; with none, laid_out stays null and value() throws, which fails the
  // test.
  for (const auto& l : recap->lines)
    if (l.json.value("type", "") == "recap") laid_out = l.json;
  // Each default below fails its own check: a missing "last" reads as 0 for the lower bound and as
  // 1000 for the upper.
  EXPECT_EQ(laid_out.value("rows", 0), 1000);
  EXPECT_EQ(laid_out.value("first", 99), 0);
  EXPECT_GT(laid_out.value("last", 0), 3);
  EXPECT_LT(laid_out.value("last", 1000), 12);

  auto dialog = shoot("rewind_dialog", {{"checkpoints", 200}, {"turns", 12}});
  ASSERT_TRUE(dialog);
  EXPECT_GT(drawn_pixels(dialog->image), 300);
  bool listed = false;
  // The fixture has 12 turns but the dialog must report 10, with all 200 checkpoints.
  for (const auto& l : dialog->lines)
    if (l.json.value("type", "") == "dialog") listed = l.json.value("turns", 0) == 10 && l.json.value("checkpoints", 0) == 200;
  EXPECT_TRUE(listed);
}

TEST_F(ViewScenesGui, OpenInTimelineClickPrintsTheRecapPick) {
  auto p = probe({"--scene", "recap_list", "--fixture", fixture_file({{"rows", 1000}, {"selected", 1}}, "recap").string(),
                  "--size", "760x720", "--hold"});
  ASSERT_NE(p, nullptr);
  // The click needs the button's rectangle, so a recap line without one isn't enough.
  auto has_button = [](const std::vector<ProbeProcess::Line>& lines) {
    for (const auto& l : lines)
      if (l.json.value("type", "") == "recap" && l.json.contains("open_button")) return true;
    return false;
  };
  ASSERT_TRUE(p->wait_for(has_button, 30s)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(xdo_->focus(win));
  nlohmann::json button;
  for (const auto& l : p->of_type("recap"))
    if (l.json.contains("open_button")) button = l.json["open_button"];
  // The rectangle is left, top, right, bottom: edges 100 and 180 give a click at 140.
  const int x = static_cast<int>((button[0].get<float>() + button[2].get<float>()) / 2);
  const int y = static_cast<int>((button[1].get<float>() + button[3].get<float>()) / 2);
  ASSERT_TRUE(xdo_->click(win, x, y));
  ASSERT_TRUE(p->wait_for_type("recap_pick", 10s)) << probe_lines_text(*p);
  nlohmann::json pick = p->of_type("recap_pick").back().json;
  EXPECT_EQ(pick.value("action", ""), "open_in_timeline") << probe_lines_text(*p);
  EXPECT_EQ(pick.value("index", 99), 1);
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
