/*
 * Draws the rail beside activity rows in stages: rail_row lays the body out and reports the
 * rectangle it took, the geometry helpers place the node from that rectangle, and the painters add
 * line, node and ripple. The body therefore has to run before its node can be placed. Looks are
 * decided first as plain data (NodeLook, RailEnds, FlashPlan) and painted afterwards. Colours
 * carry channels scaled by alpha and are turned to straight alpha when drawn.
 */
#include "chat_view/transcript/timeline_rail.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "chat_view/transcript/live_line.hpp"
#include "theme/theme_visuals.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel::transcript {

namespace {

using vessarin::view_model::RowKind;

ui::Color32 rail_times(ui::Color32 c, float f) { return ui::scale_color(c, f); }
// Moves a coordinate to the middle of its pixel, as 111.0 and 111.8 both to 111.5, so a line one
// pixel wide fills one column instead of blurring over two.
float rail_snap(float v) { return std::floor(v) + 0.5f; }
ui::Color32 rail_accent(const ui::Visuals& v) { return v.dark ? v.selection_stroke.color : v.selection_bg; }

std::uint8_t rail_byte_of(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

ui::Rect rail_row(ui::Context& ctx, const std::function<void(ui::Context&)>& body) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  // The clip limits the sides. Its huge vertical range is intersected with the clip already in
  // force, so a row whose height is not known yet is not cut short.
  ImGui::PushClipRect(ImVec2(top_left.x, -1e9f), ImVec2(top_left.x + width, 1e9f), true);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(kRailLead, 0));
  ImGui::SameLine(0, 0);
  // The inner group fixes the left edge for the whole body; without it, the second and later lines
  // would start at the row's left edge and run across the rail.
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width - kRailLead);
  if (body) body(ctx);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::EndGroup();
  ImGui::PopClipRect();
  const float bottom = std::max(ImGui::GetItemRectMax().y, top_left.y);
  return ui::Rect{top_left.x, top_left.y, top_left.x + width, bottom};
}

float rail_x(const ui::Rect& row) { return row.x0 + 11; }
float rail_node_y(const ui::Rect& row) {
  const float d = std::max(row.y1 - row.y0, 0.0f);
  // A row 20 high has its node at 10, while one 100 high has it at 12, so the node stays near the
  // top as a long row grows.
  return row.y0 + (d < 32 ? d / 2 : 12);
}

ui::Color32 rail_line_color(const ui::Visuals& v) { return theme::lerp_color(v.panel_fill, v.text_color(), 0.28f); }

bool paint_rail_segment(const ui::Painter& p, const ui::Visuals& v, float x, float y_top, float y_bottom) {
  if (!(y_bottom > y_top + 0.5f)) return false;
  const float lx = std::floor(x) + 0.5f;
  p.line(ImVec2(lx, y_top), ImVec2(lx, y_bottom), ui::Stroke{1, widgets::to_straight_alpha(rail_line_color(v))});
  return true;
}

void paint_rail_node(const ui::Painter& p, const ui::Visuals& v, float x, float y, float y_top, float y_bottom,
                     ui::Color32 c) {
  paint_rail_segment(p, v, x, y_top, y_bottom);
  const ImVec2 centre(rail_snap(x), rail_snap(y));
  // This disc must come after the line and before the dot: it clears the line out to radius 7, so
  // the dot of radius 4 and the ring at 5.5 stand free of it.
  p.circle_filled(centre, 7, widgets::to_straight_alpha(v.panel_fill));
  p.circle_filled(centre, 4, widgets::to_straight_alpha(c));
  p.circle_stroke(centre, 5.5f, ui::Stroke{1, widgets::to_straight_alpha(rail_times(c, 0.65f))});
}

