// The seam dockables' shared painting and small interactions: the open
// animation, the handle width with its hot flag, the press of this frame, the
// notch, the snap preview on the seam, the header buttons, resize grips, the
// colour roles every dock uses, and the borderless area a dock draws into.
// A coordinate that is not a number paints nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dockable_overlay/overlay_geometry.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"

namespace vessarin::dockable_overlay {

inline constexpr double kDockOpenSeconds = 0.22;
inline constexpr double kHandleHotSeconds = 0.16;
inline constexpr float kHandleWidth = 28;
inline constexpr float kHandleHeight = 40;

// The accent of the shell: the selection stroke's colour, or the selection
// fill when that stroke is fully transparent.
ui::Color32 accent(const ui::Visuals& v);
// A dockable's hover text: `pattern` with its "{}" replaced by `name`.
std::string with_name(std::string_view pattern, std::string_view name);
// The strong text colour of the widget visuals.
ui::Color32 strong_text(const ui::Visuals& v);

// The open fraction 0..1 of the animation `id`, moving linearly over 0.22 s
// of the frame clock towards 1 (open) or 0; `restart` sets it to 0 at once.
// Asks for a repaint until it reaches the end it moves to.
float animate_dock_transition(ui::Context& ctx, std::string_view id, bool open, bool restart);
// A linear animation of `seconds` under `key` (what animate_dock_transition
// and the compact handles run on).
float animate_towards(ui::Context& ctx, ui::WidgetId key, bool on, double seconds, bool restart);

// A handle's hot flag: written after its interaction, read before it is
// drawn in the next frame, so a compact handle widens a frame after the
// pointer reaches it. Never persisted; a missing flag reads false.
bool is_dock_handle_hot(ui::Context& ctx, ui::WidgetId handle);
void set_dock_handle_hot(ui::Context& ctx, ui::WidgetId handle, bool hot);

// (width, factor) of a handle: (28, 1) when not compact; compact, the 0.16 s
// animation of `hot` makes it 14..28 wide.
std::pair<float, float> dock_handle_width(ui::Context& ctx, ui::WidgetId handle, bool hot, bool compact);

// Where the primary button went down this frame, if it did.
std::optional<Point> pointer_press_position(const ui::Context& ctx);

// The notch on the edge of `panel` that faces `target` on `side`, and the
// side-0 notch alone on a vertical edge at x.
void draw_panel_notch(const ui::Painter& painter, const Rect& panel, const Rect& target, PopperSide side,
                      ui::Color32 fill, const ui::Stroke& stroke, float depth);
void draw_panel_notch_right(const ui::Painter& painter, float edge_x, float centre_y, ui::Color32 fill,
                            const ui::Stroke& stroke, float depth);

// The snap preview while a dragged FAB centred at height y is near the seam,
// on a layer of its own above the panels.
void draw_seam_snap_indicator(ui::Context& ctx, const Rect& seam, float y);

struct HeaderButtons {
  bool close = false;
  bool lock_toggled = false;
  std::optional<bool> attach;  // the requested attachment, when asked
};
// Close, lock and dock/undock buttons for the dockable `name`, in a row at
// the cursor.
HeaderButtons draw_dockable_header_buttons(ui::Context& ctx, std::string_view name, bool locked, bool attached);
// The width the three header buttons take.
float header_buttons_width();

enum class GripEdge : int { Top = 0, Bottom = 1, Left = 2, Right = 3 };
struct GripResponse {
  bool hovered = false;
  bool dragged = false;    // held and moving this frame or before
  bool drag_ended = false;  // released this frame after a drag
  float dx = 0, dy = 0;    // pointer movement this frame
  Point pointer;
};
// A drag-sensing region over `rect` (an area of its own, so it may stand
// outside its panel) with its edge line facing the panel.
GripResponse resize_grip(ui::Context& ctx, std::string_view id, const Rect& rect, ui::Cursor cursor,
                         std::string_view hover, ui::Color32 idle, ui::Color32 active, GripEdge edge);

// A borderless area of the toolkit at `rect`, above what was drawn before
// it; its content draws in its own draw list. Ends on destruction.
class DockArea {
 public:
  struct Style {
    ui::Color32 fill = ui::Color32::transparent();
    float rounding = 0;
    float padding = 0;
    float alpha = 1;
    bool inputs = true;  // false: the pointer passes through to what lies below
  };
  DockArea(std::string_view id, const Rect& rect, const Style& style);
  ~DockArea();
  DockArea(const DockArea&) = delete;
  DockArea& operator=(const DockArea&) = delete;
  ui::Painter painter() const;
};

// Whether the press that started the held item has moved the pointer far
// enough to count as a drag (not a click).
bool item_dragged();

}  // namespace vessarin::dockable_overlay
