// The frameless window's edge zones under a real window manager (openbox on
// a private Xvfb): a drag that starts on the bottom-right zone hands the
// resize to the window manager, and the window grows with the pointer. Each
// step waits for the frame that shows its effect (the program's frame
// report), never for a fixed time.
#include <gtest/gtest.h>

#include <csignal>

#include "support/frame_input.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"

// Last: Xlib's macros (Status, None, Bool) must not reach the headers above.
#include <X11/Xlib.h>

namespace vessarin::app::testing {
namespace {

// Asks the window manager to take the maximized state off `window`.
void unmaximize(const std::string& display_name, unsigned long window) {
  ::Display* d = XOpenDisplay(display_name.c_str());
  ASSERT_NE(d, nullptr);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 0;  // remove
  ev.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  ev.xclient.data.l[2] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  ev.xclient.data.l[3] = 1;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
}

bool sized(const ReportedFrame& f, int w, int h) {
  return static_cast<int>(f.width) == w && static_cast<int>(f.height) == h;
}

TEST(FrameEdgesGui, DraggingTheBottomRightZoneResizesTheWindowUnderOpenbox) {
  REQUIRE_PEER("Xvfb");
  REQUIRE_PEER("import");
  REQUIRE_PEER("xdotool");
  REQUIRE_PEER("openbox");
  auto x = Xvfb::start();
  ASSERT_NE(x, nullptr);
  TempDir home("edges-gui-home");
  stdfs::create_directories(home.path() / "proj");
  auto wm = WindowManager::start(x->display(), home.path());
  ASSERT_NE(wm, nullptr) << "openbox did not start";

  FrameWatch watch;  // outlives the program, whose output it reads
  auto app = start_vessarin_on(*x, home.path() / "proj", isolated_env(home.path()), &watch);
  ASSERT_NE(app, nullptr);
  const XDo xdo(x->display());
  const auto win = xdo.window_of_pid(app->pid());
  ASSERT_TRUE(win) << "no window";
  // The window maximizes once the App is ready; then it is made smaller.
  ASSERT_TRUE(watch.wait_for([](const ReportedFrame& f) { return sized(f, Xvfb::kWidth, Xvfb::kHeight); }))
      << "the window was not maximized";
  unmaximize(x->display(), std::stoul(*win));
  ASSERT_TRUE(watch.wait_for([](const ReportedFrame& f) { return !sized(f, Xvfb::kWidth, Xvfb::kHeight); }))
      << "the window did not leave its maximized state";
  ASSERT_TRUE(xdo.window_size(*win, 1000, 700));
  ASSERT_TRUE(xdo.move_window(*win, 100, 100));
  ASSERT_TRUE(watch.wait_for([](const ReportedFrame& f) { return sized(f, 1000, 700); }))
      << "the window was not made smaller";
  const auto before = xdo.geometry(*win);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->width, 1000);

  // Press 3 points inside the bottom-right corner.
  FrameInput input(x->display(), watch);
  input.set_origin(before->x, before->y);
  const int px = before->x + before->width - 3, py = before->y + before->height - 3;
  ASSERT_TRUE(input.move(px, py));
  ASSERT_TRUE(input.press());
  // The press hands the pointer to the window manager. Until it holds it,
  // the program itself sees a small move inside the corner; once it does,
  // the move resizes the window.
  bool resizing = false;
  for (int i = 0; i < 500 && !resizing; ++i) {
    const auto handled = input.handled();
    const int back = i % 2 == 0 ? 1 : 0;
    ASSERT_TRUE(xdo.run({"mousemove", std::to_string(px - back), std::to_string(py - back)}));
    const auto seen = watch.wait_for(
        [&](const ReportedFrame& f) { return f.input > handled || !sized(f, before->width, before->height); });
    ASSERT_TRUE(seen) << "neither the program nor the window manager took the move";
    resizing = !sized(*seen, before->width, before->height);
  }
  ASSERT_TRUE(resizing) << "the window manager did not take the resize";
  // Drag by (150, 100) in steps, then release once the window has followed.
  for (int step = 1; step <= 10; ++step) {
    ASSERT_TRUE(xdo.run({"mousemove", std::to_string(px + 15 * step), std::to_string(py + 10 * step)}));
  }
  const auto grown = watch.wait_for([&](const ReportedFrame& f) {
    return std::abs(static_cast<int>(f.width) - (before->width + 150)) <= 12 &&
           std::abs(static_cast<int>(f.height) - (before->height + 100)) <= 12;
  });
  EXPECT_TRUE(grown) << "the window did not follow the pointer";
  ASSERT_TRUE(xdo.run({"mouseup", "1"}));
  // The window manager's last word: the frame drawn at the window's final size.
  std::optional<WindowGeometry> after;
  ASSERT_TRUE(eventually([&] {
    after = xdo.geometry(*win);
    const auto last = watch.last();
    return after && last && sized(*last, after->width, after->height);
  }));
  ASSERT_TRUE(x->grab(artifacts_dir() / "FrameEdgesGui-resized.png"));
  EXPECT_NEAR(after->width, before->width + 150, 12);
  EXPECT_NEAR(after->height, before->height + 100, 12);
  EXPECT_EQ(after->x, before->x);

  ::kill(app->pid(), SIGTERM);
  EXPECT_TRUE(app->wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
