// The window's own title bar under a real window manager (openbox on a
// private Xvfb): the switcher popup switches, removes from the list and
// closes the project; a double-click maximises and restores; a drag on a
// maximised bar restores it; the close caption ends the program. Every step
// waits for the frame that handled it, for the settings file or for the
// window manager's state, never for a fixed time.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/panel_screen.hpp"
#include "util/json.hpp"

namespace vessarin::app::testing {
namespace {

class TitleBarGui : public PanelScreenTest {
 protected:
  stdfs::path a() const { return home_.path() / "A"; }
  stdfs::path b() const { return home_.path() / "B"; }

  // Starts on `project`: the window maximised and the project open.
  void start_on(const stdfs::path& project) {
    stdfs::create_directories(project);
    start(project);
    if (::testing::Test::HasFatalFailure()) return;
    wait_ready();
    const auto window = XDo(x_->display()).window_of_pid(app_->pid());
    ASSERT_TRUE(window);
    win_ = *window;
    ASSERT_TRUE(maximised_as(true)) << "the window manager did not maximise the window";
  }
  // The window manager's own state of the window.
  bool maximised() const {
    const auto out = run_on_display(x_->display(), {"xprop", "-id", win_, "_NET_WM_STATE"});
    return out && out->find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
  }
  // Waits until the window manager has the window `maximised` (or not) and
  // a frame of the program has seen it so, at the size that goes with it
  // (the title bar acts on what the program knows); that frame.
  std::optional<ReportedFrame> maximised_as(bool maximised_now) {
    if (!eventually([&] { return maximised() == maximised_now; })) return std::nullopt;
    return watch_.wait_for([&](const ReportedFrame& f) {
      const bool full = static_cast<int>(f.width) == Xvfb::kWidth && static_cast<int>(f.height) == Xvfb::kHeight;
      return f.maximized == maximised_now && full == maximised_now;
    });
  }
  // A double-click at a screen point of the window whose corner is at
  // `origin`: the pointer there once a frame has seen it, then two clicks
  // 80 ms apart (their effect is what the caller waits for: the window may
  // change under the pointer before the last release is handled).
  void double_click(int x, int y, std::pair<int, int> origin = {0, 0}) {
    FrameInput in = input();
    in.set_origin(origin.first, origin.second);
    ASSERT_TRUE(in.move(x, y));
    ASSERT_TRUE(run_on_display(x_->display(), {"xdotool", "click", "--repeat", "2", "--delay", "80", "1"}));
  }
  // The last frames as "frame:input@pointer size+position max" for failure messages.
  std::string trace() const {
    std::string out;
    for (const auto& f : watch_.recent(16)) {
      out += "\n  " + std::to_string(f.frame) + ":" + std::to_string(f.input) + "@" +
             std::to_string(static_cast<int>(f.pointer_x)) + "," + std::to_string(static_cast<int>(f.pointer_y)) + " " +
             std::to_string(static_cast<int>(f.width)) + "x" + std::to_string(static_cast<int>(f.height)) + "+" +
             std::to_string(static_cast<int>(f.x)) + "+" + std::to_string(static_cast<int>(f.y)) +
             (f.maximized ? " maximized" : "");
    }
    return out;
  }
  Json settings() const {
    std::ifstream in(config_dir() / "settings.json");
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = json::parse(ss.str());
    return j ? *j : Json();
  }
  std::vector<std::string> recents() const {
    std::vector<std::string> out;
    const Json s = settings();
    if (!s.contains("recents")) return out;
    for (const auto& r : s["recents"]) out.push_back(r.get<std::string>());
    return out;
  }
  // The recents once they equal `want` (the program writes settings.json
  // after the frame that acted), else as last read.
  std::vector<std::string> recents_as(const std::vector<std::string>& want) const {
    (void)eventually([&] { return recents() == want; });
    return recents();
  }
  bool last_workspace_is(const Json& want) const {
    return eventually([&] { return settings()["last_workspace"] == want; });
  }

  std::string win_;
};

TEST_F(TitleBarGui, SwitchRemoveCloseMaximiseDragAndCloseCaption) {
  // B first, closed with the close caption: it ends the program.
  start_on(b());
  ASSERT_TRUE(input().click(Xvfb::kWidth - 17, 17));
  ASSERT_TRUE(app_->wait(20s)) << "the close caption did not end the program";
  app_.reset();

  start_on(a());
  ASSERT_EQ(recents_as({a().string(), b().string()}), (std::vector<std::string>{a().string(), b().string()}));
  using panel_screen::kPillX;
  using panel_screen::kPillY;
  click(kPillX, kPillY);
  ASSERT_TRUE(x_->grab(artifacts_dir() / "TitleBarGui-popup.png"));
  click(kPillX - 100, 113);  // B's row under "SWITCH TO"
  EXPECT_EQ(recents_as({b().string(), a().string()}), (std::vector<std::string>{b().string(), a().string()}));
  EXPECT_TRUE(last_workspace_is(b().string()));

  // Projects home, then A (now warm) removed from the list with the row's menu.
  click(kPillX, kPillY);
  click(kPillX, 225);
  ASSERT_TRUE(x_->grab(artifacts_dir() / "TitleBarGui-projects-home.png"));
  click(kPillX, kPillY);
  ASSERT_TRUE(input().click(kPillX - 100, 113, 3));
  move(kPillX - 100 + 3, 113 + 2);
  click(kPillX - 100 + 60, 128);
  EXPECT_EQ(recents_as({b().string()}), (std::vector<std::string>{b().string()}));
  EXPECT_TRUE(stdfs::is_directory(a()));

  // Close project: no "SWITCH TO" now, so "Close project" is the second row.
  click(kPillX, kPillY);
  click(kPillX, panel_screen::kCloseProjectRowY);
  EXPECT_TRUE(last_workspace_is(nullptr));
  ASSERT_TRUE(x_->grab(artifacts_dir() / "TitleBarGui-closed.png"));

  // Double-click the bar: restored, then maximised again.
  ASSERT_TRUE(maximised());
  double_click(250, 17);
  const auto restored = maximised_as(false);
  ASSERT_TRUE(restored) << "a double-click did not restore the window" << trace();
  const int wx = static_cast<int>(restored->x), wy = static_cast<int>(restored->y);
  double_click(wx + 250, wy + 17, {wx, wy});
  ASSERT_TRUE(maximised_as(true)) << "a double-click did not maximise the window" << trace();

  // A drag on the maximised bar restores it. (It starts beside the point of
  // the last click: the frames saw the pointer there before the window moved
  // under it.)
  FrameInput drag = input();
  ASSERT_TRUE(drag.move(300, 17));
  ASSERT_TRUE(drag.press());
  for (int step = 1; step <= 6; ++step) ASSERT_TRUE(drag.move_by(5, 3));
  ASSERT_TRUE(drag.release());
  EXPECT_TRUE(maximised_as(false)) << "a drag on the maximised bar did not restore it" << trace();
}

}  // namespace
}  // namespace vessarin::app::testing
