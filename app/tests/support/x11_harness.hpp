// The Xvfb harness of the window tests: a private X server (Xvfb, from
// window_test_support.hpp), openbox where a window manager matters, xdotool
// for finding, moving, clicking, dragging and typing into windows, grabs of
// one window with ImageMagick's `import` kept as test artefacts, colour
// checks of regions and `tesseract` on an enlarged crop where text must be
// read. Every process started here is ended by its id when its owner goes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/window_test_support.hpp"

namespace vessarin::app::testing {

// A program run to its end on the test display; its stdout, or nullopt on failure.
inline std::optional<std::string> run_on_display(const std::string& display, std::vector<std::string> argv,
                                                 std::chrono::seconds limit = 20s) {
  platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.env.set["DISPLAY"] = display;
  spec.timeout = limit;
  auto r = platform::run_process(spec);
  if (!r.ok() || !r->success()) return std::nullopt;
  return r->stdout_text;
}

// openbox on the display, ended by its id with the object.
class WindowManager {
 public:
  static std::unique_ptr<WindowManager> start(const std::string& display, const stdfs::path& home) {
    platform::ChildProcess::Options o;
    o.argv = {"openbox", "--sm-disable"};
    o.env = isolated_env(home);
    o.env.set["DISPLAY"] = display;
    o.pipe_stdin = false;
    auto child = platform::ChildProcess::spawn(std::move(o));
    if (!child.ok()) return nullptr;
    std::unique_ptr<WindowManager> wm(new WindowManager(std::move(*child)));
    // Ready once it owns the window manager selection (it names itself on the root).
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      auto out = run_on_display(display, {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, 5s);
      if (out && out->find("window id") != std::string::npos) return wm;
      std::this_thread::sleep_for(50ms);
    }
    return nullptr;
  }
  ~WindowManager() { child_->kill_tree(); }

 private:
  explicit WindowManager(std::unique_ptr<platform::ChildProcess> child) : child_(std::move(child)) {}
  std::unique_ptr<platform::ChildProcess> child_;
};

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// xdotool on one display.
class XDo {
 public:
  explicit XDo(std::string display) : display_(std::move(display)) {}

  std::optional<std::string> run(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    return run_on_display(display_, std::move(args));
  }

  // The first visible window of process `pid` (waits up to `limit`).
  std::optional<std::string> window_of_pid(int pid, std::chrono::seconds limit = 20s) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      auto out = run({"search", "--onlyvisible", "--pid", std::to_string(pid)});
      if (out) {
        std::istringstream in(*out);
        std::string id;
        if (in >> id) return id;
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  std::optional<WindowGeometry> geometry(const std::string& window) const {
    auto out = run({"getwindowgeometry", "--shell", window});
    if (!out) return std::nullopt;
    WindowGeometry g;
    std::istringstream in(*out);
    std::string line;
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string k = line.substr(0, eq);
      const int v = std::atoi(line.c_str() + eq + 1);
      if (k == "X") g.x = v;
      if (k == "Y") g.y = v;
      if (k == "WIDTH") g.width = v;
      if (k == "HEIGHT") g.height = v;
    }
    return g;
  }

