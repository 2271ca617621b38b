// The Xvfb harness of the window tests: a private X server (Xvfb, from
// window_test_support.hpp), openbox where a window manager matters, xdotool
// for finding, moving, clicking, dragging and typing into windows (each step
// waited for by the frame that handled it), grabs of
// one window with ImageMagick's `import` kept as test artefacts, colour
// checks of regions and `tesseract` on an enlarged crop where text must be
// read. Every process started here is ended by its id when its owner goes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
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
    const bool ready = vessarin::testing::wait_until(
        [&] {
          auto out = run_on_display(display, {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, 5s);
          return out && out->find("window id") != std::string::npos;
        },
        10s);
    return ready ? std::move(wm) : nullptr;
  }
  ~WindowManager() { child_->kill_tree(); }

 private:
  explicit WindowManager(std::unique_ptr<platform::ChildProcess> child) : child_(std::move(child)) {}
  std::unique_ptr<platform::ChildProcess> child_;
};

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowGeometry&) const = default;
};

// xdotool on one display. Input sent to a window whose program writes a
// frame report (FrameWatches: every probe does) returns once a frame has
// handled it, so a test never sleeps to let the program catch up; the
// focus, keyboard chords and drags need that report.
class XDo {
 public:
  explicit XDo(std::string display) : display_(std::move(display)) {}

  std::optional<std::string> run(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    return run_on_display(display_, std::move(args));
  }

