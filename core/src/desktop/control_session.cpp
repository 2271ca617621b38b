#include "desktop/control_session.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/x11/input.hpp"

namespace vessarin::desktop {

namespace {

struct ControlState {
  std::mutex session_mu;
  std::atomic<bool> active{false};
  std::mutex capture_mu;
  std::optional<CaptureGeometry> last;
  std::mutex note_mu;
  std::optional<ControlActionNote> note;
};

ControlState& state() {
  static ControlState s;
  return s;
}

std::int32_t map_axis(std::int32_t origin, std::uint32_t source, std::uint32_t image, std::int32_t v) {
  const double scale = static_cast<double>(source) / static_cast<double>(std::max<std::uint32_t>(image, 1));
  const double mapped = static_cast<double>(origin) + std::round(static_cast<double>(v) * scale);
  const double lo = origin;
  const double hi = static_cast<double>(origin) + std::max<std::uint32_t>(source, 1) - 1;
  return static_cast<std::int32_t>(std::clamp(mapped, lo, hi));
}

}  // namespace

ControlLock::ControlLock() : lock_(state().session_mu) {}

bool ControlLock::active() const { return state().active.load(); }

void note_control_action(std::string_view action) {
  ControlState& s = state();
  std::lock_guard session(s.session_mu);
  if (!s.active.exchange(true)) {
    std::lock_guard capture(s.capture_mu);
    s.last.reset();
  }
  std::lock_guard note(s.note_mu);
  s.note = ControlActionNote{std::string(action), std::chrono::steady_clock::now()};
}

void release_desktop_control() {
  {
    ControlState& s = state();
    std::lock_guard session(s.session_mu);
    s.active.store(false);
    {
      std::lock_guard note(s.note_mu);
      s.note.reset();
    }
    std::lock_guard capture(s.capture_mu);
    s.last.reset();
  }
  // Key codes lent to characters while typing keep them until now.
  platform::x11::return_lent_keys();
}

void remember_capture(const CaptureGeometry& geometry) {
  ControlState& s = state();
  std::lock_guard capture(s.capture_mu);
  s.last = geometry;
}

std::optional<CaptureGeometry> last_capture() {
  ControlState& s = state();
  std::lock_guard capture(s.capture_mu);
  return s.last;
}

Result<CaptureGeometry> require_control_capture() {
  if (std::optional<CaptureGeometry> g = last_capture()) return *g;
  return Error(ErrorKind::InvalidInput,
               "ComputerControl input requires a screenshot from this control session — take "
               "action=\"screenshot\" first");
}

bool control_session_active() { return state().active.load(); }

std::optional<ControlActionNote> control_action_note() {
  ControlState& s = state();
  std::lock_guard note(s.note_mu);
  return s.note;
}

ScreenPoint map_image_point(const CaptureGeometry& g, std::int32_t x, std::int32_t y) {
  return ScreenPoint{map_axis(g.origin_x, g.source_width, g.image_width, x),
                     map_axis(g.origin_y, g.source_height, g.image_height, y)};
}

Result<ScreenPoint> map_point_checked(const CaptureGeometry& g, std::int32_t x, std::int32_t y,
                                      const Result<platform::x11::ScreenRect>& current) {
  if (!current) return current.error();
  const bool same = current->x == g.virtual_x && current->y == g.virtual_y &&
                    static_cast<std::uint32_t>(current->width) == g.virtual_width &&
                    static_cast<std::uint32_t>(current->height) == g.virtual_height;
  if (!same)
    return Error(ErrorKind::InvalidInput,
                 "ComputerControl display layout changed since the screenshot; take action=\"screenshot\" again "
                 "before moving, clicking, or scrolling");
  return map_image_point(g, x, y);
}

}  // namespace vessarin::desktop
