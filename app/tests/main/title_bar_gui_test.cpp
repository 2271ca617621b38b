// The window's own title bar under a real window manager (openbox on a
// private Xvfb): the switcher popup switches, removes from the list and
// closes the project; a double-click maximises and restores; a drag on a
// maximised bar restores it; the close caption ends the program.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "support/window_test_support.hpp"
#include "util/json.hpp"

namespace vessarin::app::testing {
namespace {

class TitleBarGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("xdotool");
    REQUIRE_PEER("xprop");
    REQUIRE_PEER("openbox");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr);
    stdfs::create_directories(a());
    stdfs::create_directories(b());
    platform::ChildProcess::Options wm;
    wm.argv = {"openbox"};
    wm.env.set["DISPLAY"] = x_->display();
    wm.pipe_stdin = false;
    auto openbox = platform::ChildProcess::spawn(std::move(wm));
    ASSERT_TRUE(openbox.ok());
    openbox_ = std::move(*openbox);
    std::this_thread::sleep_for(500ms);
  }
  void TearDown() override {
    if (app_) {
      ::kill(app_->pid(), SIGTERM);
      (void)app_->wait(15s);
    }
    if (openbox_) {
      ::kill(openbox_->pid(), SIGTERM);
      (void)openbox_->wait(5s);
    }
  }
  stdfs::path a() const { return home_.path() / "A"; }
  stdfs::path b() const { return home_.path() / "B"; }
  std::string run(std::vector<std::string> argv) {
    platform::ProcessSpec spec;
    spec.argv = std::move(argv);
    spec.env.set["DISPLAY"] = x_->display();
    spec.timeout = 20s;
    auto r = platform::run_process(spec);
    return r.ok() ? r->stdout_text : std::string();
  }
  // Starts on `project` and waits until the window is shown maximised.
  void start_on(const stdfs::path& project) {
    app_ = start_vessarin_on(*x_, project, isolated_env(home_.path()));
    ASSERT_NE(app_, nullptr);
    win_.clear();
    for (int i = 0; i < 200 && win_.empty(); ++i) {
      const std::string out = run({"xdotool", "search", "--onlyvisible", "--name", "^Vessarin$"});
      if (auto nl = out.find('\n'); nl != std::string::npos && nl > 0) win_ = out.substr(0, nl);
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(win_.empty());
    for (int i = 0; i < 100 && !maximised(); ++i) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(500ms);
  }
  // The window's top-left corner on the screen.
  std::pair<int, int> origin() {
    int x = 0, y = 0;
    std::istringstream lines(run({"xdotool", "getwindowgeometry", "--shell", win_}));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
      if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
    }
    return {x, y};
  }
  bool maximised() { return run({"xprop", "-id", win_, "_NET_WM_STATE"}).find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos; }
  void move(int x, int y) {
    run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(150ms);
  }
  void click(int x, int y, int button = 1) {
    move(x, y);
    run({"xdotool", "click", std::to_string(button)});
    std::this_thread::sleep_for(400ms);
    // A second pointer move gives the frame after the click (popups size
    // themselves in their first frame).
    move(x + 3, y + 2);
  }
  Json settings() {
    std::ifstream in(home_.path() / ".config" / "vessarin" / "settings.json");
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = json::parse(ss.str());
    return j ? *j : Json();
  }
  // The recents once they equal `want` (bounded wait: the program writes
  // settings.json after the frame that acted), else as last read.
  std::vector<std::string> recents_as(const std::vector<std::string>& want) {
    std::vector<std::string> got;
    for (int i = 0; i < 100; ++i) {
      got = recents();
      if (got == want) break;
      std::this_thread::sleep_for(100ms);
    }
    return got;
  }
  bool last_workspace_is(const Json& want) {
    for (int i = 0; i < 100; ++i) {
      if (settings()["last_workspace"] == want) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  std::vector<std::string> recents() {
    std::vector<std::string> out;
    const Json s = settings();
    if (!s.contains("recents")) return out;
    for (const auto& r : s["recents"]) out.push_back(r.get<std::string>());
    return out;
  }

  TempDir home_{"titlebar-gui"};
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<platform::ChildProcess> openbox_;
  std::unique_ptr<platform::ChildProcess> app_;
  std::string win_;
};

TEST_F(TitleBarGui, SwitchRemoveCloseMaximiseDragAndCloseCaption) {
  // B first, closed with the close caption: it ends the program.
  start_on(b());
  click(Xvfb::kWidth - 17, 17);
  ASSERT_TRUE(app_->wait(20s)) << "the close caption did not end the program";
  app_.reset();

  start_on(a());
  ASSERT_EQ(recents_as({a().string(), b().string()}), (std::vector<std::string>{a().string(), b().string()}));
  // The switcher popup: pill at the bar's centre less half the command pill.
  const int pill_x = Xvfb::kWidth / 2 - 27;
  click(pill_x, 17);
  ASSERT_TRUE(x_->grab(artifacts_dir() / "TitleBarGui-popup.png"));
  click(pill_x - 100, 113);  // B's row under "SWITCH TO"
  EXPECT_EQ(recents_as({b().string(), a().string()}), (std::vector<std::string>{b().string(), a().string()}));
  EXPECT_TRUE(last_workspace_is(b().string()));

  // Projects home, then A (now warm) removed from the list with the row's menu.
  click(pill_x, 17);
  click(pill_x, 225);
  ASSERT_TRUE(x_->grab(artifacts_dir() / "TitleBarGui-projects-home.png"));
  click(pill_x, 17);
  click(pill_x - 100, 113, 3);
  click(pill_x - 100 + 60, 128);
  EXPECT_EQ(recents_as({b().string()}), (std::vector<std::string>{b().string()}));
  EXPECT_TRUE(stdfs::is_directory(a()));

  // Close project: no "SWITCH TO" now, so "Close project" is the second row.
  click(pill_x, 17);
  click(pill_x, 130);
  EXPECT_TRUE(last_workspace_is(nullptr));
  ASSERT_TRUE(x_->grab(artifacts_dir() / "TitleBarGui-closed.png"));

  // Double-click the bar: restored, then maximised again.
  ASSERT_TRUE(maximised());
  move(250, 17);
  run({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
  std::this_thread::sleep_for(800ms);
  EXPECT_FALSE(maximised());
  const auto [wx, wy] = origin();
  move(wx + 250, wy + 17);
  run({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
  std::this_thread::sleep_for(800ms);
  ASSERT_TRUE(maximised());
  // A drag on the maximised bar restores it.
  move(250, 17);
  run({"xdotool", "mousedown", "1"});
  std::this_thread::sleep_for(300ms);
  for (int step = 1; step <= 6; ++step) {
    run({"xdotool", "mousemove_relative", "5", "3"});
    std::this_thread::sleep_for(120ms);
  }
  run({"xdotool", "mouseup", "1"});
  std::this_thread::sleep_for(800ms);
  EXPECT_FALSE(maximised());
}

}  // namespace
}  // namespace vessarin::app::testing
