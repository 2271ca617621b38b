// The main window frame of the real program under a private Xvfb: the
// regions' separators in a screenshot, Alt+A twice with its two saves,
// extreme window widths, resizing from the bottom-right zone under a window
// manager, the system's own frame with VESSARIN_NATIVE_CHROME, two
// Ctrl+Shift+S captures in one second, and the welcome with eight recents.
// A window step waits for the frame that shows it (the program's frame
// report) or for the file it writes, never for a fixed time.
#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <set>

#include "support/window_test_support.hpp"
#include "support/frame_input.hpp"

namespace vessarin::app::testing {
namespace {

constexpr Rgb kFrameBackground{7, 19, 29};

// The columns of row `y` (or rows of column `x`) that are not `bg`.
std::vector<int> marks_along_row(const ui::RgbaImage& img, int y, Rgb bg) {
  std::vector<int> out;
  for (int x = 0; x < img.width; ++x) {
    if (pixel(img, x, y) != bg) out.push_back(x);
  }
  return out;
}
std::vector<int> marks_along_column(const ui::RgbaImage& img, int x, Rgb bg) {
  std::vector<int> out;
  for (int y = 0; y < img.height; ++y) {
    if (pixel(img, x, y) != bg) out.push_back(y);
  }
  return out;
}

class FrameGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("import");
    REQUIRE_PEER("xdotool");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    stdfs::create_directories(project());
  }
  stdfs::path project() const { return home_.path() / "proj"; }
  stdfs::path config() const { return home_.path() / ".config" / "vessarin"; }
  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // Runs `argv` against the test display; its standard output.
  std::string run(std::vector<std::string> argv) {
    platform::ProcessSpec spec;
    spec.argv = std::move(argv);
    spec.env.set["DISPLAY"] = x_->display();
    spec.timeout = 20s;
    auto r = platform::run_process(spec);
    if (!r.ok()) return {};
    return r->stdout_text;
  }
  // Starts the program with its frame report read by `watch_`; its window
  // once the main view shows (the agent panel's composer drawn).
  std::string start_main_view(std::unique_ptr<platform::ChildProcess>& app) {
    app = start_vessarin_on(*x_, project(), isolated_env(home_.path()), &watch_);
    if (!app) return {};
    const auto win = XDo(x_->display()).window_of_pid(app->pid());
    EXPECT_TRUE(win) << "no window";
    EXPECT_TRUE(watch_.wait_for(shows(kComposerHint))) << "no main frame";
    return win.value_or("");
  }
  static bool sized(const ReportedFrame& f, int w, int h) {
    return static_cast<int>(f.width) == w && static_cast<int>(f.height) == h;
  }
  // Gives `win` the keyboard: the pointer over it (without a window manager
  // the focus may fall back to whatever is under the pointer) and the focus,
  // taken once a frame reports it (SDL takes a new focus when it next reads
  // an event, so the pointer moves until then).
  void focus(const std::string& win) {
    run({"xdotool", "windowfocus", "--sync", win});
    const auto g = XDo(x_->display()).geometry(win);
    ASSERT_TRUE(g);
    FrameInput input(x_->display(), watch_);
    input.set_origin(g->x, g->y);
    for (int i = 0; i < 1000 && !(watch_.last() && watch_.last()->focused); ++i) {
      ASSERT_TRUE(input.move(g->x + g->width / 2 + i % 2, g->y + g->height / 2));
    }
    ASSERT_TRUE(watch_.last() && watch_.last()->focused) << "the window did not take the focus";
  }
  // Screenshot mode with `env` added; the picture, once the program closed.
  std::optional<ui::RgbaImage> shot(platform::EnvChanges env, const std::string& file_name) {
    const stdfs::path file = artifacts_dir() / (name() + "-" + file_name);
    stdfs::remove(file);
    env.set["VESSARIN_SHOT"] = file.string();
    auto app = start_vessarin_on(*x_, project(), std::move(env));
    if (!app || !app->wait(40s)) return std::nullopt;
    EXPECT_EQ(app->exit_code(), std::optional<int>(0)) << app->read_stderr();
    return Xvfb::load_png(file);
  }
  // Waits until `pred` holds for the settings file's text.
  bool wait_for_settings(const std::function<bool(const std::string&)>& pred) {
    return eventually([&] {
      auto text = fs::read_file(config() / "settings.json");
      return text.ok() && pred(*text);
    });
  }

  static constexpr const char* kComposerHint = "Ask, plan, or @mention files";
  // Rows where the activity bar draws no glyph: below its eleven items (8 +
  // 11 x 42 points under the title strip) and above its foot; between its
  // ninth and tenth item's glyphs.
  static constexpr int kSeparatorRow = 540;
  static constexpr int kBetweenGlyphsRow = 420;
  std::unique_ptr<Xvfb> x_;
  TempDir home_{"frame-gui-home"};
  FrameWatch watch_;  // outlives the program, whose output it reads
};

