// The UI context handle: what the application and its workers may ask of the
// window. Copies share one state. Repaint requests, viewport commands and
// queued frame-start work are thread-safe and wake the frame loop (a command
// also asks for the frame after which the loop carries it out); the frame
// facts (time, pass number, viewport, the frame's input, a delivered window
// picture) are read on the UI thread during a frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "ui/image.hpp"
#include "ui/input.hpp"
#include "ui/memory.hpp"

namespace vessarin::ui {

class GlTextures;
class SecondaryWindows;
struct Visuals;

// The window edge a resize drag starts from.
enum class WindowEdge : std::uint8_t { Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight };

struct ViewportCommand {
  enum class Kind {
    Maximize,
    InnerSize,    // width x height logical points; not finite or below 1: ignored
    Close,
    Screenshot,   // the next rendered frame is delivered as a picture a frame later
    Minimize,
    Restore,
    BeginMove,    // the window manager moves the window with the held pointer
    BeginResize,  // the window manager resizes the window from `edge`
    TextInputRect,  // the input method's candidates go by (x, y, width, height)
  };
  Kind kind = Kind::Maximize;
  float width = 0;
  float height = 0;
  WindowEdge edge = WindowEdge::BottomRight;
  float x = 0;
  float y = 0;

  static ViewportCommand maximize() { return {Kind::Maximize}; }
  static ViewportCommand inner_size(float w, float h) { return {Kind::InnerSize, w, h}; }
  static ViewportCommand close_window() { return {Kind::Close}; }
  static ViewportCommand screenshot() { return {Kind::Screenshot}; }
  static ViewportCommand minimize() { return {Kind::Minimize}; }
  static ViewportCommand restore() { return {Kind::Restore}; }
  static ViewportCommand begin_move() { return {Kind::BeginMove}; }
  static ViewportCommand begin_resize(WindowEdge e) { return {Kind::BeginResize, 0, 0, e}; }
  static ViewportCommand text_input_rect(float x, float y, float w, float h) {
    return {Kind::TextInputRect, w, h, WindowEdge::BottomRight, x, y};
  }
  bool operator==(const ViewportCommand&) const = default;
};

// A rectangle in window points.
struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  bool operator==(const Rect&) const = default;
};

// Where a repaint was asked for: the caller's source location (taken by the
// default argument of the request) and an optional short reason. Both texts
// are static strings.
struct RepaintCause {
  const char* file = "";
  std::uint32_t line = 0;
  const char* reason = "";
  // "file:line", followed by " reason" when there is one.
  std::string text() const;
  bool operator==(const RepaintCause& o) const;
};

// What the window reports of itself this frame; a fact the window system did
// not report is empty.
struct ViewportInfo {
  std::optional<Rect> inner_rect;  // screen position and size, points
  std::optional<float> native_pixels_per_point;
  std::optional<bool> focused;
  std::optional<bool> minimized;
  std::optional<bool> maximized;
  bool occluded = false;
};

// What the frame loop hands the context at the start of a frame.
struct FrameFacts {
  double time = 0;  // seconds on the toolkit clock
  std::optional<RgbaImage> screenshot;
  ViewportInfo viewport;
  FrameInput input;
};

class Context {
 public:
  using Clock = std::chrono::steady_clock;
  // Causes kept per frame; further distinct ones are counted, not kept.
  static constexpr std::size_t kMaxRepaintCauses = 16;

  // A context without a window: requests are recorded and can be taken by the
  // caller (tests, the frame loop).
  Context();

