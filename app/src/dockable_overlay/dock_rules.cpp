/*
 * The functions edit one DockableState in place and leave what must be stored in pending_save,
 * which nothing here clears. A pointer move of the anchor queues a save only through the Console's
 * variant. Each queued save replaces the earlier one whole, so the Console's size has to be queued
 * after apply_dock_request, whose own save carries none.
 */
#include "dockable_overlay/dock_rules.hpp"

#include <algorithm>
#include <cmath>

#include "dockable_overlay/overlay_geometry.hpp"

namespace vessarin::dockable_overlay {

namespace {

constexpr float kAnchorThreshold = 0.002f;
constexpr float kConsoleAnchor = 0.9f;

}  // namespace

float default_anchor(DockSlot slot) {
  switch (slot) {
    case DockSlot::Learning:
      return 0.4f;
    case DockSlot::Debug:
      return 0.55f;
    case DockSlot::Performance:
      return 0.72f;
    case DockSlot::Console:
      return kConsoleAnchor;
  }
  return kConsoleAnchor;
}

bool apply_dock_request(DockableState& s, float fallback) {
  const app::DockRequest request = s.request;
  // Cleared before the early returns, so a request for the place already held is used up too.
  s.request = app::DockRequest::None;
  if (request == app::DockRequest::None) return false;
  const bool attach = request == app::DockRequest::Attach;
  if (attach == s.attached) return false;
  s.attached = attach;
  s.open = true;
  s.changed = true;
  s.pending_save = app::PendingDockSave{attach, usable_anchor(s.anchor_ratio, fallback), std::nullopt, std::nullopt};
  if (!attach && s.fab) s.pending_fab_save = s.fab;
  return true;
}

bool set_anchor_ratio(DockableState& s, float ratio) {
  // Measured from the stored anchor, so a slow drag adds up: from 0.5, 0.501 is ignored and 0.503
  // is kept. The negated test also refuses a ratio that is not a number while the stored one is
  // finite.
  if (std::isfinite(s.anchor_ratio) && !(std::fabs(ratio - s.anchor_ratio) > kAnchorThreshold)) return false;
  s.anchor_ratio = ratio;
  return true;
}

bool set_anchor_from_y(DockableState& s, float top, float bottom, float y, float fallback) {
  return set_anchor_ratio(s, anchor_from_y(top, bottom, y, fallback));
}

float usable_console_width(float width) {
  if (!std::isfinite(width)) return 420.0f;
  return std::clamp(width, 280.0f, 900.0f);
}

float usable_console_height(float height) {
  if (!std::isfinite(height) || height <= 0) return 0.0f;
  return std::clamp(height, 140.0f, 1200.0f);
}

void request_console_geometry_save(DockableState& s, float width, float height) {
  s.pending_save = app::PendingDockSave{s.attached, usable_anchor(s.anchor_ratio, kConsoleAnchor),
                                        usable_console_width(width), usable_console_height(height)};
}

bool set_console_anchor_from_y(DockableState& s, float top, float bottom, float y, float width, float height) {
  // A pointer held nearly still stops here, so it does not queue a save on every call.
  if (!set_anchor_from_y(s, top, bottom, y, kConsoleAnchor)) return false;
  request_console_geometry_save(s, width, height);
  return true;
}

}  // namespace vessarin::dockable_overlay
