// The UI context handle: what the application and its workers may ask of the
// window. Copies share one state. Repaint requests and viewport commands are
// thread-safe and wake the frame loop (a command also asks for the frame
// after which the loop carries it out); the frame inputs (time, a delivered
// window picture) are read on the UI thread during a frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/image.hpp"

namespace vessarin::ui {

class GlTextures;

struct ViewportCommand {
  enum class Kind {
    Maximize,
    InnerSize,   // width x height logical points
    Close,
    Screenshot,  // the next rendered frame is delivered as a picture a frame later
  };
  Kind kind = Kind::Maximize;
  float width = 0;
  float height = 0;

  static ViewportCommand maximize() { return {Kind::Maximize}; }
  static ViewportCommand inner_size(float w, float h) { return {Kind::InnerSize, w, h}; }
  static ViewportCommand close_window() { return {Kind::Close}; }
  static ViewportCommand screenshot() { return {Kind::Screenshot}; }
  bool operator==(const ViewportCommand&) const = default;
};

// A rectangle in window points.
struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context without a window: requests are recorded and can be taken by the
  // caller (tests, the frame loop).
  Context();

  // ---- any thread ----
  void request_repaint() const;
  void request_repaint_after(std::chrono::milliseconds delay) const;
  void send_viewport_command(ViewportCommand command) const;
  // The part of the window that moves it when dragged (a window without the
  // system's frame draws its own title bar); empty rectangle: none.
  void set_window_drag_area(Rect area) const;

  // ---- UI thread, during a frame ----
  // Seconds since the frame loop started, fixed for the whole frame.
  double time() const;
  std::uint64_t frame_number() const;
  // A window picture asked for with ViewportCommand::screenshot(), on the one
  // frame that delivers it.
  const RgbaImage* screenshot() const;
  // The GL context's textures; null while no GL context is current (before
  // the frame loop starts, after it ends, in tests without a window).
  GlTextures* textures() const;

  // ---- the frame loop's side ----
  void set_waker(std::function<void()> waker) const;  // empty: stop waking
  void begin_frame(double time, std::optional<RgbaImage> screenshot) const;
  std::vector<ViewportCommand> take_viewport_commands() const;
  // The earliest requested repaint, cleared by taking it.
  std::optional<Clock::time_point> take_repaint_deadline() const;
  std::optional<Clock::time_point> repaint_deadline() const;
  Rect window_drag_area() const;
  void set_textures(GlTextures* textures) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> s_;
};

}  // namespace vessarin::ui
