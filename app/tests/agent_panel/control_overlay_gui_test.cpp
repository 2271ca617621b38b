// The computer-control overlay of the real program under openbox, on a run
// scripted through the loopback script server that takes a ComputerControl
// screenshot and then holds its next answer: the overlay and the cursor
// badge are OS windows of their own, above the others, out of the taskbar,
// the overlay in the screen's lower right corner and the badge beside the
// pointer, letting clicks through; a window-manager close only collapses
// the overlay; its steer box reaches the run's next request; Stop ends the
// run and both windows go; the main window keeps the focus throughout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <regex>
#include <sstream>
#include <string>

#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "support/wait.hpp"

#include "platform/desktop_image.hpp"

// Last: Xlib's macros (Status, None, Bool) must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

vt::ScriptedResponse overlay_tool_call(const std::string& id, const nlohmann::json& args) {
  vt::ScriptedResponse r = vt::sse_response(vt::cc_tool_call_reply(id, "ComputerControl", args));
  r.path = "/v1/chat/completions";
  return r;
}

// The rectangles of the window's input region (none: every click passes).
int input_rectangles(const std::string& display_name, unsigned long window) {
  ::Display* d = XOpenDisplay(display_name.c_str());
  if (!d) return -1;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, window, ShapeInput, &count, &ordering);
  if (rects) XFree(rects);
  XCloseDisplay(d);
  return count;
}

// Asks the window manager to close `window`, as its close button would.
void ask_window_manager_to_close(const std::string& display_name, unsigned long window) {
  ::Display* d = XOpenDisplay(display_name.c_str());
  ASSERT_NE(d, nullptr);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = 2;  // a pager or a taskbar
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
}


// A plain window of the test's own that counts the presses it receives: it
// stands under the cursor badge to show where a click on the badge goes.
class PressCatcher {
 public:
  PressCatcher(const std::string& display_name, int x, int y, int width, int height) {
    d_ = XOpenDisplay(display_name.c_str());
    if (!d_) return;
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), x, y, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 0, 0, 0x203040);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(d_, w_, &hints);
    XStoreName(d_, w_, "press catcher");
    XSelectInput(d_, w_, ButtonPressMask);
    XMapWindow(d_, w_);
    XFlush(d_);
  }
  ~PressCatcher() {
    if (!d_) return;
    XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }
  PressCatcher(const PressCatcher&) = delete;
  PressCatcher& operator=(const PressCatcher&) = delete;
  bool ok() const { return d_ != nullptr; }
  unsigned long id() const { return w_; }
  // Presses received so far.
  int presses() {
    XEvent ev;
    while (XCheckWindowEvent(d_, w_, ButtonPressMask, &ev)) ++presses_;
    return presses_;
  }

 private:
  ::Display* d_ = nullptr;
  ::Window w_ = 0;
  int presses_ = 0;
};

// Holds the program still (SIGSTOP) while it lives, so its windows stay
// where they are; continues it when it goes, whatever the test did.
class HeldProcess {
 public:
  explicit HeldProcess(int pid) : pid_(pid) { stopped_ = ::kill(pid_, SIGSTOP) == 0; }
  ~HeldProcess() {
    if (stopped_) ::kill(pid_, SIGCONT);
  }
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;
  bool stopped() const { return stopped_; }

 private:
  int pid_;
  bool stopped_ = false;
};

