// The rules every seam dockable's state follows: an attach request applied
// once, the anchor moved by the pointer, and the Console's geometry as it is
// kept and saved. Plain functions on DockableState (window_api/dockables.hpp).
#pragma once

#include "window_api/dockables.hpp"

namespace vessarin::dockable_overlay {

using app::DockableState;
using app::DockSlot;

// Where a built-in dockable's handle sits on a fresh install, as a fraction
// of the seam: Learning 0.4, Debug 0.55, Performance 0.72, Console 0.9.
float default_anchor(DockSlot slot);

// Takes the pending attach request. One that differs from the current place
// moves the dockable there, opens it, marks it changed and queues its place
// for saving (with its FAB position when it floats and has one); true then.
bool apply_dock_request(DockableState& state, float default_anchor);

// Sets the anchor to `ratio` when that moves it by more than 0.002 of the
// seam (or it was not a number); true when it did.
bool set_anchor_ratio(DockableState& state, float ratio);
// Moves the anchor to the pointer's height `y` on the seam from `top` to
// `bottom` when that moves it by more than 0.002 of the seam; true when it did.
bool set_anchor_from_y(DockableState& state, float top, float bottom, float y, float fallback);

// The Console's panel width as kept and saved: 280..900, 420 when not a number.
float usable_console_width(float width);
// Its height: 0 (automatic) unless a positive number, then 140..1200.
float usable_console_height(float height);
// Queues the Console's place and size for saving (after a resize, a new
// anchor, an attach or a detach).
void request_console_geometry_save(DockableState& state, float width, float height);
// set_anchor_from_y for the Console (fallback 0.9), with its geometry queued
// for saving when the anchor moved.
bool set_console_anchor_from_y(DockableState& state, float top, float bottom, float y, float width, float height);

}  // namespace vessarin::dockable_overlay