ui::Color32 live_amber(double t) {
  // One breath takes 1 / 0.45, about 2.2 seconds. At t = 0 the factor is 0.95, which gives red
  // 205, green 154 and alpha 242.
  const double e = (std::sin(2 * std::numbers::pi * 0.45 * t) * 0.5 + 0.5) * 0.1 + 0.9;
  return ui::Color32::rgba(rail_byte_of(216 * e), rail_byte_of(162 * e), 0, rail_byte_of(255 * e));
}

Ripple live_ripple(double t) {
  const double u = 0.38 * t;
  // The phase restarts about every 2.6 seconds. The ring grows from 5.5 to 7.7 while its alpha
  // falls from 97 to 0, so the jump back happens when it is invisible.
  const double f = u - std::trunc(u);
  const double g = 0.38 * std::pow(std::max(1 - f, 0.0), 1.6);
  return Ripple{static_cast<float>(5.5 + 2.2 * f),
                ui::Color32::rgba(rail_byte_of(216 * g), rail_byte_of(162 * g), 0, rail_byte_of(255 * g))};
}

void paint_live_ripple(const ui::Painter& p, const ui::Rect& row, bool reduced_effects, double t) {
  if (reduced_effects) return;
  const Ripple r = live_ripple(t);
  p.circle_stroke(ImVec2(rail_snap(rail_x(row)), rail_snap(rail_node_y(row))), r.radius,
                  ui::Stroke{0.8f, widgets::to_straight_alpha(r.color)});
}

RailEnds rail_ends(std::optional<RowKind> previous, std::optional<RowKind> next) {
  auto breaks = [](std::optional<RowKind> k) { return !k || *k == RowKind::Prompt || *k == RowKind::Notice; };
  return RailEnds{breaks(previous), breaks(next)};
}

NodeLook timeline_node_look(const NodeInputs& in, const ui::Visuals& v) {
  using Tone = NodeLook::Tone;
  // The live cases are decided before the switch, which holds the settled colours. A group with
  // one failed and one running call therefore pulses amber and turns red once nothing in it is
  // live.
  const bool live_last = in.last && in.busy;
  if (in.kind == RowKind::Thinking && live_last) {
    return in.reduced_effects ? NodeLook{Tone::Fixed, kRailAmber, true} : NodeLook{Tone::LiveAmber, kRailAmber, true};
  }
  if ((in.kind == RowKind::Tool || in.kind == RowKind::ToolGroup) && (in.running || live_last)) {
    return NodeLook{Tone::Pulse, kRailAmber, false};
  }
  switch (in.kind) {
    case RowKind::Thinking: return {Tone::Fixed, kRailGrey, false};
    case RowKind::Reply: return {Tone::Fixed, rail_accent(v), false};
    case RowKind::Error: return {Tone::Fixed, kRailRed, false};
    case RowKind::Tool:
    case RowKind::ToolGroup: return {Tone::Fixed, in.failed ? kRailRed : kRailGreen, false};
    case RowKind::Prompt:
    case RowKind::Notice: break;
  }
  return {Tone::Fixed, rail_accent(v), false};
}

ui::Color32 node_color_now(ui::Context& ctx, const NodeLook& look) {
  switch (look.tone) {
    case NodeLook::Tone::LiveAmber: return live_amber(ctx.time());
    case NodeLook::Tone::Pulse: return widgets::pulse_color(ctx, look.color);
    case NodeLook::Tone::Fixed: break;
  }
  return look.color;
}

void paint_timeline_node(ui::Context& ctx, const ui::Rect& row, const NodeInputs& in, const RailEnds& ends) {
  const ui::Visuals& v = ctx.visuals();
  const ui::Painter p = ui::Painter::window();
  const float x = rail_x(row);
  const float y = rail_node_y(row);
  const NodeLook look = timeline_node_look(in, v);
  paint_rail_node(p, v, x, y, ends.starts_at_node ? y : row.y0 - 8, ends.ends_at_node ? y : row.y1 + 8,
                  node_color_now(ctx, look));
  if (look.ripple) paint_live_ripple(p, row, in.reduced_effects, ctx.time());
}

