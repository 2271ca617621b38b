// The real program under a private Xvfb with a project open: the rail at the
// agent panel's right edge shows the lead tile; "+" twice makes three tiles,
// each new chat (no agent yet) shows "··" as its initials (two dots, read
// from the pixels),
// a click on a tile brings that chat forward, a click on an idle tile's
// corner closes it; a broken theme file puts its "Theme reload: …" notice
// into the shown chat's pane (read from the program's frame report).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <functional>

#include "main/shell/shell_state.hpp"
#include "support/files.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"

namespace vessarin::app::testing {
namespace {

// Window points from the top of the agent panel's area (below the 36-point
// title strip) and from the window's right edge.
constexpr int kTitle = 36;
constexpr int kRailCentre = 24;       // the 40-point column's middle
constexpr int kPlusY = kTitle + 8 + 14;
constexpr int kTilesTop = kTitle + 8 + 28 + 6;
constexpr int kTileStep = 48;          // 44 and 4 between

class AgentRailGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("import");
    REQUIRE_PEER("xdotool");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    stdfs::create_directories(config_dir());
  }
  void TearDown() override {
    if (app_) {
      ::kill(app_->pid(), SIGTERM);
      EXPECT_TRUE(app_->wait(15s));
    }
  }
  stdfs::path config_dir() const { return home_.path() / ".config" / "vessarin"; }
  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // The tiles on screen: the slots under "+" whose middle rows show anything
  // but the rail's background (a background tile of a light theme is only
  // its outline and its glyph or initials).
  int count_tiles(const ui::RgbaImage& shot) const {
    const int x0 = g_.x + g_.width - 48 + 4 + 1, x1 = g_.x + g_.width - 4 - 1;
    const Rgb bg = pixel(shot, x0 + 20, g_.y + g_.height - 60);
    int tiles = 0;
    for (int slot = 0; slot < 12; ++slot) {
      bool any = false;
      for (const int dy : {12, 22, 32}) {
        const int y = g_.y + kTilesTop + slot * kTileStep + dy;
        for (int x = x0; x < x1 && !any; ++x) any = pixel(shot, x, y) != bg;
      }
      if (!any) break;
      ++tiles;
    }
    return tiles;
  }
  // Grabs the screen until `holds` for it: again after every new frame (the
  // bound only ends a broken run); that screen, or nullopt.
  std::optional<ui::RgbaImage> grab_until(const std::function<bool(const ui::RgbaImage&)>& holds,
                                          std::chrono::seconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      const auto seen = watch_.last();
      const std::uint64_t frame = seen ? seen->frame : 0;
      auto shot = x_->grab();
      if (shot && holds(*shot)) return shot;
      (void)watch_.wait_for([frame](const ReportedFrame& f) { return f.frame > frame; }, 2s);
    }
    return std::nullopt;
  }
  // Clicks a window point and waits for the frame that handled the click.
  void click(int x, int y) {
    const auto before = watch_.input();
    ASSERT_TRUE(xdo_.click(*window_, x, y));
    EXPECT_TRUE(watch_.wait_for_input_past(before + 1)) << "no frame handled the click at " << x << "," << y;
  }
  // Waits until `n` tiles show (the pointer parked away from the rail).
  std::optional<ui::RgbaImage> wait_for_tiles(int n) {
    (void)xdo_.pointer_to(*window_, 300, 300);
    auto shot = grab_until([&](const ui::RgbaImage& s) { return count_tiles(s) == n; });
    if (!shot) (void)x_->grab(artifacts_dir() / (name() + "-tiles-" + std::to_string(n) + ".png"));
    return shot;
  }
  Rgb tile_fill(const ui::RgbaImage& shot, int index) const {
    return pixel(shot, g_.x + g_.width - kRailCentre + 12, g_.y + kTilesTop + index * kTileStep + 36);
  }
  // The marks drawn around a tile's middle (below its status dot), as the
  // boxes of the groups of touching pixels that stand out from its fill.
  std::vector<ui::Rect> tile_marks(const ui::RgbaImage& shot, int index) const {
    const int cx = g_.x + g_.width - kRailCentre;
    const int top = g_.y + kTilesTop + index * kTileStep;
    const int x0 = cx - 14, x1 = cx + 14, y0 = top + 13, y1 = top + 32;
    const Rgb fill = tile_fill(shot, index);
    const int w = x1 - x0, h = y1 - y0;
    std::vector<int> mark(static_cast<std::size_t>(w * h), 0);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const Rgb p = pixel(shot, x, y);
        const int d = std::abs(p.r - fill.r) + std::abs(p.g - fill.g) + std::abs(p.b - fill.b);
        mark[static_cast<std::size_t>((y - y0) * w + (x - x0))] = d > 40 ? 1 : 0;
      }
    }
    std::vector<ui::Rect> out;
    for (int i = 0; i < w * h; ++i) {
      if (mark[static_cast<std::size_t>(i)] != 1) continue;
      ui::Rect box{1e9f, 1e9f, -1e9f, -1e9f};
      std::vector<int> stack{i};
      mark[static_cast<std::size_t>(i)] = 2;
      while (!stack.empty()) {
        const int at = stack.back();
        stack.pop_back();
        const int px = at % w, py = at / w;
        box = ui::Rect{std::min(box.x0, float(px)), std::min(box.y0, float(py)), std::max(box.x1, float(px + 1)),
                       std::max(box.y1, float(py + 1))};
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            int& m = mark[static_cast<std::size_t>(ny * w + nx)];
            if (m == 1) {
              m = 2;
              stack.push_back(ny * w + nx);
            }
          }
        }
      }
      out.push_back(box);
    }
    return out;
  }
  // Two small dots side by side on one line: the "··" of a chat without an
  // agent (a letter would be one taller mark, two letters two tall ones).
  bool shows_two_dots(const ui::RgbaImage& shot, int index) const {
    const std::vector<ui::Rect> marks = tile_marks(shot, index);
    if (marks.size() != 2) return false;
    for (const ui::Rect& m : marks) {
      if (m.width() > 5 || m.height() > 5) return false;
    }
    const float dy = std::abs((marks[0].y0 + marks[0].y1) - (marks[1].y0 + marks[1].y1)) / 2;
    const float gap = std::max(marks[0].x0, marks[1].x0) - std::min(marks[0].x1, marks[1].x1);
    return dy <= 1 && gap >= 1;
  }

  std::unique_ptr<Xvfb> x_;
  XDo xdo_{""};
  TempDir home_{"rail-gui-home"};
  FrameWatch watch_;  // outlives the program, whose output it reads
  std::unique_ptr<platform::ChildProcess> app_;
  std::optional<std::string> window_;
  WindowGeometry g_;
};

