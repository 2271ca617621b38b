// Input sent with xdotool to a window whose frame report a FrameWatch reads:
// every step returns once a frame has handled it (the pointer seen at its
// point, the count of input events past what was sent), so a test never
// sleeps to let the program catch up.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "support/frame_watch.hpp"
#include "support/x11_harness.hpp"

namespace vessarin::app::testing {

class FrameInput {
 public:
  FrameInput(std::string display, FrameWatch& watch) : display_(std::move(display)), watch_(watch) {}

  // The window's top-left corner on the screen: the report's points are the
  // window's own, the points given here the screen's.
  void set_origin(int x, int y) { origin_ = {x, y}; }

  // Input events the program has handled by its last frame.
  std::uint64_t handled() const { return watch_.input(); }
  // Waits for the frame that handled input past `count` events.
  bool wait_handled(std::uint64_t count) {
    const bool ok = watch_.wait_for_input_past(count).has_value();
    EXPECT_TRUE(ok) << "no frame handled input past event " << count;
    return ok;
  }

  // The pointer to a screen point; returns once a frame has seen it there.
  bool move(int x, int y) {
    const int wx = x - origin_.first, wy = y - origin_.second;
    const auto at = [wx, wy](const ReportedFrame& f) {
      return static_cast<int>(f.pointer_x) == wx && static_cast<int>(f.pointer_y) == wy;
    };
    if (auto last = watch_.last(); last && at(*last)) return true;
    if (!xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)})) return false;
    const bool ok = watch_.wait_for(at).has_value();
    const auto seen = watch_.last();
    EXPECT_TRUE(ok) << "no frame saw the pointer at " << wx << "," << wy << " (window points); the last frame saw it at "
                    << (seen ? std::to_string(seen->pointer_x) + "," + std::to_string(seen->pointer_y) : "none");
    return ok;
  }
  // A click of `button` at a screen point: returns after the frame that
  // handled the press and the release.
  bool click(int x, int y, int button = 1) {
    if (!move(x, y)) return false;
    const auto before = handled();
    return xdo({"click", std::to_string(button)}) && wait_handled(before + 1);
  }
  // `times` clicks in a row, `delay_ms` apart (a double click: 2).
  bool clicks(int x, int y, int times, int delay_ms, int button = 1) {
    if (!move(x, y)) return false;
    const auto before = handled();
    return xdo({"click", "--repeat", std::to_string(times), "--delay", std::to_string(delay_ms),
                std::to_string(button)}) &&
           wait_handled(before + 2 * static_cast<std::uint64_t>(times) - 1);
  }
  bool press(int button = 1) {
    const auto before = handled();
    return xdo({"mousedown", std::to_string(button)}) && wait_handled(before);
  }
  bool release(int button = 1) {
    const auto before = handled();
    return xdo({"mouseup", std::to_string(button)}) && wait_handled(before);
  }
  // The pointer moved by (dx, dy) from where it is.
  bool move_by(int dx, int dy) {
    const auto before = handled();
    return xdo({"mousemove_relative", "--sync", "--", std::to_string(dx), std::to_string(dy)}) && wait_handled(before);
  }
  // `notches` turns of the wheel over a screen point: up (button 4) or down
  // (button 5). SDL makes one wheel event of each notch's press and drops
  // its release.
  bool wheel(int x, int y, bool up, int notches) {
    if (!move(x, y)) return false;
    const auto before = handled();
    return xdo({"click", "--repeat", std::to_string(notches), "--delay", "30", up ? "4" : "5"}) &&
           wait_handled(before + static_cast<std::uint64_t>(notches) - 1);
  }
  // Types `text` (into the focused field); returns after the frame that
  // handled its last character.
  bool type(const std::string& text) {
    std::uint64_t chars = 0;
    for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    const auto last = watch_.last();
    const std::uint64_t before = last ? last->typed : 0;
    // Characters without a key of their own are typed through a key xdotool
    // maps to them for the moment; the delay lets each new mapping reach the
    // program before the key does.
    if (!xdo({"type", "--delay", "150", text})) return false;
    const bool ok = watch_.wait_for([&](const ReportedFrame& f) { return f.typed >= before + chars; }).has_value();
    EXPECT_TRUE(ok) << "no frame handled the typed text " << text;
    return ok;
  }
  // A chord such as ctrl+Return: the modifier goes down, a frame sees it, the
  // key goes down and up, the modifier is released (all of it at once
  // sometimes reaches SDL with the modifier missing).
  bool chord(const std::string& modifier, const std::string& key) {
    auto before = handled();
    if (!xdo({"keydown", modifier}) || !wait_handled(before)) return false;
    before = handled();
    const bool keyed = xdo({"key", key}) && wait_handled(before + 1);
    before = handled();
    return xdo({"keyup", modifier}) && wait_handled(before) && keyed;
  }
  // Key transitions sent by one xdotool call with no delay between them (a
  // script, a remote desktop, a keyboard macro: they reach the program
  // together, inside one frame); `steps` such as {"keydown", "ctrl", "key",
  // "Return", "keyup", "ctrl"}, where a "key" step is a press and a release.
  // Returns after a frame handled the first of them; SDL reports a release
  // and a press of one key at the same instant as one repeated press, so the
  // count of events is not known here: the caller waits for what the keys
  // do.
  bool burst(const std::vector<std::string>& steps) {
    std::vector<std::string> args;
    for (std::size_t i = 0; i + 1 < steps.size(); i += 2) {
      args.push_back(steps[i]);
      if (steps[i] != "keydown" && steps[i] != "keyup") args.insert(args.end(), {"--delay", "0"});
      args.push_back(steps[i + 1]);
    }
    const auto before = handled();
    return xdo(std::move(args)) && wait_handled(before);
  }

 private:
  bool xdo(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    const bool ok = run_on_display(display_, std::move(args)).has_value();
    EXPECT_TRUE(ok) << "xdotool failed";
    return ok;
  }

  std::string display_;
  FrameWatch& watch_;
  std::pair<int, int> origin_{0, 0};
};

}  // namespace vessarin::app::testing