FlashPlan highlight_flash_plan(float x) {
  FlashPlan plan;
  if (!(x > 0.001f)) return plan;
  plan.visible = true;
  // The intensity x runs down from 1, so a is the progress. At x = 0.5 the glow is about 0.09, the
  // first ring has grown 10.75 points with width 2.8 and alpha 0.42, and the outline factor is
  // 0.425.
  const float a = std::clamp(1 - x, 0.0f, 1.0f);
  const float d = std::min(a / 0.55f, 1.0f);
  const float g = std::min(std::max(1 - d * d * d, 0.0f) * 0.38f, 0.42f);
  if (g > 0.01f) plan.glow = g;
  struct RingSpec {
    float s, w, k, v;
  };
  constexpr RingSpec specs[2] = {{0, 10, 3, 0.95f}, {0.18f, 14, 2.2f, 0.55f}};
  for (int i = 0; i < 2; ++i) {
    const RingSpec& r = specs[i];
    const float p = std::clamp((a - r.s) / std::max(1 - r.s, 0.001f), 0.0f, 1.0f);
    // The second ring starts late: it is absent until the progress passes 0.18, that is until x
    // drops below 0.82.
    if (r.s > 0 && p <= 0) continue;
    const float q = std::max(1 - p * p * p, 0.0f);
    const float alpha = std::clamp(r.v * q * std::max(x, 0.2f), 0.0f, 1.0f);
    if (alpha < 0.02f) continue;
    const float inv = 1 - p;
    plan.rings[i] = FlashRing{r.w * (1 - inv * inv * inv) + 2, std::max(r.k * (q * 0.45f + 0.55f), 1.0f), alpha};
  }
  const float m = std::min(x * 0.85f, 0.85f);
  if (m > 0.04f) plan.outline = m;
  return plan;
}

void paint_highlight_flash(ui::Context& ctx, const ui::Painter& p, const ui::Rect& r, float x, ui::Color32 c) {
  const FlashPlan plan = highlight_flash_plan(x);
  if (!plan.visible) return;
  auto grown = [&](float by) { return ui::Rect{r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; };
  if (plan.glow) p.rect_filled(grown(1), ui::CornerRadii::same(5), widgets::to_straight_alpha(rail_times(c, *plan.glow)));
  for (const auto& ring : plan.rings) {
    if (!ring) continue;
    p.rect_stroke(grown(ring->grow), ui::CornerRadii::same(6),
                  ui::Stroke{ring->width, widgets::to_straight_alpha(rail_times(c, ring->alpha))});
  }
  if (plan.outline) {
    p.rect_stroke(grown(1.5f), ui::CornerRadii::same(5), ui::Stroke{1.1f, widgets::to_straight_alpha(rail_times(c, *plan.outline))});
  }
  // Asks for another frame while the flash is visible; the chain ends once the caller's x is 0.001
  // or less.
  ctx.request_repaint_after(std::chrono::milliseconds(16), "highlight flash");
}

void draw_agent_tail(ui::Context& ctx, std::string_view text, bool starts_at_node, bool reduced_effects) {
  // The Timeline pane counts each drawn tail row in the profiler's
  // "agent_tail" counter before calling this.
  const ui::Color32 colour = reduced_effects ? kRailAmber : live_amber(ctx.time());
  const ui::Rect row = rail_row(ctx, [&](ui::Context& c) { draw_live_action_line(c, text, reduced_effects); });
  const ui::Painter p = ui::Painter::window();
  const float y = rail_node_y(row);
  // The line stops at the node instead of running on below it, since the tail closes the rail.
  paint_rail_node(p, ctx.visuals(), rail_x(row), y, starts_at_node ? y : row.y0 - 8, y, colour);
  paint_live_ripple(p, row, reduced_effects, ctx.time());
  ImGui::Dummy(ImVec2(0, 12));
}

}  // namespace vessarin::agent_panel::transcript
