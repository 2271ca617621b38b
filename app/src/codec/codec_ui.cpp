/*
 * Draws the codec for one frame, as a thin strip or as the full panel, and reports where things
 * landed and what was clicked. codec_ui advances the opening animation, hands over to one of the
 * two drawing functions, and both fill the same CodecLayout. Clicks are only reported there; the
 * view is read and never changed, so acting on them is up to the caller. What lasts between frames
 * is the animation progress, which the ui context looks up by text id. Finally the next repaint is
 * requested and the layout cursor is set below the codec.
 */
#include "codec/codec_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "codec/codec_effects.hpp"
#include "codec/codec_geometry.hpp"
#include "codec/codec_painters.hpp"
#include "codec/codec_parts.hpp"
#include "perf/perf_recorder.hpp"
#include "ui/animation.hpp"
#include "ui/ids.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"

namespace vessarin::codec {

namespace {

constexpr float kOnlineSeconds = 0.5f;
constexpr float kTalkingSeconds = 0.4f;
constexpr float kExpandSeconds = 0.22f;
// At or below this share the strip is drawn. While folding, the full panel is still used until the
// animation has practically reached zero.
constexpr float kCollapsedBelow = 0.001f;

// A lone hyphen or em dash stands for no name, just like an empty string.
bool shows_name(std::string_view name) { return !name.empty() && name != "-" && name != "\u2014"; }

// Tests the rectangle without creating an ImGui item, so it reports hovering but takes no click.
// The flag keeps the test working while another item is held down.
bool pointer_over(const ui::Rect& r) {
  return ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
         ImGui::IsMouseHoveringRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1));
}

// Labels share one cursor and are offered in order of importance, so the earlier ones get the
// space first when the strip is narrow.
void draw_collapsed(const ui::Painter& painter, const ui::Rect& region, const CodecView& view, const CodecPalette& p,
                    CodecLayout& out) {
  const CollapsedGeometry g = collapsed_geometry(region);
  painter.rect_filled(g.strip, ui::CornerRadii::same(4), ui::Color32::rgba(0, 21, 9, 128));
  const float cy = (g.strip.y0 + g.strip.y1) / 2;
  float cursor = g.labels_x;
  bool first = true;
  const auto label = [&](std::string_view text, ui::Color32 colour) {
    (void)draw_status_label(painter, cursor, first, text, colour, g.labels_limit, cy);
  };
  label(codec_link_label(view.link), codec_link_color(view.link));
  if (shows_name(view.agent_name)) label(view.agent_name, p.phosphor);
  // A zero level or recall count adds no label.
  if (view.agent_level != 0) label("LVL " + std::to_string(view.agent_level), p.phosphor);
  if (view.frequency) label(*view.frequency, p.phosphor_dim);
  if (view.recalled_count != 0) label("MEM " + std::to_string(view.recalled_count), p.phosphor_dim);
  if (view.cleanup_recommended) label("TIDY", p.amber);

  // The button is submitted before its background and chevron are painted, because their look
  // depends on whether it is hovered in this frame.
  const CodecHit show = codec_hit_area(ui::text_id("codec-tab-collapsed"), g.show_button);
  if (show.hovered) {
    painter.rect_filled(g.show_button, ui::CornerRadii::same(3), ui::Color32::rgba(0, 56, 14, 56));
    ui::tooltip("Show the codec");
  }
  const float h = show.hovered ? 1.0f : 0.0f;
  const float bx = (g.show_button.x0 + g.show_button.x1) / 2;
  const float by = (g.show_button.y0 + g.show_button.y1) / 2;
  const ImVec2 chevron[3] = {ImVec2(bx - 3.6f, by - 2), ImVec2(bx, by + 2), ImVec2(bx + 3.6f, by - 2)};
  painter.polyline(chevron, ui::Stroke{1.3f + 0.3f * h, ui::scale_color(p.phosphor, 0.38f + 0.5f * h)});

  out.collapsed = true;
  out.frame = g.strip;
  // The strip stands in for the portrait, so a caller reading this place still gets a rectangle
  // while the codec is collapsed.
  out.agent_portrait = g.strip;
  out.visibility_clicked = show.clicked;
}

