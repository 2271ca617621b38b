// The hosted widgets in the real window stack under a private Xvfb, drawn by
// vessarin-ui-probe from fixtures: screenshots of each in a dark and a light
// theme with pixels of the tier frames and kind chips checked, the guide's
// tips wrapping beside their numbers at 320 points, a mission row
// double-clicked with xdotool and the branch hovered.
#include <gtest/gtest.h>

#include <cmath>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/x11_harness.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

class HostPiecesGui : public ProbeFixture {
 protected:
  std::optional<Shot> shoot(const std::string& scene, const nlohmann::json& fixture, const std::string& tag) {
    return shoot_scene(scene, fixture, tag, {"--size", "900x640"});
  }
};

const nlohmann::json kBoard = {
    {"roster", {{"ada", {{"display_name", "Ada"}, {"class", "architect"}}}}},
    {"columns",
     {{{"index", 0},
       {"missions", {{{"id", "m1"}, {"title", "Parse the config \u21e8 map"}}, {{"id", "m2"}, {"title", "Ghost"}, {"assignee", "nobody"}}}}},
      {{"index", 4}, {"missions", nlohmann::json::array()}},
      {{"index", 3}, {"missions", {{{"id", "m4"}, {"title", "Review the strip"}, {"assignee", "ada"}}}}}}}};

const nlohmann::json kStrip = {{"open", true},
                               {"project_path", "/home/op/projects/vessarin/"},
                               {"changed_files", 1},
                               {"branch", "feature/very-long-branch-name-for-the-strip"},
                               {"added", 12},
                               {"removed", 0},
                               {"width", 640},
                               {"files", {"README.md", "/top.txt", "app/src/tool_cards/changes_strip.cpp"}}};

TEST_F(HostPiecesGui, EachWidgetIsDrawnInADarkAndALightTheme) {
  for (const std::string theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    struct Scene {
      const char* name;
      nlohmann::json fixture;
    };
    const Scene scenes[] = {{"in_mind", nlohmann::json::object()},
                            {"mission_column", kBoard},
                            {"changes_strip", kStrip},
                            {"tier_badges", nlohmann::json::object()},
                            {"browser_guide", {{"width", 320}}}};
    for (const auto& s : scenes) {
      SCOPED_TRACE(s.name);
      nlohmann::json fixture = s.fixture;
      fixture["theme"] = theme;
      auto shot = shoot(s.name, fixture, std::string(s.name) + "-" + theme);
      ASSERT_TRUE(shot);
      // Something besides the background was drawn below the probe's strip.
      const Rgb bg = pixel(shot->image, 880, 600);
      EXPECT_LT(share_of_colour(shot->image, 0, 40, 640, 400, bg, 4), 0.995) << "blank picture";
    }
  }
}

TEST_F(HostPiecesGui, KindChipsAndTierFramesCarryTheirColours) {
  auto in_mind = shoot("in_mind", {{"theme", "dark"}}, "in_mind");
  ASSERT_TRUE(in_mind);
  const auto memories = of_type(*in_mind, "memory");
  ASSERT_EQ(memories.size(), 8u);
  EXPECT_EQ(memories[1].at("chip"), "WARNING");
  EXPECT_EQ(memories[1].at("color"), nlohmann::json({208, 87, 87, 255}));
  // The chip's text colour shows on screen: the red of "WARNING" appears.
  EXPECT_GT(share_of_colour(in_mind->image, 0, 40, 400, 640, Rgb{208, 87, 87}, 40), 0.0001);

  auto badges = shoot("tier_badges", {{"theme", "dark"}}, "badges");
  ASSERT_TRUE(badges);
  const auto lines = of_type(*badges, "badge");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4].at("tier"), 5);
  EXPECT_EQ(lines[4].at("color"), nlohmann::json({230, 192, 74, 255}));  // tier 5 is gold
  EXPECT_EQ(lines[5].at("icon"), 0xE67E);                                  // an unknown key
  // Gold icons and frames are on screen.
  EXPECT_GT(share_of_colour(badges->image, 0, 40, 900, 200, Rgb{230, 192, 74}, 30), 0.0001);
}

TEST_F(HostPiecesGui, TheGuidesSixTipsWrapBesideTheirNumbersAt320Points) {
  auto shot = shoot("browser_guide", {{"theme", "dark"}, {"width", 320}}, "guide");
  ASSERT_TRUE(shot);
  const auto guide = of_type(*shot, "guide").at(0);
  const float right = guide.at("left").get<float>() + 320;
  const auto tips = of_type(*shot, "tip");
  ASSERT_EQ(tips.size(), 6u);
  for (std::size_t i = 0; i < tips.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tips[i].at("label"), std::to_string(i + 1) + ".");
    const auto number = tips[i].at("number");
    const auto text = tips[i].at("text");
    // Beside the number, starting on its line, and wrapped within the column.
    EXPECT_GT(text[0].get<float>(), number[2].get<float>());
    EXPECT_NEAR(text[1].get<float>(), number[1].get<float>(), 1.0f);
    EXPECT_LE(text[2].get<float>(), right + 0.5f);
    EXPECT_GT(text[3].get<float>() - text[1].get<float>(), 2 * (number[3].get<float>() - number[1].get<float>()))
        << "a long tip takes several rows";
  }
}