  // Gives `window` the keyboard focus. SDL takes a new focus only after a
  // short delay and only when it next reads an event, so the pointer is moved
  // into the window after that delay: keys typed next find the focus taken.
  bool focus(const std::string& window) const {
    if (!run({"windowfocus", "--sync", window})) return false;
    std::this_thread::sleep_for(300ms);
    if (!pointer_to(window, 40, 40)) return false;
    std::this_thread::sleep_for(100ms);
    return true;
  }
  bool move_window(const std::string& window, int x, int y) const {
    return run({"windowmove", "--sync", window, std::to_string(x), std::to_string(y)}).has_value();
  }
  bool window_size(const std::string& window, int w, int h) const {
    return run({"windowsize", "--sync", window, std::to_string(w), std::to_string(h)}).has_value();
  }
  // Pointer to (x, y) inside `window`.
  bool pointer_to(const std::string& window, int x, int y) const {
    return run({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y)}).has_value();
  }
  bool click(const std::string& window, int x, int y, int button = 1) const {
    return pointer_to(window, x, y) && run({"click", std::to_string(button)}).has_value();
  }
  // Press at (x0, y0) in `window`, move in steps to screen-relative offset
  // (dx, dy), release.
  bool drag(const std::string& window, int x0, int y0, int dx, int dy, int steps = 10) const {
    if (!pointer_to(window, x0, y0) || !run({"mousedown", "1"})) return false;
    for (int i = 1; i <= steps; ++i) {
      std::this_thread::sleep_for(30ms);
      const int sx = dx / steps, sy = dy / steps;
      if (!run({"mousemove_relative", "--sync", "--", std::to_string(sx), std::to_string(sy)})) return false;
    }
    std::this_thread::sleep_for(100ms);
    return run({"mouseup", "1"}).has_value();
  }
  // A chord such as "ctrl+shift+s" to the focused window.
  bool key(const std::string& chord) const { return run({"key", "--clearmodifiers", chord}).has_value(); }
  // A chord pressed the way a person does: the modifiers ("ctrl+shift") go
  // down first and stay down a moment around the key. (All of `key` at once
  // sometimes reaches SDL with the modifiers missing.)
  bool chord(const std::string& modifiers, const std::string& key_name) const {
    if (!run({"keydown", modifiers})) return false;
    std::this_thread::sleep_for(100ms);
    const bool ok = run({"key", key_name}).has_value();
    std::this_thread::sleep_for(100ms);
    return run({"keyup", modifiers}).has_value() && ok;
  }
  // Characters without a key of their own are typed through a key xdotool
  // maps to them for the moment; the delay lets each new mapping reach the
  // program before the key does.
  bool type(const std::string& text) const { return run({"type", "--delay", "150", text}).has_value(); }

 private:
  std::string display_;
};

// One window grabbed with `import -window ID`, kept under the artefact folder as `name`.
inline std::optional<ui::RgbaImage> grab_window(const std::string& display, const std::string& window,
                                                const std::string& name) {
  const stdfs::path file = artifacts_dir() / name;
  if (!run_on_display(display, {"import", "-window", window, "png:" + file.string()})) return std::nullopt;
  return Xvfb::load_png(file);
}

// Pixels of the rectangle [x0, x1) x [y0, y1) whose every channel is within
// `tolerance` of `colour`, as a share of the rectangle (0..1).
inline double share_of_colour(const ui::RgbaImage& img, int x0, int y0, int x1, int y1, Rgb colour,
                              int tolerance = 0) {
  int match = 0, total = 0;
  for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) {
      const Rgb c = pixel(img, x, y);
      ++total;
      if (std::abs(c.r - colour.r) <= tolerance && std::abs(c.g - colour.g) <= tolerance &&
          std::abs(c.b - colour.b) <= tolerance) {
        ++match;
      }
    }
  return total ? static_cast<double>(match) / total : 0.0;
}

// The text tesseract reads in the crop [x, x + w) x [y, y + h) of `img`,
// enlarged 4 times (small UI text reads poorly at its own size); nullopt when
// a program fails.
inline std::optional<std::string> read_text(const ui::RgbaImage& img, int x, int y, int w, int h,
                                            const std::string& name) {
  const stdfs::path dir = artifacts_dir();
  const stdfs::path whole = dir / (name + "-source.png");
  const stdfs::path crop = dir / (name + "-crop.png");
  if (!ui::write_image_file(whole, img).ok()) return std::nullopt;
  platform::ProcessSpec convert;
  convert.argv = {"convert", whole.string(), "-crop",
                  std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y),
                  "+repage", "-resize", "400%", "-colorspace", "Gray", crop.string()};
  convert.timeout = 20s;
  auto c = platform::run_process(convert);
  if (!c.ok() || !c->success()) return std::nullopt;
  platform::ProcessSpec ocr;
  ocr.argv = {"tesseract", crop.string(), "stdout", "--psm", "7"};
  // One thread: tesseract otherwise starts a thread per core, and the
  // window tests running side by side then wait on each other for minutes.
  ocr.env.set["OMP_THREAD_LIMIT"] = "1";
  ocr.timeout = 30s;
  auto r = platform::run_process(ocr);
  if (!r.ok() || !r->success()) return std::nullopt;
  return r->stdout_text;
}

}  // namespace vessarin::app::testing