// Works from the back to the front inside one clip rectangle: background, portraits, delegates,
// centre display, buttons, static. The levels are settled first because the portraits and the
// glitch read them.
void draw_expanded(ui::Context& ctx, const ui::Painter& painter, const ui::Rect& region, const CodecView& view,
                   float expanded, const CodecPalette& p, CodecLayout& out) {
  const ExpandedGeometry g = expanded_geometry(region, view.compact, expanded);
  const double t = ctx.time();
  const bool animated = !view.static_mode;
  // Every link state other than Offline counts as up.
  const bool up = view.link != CodecLink::Offline;
  CodecLevels levels;
  if (animated) {
    levels.online = ui::animate_bool(ctx, ui::text_id("codec-online"), up, kOnlineSeconds);
    // Scaled so that talking moves between 0.16 and 0.16 + 0.76 = 0.92, the same two ends that
    // static mode jumps between below.
    levels.talk = 0.16f + 0.76f * ui::animate_bool(ctx, ui::text_id("codec-talking"), view.link == CodecLink::Live,
                                                   kTalkingSeconds);
    levels.burst = view.link == CodecLink::Live ? codec_burst(t) : 0.0f;
  } else {
    levels.online = up ? 1.0f : 0.0f;
    levels.talk = view.link == CodecLink::Live ? 0.92f : 0.16f;
  }
  out.frame = g.frame;
  out.compact = g.compact;
  ImDrawList* list = painter.list();
  // Keeps everything within the frame while it opens or folds. There must be no return before the
  // matching pop, or the clip would stay on the window's draw list.
  list->PushClipRect(ImVec2(g.frame.x0, g.frame.y0), ImVec2(g.frame.x1, g.frame.y1), true);

  // The background, open at the top (it starts above the clip), with a line
  // of the theme's stroke along the bottom.
  const ui::Rect back{g.frame.x0, g.frame.y0 - 4, g.frame.x1, g.frame.y1};
  painter.rect_filled(back, {}, p.ink);
  painter.rect_stroke(back, {}, ui::Stroke{1, codec_lerp_color(p.phosphor_dark, p.phosphor_dim, levels.online)});
  painter.line(ImVec2(g.frame.x0, g.frame.y1 - 0.5f), ImVec2(g.frame.x1, g.frame.y1 - 0.5f),
               ui::Stroke{1, ui::scale_color(ctx.visuals().noninteractive.bg_stroke.color, 0.95f)});

  const float op_level = operator_level(levels);
  draw_codec_portrait(painter, g.operator_portrait, "OPERATOR", op_level, view.operator_portrait, p);
  out.operator_portrait = g.operator_portrait;
  // The glyph is only painted here; its rectangle goes out in the layout, and no button is created
  // for it.
  if (view.has_prompts) {
    draw_prompt_glyph(painter, g.prompt_button, op_level, false, p);
    out.prompt_button = g.prompt_button;
  }

  // Without an agent the level is fixed by the link being up or not, so the default portrait does
  // not flicker.
  const float agent_level = view.has_agent ? agent_portrait_level(view.link, t, levels, animated) : (up ? 0.7f : 0.3f);
  const std::optional<CodecImage>& picture = view.has_agent ? view.agent_avatar : view.default_agent_portrait;
  // The caption is empty because draw_level_and_name fills the space below this portrait.
  draw_codec_portrait(painter, g.agent_portrait, "", agent_level, picture, p);
  out.agent_portrait = g.agent_portrait;
  const float glitch = glitch_intensity(view.link, view.has_agent, t, levels.burst, animated);
  // Static mode keeps the picture still: no glitch at all.
  if (animated && picture && picture->texture != nullptr && glitch > 0) {
    // Must equal the inset and cropping of draw_codec_portrait, otherwise the slices would not
    // line up with the picture beneath them.
    const ui::Rect inner = grow(g.agent_portrait, -4);
    draw_portrait_glitch(painter, inner, cover_uv(inner.width(), inner.height(), picture->width, picture->height),
                         *picture, glitch, t);
  }
  if (view.has_agent) {
    // Comes after the glitch so that torn slices do not cover the bar.
    draw_xp_bar(painter, g.agent_portrait, view.xp_progress, view.mastery, agent_level, p);
    draw_level_and_name(painter, g, view.agent_level, shows_name(view.agent_name) ? view.agent_name : "", agent_level,
                        p);
  }
  // Also fills the tiles, chip and delegate area of `out`.
  out.delegate_clicked = draw_delegate_tiles(painter, g, view.delegates, t, animated, p, out);

  const float brightness = codec_link_brightness(view.link);
  draw_centre_display(painter, g, view.link, view.frequency, t, animated, p);
  draw_memory_row(painter, g, brightness, view.tool_lamp, view.memory_lamp, p);
  if (view.cleanup_recommended) {
    draw_broom(painter, g.broom, t, animated, p);
    out.broom = g.broom;
  }
  if (g.brain_ring) {
    draw_brain_ring(painter, g.ring_centre, view.brain_progress, view.recalled_count, p);
    out.brain_ring = g.brain_ring;
  }

  const CodecHit hide = codec_hit_area(ui::text_id("codec-hide"), g.hide_button);
  draw_chevron_toggle(painter, g.hide_button, hide.hovered, true, p.phosphor, true);
  if (hide.hovered) ui::tooltip("Hide the codec");
  out.visibility_clicked = hide.clicked;
  // Hover is only looked up for painting; the toggle's click is not taken here, and its rectangle
  // is passed on instead.
  draw_size_toggle(painter, g.size_toggle, pointer_over(g.size_toggle), g.compact, p);
  out.size_toggle = g.size_toggle;

  // The count is worked out from the frame's area, so it follows the panel's size while it opens.
  out.specks = static_speck_count(view.link, g.frame.width() * g.frame.height(), animated);
  // Painted last so that the specks lie over everything else in the frame.
  draw_static(painter, g.frame, out.specks, static_strength(view.link), t);
  list->PopClipRect();
}

}  // namespace