TEST_F(AgentRailGui, NewChatsSwitchCloseAndANoticeInTheTimeline) {
  vessarin::testing::write_text(config_dir() / "settings.json", R"({"theme": "win95"})");
  app_ = start_vessarin_on(*x_, home_.path(), isolated_env(home_.path()), &watch_);
  ASSERT_NE(app_, nullptr);
  xdo_ = XDo(x_->display());
  window_ = xdo_.window_of_pid(app_->pid());
  ASSERT_TRUE(window_) << "no window";
  auto geometry = xdo_.geometry(*window_);
  ASSERT_TRUE(geometry);
  g_ = *geometry;

  ASSERT_TRUE(wait_for_tiles(1)) << "the rail does not show the lead tile";
  const int plus_x = g_.width - kRailCentre;
  ASSERT_NO_FATAL_FAILURE(click(plus_x, kPlusY));
  ASSERT_TRUE(wait_for_tiles(2));
  ASSERT_NO_FATAL_FAILURE(click(plus_x, kPlusY));
  auto three = wait_for_tiles(3);
  ASSERT_TRUE(three) << "two clicks on + did not make three tiles";
  ASSERT_TRUE(x_->grab(artifacts_dir() / (name() + "-three.png")));
  // The two new chats have no agent: "··" on each, in front or behind; the
  // lead tile shows its glyph instead.
  EXPECT_TRUE(shows_two_dots(*three, 1)) << tile_marks(*three, 1).size() << " marks on the second tile";
  EXPECT_TRUE(shows_two_dots(*three, 2)) << tile_marks(*three, 2).size() << " marks on the third tile";
  EXPECT_FALSE(shows_two_dots(*three, 0));
  // The newest chat is in front: its tile has the selection fill.
  const Rgb front = tile_fill(*three, 2);
  EXPECT_NE(tile_fill(*three, 1), front);

  // A click on the middle tile brings it forward.
  ASSERT_NO_FATAL_FAILURE(click(plus_x, kTilesTop + kTileStep + 30));
  (void)xdo_.pointer_to(*window_, 300, 300);
  const bool switched = grab_until([&](const ui::RgbaImage& shot) {
                          return tile_fill(shot, 1) == front && tile_fill(shot, 2) != front;
                        }).has_value();
  EXPECT_TRUE(switched) << "the clicked tile did not come to the foreground";

  // The corner of the last (idle, background) tile closes it.
  ASSERT_NO_FATAL_FAILURE(click(g_.width - 4 - 8, kTilesTop + 2 * kTileStep + 8));
  ASSERT_TRUE(wait_for_tiles(2)) << "the corner click did not close the chat";

  // A theme file that does not parse: its notice lands in the shown chat.
  vessarin::testing::write_text(config_dir() / "themes" / "win95.toml", "[[[ not a theme");
  const float side = std::min(agent_panel_desired_width(0.38f, agent_sizing_width(g_.width - 46.0f - 300.0f)),
                              agent_panel_desired_width(0.38f, agent_sizing_width(g_.width - 46.0f)));
  const int left = g_.x + g_.width - static_cast<int>(std::max(side, 380.0f)) - 40;
  // The report's points are the window's own.
  const ui::Rect pane{static_cast<float>(left - g_.x), static_cast<float>(kTitle), static_cast<float>(g_.width - 48),
                      static_cast<float>(g_.height - 30)};
  const auto seen = watch_.wait_for(
      [&](const ReportedFrame& f) { return f.text_in(pane).find("Theme reload") != std::string::npos; });
  if (!seen) (void)x_->grab(artifacts_dir() / (name() + "-notice.png"));
  EXPECT_TRUE(seen) << "no \"Theme reload\" notice in the agent pane; it shows: "
                    << (watch_.last() ? watch_.last()->text_in(pane) : std::string());
}

}  // namespace
}  // namespace vessarin::app::testing
