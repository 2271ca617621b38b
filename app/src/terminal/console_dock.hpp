// The Console's own dock: attached, a tab on the agent seam opens a panel
// that slides out left of the seam at the tab's height, with grips on its
// top and left edges and on its attach point; floating, a button anywhere in
// the window grows a popper beside it with a grip on each edge. The sizes
// and their clamps are the Console's (wider and taller bounds than the other
// seam tools'), so it is drawn here from the shared overlay toolbox rather
// than by the generic seam dockable.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ui/context.hpp"
#include "window_api/dockables.hpp"

namespace vessarin::app::console_dock {

using ui::Rect;

// The attached panel at the eased open fraction `e`: its rectangle, the
// anchor's height on the seam and the notch's, the tallest height the seam
// allows (max(seam height, 160)) and the wanted width before the room left
// of the seam cuts it.
struct AttachedPlace {
  Rect panel;
  float anchor_y = 0;
  float notch_y = 0;
  float max_height = 0;
  float wanted_width = 0;
};
AttachedPlace attached_place(const Rect& seam, const Rect& screen, float width, float height, float ratio, float e);

// The tab on the seam: 28 x 40, 64 tall while tasks run (narrower while
// compact tabs fold it: `width`).
Rect handle_rect(const Rect& seam, float ratio, float width, std::size_t running);

// The floating button: 48 x 48, 56 x 56 while tasks run, at the kept place
// or the window's bottom-right corner, kept inside the window.
Rect fab_rect(const std::optional<DockPoint>& kept, const Rect& screen, std::size_t running);

// The popper's wanted size for a kept width and height (0: not set).
std::pair<float, float> popper_size(const Rect& screen, float width, float height);

struct PopperPlace {
  Rect panel;
  int side = 0;  // dockable_overlay::PopperSide
};
// The popper growing out of the FAB at the eased open fraction `e`.
PopperPlace popper_place(const Rect& fab, const Rect& screen, float width, float height, float e);

// The grips' new sizes. Attached: the top grip's height and the left grip's
// width from the pointer; floating: a height or width dragged by its top or
// left edge (`from_start`) or its bottom or right edge. A width that is not
// a number gives 420, a height that is not positive gives 0 (automatic).
float attached_height_after_drag(float current, float dy, float max_height);
float attached_width_from_pointer(float seam_x, float pointer_x);
float popper_height_after_drag(float current, float dy, bool from_start, const Rect& screen);
float popper_width_after_drag(float current, float dx, bool from_start, const Rect& screen);

// Hover texts of the tab and of the FAB (its second line empty when none).
std::string handle_hover(bool dragged, bool open, std::size_t running);
std::pair<std::string, std::string> fab_hover(bool dragged, bool near_seam, bool open, std::size_t running);

// What the drawing is given each frame: the kept size (width 280..900 or not
// a number, height 0 for automatic) and the running tasks.
struct ConsoleDockInputs {
  float width = 420;
  float height = 0;
  std::size_t running = 0;
};

// Draws the Console's panel body at eased fraction `e` (the header and the
// active tab). It is called only once the panel is past its first 55 %.
using ConsoleBody = std::function<void(ui::Context&, float e)>;

// Applies a pending attach or float request (the header's dock buttons) and
// queues the new place for saving; the drawings below apply it too.
void apply_request(DockableState& state, const ConsoleDockInputs& in);

// The docks pass's panel step: the attached panel or the popper, their
// grips and the click away.
void draw_panel(ui::Context& ctx, DockableState& state, const DockFrame& frame, const ConsoleDockInputs& in,
                const ConsoleBody& body);
// Its handle step: the tab on the seam or the floating button.
void draw_handle_or_fab(ui::Context& ctx, DockableState& state, const DockFrame& frame, const ConsoleDockInputs& in);

}  // namespace vessarin::app::console_dock