class ControlOverlayGui : public PanelScreenTest {
 protected:
  // The visible window titled exactly `title`, once there is one.
  std::optional<std::string> window_named(const std::string& title, bool present = true) {
    const XDo xdo(x_->display());
    std::optional<std::string> found;
    const bool ok = vt::wait_until(
        [&] {
          nudge();
          auto out = xdo.run({"search", "--onlyvisible", "--name", "^" + title + "$"});
          std::istringstream in(out.value_or(""));
          std::string id;
          found.reset();
          if (in >> id) found = id;
          return found.has_value() == present;
        },
        60s);
    if (!ok) return std::nullopt;
    return present ? found : std::optional<std::string>("");
  }
  std::optional<WindowGeometry> geometry_when(const std::string& window,
                                              const std::function<bool(const WindowGeometry&)>& pred) {
    const XDo xdo(x_->display());
    std::optional<WindowGeometry> seen;
    (void)vt::wait_until(
        [&] {
          nudge();
          seen = xdo.geometry(window);
          return seen && pred(*seen);
        },
        30s);
    return seen;
  }
  // A click on the overlay's own window (the main window sees no pointer there).
  void overlay_click(int x, int y) {
    const XDo xdo(x_->display());
    ASSERT_TRUE(xdo.run({"mousemove", "--sync", std::to_string(x), std::to_string(y)}));
    nudge_frames();
    ASSERT_TRUE(xdo.run({"click", "1"}));
    nudge_frames();
  }
  // A few frames, each waited for (the overlay repaints while it shows).
  // As geometry_when, for a window that follows the pointer: the frames
  // come by themselves while control is on, and nothing moves the pointer.
  std::optional<WindowGeometry> geometry_without_nudge(const std::string& window,
                                                       const std::function<bool(const WindowGeometry&)>& pred) {
    const XDo xdo(x_->display());
    std::optional<WindowGeometry> seen;
    (void)vt::wait_until(
        [&] {
          (void)watch_.wait_for_next(2s);
          seen = xdo.geometry(window);
          return seen && pred(*seen);
        },
        30s);
    return seen;
  }
  void nudge_frames() {
    for (int i = 0; i < 3; ++i) (void)watch_.wait_for_next(5s);
  }
  std::string xprop_of(const std::string& window) {
    platform::ProcessSpec spec;
    spec.argv = {"xprop", "-display", x_->display(), "-id", window};
    auto r = platform::run_process(spec);
    return r && r->success() ? r->stdout_text : "";
  }
};