TEST_F(HostPiecesGui, ADoubleClickedMissionRowAsksForItsDetails) {
  auto p = ProbeProcess::start(x_->display(), home_.path(),
                               {"--scene", "mission_column", "--fixture", fixture_file(kBoard, "board").string(),
                                "--size", "900x500", "--hold"});
  ASSERT_NE(p, nullptr);
  // The scene reports its three columns one line each: all three are read.
  ASSERT_TRUE(p->wait_for_type("column", 30s, 3)) << p->stderr_text();
  auto win = xdo_->window_of_pid(p->pid());
  ASSERT_TRUE(win) << p->stderr_text();
  const auto columns = p->of_type("column");
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[1].json.at("heading"), "Done (0)");
  // The last row of the Review column, away from its buttons.
  const auto row = columns[2].json.at("last_row");
  const int x = static_cast<int>(row[0].get<float>() + 120), y = static_cast<int>(row[1].get<float>() + 14);
  ASSERT_TRUE(xdo_->focus(*win));
  ASSERT_TRUE(xdo_->pointer_to(*win, x, y));
  // Two clicks; the frame that handled the second release has drawn the
  // frame that took the double click (a scene's lines come before its frame's
  // report).
  const auto before = p->frames().input();
  ASSERT_TRUE(xdo_->run({"click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(p->frames().wait_for_input_past(before + 3)) << p->stderr_text();
  const auto actions = p->of_type("board_action");
  ASSERT_EQ(actions.size(), 1u) << p->stderr_text();
  const auto action = actions.at(0).json;
  EXPECT_EQ(action.at("kind"), "open_details");
  EXPECT_EQ(action.at("mission"), "m4");
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

TEST_F(HostPiecesGui, HoveringTheBranchShowsTheWholeName) {
  auto p = ProbeProcess::start(x_->display(), home_.path(),
                               {"--scene", "changes_strip", "--fixture", fixture_file(kStrip, "strip").string(),
                                "--size", "900x300", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("strip", 30s)) << p->stderr_text();
  auto win = xdo_->window_of_pid(p->pid());
  ASSERT_TRUE(win) << p->stderr_text();
  const auto strip = p->of_type("strip").at(0).json;
  ASSERT_TRUE(strip.contains("branch"));
  const auto b = strip.at("branch");
  ASSERT_TRUE(xdo_->focus(*win));
  // Placing the pointer is not a motion the window sees; moving it on is.
  const int bx = static_cast<int>((b[0].get<float>() + b[2].get<float>()) / 2);
  const int by = static_cast<int>((b[1].get<float>() + b[3].get<float>()) / 2);
  ASSERT_TRUE(xdo_->pointer_to(*win, bx - 2, by));
  ASSERT_TRUE(xdo_->run({"mousemove_relative", "--sync", "1", "0"}));
  ASSERT_TRUE(xdo_->run({"mousemove_relative", "--sync", "1", "0"}));
  ASSERT_TRUE(p->wait_for_type("branch_hover", 10s)) << p->stderr_text();
  EXPECT_EQ(p->of_type("branch_hover").at(0).json.at("tooltip"), "feature/very-long-branch-name-for-the-strip");
  // The tooltip box appears beside the pointer once the toolkit shows it; the
  // bound only ends a broken run.
  bool tooltip_seen = false;
  for (int attempt = 0; attempt < 60 && !tooltip_seen; ++attempt) {
    auto picture = grab_window(x_->display(), *win, name() + ".png");
    ASSERT_TRUE(picture);
    const Rgb background = pixel(*picture, 880, 250);
    tooltip_seen = share_of_colour(*picture, bx + 40, by + 8, bx + 200, by + 26, background, 2) < 0.8;
  }
  EXPECT_TRUE(tooltip_seen) << "no tooltip under the branch";
  // The toggle closes the list.
  const auto t = strip.at("toggle");
  ASSERT_TRUE(xdo_->click(*win, static_cast<int>((t[0].get<float>() + t[2].get<float>()) / 2),
                          static_cast<int>((t[1].get<float>() + t[3].get<float>()) / 2)));
  ASSERT_TRUE(p->wait_for_type("toggled", 10s)) << p->stderr_text();
  EXPECT_EQ(p->of_type("toggled").at(0).json.at("open"), false);
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