  // ---- any thread ----
  void request_repaint(const char* reason = "",
                       std::source_location where = std::source_location::current()) const;
  void request_repaint_after(std::chrono::milliseconds delay, const char* reason = "",
                             std::source_location where = std::source_location::current()) const;
  void send_viewport_command(ViewportCommand command) const;
  // Work for the UI thread (font atlas changes, texture uploads): run at the
  // start of the next frame, before the toolkit's frame begins; asks for that
  // frame. Work queued after the window closed is dropped unrun.
  void queue_frame_start(std::function<void()> work) const;
  // The part of the window that moves it when dragged (a window without the
  // system's frame draws its own title bar); empty rectangle: none.
  void set_window_drag_area(Rect area) const;
  // Whether a repaint is pending (asked for and not yet drawn).
  bool repaint_requested() const;

  // ---- UI thread, during a frame ----
  // Seconds since the frame loop started, fixed for the whole frame.
  double time() const;
  // Seconds between the start of the previous frame and this one (0 on the first).
  double frame_delta() const;
  std::uint64_t frame_number() const;
  // UI passes run so far; one pass per frame.
  std::uint64_t pass_number() const;
  // The repaint requests that led to this frame, in the order first asked,
  // merged by cause and bounded by kMaxRepaintCauses.
  const std::vector<RepaintCause>& repaint_causes() const;
  // Distinct causes beyond the bound (not kept) for this frame.
  std::size_t repaint_causes_dropped() const;
  const ViewportInfo& viewport() const;
  const FrameInput& input() const;
  // True once for a press of `key` with exactly `mods` this frame: the first
  // reader takes it, later readers do not see it.
  bool consume_key(Key key, Mods mods = {}) const;
  // Whether such a press is there and nobody took it yet (nothing is taken).
  bool key_pending(Key key, Mods mods = {}) const;
  // Takes the character a press of `key` typed this frame out of the
  // frame's text and out of the toolkit's queue, so neither a text view
  // reading after the call nor a text field types it: a chord that ran a
  // command (Alt+Shift+F) also arrives as the letter. False when the text
  // holds no such character.
  bool take_key_text(Key key) const;
  // A window picture asked for with ViewportCommand::screenshot(), on the one
  // frame that delivers it.
  const RgbaImage* screenshot() const;
  // The look our widgets draw with (dark defaults until a theme sets it).
  const Visuals& visuals() const;
  // Replaces the look; with a toolkit context current (UI thread) its style
  // follows at once.
  void set_visuals(const Visuals& visuals) const;
  // The window's temporary memory (typed values under widget ids).
  Memory& memory() const;
  // How far one line of the mouse wheel scrolls, in points per line; at
  // kToolkitWheelSpeed the toolkit's own step. Not finite or below 1: 1.
  static constexpr float kToolkitWheelSpeed = 100.0f;
  void set_wheel_line_scroll_speed(float points) const;
  float wheel_line_scroll_speed() const;
  // The GL context's textures; null while no GL context is current (before
  // the frame loop starts, after it ends, in tests without a window).
  GlTextures* textures() const;
  // The OS windows beside the main one (ui/secondary_window.hpp); null where
  // the platform has none (no X11, tests without a window).
  SecondaryWindows* secondary_windows() const;

  // ---- the frame loop's side ----
  void set_waker(std::function<void()> waker) const;  // empty: stop waking
  // Runs the queued frame-start work (UI thread, before the toolkit's frame).
  void run_frame_start_work() const;
  void begin_frame(FrameFacts facts) const;
  void begin_frame(double time, std::optional<RgbaImage> screenshot) const;
  // After the window closed: later requests do nothing and queued work is dropped.
  void close() const;
  std::vector<ViewportCommand> take_viewport_commands() const;
  // Takes the repaint requests due at `now`; their causes become the next
  // frame's (begin_frame). False when none was due. Later requests stay.
  bool take_due_repaints(Clock::time_point now) const;
  // The earliest requested repaint; taking it clears every request.
  std::optional<Clock::time_point> take_repaint_deadline() const;
  std::optional<Clock::time_point> repaint_deadline() const;
  Rect window_drag_area() const;
  void set_textures(GlTextures* textures) const;
  void set_secondary_windows(SecondaryWindows* windows) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> s_;
};

}  // namespace vessarin::ui
