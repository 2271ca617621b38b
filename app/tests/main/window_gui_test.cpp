// The real program under a private Xvfb: the splash on screen, then the main
// frame, checked by their pixels. Screenshots are kept as test artefacts.
#include <gtest/gtest.h>

#include "support/window_test_support.hpp"

namespace vessarin::app::testing {
namespace {

constexpr Rgb kSplashGrey{30, 30, 30};
constexpr Rgb kMainBackground{7, 19, 29};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kStatusBar{11, 40, 50};

class WindowGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("import");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
  }

  std::unique_ptr<platform::ChildProcess> start_vessarin(platform::EnvChanges env) {
    return start_vessarin_on(*x_, home_.path(), std::move(env));
  }

  std::optional<ui::RgbaImage> wait_for_colour(int dx, Rgb colour, std::chrono::seconds limit) {
    return wait_for_screen_colour(*x_, dx, colour, limit);
  }

  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  std::unique_ptr<Xvfb> x_;
  TempDir home_{"gui-home"};
};

TEST_F(WindowGui, SplashThenMainFrameInScreenshotMode) {
  const stdfs::path main_shot = artifacts_dir() / (name() + "-main-frame.png");
  stdfs::remove(main_shot);
  auto env = isolated_env(home_.path());
  env.set["VESSARIN_BOOT_DELAY_MS"] = "4000";  // keeps the splash up long enough to photograph
  env.set["VESSARIN_SHOT"] = main_shot.string();
  auto app = start_vessarin(env);
  ASSERT_NE(app, nullptr);

  auto splash = wait_for_colour(300, kSplashGrey, 15s);  // right of the logo
  ASSERT_TRUE(splash) << "no splash on screen";
  // Photograph again a moment later to keep the picture as an artefact.
  auto kept = x_->grab(artifacts_dir() / (name() + "-splash.png"));
  ASSERT_TRUE(kept);

  // The window: 1200 x 800 of grey, centred on the black screen.
  EXPECT_EQ(pixel(*splash, 5, 5), kBlack);
  const Box win = extent_of(*splash, Xvfb::kWidth / 2, Xvfb::kHeight / 2 + 200, Xvfb::kWidth / 2 + 300, kSplashGrey);
  EXPECT_EQ(win.width(), 1200);
  EXPECT_EQ(win.height(), 800);
  const int cx = win.cx(), cy = win.cy();
  EXPECT_EQ(pixel(*splash, win.x0 + 3, win.y0 + 3), kSplashGrey);
  EXPECT_EQ(pixel(*splash, win.x1 - 3, win.y1 - 3), kSplashGrey);

  // The logo (green and white) in the square above the centre.
  EXPECT_GT(green_pixels_around(*splash, cx, cy - 36, 40), 1500);
  // "Vessarin" in light grey below it.
  int light = 0;
  for (int y = cy + 28; y <= cy + 52; ++y)
    for (int x = cx - 80; x <= cx + 80; ++x) {
      const Rgb c = pixel(*splash, x, y);
      if (c.r > 150 && c.g > 150 && c.b > 150) ++light;
    }
  EXPECT_GT(light, 100);
  // The green spinner ring around (cx, cy + 108), radius 10; its middle is empty.
  EXPECT_GT(green_pixels_around(*splash, cx, cy + 108, 13), 20);
  EXPECT_EQ(pixel(*splash, cx, cy + 108), kSplashGrey);
  // Nothing green between the text and the ring.
  EXPECT_EQ(green_pixels_around(*splash, cx, cy + 90, 3), 0);

  // After the boot the program photographs its main frame and closes.
  ASSERT_TRUE(app->wait(30s)) << "the program did not close after its screenshot";
  EXPECT_EQ(app->exit_code(), std::optional<int>(0)) << app->read_stderr();
  auto main = Xvfb::load_png(main_shot);
  ASSERT_TRUE(main) << "no main-frame screenshot at " << main_shot;
  EXPECT_EQ(main->width, 1280);  // screenshot mode keeps its own size, not maximised
  EXPECT_EQ(main->height, 800);
  EXPECT_EQ(pixel(*main, 640, 600), kMainBackground);  // below the editor's watermark and key rows
  EXPECT_EQ(pixel(*main, 640, 790), kStatusBar);  // between the bar's left and right groups
  EXPECT_EQ(pixel(*main, 1270, 10), kMainBackground);  // the title strip has the panel colour
  EXPECT_GT(green_pixels_around(*main, 20, 16, 11), 150);  // the title mark
}

TEST_F(WindowGui, MainFrameReplacesTheSplashOnScreenAndSigtermClosesCleanly) {
  auto env = isolated_env(home_.path());
  auto app = start_vessarin(env);
  ASSERT_NE(app, nullptr);
  auto main = wait_for_colour(0, kMainBackground, 20s);
  ASSERT_TRUE(main) << "no main frame on screen";
  ASSERT_TRUE(x_->grab(artifacts_dir() / (name() + "-main-frame.png")));
  // Measured below the editor's watermark and key rows, and down its left
  // margin (the 1200-point window sits in the middle of the screen).
  const Box win = extent_of(*main, Xvfb::kWidth / 2, Xvfb::kHeight / 2 + 250, Xvfb::kWidth / 2 - 240, kMainBackground);
  // The centre: what the activity bar (46), the side bar (300) and the
  // agent panel (at least 380) leave, between the title strip (36) and the
  // status bar (26); separator lines around it.
  EXPECT_EQ(win.width(), 1200 - 46 - 300 - 380);
  EXPECT_EQ(win.height(), 800 - 36 - 26);
  EXPECT_NE(pixel(*main, win.x0 + 100, win.y0 - 1), kMainBackground);  // the title strip's bottom line
  EXPECT_EQ(pixel(*main, win.x0 + 100, win.y1 + 2), kStatusBar);
  ::kill(app->pid(), SIGTERM);
  ASSERT_TRUE(app->wait(15s));
  EXPECT_EQ(app->exit_code(), std::optional<int>(0));
  EXPECT_TRUE(stdfs::exists(home_.path() / ".local" / "share" / "vessarin" / "imgui.ini"));
}

TEST_F(WindowGui, WindowGeometryIsRememberedOnlyWhenAskedFor) {
  const stdfs::path geometry = home_.path() / ".local" / "share" / "vessarin" / "window.json";
  for (bool persist : {false, true}) {
    auto env = isolated_env(home_.path());
    env.set["VESSARIN_SHOT"] = (home_.path() / "shot.png").string();
    // "0" is an off value of the switch: only an on value remembers the window.
    env.set["VESSARIN_PERSIST_WINDOW"] = persist ? "1" : "0";
    auto app = start_vessarin(env);
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(app->wait(30s));
    EXPECT_EQ(app->exit_code(), std::optional<int>(0));
    EXPECT_EQ(stdfs::exists(geometry), persist);
  }
  auto bytes = fs::read_file(geometry);
  ASSERT_TRUE(bytes.ok());
  EXPECT_NE(bytes->find("\"width\": 1280"), std::string::npos) << *bytes;
  EXPECT_NE(bytes->find("\"height\": 800"), std::string::npos) << *bytes;
}

}  // namespace
}  // namespace vessarin::app::testing
