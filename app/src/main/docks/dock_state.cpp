/*
 * Converts the stored settings into dock places and sizes, keeping no state of its own.
 * dock_state_from passes a panel's values to place, and the numbers go through within.
 */
#include "main/docks/dock_state.hpp"

#include <cmath>

namespace vessarin::app {

namespace {

// Only NaN or infinity takes the fallback; a finite value goes to the nearest limit, so a font
// size of 40 gives 28, not 13.
float within(float v, float fallback, float lo, float hi) {
  if (!std::isfinite(v)) return fallback;
  return v < lo ? lo : (v > hi ? hi : v);
}

DockPlace place(bool attached, float anchor, float fallback, const settings::Position& pos, bool enabled) {
  DockPlace p;
  p.attached = attached;
  p.anchor_y = within(anchor, fallback, 0.05f, 0.95f);
  // One non-finite coordinate drops the whole pair.
  if (pos && std::isfinite(pos->first) && std::isfinite(pos->second)) p.floating_pos = *pos;
  p.enabled = enabled;
  return p;
}

}  // namespace

DockState dock_state_from(const settings::Settings& s) {
  DockState d;
  d.terminal = place(s.terminal_attached, s.terminal_dock_anchor_y, 0.9f, s.terminal_fab_pos, s.console_dockable_enabled);
  d.performance = place(s.performance_attached, s.performance_dock_anchor_y, 0.72f, s.performance_fab_pos,
                        s.performance_dockable_enabled);
  d.debug = place(s.debug_attached, s.debug_dock_anchor_y, 0.55f, s.debug_fab_pos, s.debug_dockable_enabled);
  d.learning = place(s.learning_attached, s.learning_dock_anchor_y, 0.4f, s.learning_fab_pos,
                     s.learning_dockable_enabled);
  d.terminal_font_size = within(s.terminal_font_size, 13.0f, 9.0f, 28.0f);
  d.terminal_width = within(s.terminal_dock_width, 420.0f, 280.0f, 900.0f);
  const float h = s.terminal_dock_height;
  // Zero must be caught before the clamp, which would lift it to 140 and lose the automatic
  // height.
  d.terminal_height = std::isfinite(h) && h > 0 ? within(h, 0.0f, 140.0f, 1200.0f) : 0.0f;
  d.compact_tabs = s.dockable_tabs_compact;
  return d;
}

}  // namespace vessarin::app