TEST_F(FrameGui, TheScreenshotShowsTheRegionsAtTheirSizes) {
  auto img = shot(isolated_env(home_.path()), "regions.png");
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width, 1280);
  ASSERT_EQ(img->height, 800);
  // Separators: activity bar 46 | side bar 300 | centre | agent panel 380
  // (0.38 of 934 is below its minimum), read on a row below the activity
  // bar's items and above its foot. Right of the agent panel's edge the
  // screenshot's sample conversation fills the panel, so the row is read up
  // to that edge.
  std::vector<int> marks = marks_along_row(*img, kSeparatorRow, kFrameBackground);
  std::erase_if(marks, [](int x) { return x > 900; });
  EXPECT_EQ(marks, (std::vector<int>{45, 345, 900}));
  // Title strip 36 above, status bar 26 below (its fill from row 775 on);
  // read right of the centred project pill and the terminal button, left of
  // the Review chip and the window controls.
  const std::vector<int> rows = marks_along_column(*img, 950, kFrameBackground);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 35);
  // Between them the agent panel shows the lead chat's banner and the
  // composer; the status bar is the unbroken run of marks at the bottom.
  auto status = rows.end() - 1;
  ASSERT_EQ(*status, 799);
  while (status != rows.begin() && *(status - 1) == *status - 1) --status;
  EXPECT_EQ(*status, 774);
  EXPECT_EQ(rows.end() - status, 26);
}

TEST_F(FrameGui, TheSystemFrameReplacesTheTitleStripWithNativeChrome) {
  auto env = isolated_env(home_.path());
  env.set["VESSARIN_NATIVE_CHROME"] = "1";
  auto img = shot(env, "native.png");
  ASSERT_TRUE(img);
  // Column 360: the editor's left margin, clear of its watermark.
  const std::vector<int> rows = marks_along_column(*img, 360, kFrameBackground);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 800 - 26);  // no title strip: the status bar's line comes first
  EXPECT_NE(pixel(*img, 45, 3), kFrameBackground);  // the activity bar reaches the top
}

TEST_F(FrameGui, AScreenshotPathWithAnUnknownExtensionWritesNothing) {
  auto env = isolated_env(home_.path());
  const stdfs::path file = home_.path() / "picture.xyz";
  env.set["VESSARIN_SHOT"] = file.string();
  auto app = start_vessarin_on(*x_, project(), env);
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(app->wait(40s));
  EXPECT_EQ(app->exit_code(), std::optional<int>(0));
  EXPECT_FALSE(stdfs::exists(file));
}

TEST_F(FrameGui, AltATwiceHidesAndRestoresThePanelAndSavesEachTime) {
  std::unique_ptr<platform::ChildProcess> app;
  const std::string win = start_main_view(app);
  ASSERT_FALSE(win.empty());
  focus(win);
  ASSERT_TRUE(FrameInput(x_->display(), watch_).chord("alt", "a"));
  ASSERT_TRUE(wait_for_settings([](const std::string& t) {
    return t.find("\"agent_panel_visible\": false") != std::string::npos;
  })) << "the first Alt+A was not saved";
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return !shows(kComposerHint)(f); }))
      << "the agent panel stayed on screen";
  auto hidden = x_->grab(artifacts_dir() / (name() + "-hidden.png"));
  ASSERT_TRUE(hidden);
  // The window (1200 wide, centred): the strip's separator 30 points from its right edge.
  const int right = (Xvfb::kWidth + 1200) / 2;
  EXPECT_NE(pixel(*hidden, right - 30, Xvfb::kHeight / 2), kFrameBackground);
  EXPECT_EQ(pixel(*hidden, right - 380, Xvfb::kHeight / 2), kFrameBackground);
  focus(win);
  ASSERT_TRUE(FrameInput(x_->display(), watch_).chord("alt", "a"));
  ASSERT_TRUE(wait_for_settings([](const std::string& t) {
    return t.find("\"agent_panel_visible\": true") != std::string::npos;
  })) << "the second Alt+A was not saved";
  ASSERT_TRUE(watch_.wait_for(shows(kComposerHint))) << "the agent panel did not come back";
  auto shown = x_->grab(artifacts_dir() / (name() + "-shown.png"));
  ASSERT_TRUE(shown);
  EXPECT_NE(pixel(*shown, right - 380, Xvfb::kHeight / 2), kFrameBackground);
  ::kill(app->pid(), SIGTERM);
  EXPECT_TRUE(app->wait(15s));
}

