// The real program under a private Xvfb with a project open: the rail at the
// agent panel's right edge shows the lead tile; "+" twice makes three tiles,
// each new chat (no agent yet) shows "··" as its initials (two dots, read
// from the pixels: tesseract does not read two middle dots reliably),
// a click on a tile brings that chat forward, a click on an idle tile's
// corner closes it; a broken theme file puts its "Theme reload: …" notice
// into the shown chat's pane.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "main/shell_state.hpp"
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

// The text tesseract reads in a block of the picture, enlarged twice.
std::optional<std::string> read_block(const ui::RgbaImage& img, int x, int y, int w, int h) {
  const stdfs::path whole = artifacts_dir() / "agent-rail-pane-source.png";
  const stdfs::path crop = artifacts_dir() / "agent-rail-pane-crop.png";
  if (!ui::write_image_file(whole, img).ok()) return std::nullopt;
  platform::ProcessSpec convert;
  convert.argv = {"convert", whole.string(), "-crop",
                  std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y),
                  "+repage", "-resize", "200%", "-colorspace", "Gray", crop.string()};
  convert.timeout = 20s;
  auto c = platform::run_process(convert);
  if (!c.ok() || !c->success()) return std::nullopt;
  platform::ProcessSpec ocr;
  ocr.argv = {"tesseract", crop.string(), "stdout", "--psm", "6"};
  // One thread: tesseract otherwise starts a thread per core, and the
  // window tests running side by side then wait on each other for minutes.
  ocr.env.set["OMP_THREAD_LIMIT"] = "1";
  ocr.timeout = 60s;
  auto r = platform::run_process(ocr);
  if (!r.ok() || !r->success()) return std::nullopt;
  return r->stdout_text;
}

class AgentRailGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("import");
    REQUIRE_PEER("xdotool");
    REQUIRE_PEER("tesseract");
    REQUIRE_PEER("convert");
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
  // Waits until `n` tiles show (the pointer parked away from the rail).
  std::optional<ui::RgbaImage> wait_for_tiles(int n) {
    (void)xdo_.pointer_to(*window_, 300, 300);
    const auto until = std::chrono::steady_clock::now() + 20s;
    std::optional<ui::RgbaImage> shot;
    while (std::chrono::steady_clock::now() < until) {
      shot = x_->grab();
      if (shot && count_tiles(*shot) == n) return shot;
      std::this_thread::sleep_for(100ms);
    }
    if (shot) (void)x_->grab(artifacts_dir() / (name() + "-tiles-" + std::to_string(n) + ".png"));
    return std::nullopt;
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
  std::unique_ptr<platform::ChildProcess> app_;
  std::optional<std::string> window_;
  WindowGeometry g_;
};

TEST_F(AgentRailGui, NewChatsSwitchCloseAndANoticeInTheTimeline) {
  vessarin::testing::write_text(config_dir() / "settings.json", R"({"theme": "win95"})");
  app_ = start_vessarin_on(*x_, home_.path(), isolated_env(home_.path()));
  ASSERT_NE(app_, nullptr);
  xdo_ = XDo(x_->display());
  window_ = xdo_.window_of_pid(app_->pid());
  ASSERT_TRUE(window_) << "no window";
  auto geometry = xdo_.geometry(*window_);
  ASSERT_TRUE(geometry);
  g_ = *geometry;

  ASSERT_TRUE(wait_for_tiles(1)) << "the rail does not show the lead tile";
  const int plus_x = g_.width - kRailCentre;
  ASSERT_TRUE(xdo_.click(*window_, plus_x, kPlusY));
  ASSERT_TRUE(wait_for_tiles(2));
  ASSERT_TRUE(xdo_.click(*window_, plus_x, kPlusY));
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
  ASSERT_TRUE(xdo_.click(*window_, plus_x, kTilesTop + kTileStep + 30));
  (void)xdo_.pointer_to(*window_, 300, 300);
  bool switched = false;
  for (int i = 0; i < 100 && !switched; ++i) {
    auto shot = x_->grab();
    switched = shot && tile_fill(*shot, 1) == front && tile_fill(*shot, 2) != front;
    if (!switched) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(switched) << "the clicked tile did not come to the foreground";

  // The corner of the last (idle, background) tile closes it.
  ASSERT_TRUE(xdo_.click(*window_, g_.width - 4 - 8, kTilesTop + 2 * kTileStep + 8));
  ASSERT_TRUE(wait_for_tiles(2)) << "the corner click did not close the chat";

  // A theme file that does not parse: its notice lands in the shown chat.
  vessarin::testing::write_text(config_dir() / "themes" / "win95.toml", "[[[ not a theme");
  const float side = std::min(agent_panel_desired_width(0.38f, agent_sizing_width(g_.width - 46.0f - 300.0f)),
                              agent_panel_desired_width(0.38f, agent_sizing_width(g_.width - 46.0f)));
  const int left = g_.x + g_.width - static_cast<int>(std::max(side, 380.0f)) - 40;
  bool seen = false;
  std::string last;
  for (int attempt = 0; attempt < 6 && !seen; ++attempt) {
    std::this_thread::sleep_for(1500ms);
    auto shot = x_->grab();
    if (!shot) continue;
    if (auto text = read_block(*shot, left, g_.y + kTitle, g_.x + g_.width - 48 - left, g_.height - kTitle - 30)) {
      last = *text;
      seen = text->find("Theme reload") != std::string::npos;
    }
  }
  (void)x_->grab(artifacts_dir() / (name() + "-notice.png"));
  EXPECT_TRUE(seen) << "no \"Theme reload\" notice read in the agent pane; read: " << last;
}

}  // namespace
}  // namespace vessarin::app::testing
