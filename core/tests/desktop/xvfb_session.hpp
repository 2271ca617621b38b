// Test helpers for the desktop tests: the shared private Xvfb server with
// DISPLAY pointing at it for the test's life, an optional two-monitor
// RandR layout, and small X client windows that log the input they receive.
#pragma once

#include <poll.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
// Xlib's macros collide with engine names (vessarin::Status).
#undef Status
#undef Bool
#undef None
#undef Always

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop_image.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "support/wait.hpp"

namespace vessarin::desktop_test {

using TempDir = vessarin::testing::TempDir;

// One Xvfb (2560x1440, 24-bit, RandR on) per test, with DISPLAY pointing at
// it for the object's life; stopped with the object.
class XvfbServer {
 public:
  XvfbServer() : server_("2560x1440x24", {"+extension", "RANDR"}) {
    if (!server_.ok()) return;
    const char* old = std::getenv("DISPLAY");
    if (old != nullptr) old_display_ = old;
    setenv("DISPLAY", server_.display().c_str(), 1);
  }

  ~XvfbServer() {
    if (old_display_) {
      setenv("DISPLAY", old_display_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

  bool ok() const { return server_.ok(); }
  const std::string& error() const { return server_.error(); }
  const std::string& display() const { return server_.display(); }

 private:
  vessarin::testing::XvfbServer server_;
  std::optional<std::string> old_display_;
};

// Runs an outside X program against the test's display.
inline platform::ProcessResult run_x_program(const std::vector<std::string>& argv) {
  platform::ProcessSpec spec;
  spec.argv = argv;
  spec.timeout = std::chrono::seconds(30);
  auto r = platform::run_process(spec);
  if (!r) {
    platform::ProcessResult failed;
    failed.stderr_text = r.error().message;
    return failed;
  }
  return *r;
}

// Two side-by-side 1280x1440 monitors on the 2560x1440 screen. RandR keeps
// monitors a client defines only while that client is connected, so this
// object holds its connection for the layout's life.
class TwoMonitorLayout {
 public:
  TwoMonitorLayout() {
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ == nullptr) return;
    Window root = DefaultRootWindow(dpy_);
    XRRScreenResources* res = XRRGetScreenResources(dpy_, root);
    XRRMonitorInfo* left = XRRAllocateMonitor(dpy_, res != nullptr && res->noutput > 0 ? 1 : 0);
    left->name = XInternAtom(dpy_, "LEFT", False);
    left->x = 0;
    left->y = 0;
    left->width = 1280;
    left->height = 1440;
    left->mwidth = 338;
    left->mheight = 381;
    left->primary = True;
    if (left->noutput > 0) left->outputs[0] = res->outputs[0];  // replaces the automatic whole-screen monitor
    XRRSetMonitor(dpy_, root, left);
    XRRMonitorInfo* right = XRRAllocateMonitor(dpy_, 0);
    right->name = XInternAtom(dpy_, "RIGHT", False);
    right->x = 1280;
    right->y = 0;
    right->width = 1280;
    right->height = 1440;
    right->mwidth = 338;
    right->mheight = 381;
    XRRSetMonitor(dpy_, root, right);
    XSync(dpy_, False);
    XFree(left);
    XFree(right);
    if (res != nullptr) XRRFreeScreenResources(res);
  }
  ~TwoMonitorLayout() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  // Unplugs the right monitor.
  void remove_right() {
    XRRDeleteMonitor(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, "RIGHT", False));
    XSync(dpy_, False);
  }

 private:
  Display* dpy_ = nullptr;
};

inline unsigned long rgb_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (static_cast<unsigned long>(r) << 16) | (static_cast<unsigned long>(g) << 8) | b;
}

// A top-level window with a plain background colour and a title, on its own
// connection. With `log_input` it takes the keyboard focus and a thread logs
// every key and button event as a line:
//   "press Control_L", "release t", "button 1 press 1280,720".
class TestWindow {
 public:
  TestWindow(int x, int y, int w, int h, unsigned long color, const std::string& title, bool log_input = false,
             bool override_redirect = false) {
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ == nullptr) return;
    XSetWindowAttributes attrs{};
    attrs.background_pixel = color;
    attrs.override_redirect = override_redirect ? True : False;
    attrs.event_mask = StructureNotifyMask | ExposureMask |
                       (log_input ? (KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask) : 0);
    win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                         CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect,
                         &attrs);
    XStoreName(dpy_, win_, title.c_str());
    XChangeProperty(dpy_, win_, XInternAtom(dpy_, "_NET_WM_NAME", False), XInternAtom(dpy_, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XMapWindow(dpy_, win_);
    XSync(dpy_, False);
    // Wait until it is on the screen.
    ::vessarin::testing::wait_until([&] {
      XWindowAttributes wa{};
      XGetWindowAttributes(dpy_, win_, &wa);
      return wa.map_state == IsViewable;
    });
    if (log_input) {
      XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
      XSync(dpy_, False);
    }
    thread_ = std::thread([this] { pump(); });
  }

  ~TestWindow() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (dpy_ != nullptr) {
      XDestroyWindow(dpy_, win_);
      XCloseDisplay(dpy_);
    }
  }

