// The application state built behind the splash, in the real program under a
// private Xvfb: a fresh home starts to the main frame and leaves the settings
// file and the per-user folders behind, with or without a sound device; the
// splash keeps moving while construction is held; and the "matrix" family
// draws katakana (the probe's "matrix" scene, the fonts as App::create
// installs them).
#include <gtest/gtest.h>

#include <csignal>
#include <set>

#include "support/probe_process.hpp"
#include "support/window_test_support.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

constexpr Rgb kBootSplashGrey{30, 30, 30};
constexpr Rgb kFreshMainBackground{7, 19, 29};

class AppCreateGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("import");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
  }
  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  std::unique_ptr<Xvfb> x_;
};

TEST_F(AppCreateGui, AFreshHomeStartsToTheMainFrameWithAndWithoutSound) {
  // "dummy" opens a silent device; an unknown driver leaves the App without sound.
  for (const char* driver : {"dummy", "no-such-driver"}) {
    SCOPED_TRACE(driver);
    TempDir home("app-create-gui");
    auto env = isolated_env(home.path());
    env.set["SDL_AUDIODRIVER"] = driver;
    auto app = start_vessarin_on(*x_, home.path(), env);
    ASSERT_NE(app, nullptr);
    auto main = wait_for_screen_colour(*x_, 0, kFreshMainBackground, 20s);
    ASSERT_TRUE(main) << "no main frame on screen\n" << app->read_stderr();
    const stdfs::path config = home.path() / ".config" / "vessarin";
    auto settings = fs::read_file(config / "settings.json");
    ASSERT_TRUE(settings.ok());
    EXPECT_NE(settings->find("\"last_seen_version\": \"0.2.10\""), std::string::npos) << *settings;
    EXPECT_TRUE(stdfs::is_directory(config / "themes"));
    EXPECT_TRUE(stdfs::is_directory(home.path() / ".local" / "share" / "vessarin" / "extensions"));
    ::kill(app->pid(), SIGTERM);
    ASSERT_TRUE(app->wait(15s));
    EXPECT_EQ(app->exit_code(), std::optional<int>(0)) << app->read_stderr();
  }
}

TEST_F(AppCreateGui, TheSplashKeepsMovingWhileTheAppIsBuilt) {
  TempDir home("app-create-splash");
  auto env = isolated_env(home.path());
  env.set["VESSARIN_BOOT_DELAY_MS"] = "6000";
  env.set["SDL_AUDIODRIVER"] = "dummy";
  auto app = start_vessarin_on(*x_, home.path(), env);
  ASSERT_NE(app, nullptr);
  auto splash = wait_for_screen_colour(*x_, 300, kBootSplashGrey, 15s);
  ASSERT_TRUE(splash) << "no splash on screen";
  const Box win = extent_of(*splash, Xvfb::kWidth / 2, Xvfb::kHeight / 2 + 200, Xvfb::kWidth / 2 + 300, kBootSplashGrey);
  const int cx = win.cx(), cy = win.cy();
  // The status line "Starting" and its dots (0 to 3, a new count every third
  // of a second) and the turning ring below it: successive grabs differ.
  std::set<std::vector<bool>> seen;
  for (int shot = 0; shot < 8 && seen.size() < 2; ++shot) {
    auto img = x_->grab();
    ASSERT_TRUE(img);
    if (pixel(*img, cx, cy + 108) != kBootSplashGrey) break;  // the splash is gone
    std::vector<bool> lit;
    for (int y = cy + 62; y <= cy + 120; ++y)
      for (int x = cx - 70; x <= cx + 70; ++x) lit.push_back(pixel(*img, x, y) != kBootSplashGrey);
    seen.insert(std::move(lit));
  }
  EXPECT_GE(seen.size(), 2u) << "the splash did not change between grabs";
  ::kill(app->pid(), SIGTERM);
  ASSERT_TRUE(app->wait(20s));
}

TEST_F(AppCreateGui, TheMatrixFamilyDrawsKatakana) {
  TempDir home("app-create-matrix");
  const stdfs::path png = artifacts_dir() / (name() + ".png");
  stdfs::remove(png);
  auto p = ProbeProcess::start(x_->display(), home.path(), {"--scene", "matrix", "--frames", "3", "--png", png.string()});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("screenshot", 30s)) << p->stderr_text();
  ASSERT_TRUE(p->child().wait(15s));
  const auto lines = p->of_type("matrix");
  ASSERT_FALSE(lines.empty()) << p->stderr_text();
  EXPECT_TRUE(lines[0].json.value("all_glyphs", false));
  EXPECT_FALSE(lines[0].json.value("latin", true));  // the family holds the matrix font alone
  auto image = Xvfb::load_png(png);
  ASSERT_TRUE(image);
  const int x0 = static_cast<int>(lines[0].json.value("x", 0.0)), y0 = static_cast<int>(lines[0].json.value("y", 0.0));
  // Sixteen glyphs at 40 points: a wide band of green strokes, and blank
  // space between the strokes (glyphs, not filled fallback boxes).
  int green = 0, cells = 0;
  for (int y = y0; y < y0 + 40 && y < image->height; ++y)
    for (int x = x0; x < x0 + 16 * 40 && x < image->width; ++x) {
      ++cells;
      const Rgb c = pixel(*image, x, y);
      if (c.g > 150 && c.r < 100) ++green;
    }
  EXPECT_GT(green, 1500);
  EXPECT_LT(green, cells / 2);
}

}  // namespace
}  // namespace vessarin::app::testing