CodecLayout codec_ui(ui::Context& ctx, const ui::Rect& region, const CodecView& view) {
  perf::PerfScope scope("codec.ui");
  const CodecPalette palette;
  const ui::Painter painter(ImGui::GetWindowDrawList());
  CodecLayout out;
  // Advanced on every call, whichever form is drawn, because its result decides between the two.
  const float expanded = ui::animate_bool(ctx, ui::text_id("codec-expanded"), !view.collapsed, kExpandSeconds);
  if (expanded <= kCollapsedBelow) {
    draw_collapsed(painter, region, view, palette, out);
  } else {
    draw_expanded(ctx, painter, region, view, expanded, palette, out);
  }
  // Looks at all delegates, including those behind the "+N" chip and those of a collapsed codec.
  const bool working = std::any_of(view.delegates.begin(), view.delegates.end(),
                                   [](const DelegateTile& d) { return d.state == DelegateState::Working; });
  // A working delegate keeps repaints coming even when the link is offline, since its tile pulses.
  // Static mode asks for none here.
  if (!view.static_mode && (view.link != CodecLink::Offline || working)) {
    ctx.request_repaint_after(std::chrono::milliseconds(view.repaint_interval_ms), "codec");
    out.repaint_after_ms = view.repaint_interval_ms;
  }
  // What follows the codec in the region starts below it.
  if (out.frame) ImGui::SetCursorScreenPos(ImVec2(region.x0, out.frame->y1));
  return out;
}

}  // namespace vessarin::codec