  bool ok() const { return dpy_ != nullptr; }
  unsigned long id() const { return win_; }

  std::vector<std::string> log() const {
    std::lock_guard lock(mu_);
    return log_;
  }
  // Waits until the log has at least n lines, and for a mark sent after
  // them: the input the caller sent had reached the server before the mark
  // (its sender waits for the server), so a line too many comes before the
  // mark and fails the caller's comparison.
  std::vector<std::string> wait_for(std::size_t n) const {
    ::vessarin::testing::wait_until([&] { return log().size() >= n; });
    const long mark = ++marks_sent_;
    if (Display* other = XOpenDisplay(nullptr)) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = win_;
      e.xclient.message_type = XInternAtom(other, "VESSARIN_TEST_MARK", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = mark;
      // With no event mask the event goes to the window's own client.
      XSendEvent(other, win_, False, NoEventMask, &e);
      XSync(other, False);
      XCloseDisplay(other);
      EXPECT_TRUE(::vessarin::testing::wait_until([&] { return marks_seen_.load() >= mark; })) << "no mark came back";
    }
    return log();
  }

 private:
  void pump() {
    while (!stop_) {
      while (XPending(dpy_) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        std::string line;
        if (ev.type == ClientMessage) {
          marks_seen_ = ev.xclient.data.l[0];
        } else if (ev.type == MappingNotify) {
          XRefreshKeyboardMapping(&ev.xmapping);
        } else if (ev.type == KeyPress || ev.type == KeyRelease) {
          KeySym sym = XLookupKeysym(&ev.xkey, 0);
          const char* name = XKeysymToString(sym);
          line = std::string(ev.type == KeyPress ? "press " : "release ") + (name != nullptr ? name : "?");
        } else if (ev.type == ButtonPress || ev.type == ButtonRelease) {
          line = "button " + std::to_string(ev.xbutton.button) + (ev.type == ButtonPress ? " press " : " release ") +
                 std::to_string(ev.xbutton.x_root) + "," + std::to_string(ev.xbutton.y_root);
        }
        if (!line.empty()) {
          std::lock_guard lock(mu_);
          log_.push_back(line);
        }
      }
      // Wakes when the server sends more, or now and then to see the stop.
      pollfd readable{ConnectionNumber(dpy_), POLLIN, 0};
      ::poll(&readable, 1, 20);
    }
  }

  Display* dpy_ = nullptr;
  Window win_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::atomic<long> marks_sent_{0};
  std::atomic<long> marks_seen_{0};
  mutable std::mutex mu_;
  std::vector<std::string> log_;
};

// The root window as ImageMagick's `import` sees it: the independent pixel
// oracle for captures.
inline platform::RgbaImage import_root(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / "root.png";
  platform::ProcessResult r = run_x_program({"import", "-window", "root", file.string()});
  EXPECT_TRUE(r.success()) << r.stderr_text;
  std::string bytes;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    char buf[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  auto img = platform::decode_image(bytes);
  EXPECT_TRUE(img.ok()) << (img.ok() ? "" : img.error().message);
  return img.ok() ? std::move(*img) : platform::RgbaImage{};
}

inline const std::uint8_t* pixel_at(const platform::RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  return img.pixels.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
}

}  // namespace vessarin::desktop_test
