// The desktop-control session (one per engine): whether an agent is driving the
// desktop (the UI's control overlay shows while it is), the last action it
// started, and the coordinate space of the latest image the model was shown,
// which every pointer coordinate is mapped back through.
//
// Lock order: the control lock first, then the capture or action-note lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/x11/types.hpp"
#include "util/result.hpp"

namespace vessarin::desktop {

// The coordinate space of the latest ComputerControl image.
struct CaptureGeometry {
  // The virtual screen when the full screenshot was taken (a zoom keeps the
  // values of the geometry it zoomed into).
  std::int32_t virtual_x = 0;
  std::int32_t virtual_y = 0;
  std::uint32_t virtual_width = 0;
  std::uint32_t virtual_height = 0;
  // The screen point of the image's top-left pixel.
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
  // The screen pixels the image covers.
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
  // The size of the image the model was given.
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;

  bool operator==(const CaptureGeometry&) const = default;
};

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

struct ControlActionNote {
  std::string action;
  std::chrono::steady_clock::time_point started;
};

class ControlSession {
 public:
  ControlSession() = default;
  ControlSession(const ControlSession&) = delete;
  ControlSession& operator=(const ControlSession&) = delete;

  // Starts or continues the session: sets it active (a new session starts
  // without a coordinate space) and records the action and when it started.
  void note_action(std::string_view action);
  // Ends the session: inactive, no action, no coordinate space, and the spare
  // key codes lent to typed characters cleared. The desktop app calls it when
  // it stops or ends an agent run.
  void release();

  void remember_capture(const CaptureGeometry& geometry);
  std::optional<CaptureGeometry> last_capture() const;
  // The current geometry, or "ComputerControl input requires a screenshot from
  // this control session — take action="screenshot" first".
  Result<CaptureGeometry> require_capture() const;

  // The window a screenshot was aimed at by its title: kept until a
  // full-screen capture or the release clears it.
  void set_target_title(std::optional<std::string> title);
  std::optional<std::string> target_title() const;

  // For the control overlay: read without the control lock.
  bool active() const { return active_.load(); }
  std::optional<ControlActionNote> action_note() const;
  // Whether the overlay has something to show: an active session that has
  // started an action (a session released meanwhile has none).
  bool has_current_activity() const { return active() && action_note().has_value(); }

 private:
  friend class ControlLock;
  std::mutex session_mu_;
  std::atomic<bool> active_{false};
  mutable std::mutex capture_mu_;
  std::optional<CaptureGeometry> last_;
  mutable std::mutex note_mu_;
  std::optional<ControlActionNote> note_;
  mutable std::mutex target_mu_;
  std::optional<std::string> target_title_;
};

// Holds the session's control lock, which serialises captures and pointer input.
class ControlLock {
 public:
  explicit ControlLock(ControlSession& session);
  // Whether the session is still on (it may have been released meanwhile).
  bool active() const { return session_.active(); }

 private:
  ControlSession& session_;
  std::unique_lock<std::mutex> lock_;
};

// An image pixel to the screen point it stands for (rounded half away from
// zero, clamped to the covered screen area).
ScreenPoint map_image_point(const CaptureGeometry& g, std::int32_t x, std::int32_t y);
// As map_image_point, after checking that the monitors are laid out as they
// were at the screenshot; otherwise "ComputerControl display layout changed
// since the screenshot; take action="screenshot" again before moving,
// clicking, or scrolling".
Result<ScreenPoint> map_point_checked(const CaptureGeometry& g, std::int32_t x, std::int32_t y,
                                      const Result<platform::x11::ScreenRect>& current_virtual_screen);

}  // namespace vessarin::desktop
