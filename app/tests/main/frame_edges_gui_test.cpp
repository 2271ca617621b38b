// The frameless window's edge zones under a real window manager (openbox on
// a private Xvfb): a drag that starts on the bottom-right zone hands the
// resize to the window manager, and the window grows with the pointer.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "support/window_test_support.hpp"

// Last: Xlib's macros (Status, None, Bool) must not reach the headers above.
#include <X11/Xlib.h>

namespace vessarin::app::testing {
namespace {

std::string run_on(const std::string& display, std::vector<std::string> argv) {
  platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.env.set["DISPLAY"] = display;
  spec.timeout = std::chrono::seconds(20);
  auto r = platform::run_process(spec);
  return r.ok() ? r->stdout_text : std::string();
}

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

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};

std::optional<Geometry> geometry_of(const std::string& display, const std::string& win) {
  const std::string out = run_on(display, {"xdotool", "getwindowgeometry", "--shell", win});
  Geometry g;
  int found = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int v = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = v, ++found;
    if (key == "Y") g.y = v, ++found;
    if (key == "WIDTH") g.w = v, ++found;
    if (key == "HEIGHT") g.h = v, ++found;
  }
  if (found != 4) return std::nullopt;
  return g;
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
  platform::ChildProcess::Options wm;
  wm.argv = {"openbox"};
  wm.env.set["DISPLAY"] = x->display();
  wm.pipe_stdin = false;
  auto openbox = platform::ChildProcess::spawn(std::move(wm));
  ASSERT_TRUE(openbox.ok());
  std::this_thread::sleep_for(500ms);

  auto app = start_vessarin_on(*x, home.path() / "proj", isolated_env(home.path()));
  ASSERT_NE(app, nullptr);
  std::string win;
  for (int i = 0; i < 200 && win.empty(); ++i) {
    const std::string out = run_on(x->display(), {"xdotool", "search", "--onlyvisible", "--name", "^Vessarin$"});
    if (auto nl = out.find('\n'); nl != std::string::npos && nl > 0) win = out.substr(0, nl);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(win.empty());
  // The window maximizes once the App is ready; then it is made smaller.
  std::optional<Geometry> g;
  for (int i = 0; i < 100; ++i) {
    g = geometry_of(x->display(), win);
    if (g && g->w == Xvfb::kWidth) break;
    std::this_thread::sleep_for(100ms);
  }
  unmaximize(x->display(), std::stoul(win));
  run_on(x->display(), {"xdotool", "windowsize", "--sync", win, "1000", "700"});
  run_on(x->display(), {"xdotool", "windowmove", "--sync", win, "100", "100"});
  std::this_thread::sleep_for(800ms);
  g = geometry_of(x->display(), win);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->w, 1000) << "the window did not leave its maximized state";
  const Geometry before = *g;

  // Press 3 points inside the bottom-right corner, drag by (150, 100), release.
  const int px = before.x + before.w - 3, py = before.y + before.h - 3;
  run_on(x->display(), {"xdotool", "mousemove", "--sync", std::to_string(px), std::to_string(py)});
  std::this_thread::sleep_for(300ms);
  run_on(x->display(), {"xdotool", "mousedown", "1"});
  std::this_thread::sleep_for(300ms);
  for (int step = 1; step <= 10; ++step) {
    run_on(x->display(), {"xdotool", "mousemove", std::to_string(px + 15 * step), std::to_string(py + 10 * step)});
    std::this_thread::sleep_for(60ms);
  }
  std::this_thread::sleep_for(300ms);
  run_on(x->display(), {"xdotool", "mouseup", "1"});
  std::this_thread::sleep_for(600ms);
  const auto after = geometry_of(x->display(), win);
  ASSERT_TRUE(after);
  ASSERT_TRUE(x->grab(artifacts_dir() / "FrameEdgesGui-resized.png"));
  EXPECT_NEAR(after->w, before.w + 150, 12);
  EXPECT_NEAR(after->h, before.h + 100, 12);
  EXPECT_EQ(after->x, before.x);

  ::kill(app->pid(), SIGTERM);
  EXPECT_TRUE(app->wait(15s));
  ::kill((*openbox)->pid(), SIGTERM);
  (void)(*openbox)->wait(5s);
}

}  // namespace
}  // namespace vessarin::app::testing
