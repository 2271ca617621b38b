// The commit graph in a real window under a private Xvfb, drawn by
// vessarin-ui-probe's "commit_graph" scene on its built-in history with a
// merge: the lanes' colours on the picture, a click on a commit hands back
// its hash and expands its files, a click on a file asks for its commit
// diff, and hovering a commit shows its card (tesseract reads the subject).
#include <gtest/gtest.h>

#include <cmath>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "ui/image.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

using namespace std::chrono_literals;

bool graph_near(const Rgb& p, int r, int g, int b, int tolerance = 40) {
  return std::abs(p.r - r) + std::abs(p.g - g) + std::abs(p.b - b) <= tolerance;
}

class CommitGraphGui : public ProbeFixture {
 protected:
  // The scene held open on `fixture` (the built-in history without one),
  // its first frame drawn and its window focused: the window's id, empty
  // when that failed.
  std::string hold(std::unique_ptr<ProbeProcess>& p, const nlohmann::json& fixture = nlohmann::json::object()) {
    p = probe({"--scene", "commit_graph", "--size", "1100x500", "--hold", "--fixture",
               fixture_file(fixture, "held").string()});
    if (!p || !p->wait_for_type("rows", 30s)) return {};
    const std::string win = window_of(*p);
    return !win.empty() && xdo_->focus(win) ? win : std::string();
  }
  static nlohmann::json rows_of(ProbeProcess& p) { return p.of_type("rows").at(0).json.at("rows"); }
  static std::pair<int, int> centre(const nlohmann::json& rect) {
    return {static_cast<int>((rect[0].get<float>() + rect[2].get<float>()) / 2),
            static_cast<int>((rect[1].get<float>() + rect[3].get<float>()) / 2)};
  }
};

TEST_F(CommitGraphGui, AMergeDrawsItsLanesInThePaletteColours) {
  auto shot = shoot_scene("commit_graph", nlohmann::json::object(), "merge", {"--size", "1100x500"});
  ASSERT_TRUE(shot);
  const auto rows = of_type(*shot, "rows").at(0).at("rows");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(of_type(*shot, "rows").at(0).at("width"), 2);
  // The merge's second parent opens lane 1 in the palette's second colour
  // (#3fae5a); the rest stays on lane 0 in the first (#4a9ed6).
  const auto dot = [&](std::size_t i) {
    const auto at = rows[i].at("dot");
    return std::pair<int, int>(static_cast<int>(at[0].get<float>()), static_cast<int>(at[1].get<float>()));
  };
  EXPECT_EQ(rows[1].at("lane"), 1);
  const auto [bx, by] = dot(1);
  EXPECT_TRUE(graph_near(pixel(shot->image, bx, by), 0x3f, 0xae, 0x5a)) << bx << "," << by;
  const auto [ax, ay] = dot(2);
  EXPECT_TRUE(graph_near(pixel(shot->image, ax, ay), 0x4a, 0x9e, 0xd6)) << ax << "," << ay;
  // HEAD's dot is a ring: its centre is the panel's fill, its edge the lane colour.
  const auto [hx, hy] = dot(0);
  EXPECT_FALSE(graph_near(pixel(shot->image, hx, hy), 0x4a, 0x9e, 0xd6));
  EXPECT_TRUE(graph_near(pixel(shot->image, hx + 4, hy), 0x4a, 0x9e, 0xd6, 80));
  // Lane 1 runs beside the commit on lane 0 in green, between the two rows.
  const auto [cx, cy] = dot(2);
  EXPECT_TRUE(graph_near(pixel(shot->image, cx + 11, cy), 0x3f, 0xae, 0x5a, 80));
}

