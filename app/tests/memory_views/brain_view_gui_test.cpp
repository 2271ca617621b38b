// The brain map in a real window under a private Xvfb, drawn by
// vessarin-ui-probe's "brain_view" scene on its built-in graph: a memory
// node's pixels carry its kind's colour, a click on it places a detail
// request, hovering a node shows its label (tesseract reads it), and closing
// the window frees the renderer's GL objects without a GL error.
#include <gtest/gtest.h>

#include <cmath>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"

namespace vessarin::app::testing {
namespace {

using namespace std::chrono_literals;

bool brain_near(const Rgb& p, int r, int g, int b, int tolerance) {
  return std::abs(p.r - r) + std::abs(p.g - g) + std::abs(p.b - b) <= tolerance;
}

nlohmann::json node_named(const std::vector<nlohmann::json>& nodes, const std::string& id) {
  for (const auto& n : nodes) {
    if (n.at("id") == id) return n;
  }
  return nlohmann::json();
}

class BrainViewGui : public ProbeFixture {};

TEST_F(BrainViewGui, AMemoryNodesPixelsCarryItsColour) {
  auto shot = shoot_scene("brain_view", nlohmann::json::object(), "map", {"--size", "900x600"});
  ASSERT_TRUE(shot);
  const auto nodes = of_type(*shot, "node");
  ASSERT_EQ(nodes.size(), 10u);
  int memories = 0;
  for (const auto& n : nodes) {
    if (n.at("kind") != 0 || !n.at("visible").get<bool>()) continue;
    ++memories;
    const auto c = n.at("colour");
    EXPECT_EQ(c, nlohmann::json({255, 180, 84}));
    const int x = static_cast<int>(std::lround(n.at("x").get<float>()));
    const int y = static_cast<int>(std::lround(n.at("y").get<float>()));
    EXPECT_TRUE(brain_near(pixel(shot->image, x, y), 255, 180, 84, 40)) << n.at("id") << " at " << x << "," << y;
  }
  EXPECT_EQ(memories, 4);
  // Between the nodes the map is its dark background.
  EXPECT_TRUE(brain_near(pixel(shot->image, 60, 560), 5, 7, 14, 20));
}

TEST_F(BrainViewGui, AClickPlacesTheDetailRequestAndAHoverShowsTheLabel) {
  REQUIRE_PEER("tesseract");
  auto p = probe({"--scene", "brain_view", "--size", "900x600", "--hold"});
  ASSERT_TRUE(p && p->wait_for_type("node", 30s, 10)) << (p ? p->stderr_text() : "");
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(xdo_->focus(win));
  std::vector<nlohmann::json> nodes;
  for (const auto& l : p->of_type("node")) nodes.push_back(l.json);
  const auto parser = node_named(nodes, "mem_parser");
  ASSERT_TRUE(parser.is_object());
  const int px = static_cast<int>(parser.at("x").get<float>()), py = static_cast<int>(parser.at("y").get<float>());
  ASSERT_TRUE(xdo_->click(win, px + 2, py + 1));
  ASSERT_TRUE(p->wait_for_type("detail", 10s)) << probe_lines_text(*p);
  EXPECT_EQ(p->of_type("detail").at(0).json.at("id"), "mem_parser");

  // A skill node is not a memory: its click opens nothing.
  const auto skill = node_named(nodes, "skl_testing");
  ASSERT_TRUE(xdo_->click(win, static_cast<int>(skill.at("x").get<float>()), static_cast<int>(skill.at("y").get<float>())));

  const auto cache = node_named(nodes, "mem_cache");
  const int cx = static_cast<int>(cache.at("x").get<float>()), cy = static_cast<int>(cache.at("y").get<float>());
  // Placing the pointer is not a motion the window sees; moving it on is.
  ASSERT_TRUE(xdo_->pointer_to(win, cx, cy));
  ASSERT_TRUE(xdo_->run({"mousemove_relative", "--sync", "1", "0"}));
  ASSERT_TRUE(xdo_->run({"mousemove_relative", "--sync", "1", "0"}));
  std::string read;
  for (int i = 0; i < 5 && read.find("warms") == std::string::npos; ++i) {
    auto image = grab_window(x_->display(), win, name() + "-hover.png");
    ASSERT_TRUE(image);
    read = read_text(*image, cx + 4, cy - 14, 260, 28, name() + "-label").value_or("");
  }
  EXPECT_NE(read.find("Cache warms"), std::string::npos) << read;
  EXPECT_EQ(p->of_type("detail").size(), 1u);

  p->command("close");
  ASSERT_TRUE(p->child().wait(15s));
  ASSERT_TRUE(p->wait_for_type("released", 5s)) << probe_lines_text(*p);
  const auto released = p->of_type("released").at(0).json;
  EXPECT_TRUE(released.at("had_gl").get<bool>());
  EXPECT_FALSE(released.at("has_gl").get<bool>());
  EXPECT_EQ(released.at("gl_errors"), 0);
}

}  // namespace
}  // namespace vessarin::app::testing