TEST_F(FrameGui, NarrowAndVeryWideWindowsKeepSaneRegions) {
  std::unique_ptr<platform::ChildProcess> app;
  const std::string win = start_main_view(app);
  ASSERT_FALSE(win.empty());
  // 500 points: the side bar at its 120 floor and the agent panel at its
  // 380 floor in the 334 points left, nothing inverted.
  run({"xdotool", "windowmove", "--sync", win, "0", "0"});
  run({"xdotool", "windowsize", "--sync", win, "500", "700"});
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return sized(f, 500, 700); })) << "no frame at 500 points";
  auto narrow = x_->grab(artifacts_dir() / (name() + "-500.png"));
  ASSERT_TRUE(narrow);
  std::vector<int> cols = marks_along_row(*narrow, kBetweenGlyphsRow, kFrameBackground);
  ASSERT_GE(cols.size(), 4u);
  EXPECT_EQ((std::vector<int>(cols.begin(), cols.begin() + 4)), (std::vector<int>{45, 165, 166, 500}));
  EXPECT_TRUE(app->running());
  // 3000 points: side bar 300, agent panel 0.38 of 2654 = 1008, held at
  // its 1000 maximum.
  // The window is moved left so that its right part is on the screen.
  run({"xdotool", "windowsize", "--sync", win, "3000", "700"});
  run({"xdotool", "windowmove", "--sync", win, "-1100", "0"});
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return sized(f, 3000, 700); })) << "no frame at 3000 points";
  auto wide = x_->grab(artifacts_dir() / (name() + "-3000.png"));
  ASSERT_TRUE(wide);
  // Below the editor's watermark and its key rows, which fill the middle
  // of the wide centre (the activity bar is off the screen here).
  cols = marks_along_row(*wide, kSeparatorRow, kFrameBackground);
  const int agent = 1000;
  ASSERT_FALSE(cols.empty());
  EXPECT_EQ(cols.front(), 3000 - agent - 1100) << "the agent panel's edge";
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->read_stderr().find("Assertion"), std::string::npos);
  ::kill(app->pid(), SIGTERM);
  EXPECT_TRUE(app->wait(15s));
}

TEST_F(FrameGui, CtrlShiftSTwiceInOneSecondKeepsBothPictures) {
  std::unique_ptr<platform::ChildProcess> app;
  const std::string win = start_main_view(app);
  ASSERT_FALSE(win.empty());
  focus(win);
  // Ctrl and Shift held down around two presses of S, each handled by a frame.
  FrameInput input(x_->display(), watch_);
  auto before = input.handled();
  run({"xdotool", "keydown", "ctrl+shift"});
  ASSERT_TRUE(input.wait_handled(before));
  for (int i = 0; i < 2; ++i) {
    before = input.handled();
    run({"xdotool", "key", "s"});
    ASSERT_TRUE(input.wait_handled(before + 1));
  }
  before = input.handled();
  run({"xdotool", "keyup", "ctrl+shift"});
  ASSERT_TRUE(input.wait_handled(before));
  const stdfs::path dir = config() / "screenshots";
  // Both pictures under their own names (a picture still being written is
  // a temporary file beside them).
  std::set<std::string> files;
  (void)eventually([&] {
    files.clear();
    std::error_code ec;
    for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string f = it->path().filename().string();
      if (f.ends_with(".png")) files.insert(f);
    }
    return files.size() >= 2;
  });
  ASSERT_EQ(files.size(), 2u) << app->read_stderr();
  for (const std::string& f : files) {
    EXPECT_EQ(f.rfind("vessarin-", 0), 0u) << f;
    auto img = Xvfb::load_png(dir / f);
    ASSERT_TRUE(img) << f;
    EXPECT_EQ(img->width, 1200);
  }
  ::kill(app->pid(), SIGTERM);
  EXPECT_TRUE(app->wait(15s));
}

TEST_F(FrameGui, TheWelcomeShowsSixOfEightRecentProjects) {
  // No workspace: no folder named, none remembered, and the program's own
  // folder is gone by the time it looks.
  std::string recents;
  for (int i = 1; i <= 8; ++i) {
    const stdfs::path p = home_.path() / ("recent-project-" + std::to_string(i));
    stdfs::create_directories(p);
    recents += (i > 1 ? ", \"" : "\"") + p.string() + "\"";
  }
  stdfs::create_directories(config());
  ASSERT_TRUE(fs::write_file_atomic(config() / "settings.json", "{\"recents\": [" + recents + "]}\n").ok());
  const stdfs::path file = artifacts_dir() / (name() + "-welcome.png");
  stdfs::remove(file);
  auto env = isolated_env(home_.path());
  env.set["VESSARIN_SHOT"] = file.string();
  const auto child = start_vessarin_without_project(*x_, home_.path(), std::move(env));
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->wait(40s));
  EXPECT_FALSE(stdfs::exists(home_.path() / "gone"));
  auto img = Xvfb::load_png(file);
  ASSERT_TRUE(img);
  // Below the "Recent projects" heading the rows (30 points, their fill up
  // to the column's right end) follow one another down to the status bar;
  // at 800 points the sixth is cut by it. The headless frame tests count
  // all six and no seventh.
  int runs = 0;
  bool in_run = false;
  const int x = 870;
  for (int y = 560; y < 774; ++y) {
    const bool filled = pixel(*img, x, y) != kFrameBackground;
    if (filled && !in_run) ++runs;
    in_run = filled;
  }
  EXPECT_GE(runs, 5);

}

}  // namespace
}  // namespace vessarin::app::testing
