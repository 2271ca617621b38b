// The window's own title bar under a real window manager (openbox on a
// private Xvfb): the switcher popup switches, removes from the list and
// closes the project; a double-click maximises and restores; a drag on a
// maximised bar restores it; the close caption ends the program. Every step
// waits for the frame that handled it, for a drawn text, for the settings
// file or for the window manager's state, never for a fixed time.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/panel_screen.hpp"
#include "util/json.hpp"

namespace vessarin::app::testing {
namespace {

// The switcher popup under the pill (440 points wide, centred on it).
constexpr int kPopupX0 = panel_screen::kPillX - 240;
constexpr int kPopupX1 = panel_screen::kPillX + 240;
constexpr int kPopupY0 = 36;
constexpr int kPopupY1 = 420;

class TitleBarGui : public PanelScreenTest {
 protected:
  stdfs::path a() const { return home_.path() / "A"; }
  stdfs::path b() const { return home_.path() / "B"; }

  // Starts on `project`: the window maximised and the project open.
  void start_on(const stdfs::path& project) {
    stdfs::create_directories(project);
    // The toolkit counts two presses as a double-click when it handles them
    // within half a second; on a loaded machine a slow frame between them
    // can take longer, and the bar saw two single clicks. The test presses
    // 80 ms apart, so a longer limit only takes the stall out.
    platform::EnvChanges env = isolated_env(home_.path());
    env.set["SDL_MOUSE_DOUBLE_CLICK_TIME"] = "2000";
    start(project, std::move(env));
    if (::testing::Test::HasFatalFailure()) return;
    wait_ready();
    const auto window = XDo(x_->display()).window_of_pid(app_->pid());
    ASSERT_TRUE(window);
    win_ = *window;
    ASSERT_TRUE(settled_as(true)) << "the window manager did not maximise the window" << trace();
  }
  // The window manager's own state of the window.
  bool maximised() const {
    const auto out = run_on_display(x_->display(), {"xprop", "-id", win_, "_NET_WM_STATE"});
    return out && out->find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
  }
  // Waits until the window manager has the window `maximised_now` (or not)
  // and the program's last frame saw it so, at the size and the place the X
  // server gives the window; that frame. The place matters: the toolkit
  // reads the pointer as the screen point less the window's corner it was
  // last told of, so input sent before the corner settles lands elsewhere
  // on the bar (or off it). Each change of the window's geometry reaches
  // the program as a window event, which draws a frame.
  std::optional<ReportedFrame> settled_as(bool maximised_now) {
    const XDo xdo(x_->display());
    std::optional<ReportedFrame> seen;
    const bool settled = eventually([&] {
      if (maximised() != maximised_now) return false;
      const auto g = xdo.geometry(win_);
      seen = watch_.last();
      if (!g || !seen) return false;
      const bool full = g->width == Xvfb::kWidth && g->height == Xvfb::kHeight;
      return full == maximised_now && seen->maximized == maximised_now &&
             static_cast<int>(seen->width) == g->width && static_cast<int>(seen->height) == g->height &&
             static_cast<int>(seen->x) == g->x && static_cast<int>(seen->y) == g->y;
    });
    return settled ? seen : std::nullopt;
  }
  // A double-click at a screen point of the window whose corner is at
  // `origin`: the pointer there once a frame has seen it, then two clicks
  // 80 ms apart, returned once frames handled all four button events. The
  // pointer comes from beside the point: the last frame may have seen it at
  // that point of the window before the window moved away under it.
  void double_click(int x, int y, std::pair<int, int> origin = {0, 0}) {
    FrameInput in = input();
    in.set_origin(origin.first, origin.second);
    ASSERT_TRUE(in.move(x + 1, y));
    ASSERT_TRUE(in.clicks(x, y, 2, 80));
  }
  // The switcher popup, once a frame draws it with `text` in it.
  void open_switcher(const std::string& text) {
    click(panel_screen::kPillX, panel_screen::kPillY);
    ASSERT_TRUE(wait_for_block(kPopupX0, kPopupY0, kPopupX1, kPopupY1, {text}, "popup"))
        << "the switcher popup did not show " << text;
  }
  // Clicks the word `word` (followed by `next`) where the popup draws it.
  void click_in_popup(const std::string& word, const std::string& next = {}) {
    ASSERT_TRUE(click_word_in_block(kPopupX0, kPopupY0, kPopupX1, kPopupY1, word, next))
        << "the popup has no " << word << " " << next;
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
  // The switcher popup offers B under "SWITCH TO".
  open_switcher("SWITCH TO");
  ASSERT_TRUE(x_->grab(artifacts_dir() / "TitleBarGui-popup.png"));
  click_in_popup("B");
  EXPECT_EQ(recents_as({b().string(), a().string()}), (std::vector<std::string>{b().string(), a().string()}));
  EXPECT_TRUE(last_workspace_is(b().string()));

  // Projects home, then A (now warm) removed from the list with the row's menu.
  open_switcher("Projects home");
  click_in_popup("Projects", "home");
  ASSERT_TRUE(x_->grab(artifacts_dir() / "TitleBarGui-projects-home.png"));
  open_switcher("SWITCH TO");
  {
    const auto row = word_in_block(kPopupX0, kPopupY0, kPopupX1, kPopupY1, "A");
    ASSERT_TRUE(row) << "the popup does not offer A";
    ASSERT_TRUE(input().click(row->first, row->second, 3));
  }
  ASSERT_TRUE(wait_for_block(kPopupX0, kPopupY0, kPopupX1, kPopupY1 + 100, {"Remove from list"}, "row-menu"))
      << "the row's menu did not show";
  ASSERT_TRUE(click_word_in_block(kPopupX0, kPopupY0, kPopupX1, kPopupY1 + 100, "Remove", "from"));
  EXPECT_EQ(recents_as({b().string()}), (std::vector<std::string>{b().string()}));
  EXPECT_TRUE(stdfs::is_directory(a()));

  // Close project: the window goes back to no workspace.
  open_switcher("Close project");
  click_in_popup("Close", "project");
  EXPECT_TRUE(last_workspace_is(nullptr));
  ASSERT_TRUE(x_->grab(artifacts_dir() / "TitleBarGui-closed.png"));

  // Double-click the bar: restored, then maximised again. The second
  // double-click follows the first at once, at the same point of the (moved)
  // window, so the window system may count its presses as the third and the
  // fourth of one run.
  ASSERT_TRUE(settled_as(true));
  double_click(250, 17);
  const auto restored = settled_as(false);
  ASSERT_TRUE(restored) << "a double-click did not restore the window" << trace();
  const int wx = static_cast<int>(restored->x), wy = static_cast<int>(restored->y);
  double_click(wx + 250, wy + 17, {wx, wy});
  ASSERT_TRUE(settled_as(true)) << "a double-click did not maximise the window" << trace();

  // A drag on the maximised bar restores it. (It starts beside the point of
  // the last click: the frames saw the pointer there before the window moved
  // under it.)
  FrameInput drag = input();
  ASSERT_TRUE(drag.move(300, 17));
  ASSERT_TRUE(drag.press());
  for (int step = 1; step <= 6; ++step) ASSERT_TRUE(drag.move_by(5, 3));
  ASSERT_TRUE(drag.release());
  EXPECT_TRUE(settled_as(false)) << "a drag on the maximised bar did not restore it" << trace();
}

}  // namespace
}  // namespace vessarin::app::testing
