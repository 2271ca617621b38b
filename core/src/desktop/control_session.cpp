/*
 * Keeps the on/off state of desktop control, the last action, the aimed-at window title and the
 * geometry of the latest image, and turns image pixels into screen points. note_action switches
 * the session on, remember_capture stores a geometry, require_capture hands it out or fails, and
 * release clears it all. Where mutexes nest, session_mu_ is taken first; the plain getters and
 * setters take just their own.
 */
#include "desktop/control_session.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/x11/input.hpp"

namespace vessarin::desktop {

namespace {

// Works in double and clamps before narrowing, so a far-off pixel cannot overflow. With origin
// 1920, source 2560 and image 1280 the scale is 2: pixel 100 gives 2120, and pixel 1280 gives
// 4480, clamped to 4479. A zero source or image size counts as 1.
std::int32_t map_axis(std::int32_t origin, std::uint32_t source, std::uint32_t image, std::int32_t v) {
  const double scale = static_cast<double>(source) / static_cast<double>(std::max<std::uint32_t>(image, 1));
  const double mapped = static_cast<double>(origin) + std::round(static_cast<double>(v) * scale);
  const double lo = origin;
  const double hi = static_cast<double>(origin) + std::max<std::uint32_t>(source, 1) - 1;
  return static_cast<std::int32_t>(std::clamp(mapped, lo, hi));
}

}  // namespace

ControlLock::ControlLock(ControlSession& session) : session_(session), lock_(session.session_mu_) {}

void ControlSession::note_action(std::string_view action) {
  // Must not run on a thread that already holds a ControlLock: both take session_mu_, which is not
  // recursive.
  std::lock_guard session(session_mu_);
  // exchange returns the previous state, so just the call that turns the session on drops the
  // geometry; later actions keep it.
  if (!active_.exchange(true)) {
    std::lock_guard capture(capture_mu_);
    last_.reset();
  }
  std::lock_guard note(note_mu_);
  note_ = ControlActionNote{std::string(action), std::chrono::steady_clock::now()};
}

void ControlSession::release() {
  {
    // Waits for a running ControlLock holder, so its state is not cleared in mid-action; a later
    // holder sees active() as false.
    std::lock_guard session(session_mu_);
    active_.store(false);
    {
      std::lock_guard note(note_mu_);
      note_.reset();
    }
    {
      std::lock_guard target(target_mu_);
      target_title_.reset();
    }
    std::lock_guard capture(capture_mu_);
    last_.reset();
  }
  // Key codes lent to characters while typing keep them until now.
  platform::x11::return_lent_keys();
}

void ControlSession::remember_capture(const CaptureGeometry& geometry) {
  std::lock_guard capture(capture_mu_);
  last_ = geometry;
}

std::optional<CaptureGeometry> ControlSession::last_capture() const {
  std::lock_guard capture(capture_mu_);
  return last_;
}

Result<CaptureGeometry> ControlSession::require_capture() const {
  if (std::optional<CaptureGeometry> g = last_capture()) return *g;
  return Error(ErrorKind::InvalidInput,
               "ComputerControl input requires a screenshot from this control session — take "
               "action=\"screenshot\" first");
}

void ControlSession::set_target_title(std::optional<std::string> title) {
  std::lock_guard target(target_mu_);
  target_title_ = std::move(title);
}

std::optional<std::string> ControlSession::target_title() const {
  std::lock_guard target(target_mu_);
  return target_title_;
}

std::optional<ControlActionNote> ControlSession::action_note() const {
  std::lock_guard note(note_mu_);
  return note_;
}

ScreenPoint map_image_point(const CaptureGeometry& g, std::int32_t x, std::int32_t y) {
  return ScreenPoint{map_axis(g.origin_x, g.source_width, g.image_width, x),
                     map_axis(g.origin_y, g.source_height, g.image_height, y)};
}

Result<ScreenPoint> map_point_checked(const CaptureGeometry& g, std::int32_t x, std::int32_t y,
                                      const Result<platform::x11::ScreenRect>& current) {
  if (!current) return current.error();
  // Compares the whole virtual screen, not the covered area, so a zoomed geometry still passes.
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
