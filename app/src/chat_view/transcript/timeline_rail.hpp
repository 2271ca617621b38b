// The activity rail of the Timeline: the row frame that leaves room for it at
// the pane's left edge, the thin line and the node of each activity row
// (whose colour tells the row's state), the amber of live rows with its
// ripple, the live tail row, and the flash that marks a row the operator
// jumped to. The geometry and colours are pure functions so a frame's rail
// can be checked without drawing it.
#pragma once

#include <imgui.h>

#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "view_model/row_index.hpp"

namespace vessarin::agent_panel::transcript {

inline constexpr ui::Color32 kRailAmber = ui::Color32::rgb(216, 162, 0);
inline constexpr ui::Color32 kRailGreen = ui::Color32::rgb(63, 174, 90);
inline constexpr ui::Color32 kRailRed = ui::Color32::rgb(208, 87, 87);
inline constexpr ui::Color32 kRailGrey = ui::Color32::rgb(130, 134, 142);
inline constexpr float kRailLead = 22;  // the row's leading space for the rail

// Lays out a row as wide as the available width (at least 1 point), clipped
// to it, with the rail's leading space, and runs `body` in a top-down region.
// Returns the row's rectangle.
ui::Rect rail_row(ui::Context& ctx, const std::function<void(ui::Context&)>& body);

// Rail x of a row (its left edge + 11) and its node's centre y.
float rail_x(const ui::Rect& row);
float rail_node_y(const ui::Rect& row);

// The rail line from y_top to y_bottom at x; nothing for a segment of 0.5
// points or less. The line colour blends the panel fill toward the text by 0.28.
ui::Color32 rail_line_color(const ui::Visuals& v);
bool paint_rail_segment(const ui::Painter& p, const ui::Visuals& v, float x, float y_top, float y_bottom);
// The segment, a cut-out disc of the panel fill, the node disc and its ring.
void paint_rail_node(const ui::Painter& p, const ui::Visuals& v, float x, float y, float y_top, float y_bottom,
                     ui::Color32 c);

// Amber breathing slowly between 90 and 100 % on the toolkit clock.
ui::Color32 live_amber(double t);

// The ripple ring of a live row at phase f = frac(0.38 t): radius and colour.
struct Ripple {
  float radius = 0;
  ui::Color32 color;
};
Ripple live_ripple(double t);
void paint_live_ripple(const ui::Painter& p, const ui::Rect& row, bool reduced_effects, double t);

// Where the rail of a row starts and ends: at the node next to a prompt, a
// notice or the pane's end, else 8 points past the row's edge.
struct RailEnds {
  bool starts_at_node = true;
  bool ends_at_node = true;
};
RailEnds rail_ends(std::optional<vessarin::view_model::RowKind> previous,
                   std::optional<vessarin::view_model::RowKind> next);

// What the node of a Timeline row looks like.
struct NodeLook {
  enum class Tone : std::uint8_t { Fixed, LiveAmber, Pulse };
  Tone tone = Tone::Fixed;
  ui::Color32 color;    // the fixed colour, or the colour that pulses
  bool ripple = false;  // paint_live_ripple after the node
};
struct NodeInputs {
  vessarin::view_model::RowKind kind = vessarin::view_model::RowKind::Reply;
  bool last = false;
  bool busy = false;
  bool reduced_effects = false;
  // Tool: the call's status; ToolGroup: any call without a duration, any failed.
  bool running = false;
  bool failed = false;
};
NodeLook timeline_node_look(const NodeInputs& in, const ui::Visuals& v);
// The colour to paint for a look this frame (pulses ask for their repaint).
ui::Color32 node_color_now(ui::Context& ctx, const NodeLook& look);

// Paints a Timeline row's node and rail and, for a live row, its ripple.
void paint_timeline_node(ui::Context& ctx, const ui::Rect& row, const NodeInputs& in, const RailEnds& ends);

// The flash of a row the operator jumped to, fading with intensity x.
struct FlashRing {
  float grow = 0;
  float width = 0;
  float alpha = 0;
};
struct FlashPlan {
  bool visible = false;
  std::optional<float> glow;  // fill factor of the glow
  std::array<std::optional<FlashRing>, 2> rings;
  std::optional<float> outline;  // factor of the outline
};
FlashPlan highlight_flash_plan(float x);
void paint_highlight_flash(ui::Context& ctx, const ui::Painter& p, const ui::Rect& r, float x, ui::Color32 c);

// The live tail row at the end of a busy transcript: the live action line on
// the rail, an amber node and ripple, then 12 points of space.
void draw_agent_tail(ui::Context& ctx, std::string_view text, bool starts_at_node, bool reduced_effects);

}  // namespace vessarin::agent_panel::transcript