TEST_F(CommitGraphGui, AClickWritesTheHashAndAFileAsksForItsDiff) {
  std::unique_ptr<ProbeProcess> p;
  const std::string win = hold(p);
  ASSERT_FALSE(win.empty()) << (p ? p->stderr_text() : "");
  const auto rows = rows_of(*p);
  const auto [x, y] = centre(rows[0].at("rect"));
  ASSERT_TRUE(xdo_->click(win, x, y));
  ASSERT_TRUE(p->wait_for_type("clicked", 10s)) << probe_lines_text(*p);
  EXPECT_EQ(p->of_type("clicked").at(0).json.at("hash"), rows[0].at("hash"));
  // Expanded: the first file row sits right under the commit.
  ASSERT_TRUE(xdo_->click(win, x, y + 26));
  ASSERT_TRUE(p->wait_for_type("open_diff", 10s)) << probe_lines_text(*p);
  const auto open = p->of_type("open_diff").at(0).json;
  EXPECT_EQ(open.at("path"), "src/parser.cpp");
  EXPECT_EQ(open.at("hash"), rows[0].at("hash"));
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

TEST_F(CommitGraphGui, HoveringACommitShowsItsCard) {
  REQUIRE_PEER("tesseract");
  // Pat Lee's picture: a red square, drawn as a circle in the card's header.
  const stdfs::path png = home_.path() / "pat.png";
  ASSERT_TRUE(ui::write_image_file(png, ui::RgbaImage{16, 16, [] {
                                     std::vector<std::uint8_t> px;
                                     for (int i = 0; i < 256; ++i) px.insert(px.end(), {230, 20, 20, 255});
                                     return px;
                                   }()}).ok());
  const stdfs::path not_image = home_.path() / "rir.png";
  ASSERT_TRUE(fs::write_file_atomic(not_image, "<html>no picture</html>").ok());
  std::unique_ptr<ProbeProcess> p;
  const std::string win =
      hold(p, {{"avatars", {{"pat@example.invalid", png.string()}, {"rir@example.invalid", not_image.string()}}}});
  ASSERT_FALSE(win.empty()) << (p ? p->stderr_text() : "");
  const auto rows = rows_of(*p);
  const auto [x, y] = centre(rows[1].at("rect"));
  // Placing the pointer is not a motion the window sees; moving it on is.
  ASSERT_TRUE(xdo_->pointer_to(win, x, y));
  ASSERT_TRUE(xdo_->run({"mousemove_relative", "--sync", "1", "0"}));
  ASSERT_TRUE(xdo_->run({"mousemove_relative", "--sync", "1", "0"}));
  ASSERT_TRUE(p->wait_for_type("card", 10s, 3)) << probe_lines_text(*p);
  const auto card = p->of_type("card").back().json;
  EXPECT_EQ(card.at("subject"), "Parser reads empty input");
  const auto rect = card.at("subject_rect");
  EXPECT_GE(rect[0].get<float>(), card.at("rect")[0].get<float>());
  EXPECT_LE(rect[3].get<float>(), card.at("rect")[3].get<float>());
  std::string read;
  for (int i = 0; i < 3 && read.find("empty input") == std::string::npos; ++i) {
    auto image = grab_window(x_->display(), win, name() + "-card.png");
    ASSERT_TRUE(image);
    read = read_text(*image, static_cast<int>(rect[0].get<float>()) - 4, static_cast<int>(rect[1].get<float>()) - 3,
                     static_cast<int>(rect[2].get<float>() - rect[0].get<float>()) + 8,
                     static_cast<int>(rect[3].get<float>() - rect[1].get<float>()) + 6, name() + "-card")
               .value_or("");
  }
  EXPECT_NE(read.find("empty input"), std::string::npos) << read;
  bool pat_ready = false, rir_ready = true;
  for (const auto& l : p->of_type("avatar")) {
    if (l.json.at("email") == "pat@example.invalid") pat_ready = l.json.at("ready");
    if (l.json.at("email") == "rir@example.invalid") rir_ready = l.json.at("ready");
  }
  EXPECT_TRUE(pat_ready);
  EXPECT_FALSE(rir_ready);  // not a picture: initials
  // The header's 32-point picture sits at the card's top left, inside its padding.
  auto image = grab_window(x_->display(), win, name() + "-avatar.png");
  ASSERT_TRUE(image);
  const auto whole = card.at("rect");
  int red = 0;
  for (int y = static_cast<int>(whole[1].get<float>()); y < static_cast<int>(whole[1].get<float>()) + 50; ++y)
    for (int x = static_cast<int>(whole[0].get<float>()); x < static_cast<int>(whole[0].get<float>()) + 50; ++x)
      red += graph_near(pixel(*image, x, y), 230, 20, 20, 30);
  EXPECT_GT(red, 300) << "the picture, not initials";
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