  // The first visible window of process `pid` (waits up to `limit`).
  std::optional<std::string> window_of_pid(int pid, std::chrono::seconds limit = 20s) const {
    std::optional<std::string> found;
    (void)vessarin::testing::wait_until(
        [&] {
          auto out = run({"search", "--onlyvisible", "--pid", std::to_string(pid)});
          std::istringstream in(out.value_or(""));
          std::string id;
          if (in >> id) found = id;
          return found.has_value();
        },
        limit);
    return found;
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

  // The frame report of the program that owns `window`, or nullptr.
  FrameWatch* frames_of(const std::string& window) const {
    const auto pid = run({"getwindowpid", window});
    return pid ? FrameWatches::of(std::atoi(pid->c_str())) : nullptr;
  }

  // Gives `window` the keyboard focus; returns once a frame reports it. SDL
  // takes a new focus only a moment after the server gives it and only when
  // it next reads an event, so the pointer moves inside the window, each move
  // handled by a frame, until one does.
  bool focus(const std::string& window) const {
    FrameWatch* frames = needs_frames(window, "the focus");
    if (!frames || !run({"windowfocus", "--sync", window})) return false;
    bool flip = false;
    const bool focused = vessarin::testing::wait_until([&] {
      if (const auto last = frames->last(); last && last->focused) return true;
      flip = !flip;
      return !pointer_to(window, flip ? 40 : 42, flip ? 40 : 41);  // a failed move ends the wait
    });
    const auto last = frames->last();
    EXPECT_TRUE(focused && last && last->focused) << "no frame of window " << window << " reported the focus";
    return focused && last && last->focused;
  }
  bool move_window(const std::string& window, int x, int y) const {
    return run({"windowmove", "--sync", window, std::to_string(x), std::to_string(y)}).has_value();
  }
  bool window_size(const std::string& window, int w, int h) const {
    return run({"windowsize", "--sync", window, std::to_string(w), std::to_string(h)}).has_value();
  }
  // Pointer to (x, y) inside `window`; with a frame report, returns once a
  // frame has seen it there.
  bool pointer_to(const std::string& window, int x, int y) const {
    FrameWatch* frames = frames_of(window);
    const auto at = [x, y](const ReportedFrame& f) {
      return static_cast<int>(f.pointer_x) == x && static_cast<int>(f.pointer_y) == y;
    };
    if (const auto last = frames ? frames->last() : std::nullopt; last && at(*last)) return true;
    if (!run({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y)})) return false;
    if (!frames) return true;
    const bool seen = frames->wait_for(at).has_value();
    EXPECT_TRUE(seen) << "no frame saw the pointer at " << x << "," << y << " in window " << window;
    return seen;
  }
  // A click of `button` at (x, y) in `window`; with a frame report, returns
  // after the frame that handled the press and the release (a wheel button's
  // release makes no event).
  bool click(const std::string& window, int x, int y, int button = 1) const {
    if (!pointer_to(window, x, y)) return false;
    FrameWatch* frames = frames_of(window);
    const auto before = frames ? frames->input() : 0;
    if (!run({"click", std::to_string(button)})) return false;
    return !frames || handled(*frames, before + (button >= 4 ? 0 : 1));
  }
  // Press at (x0, y0) in `window`, move in steps to screen-relative offset
  // (dx, dy), release: every step handled by a frame before the next.
  bool drag(const std::string& window, int x0, int y0, int dx, int dy, int steps = 10) const {
    FrameWatch* frames = needs_frames(window, "a drag");
    if (!frames || !pointer_to(window, x0, y0)) return false;
    auto before = frames->input();
    if (!run({"mousedown", "1"}) || !handled(*frames, before)) return false;
    for (int i = 1; i <= steps; ++i) {
      before = frames->input();
      if (!run({"mousemove_relative", "--sync", "--", std::to_string(dx / steps), std::to_string(dy / steps)}) ||
          !handled(*frames, before)) {
        return false;
      }
    }
    before = frames->input();
    return run({"mouseup", "1"}) && handled(*frames, before);
  }
  // A drag the program hands to the window manager (a move or a resize of
  // the window): press at (x0, y0) in `window`, move in steps by (dx, dy),
  // each step handled by a frame or followed by the window's geometry, and
  // release once the window manager has the pointer. Returns after the
  // program has the pointer back (a frame handled a move after the release).
  bool drag_by_window_manager(const std::string& window, int x0, int y0, int dx, int dy, int steps = 10) const {
    FrameWatch* frames = needs_frames(window, "a drag");
    const auto start = geometry(window);
    if (!frames || !start || !pointer_to(window, x0, y0)) return false;
    auto before = frames->input();
    if (!run({"mousedown", "1"}) || !handled(*frames, before)) return false;
    for (int i = 1; i <= steps; ++i) {
      before = frames->input();
      const auto was = geometry(window);
      if (!run({"mousemove_relative", "--sync", "--", std::to_string(dx / steps), std::to_string(dy / steps)})) {
        return false;
      }
      const bool followed =
          vessarin::testing::wait_until([&] { return frames->input() > before || geometry(window) != was; });
      EXPECT_TRUE(followed) << "neither the program nor the window manager took step " << i << " of the drag";
      if (!followed) return false;
    }
    // The window manager has the pointer once it has moved or sized the
    // window; it handles the release after every move before it.
    const bool taken = vessarin::testing::wait_until([&] { return geometry(window) != start; });
    EXPECT_TRUE(taken) << "the window manager did not take the drag";
    if (!taken || !run({"mouseup", "1"})) return false;
    // The program has the pointer again once a frame handles a move. Until
    // the window manager has let go of its grab (and, for some, given the
    // focus back) a move goes to it, so the pointer nudges back and forth
    // until one reaches the program.
    before = frames->input();
    bool flip = false;
    auto next_nudge = std::chrono::steady_clock::now();
    const bool back = vessarin::testing::wait_until([&] {
      if (frames->input() > before) return true;
      if (std::chrono::steady_clock::now() < next_nudge) return false;
      next_nudge = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      if (const auto last = frames->last(); last && !last->focused) run({"windowfocus", window});
      flip = !flip;
      return !run({"mousemove_relative", "--sync", "--", flip ? "1" : "-1", "0"});  // a failed move ends the wait
    });
    EXPECT_TRUE(back && frames->input() > before) << "no frame handled input after the window manager's drag";
    return back && frames->input() > before;
  }
  // A chord such as "ctrl+shift+s" to the focused window; with a frame
  // report, returns after the frame that handled its last key.
  bool key(const std::string& chord) const {
    FrameWatch* frames = frames_of_focus();
    const auto before = frames ? frames->input() : 0;
    if (!run({"key", "--clearmodifiers", chord})) return false;
    return !frames || handled(*frames, before + 2 * keys_in(chord) - 1);
  }
  // A chord pressed the way a person does: the modifiers ("ctrl+shift") go
  // down and a frame handles them, the key goes down and up, the modifiers
  // are released. (All of `key` at once sometimes reaches SDL with the
  // modifiers missing.)
  bool chord(const std::string& modifiers, const std::string& key_name) const {
    FrameWatch* frames = frames_of_focus();
    if (!frames) {
      ADD_FAILURE() << "a chord needs the frame report of the focused window";
      return false;
    }
    auto before = frames->input();
    if (!run({"keydown", modifiers}) || !handled(*frames, before + keys_in(modifiers) - 1)) return false;
    before = frames->input();
    if (!run({"key", key_name}) || !handled(*frames, before + 1)) return false;
    before = frames->input();
    return run({"keyup", modifiers}) && handled(*frames, before + keys_in(modifiers) - 1);
  }
  // Characters without a key of their own are typed through a key xdotool
  // maps to them for the moment; the delay lets each new mapping reach the
  // program before the key does. With a frame report, returns after the
  // frame that handled the last character.
  bool type(const std::string& text) const {
    FrameWatch* frames = frames_of_focus();
    const auto last = frames ? frames->last() : std::nullopt;
    const std::uint64_t before = last ? last->typed : 0;
    std::uint64_t chars = 0;
    for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (!run({"type", "--delay", "150", text})) return false;
    if (!frames) return true;
    const bool ok = frames->wait_for([&](const ReportedFrame& f) { return f.typed >= before + chars; }).has_value();
    EXPECT_TRUE(ok) << "no frame handled the typed text " << text;
    return ok;
  }

 private:
  FrameWatch* needs_frames(const std::string& window, const char* what) const {
    FrameWatch* frames = frames_of(window);
    if (!frames) ADD_FAILURE() << what << " needs the frame report of window " << window;
    return frames;
  }
  FrameWatch* frames_of_focus() const {
    const auto window = run({"getwindowfocus"});
    if (!window) return nullptr;
    std::istringstream in(*window);
    std::string id;
    return in >> id ? frames_of(id) : nullptr;
  }
  // Waits for the frame that handled input past event `count`.
  static bool handled(FrameWatch& frames, std::uint64_t count) {
    const bool ok = frames.wait_for_input_past(count).has_value();
    EXPECT_TRUE(ok) << "no frame handled input past event " << count;
    return ok;
  }
  // The keys of a chord such as "ctrl+shift+s".
  static std::uint64_t keys_in(const std::string& chord) {
    return 1 + static_cast<std::uint64_t>(std::count(chord.begin(), chord.end(), '+'));
  }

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
  ocr.timeout = 120s;  // a guard against a hang: a loaded machine reads slowly
  auto r = platform::run_process(ocr);
  if (!r.ok() || !r->success()) return std::nullopt;
  return r->stdout_text;
}

}  // namespace vessarin::app::testing
