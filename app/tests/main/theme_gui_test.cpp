// The real program under a private Xvfb with the "win95" theme: light panels
// with a raised bevel on screen; editing the theme file with sed restyles the
// running window, and a colour that is not one shows the warning (its words
// read from the program's frame report) and the fallback fill.
#include <gtest/gtest.h>

#include <signal.h>

#include "support/files.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"

namespace vessarin::app::testing {
namespace {

constexpr Rgb kWin95{192, 192, 192};
constexpr Rgb kEdited{0x33, 0x66, 0x99};
constexpr Rgb kFallback{255, 0, 200};

class ThemeGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("import");
    REQUIRE_PEER("sed");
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
  stdfs::path win95_file() const { return config_dir() / "themes" / "win95.toml"; }

  void start() {
    app_ = start_vessarin_on(*x_, home_.path(), isolated_env(home_.path()), &watch_);
    ASSERT_NE(app_, nullptr);
  }

  std::optional<ui::RgbaImage> wait_for_centre(Rgb colour, std::chrono::seconds limit) {
    return wait_for_screen_colour(*x_, 0, colour, limit);
  }

  void sed(const std::string& expression) {
    platform::ProcessSpec spec;
    spec.argv = {"sed", "-i", expression, win95_file().string()};
    spec.timeout = 20s;
    auto r = platform::run_process(spec);
    ASSERT_TRUE(r.ok() && r->success());
  }

  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  std::unique_ptr<Xvfb> x_;
  TempDir home_{"theme-gui-home"};
  FrameWatch watch_;  // outlives the program, whose output it reads
  std::unique_ptr<platform::ChildProcess> app_;
};

TEST_F(ThemeGui, Win95OnScreenThenAFileEditRestylesTheRunningWindow) {
  vessarin::testing::write_text(config_dir() / "settings.json", R"({"theme": "win95"})");
  start();
  auto shot = wait_for_centre(kWin95, 30s);
  ASSERT_TRUE(shot) << "no light win95 panels on screen";
  ASSERT_TRUE(x_->grab(artifacts_dir() / (name() + "-win95.png")));
  // Every built-in was written out as a file at start-up.
  for (const char* slug : {"hacker", "atelier", "win95", "vim", "cyberpunk"}) {
    EXPECT_TRUE(stdfs::exists(config_dir() / "themes" / (std::string(slug) + ".toml"))) << slug;
  }
  // The centre below the title strip: light fill with a raised bevel, a white
  // line along its top edge and a dark grey one along its bottom edge (the
  // half-point lines are blended into the fill at their edges).
  const Box win = extent_of(*shot, Xvfb::kWidth / 2, Xvfb::kHeight / 2 + 100, Xvfb::kWidth / 2 + 100, kWin95);
  const Rgb top_edge = pixel(*shot, Xvfb::kWidth / 2, win.y0 - 1);
  const Rgb bottom_edge = pixel(*shot, Xvfb::kWidth / 2, win.y1 + 1);
  EXPECT_GT(top_edge.r, 192 + 20) << top_edge;
  EXPECT_EQ(top_edge.r, top_edge.b) << top_edge;
  EXPECT_LT(bottom_edge.r, 192 - 40) << bottom_edge;
  EXPECT_GT(win.height(), 800 - 36 - 26 - 6);  // between the title strip and the status bar

  sed("s/^background = .*/background = \"#336699\"/");
  auto edited = wait_for_centre(kEdited, 20s);
  ASSERT_TRUE(edited) << "the edit did not restyle the window";
  ASSERT_TRUE(x_->grab(artifacts_dir() / (name() + "-edited.png")));

  sed("s/^background = .*/background = \"blue\"/");
  auto broken = wait_for_centre(kFallback, 20s);
  ASSERT_TRUE(broken) << "a colour that is not one did not fall back to #ff00c8";
  // The warning line under the title strip, in the caution colour.
  const int left = (Xvfb::kWidth - 1200) / 2, top = (Xvfb::kHeight - 800) / 2 + 36;
  int caution = 0;
  for (int y = top; y < top + 30; ++y)
    for (int x = left; x < left + 600; ++x) {
      const Rgb c = pixel(*broken, x, y);
      if (c.r > 200 && c.g > 140 && c.g < 210 && c.b < 130) ++caution;
    }
  EXPECT_GT(caution, 100) << "no warning line";
  // Its words, in the window's points.
  const ui::Rect line{0, 36, 700, 66};
  const auto warned = watch_.wait_for([&](const ReportedFrame& f) {
    const std::string text = f.text_in(line);
    return text.find("valid") != std::string::npos && text.find("background") != std::string::npos;
  });
  const auto last = watch_.last();
  EXPECT_TRUE(warned) << "the warning line reads: " << (last ? last->text_in(line) : std::string());
}

}  // namespace
}  // namespace vessarin::app::testing