TEST_F(ControlOverlayGui, OverlayAndBadgeStayAboveStopStopsSteeringReachesTheRun) {
  write_settings(R"("sandbox_mode": "off", "sandbox_enabled": false)");
  vt::ScriptServer server;
  // 1. A screenshot: desktop control starts.
  vt::ScriptedResponse first = overlay_tool_call("call_shot_1", {{"action", "screenshot"}});
  first.times = 1;
  server.add(first);
  // 2. The answer after it waits until the test has steered, then takes
  // another screenshot.
  vt::Signal steered;
  vt::ScriptedResponse second;
  second.path = "/v1/chat/completions";
  second.times = 1;
  second.handler = [&](const vt::RecordedRequest&) {
    EXPECT_TRUE(steered.wait(std::chrono::minutes(4)));
    return overlay_tool_call("call_shot_2", {{"action", "screenshot"}});
  };
  server.add(second);
  // 3. The request after the steering carries it; its answer is held until
  // the run is stopped.
  std::mutex mu;
  std::string third_body;
  vt::Signal third_seen;
  vt::ScriptedResponse third;
  third.path = "/v1/chat/completions";
  third.handler = [&](const vt::RecordedRequest& req) {
    {
      std::lock_guard lock(mu);
      if (third_body.empty()) third_body = req.body;
    }
    third_seen.set();
    vt::ScriptedResponse held = vt::sse_response(vt::cc_reply("Still looking."));
    held.delay_before_headers = vt::kHold;
    return held;
  };
  server.add(third);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  vt::write_text(home_.path() / "shop" / "notes.txt", "notes\n");

  ASSERT_NO_FATAL_FAILURE(start(home_.path() / "shop"));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("Implement the fix: edit the code, build it and run the tests"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));

  // The overlay: above, out of the taskbar, 292 x 40 in the corner.
  const std::optional<std::string> hud = window_named("Vessarin is controlling");
  if (!hud) (void)x_->grab(artifacts_dir() / (name() + "-no-overlay.png"));
  ASSERT_TRUE(hud) << "no overlay window: " << (watch_.last() ? squeeze_spaces(watch_.last()->all_text()) : "");
  // The window manager writes the window's state as it takes the window on,
  // a moment after the window shows.
  std::string props;
  (void)vt::wait_until(
      [&] {
        props = xprop_of(*hud);
        return props.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
               props.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
      },
      30s);
  EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
  const auto placed = geometry_when(*hud, [](const WindowGeometry& g) { return g.x == 1612 && g.y == 976; });
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->width, 292);
  EXPECT_EQ(placed->height, 40);
  EXPECT_EQ(placed->x, 1612);
  EXPECT_EQ(placed->y, 976);

  // The badge follows the pointer and takes no clicks.
  const std::optional<std::string> badge = window_named("Vessarin cursor badge");
  ASSERT_TRUE(badge) << "no badge window";
  EXPECT_EQ(input_rectangles(x_->display(), std::stoul(*badge, nullptr, 0)), 0);
  {
    const XDo xdo(x_->display());
    ASSERT_TRUE(xdo.run({"mousemove", "--sync", "700", "500"}));
    const auto at = geometry_when(*badge, [](const WindowGeometry& g) { return g.x == 718 && g.y == 518; });
    ASSERT_TRUE(at);
    EXPECT_EQ(at->width, 36);
    EXPECT_EQ(at->height, 36);
  }
  // The main window kept the focus.
  ASSERT_TRUE(watch_.wait_for_next());
  EXPECT_TRUE(watch_.last()->focused);

  // Expand (the caret left of Stop), then a window-manager close collapses it.
  const XDo xdo(x_->display());
  overlay_click(1612 + 292 - 8 - 6 - 22 - 6 - 11, 976 + 6 + 13);
  auto expanded = geometry_when(*hud, [](const WindowGeometry& g) { return g.width == 300 && g.height == 216; });
  ASSERT_TRUE(expanded && expanded->width == 300) << "the overlay did not expand";
  EXPECT_EQ(expanded->x + expanded->width, 1612 + 292);
  EXPECT_EQ(expanded->y + expanded->height, 976 + 40);
  ask_window_manager_to_close(x_->display(), std::stoul(*hud, nullptr, 0));
  auto collapsed = geometry_when(*hud, [](const WindowGeometry& g) { return g.width == 292 && g.height == 40; });
  ASSERT_TRUE(collapsed && collapsed->width == 292) << "a close did not collapse the overlay";
  ASSERT_TRUE(window_named("Vessarin is controlling")) << "a close took the overlay away";

  // Expand again and steer: the field, the text, Enter.
  overlay_click(1612 + 292 - 8 - 6 - 22 - 6 - 11, 976 + 6 + 13);
  expanded = geometry_when(*hud, [](const WindowGeometry& g) { return g.width == 300 && g.height == 216; });
  ASSERT_TRUE(expanded && expanded->width == 300);
  overlay_click(expanded->x + 60, expanded->y + 176);
  ASSERT_NO_FATAL_FAILURE(type("use the menu"));
  ASSERT_TRUE(xdo.run({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("Steered: use the menu")) << "no steering note in the transcript";
  steered.set();
  ASSERT_TRUE(third_seen.wait());
  {
    std::lock_guard lock(mu);
    EXPECT_NE(third_body.find("[operator steering, mid-run] use the menu"), std::string::npos) << third_body;
  }

  // Stop: the run ends cancelled and both windows go.
  overlay_click(expanded->x + 300 - 8 - 6 - 11, expanded->y + 6 + 13);
  // A cancelled run's card reads "Prompt ended".
  if (!wait_for_text("Prompt ended")) (void)x_->grab(artifacts_dir() / (name() + "-not-stopped.png"));
  ASSERT_TRUE(watch_.last() && squeeze_spaces(watch_.last()->all_text()).find("Prompt ended") != std::string::npos)
      << "the run did not end";
  EXPECT_TRUE(window_named("Vessarin is controlling", false)) << "the overlay stayed";
  EXPECT_TRUE(window_named("Vessarin cursor badge", false)) << "the badge stayed";
  ASSERT_TRUE(watch_.wait_for_next());
  EXPECT_TRUE(watch_.last()->focused);
  server.release();
}


TEST_F(ControlOverlayGui, AClickUnderTheOverlayMovesItAwayAndAClickOnTheBadgeReachesTheWindowUnderIt) {
  // Full access: the desktop input runs without the approval question.
  write_settings(R"("sandbox_mode": "off", "sandbox_enabled": false, "permission_mode": "Bypass")");
  vt::ScriptServer server;
  vt::ScriptedResponse first = overlay_tool_call("call_shot_1", {{"action", "screenshot"}});
  first.times = 1;
  server.add(first);
  // The click lands in the middle of the overlay, in the screenshot's space
  // as the tool's answer gives it.
  const auto [image_w, image_h] = platform::fit_vision_budget(1920, 1080);
  const int screen_x = 1612 + 292 / 2, screen_y = 976 + 40 / 2;
  const int image_x = screen_x * static_cast<int>(image_w) / 1920;
  const int image_y = screen_y * static_cast<int>(image_h) / 1080;
  std::mutex mu;
  std::string second_body;
  vt::ScriptedResponse second;
  second.path = "/v1/chat/completions";
  second.times = 1;
  // The click waits until the test has seen the overlay in its corner.
  vt::Signal placed;
  struct SetOnExit {
    vt::Signal& signal;
    ~SetOnExit() { signal.set(); }
  } release_the_click{placed};
  second.handler = [&](const vt::RecordedRequest& req) {
    {
      std::lock_guard lock(mu);
      second_body = req.body;
    }
    EXPECT_TRUE(placed.wait(std::chrono::minutes(4)));
    return overlay_tool_call("call_click_1", {{"action", "left_click"}, {"x", image_x}, {"y", image_y}});
  };
  server.add(second);
  // After the click the run waits, so control stays on.
  vt::Signal clicked;
  vt::ScriptedResponse third;
  third.path = "/v1/chat/completions";
  third.handler = [&](const vt::RecordedRequest&) {
    clicked.set();
    vt::ScriptedResponse held = vt::sse_response(vt::cc_reply("Looking again."));
    held.delay_before_headers = vt::kHold;
    return held;
  };
  server.add(third);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  vt::write_text(home_.path() / "shop" / "notes.txt", "notes\n");

  ASSERT_NO_FATAL_FAILURE(start(home_.path() / "shop"));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("Click the button in the corner"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));

  const std::optional<std::string> hud = window_named("Vessarin is controlling");
  ASSERT_TRUE(hud) << "no overlay window";
  ASSERT_TRUE(geometry_when(*hud, [](const WindowGeometry& g) { return g.x == 1612 && g.y == 976; }));
  placed.set();

  // The click under it: the overlay jumps to the corner farthest from the
  // point, before the click is made.
  ASSERT_TRUE(clicked.wait()) << "the click never finished";
  {
    std::lock_guard lock(mu);
    EXPECT_NE(second_body.find(std::to_string(image_w) + "x" + std::to_string(image_h)), std::string::npos)
        << "the screenshot was not in the space the click assumes";
  }
  const auto moved = geometry_without_nudge(*hud, [](const WindowGeometry& g) { return g.x == 16 && g.y == 16; });
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->x, 16);
  EXPECT_EQ(moved->y, 16);
  EXPECT_EQ(moved->width, 292);
  // It stays there on the frames after (the frame places it once).
  nudge_frames();
  const XDo xdo(x_->display());
  const auto later = xdo.geometry(*hud);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->x, 16);
  EXPECT_EQ(later->y, 16);

  // A window of another program under the badge gets the click made on
  // the badge. The program is held still while the pointer goes onto the
  // badge, which would otherwise step aside with it.
  const std::optional<std::string> badge = window_named("Vessarin cursor badge");
  ASSERT_TRUE(badge) << "no badge window";
  PressCatcher catcher(x_->display(), 500, 300, 240, 240);
  ASSERT_TRUE(catcher.ok());
  // Where the window manager put it (its frame sits at the asked place).
  std::optional<WindowGeometry> at;
  ASSERT_TRUE(vt::wait_until(
      [&] {
        at = xdo.geometry(std::to_string(catcher.id()));
        return at && at->width == 240 && at->height == 240;
      },
      30s))
      << "the catcher window did not map";
  const int px = at->x + 40, py = at->y + 40;
  ASSERT_TRUE(xdo.run({"mousemove", "--sync", std::to_string(px), std::to_string(py)}));
  ASSERT_TRUE(
      geometry_without_nudge(*badge, [&](const WindowGeometry& g) { return g.x == px + 18 && g.y == py + 18; }))
      << "the badge did not follow the pointer onto the catcher";
  const int presses_before = catcher.presses();
  {
    HeldProcess held(app_->pid());
    ASSERT_TRUE(held.stopped());
    // The middle of the badge, which sits over the catcher.
    ASSERT_TRUE(xdo.run({"mousemove", "--sync", std::to_string(px + 36), std::to_string(py + 36)}));
    const auto under = xdo.geometry(*badge);
    ASSERT_TRUE(under);
    const bool covers = under->x <= px + 36 && px + 36 < under->x + under->width && under->y <= py + 36 &&
                        py + 36 < under->y + under->height;
    ASSERT_TRUE(covers) << "the badge is not under the pointer: " << under->x << "," << under->y << " pointer "
                        << px + 36 << "," << py + 36;
    ASSERT_TRUE(xdo.run({"click", "1"}));
    EXPECT_TRUE(vt::wait_until([&] { return catcher.presses() > presses_before; }, 10s))
        << "the click on the badge did not reach the window under it";
  }
  // Going on, the badge steps beside the pointer again.
  ASSERT_TRUE(
      geometry_without_nudge(*badge, [&](const WindowGeometry& g) { return g.x == px + 54 && g.y == py + 54; }));
  server.release();
}

}  // namespace
}  // namespace vessarin::app::testing
