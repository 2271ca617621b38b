/*
 * Paints the pieces of the expanded codec into rectangles that the caller has already worked out.
 * Nothing is kept between frames: movement comes from the time `t` handed in, either through a
 * sine or through a slot number that seeds codec_unit. Later shapes cover earlier ones, so the
 * order of painter calls is part of each picture. Delegate tiles also create ImGui buttons through
 * codec_hit_area and record their rectangles in the caller's layout, while the other painters only
 * draw.
 */
#include "codec/codec_parts.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "codec/codec_painters.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"

namespace vessarin::codec {

namespace {

// Subtracted from a slice's seed on each round of draw_portrait_glitch; the seed is unsigned, so
// going below zero wraps and is well defined.
constexpr std::uint32_t kSliceSeedStep = 1389185249u;

// Replaces the alpha, on a 0..255 scale, and leaves red, green and blue as they are. The value is
// rounded and held in range before the cast, so 300 gives 255 rather than wrapping to 44.
ui::Color32 with_alpha(ui::Color32 c, float alpha) {
  c.a = static_cast<std::uint8_t>(std::clamp(std::lround(alpha), 0L, 255L));
  return c;
}

// Working leaves the switch and takes the amber after it, which also gives a value outside the
// listed states a colour. state_word falls through to "working" in the same way, so the two agree.
ui::Color32 state_color(DelegateState state, const CodecPalette& p) {
  switch (state) {
    case DelegateState::Done:
      return p.phosphor;
    case DelegateState::Failed:
      return p.alert;
    case DelegateState::Working:
      break;
  }
  return p.amber;
}

const char* state_word(DelegateState state) {
  switch (state) {
    case DelegateState::Done:
      return "complete";
    case DelegateState::Failed:
      return "needs attention";
    case DelegateState::Working:
      break;
  }
  return "working";
}

// A small head over shoulders for a tile without an avatar.
void draw_tile_figure(const ui::Painter& painter, const ui::Rect& r, ui::Color32 colour) {
  // Nearly every measure is a share of the width, so the figure keeps its proportions in a square
  // tile of any size: at 20 points wide the head has a radius of 3.4 and its centre lies 7.2 below
  // the top.
  const float w = r.width();
  const float cx = (r.x0 + r.x1) / 2;
  painter.circle_filled(ImVec2(cx, r.y0 + 0.36f * w), 0.17f * w, colour);
  const ImVec2 body[4] = {ImVec2(cx - 0.3f * w, r.y1 - 0.14f * w), ImVec2(cx - 0.18f * w, r.y0 + 0.6f * w),
                          ImVec2(cx + 0.18f * w, r.y0 + 0.6f * w), ImVec2(cx + 0.3f * w, r.y1 - 0.14f * w)};
  painter.convex_polygon(body, colour);
}

// Paints from back to front: glow, ink base, picture or figure, frame, then the state disc.
// `pulse` is expected in 0..1 and affects only a working tile.
void draw_one_tile(const ui::Painter& painter, const ui::Rect& r, const DelegateTile& tile, float pulse, bool working,
                   const CodecPalette& p) {
  const ui::Color32 colour = state_color(tile.state, p);
  if (working) {
    // The ink base painted next hides the middle of the glow, leaving a halo that reaches 1 point
    // out at pulse 0 and 3 points at pulse 1.
    const ui::Rect glow = grow(r, 1 + 2 * pulse);
    painter.rect_filled(glow, ui::CornerRadii::same(5), ui::scale_color(p.amber, 0.12f + 0.12f * pulse));
  }
  painter.rect_filled(r, ui::CornerRadii::same(4), p.ink);
  const ui::Rect inner = grow(r, -1.5f);
  // An avatar whose texture is null is treated like no avatar and gets the figure.
  if (tile.avatar && tile.avatar->texture != nullptr) {
    painter.image(tile.avatar->texture, inner,
                  cover_uv(inner.width(), inner.height(), tile.avatar->width, tile.avatar->height),
                  ui::Color32::rgb(255, 255, 255), ui::CornerRadii::same(3));
  } else {
    // A fully transparent accent means that none was chosen, so the dim green stands in for it.
    draw_tile_figure(painter, inner, tile.accent.is_transparent() ? p.phosphor_dim : tile.accent);
  }
  painter.rect_stroke(r, ui::CornerRadii::same(4), ui::Stroke{working ? 1 + 0.7f * pulse : 1.0f, colour});
  // The disc is centred on the bottom right corner and so sticks out of the tile by its radius.
  // The floor of 3 keeps the mark legible: 20 points wide gives 3.6, but 14 would give 2.52 and
  // gets 3.
  const float radius = std::max(0.18f * r.width(), 3.0f);
  const ImVec2 disc(r.x1, r.y1);
  painter.circle_filled(disc, radius, colour);
  const ui::Stroke mark{1.2f, p.ink};
  const float k = radius * 0.5f;
  // Done gets a check and Failed a cross; a working tile keeps a plain disc.
  if (tile.state == DelegateState::Done) {
    const ImVec2 check[3] = {ImVec2(disc.x - k, disc.y), ImVec2(disc.x - k * 0.3f, disc.y + k * 0.7f),
                             ImVec2(disc.x + k, disc.y - k * 0.6f)};
    painter.polyline(check, mark);
  } else if (tile.state == DelegateState::Failed) {
    painter.line(ImVec2(disc.x - k, disc.y - k), ImVec2(disc.x + k, disc.y + k), mark);
    painter.line(ImVec2(disc.x - k, disc.y + k), ImVec2(disc.x + k, disc.y - k), mark);
  }
}

}  // namespace

// Places a real ImGui item, so it moves the window's layout cursor; codec_ui puts the cursor back
// in place at the end. Each call needs its own id, because the button's label is the same
// everywhere and only the pushed id tells the buttons apart.
CodecHit codec_hit_area(ui::WidgetId id, const ui::Rect& rect) {
  ImGui::SetCursorScreenPos(ImVec2(rect.x0, rect.y0));
  ImGui::PushID(static_cast<int>(id));
  // ImGui asserts on an invisible button with a zero side, so a collapsed rectangle still gets 1
  // point each way.
  const bool clicked = ImGui::InvisibleButton("hit", ImVec2(std::max(1.0f, rect.width()), std::max(1.0f, rect.height())));
  ImGui::PopID();
  // IsItemHovered asks about the last item submitted, so no other item may come between the button
  // and this call.
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ui::set_cursor(ui::Cursor::PointingHand);
  return {hovered, clicked};
}

void draw_portrait_glitch(const ui::Painter& painter, const ui::Rect& inner, const ui::Rect& uv,
                          const CodecImage& image, float g, double t) {
  // Written as a negation so that a NaN intensity also returns here, before the clip rectangle is
  // pushed.
  if (!(g > 0) || inner.width() <= 0 || inner.height() <= 0) return;
  // Every random choice below is seeded from this slot number, so all frames within one slot show
  // the same slices.
  const std::uint32_t m = codec_slot(t, 120.0);
  // With codec_unit in 0..1, the floor gives 0, 1 or 2, and the min holds the end value 1 to 2 as
  // well, so there are 2 to 4 slices.
  const std::uint32_t slices = 2 + static_cast<std::uint32_t>(std::min(2.0f, std::floor(3 * codec_unit(m))));
  const float tint_alpha = std::min(255.0f, 110 * g);
  // Shifted slices would spill over the sides of the frame. Passing true intersects with the clip
  // already in force, and the pop at the end must match this push.
  painter.list()->PushClipRect(ImVec2(inner.x0, inner.y0), ImVec2(inner.x1, inner.y1), true);
  std::uint32_t s1 = m;
  for (std::uint32_t k = 0; k < slices; ++k, s1 -= kSliceSeedStep) {
    const std::uint32_t s2 = m + 4099u * k;
    const float v0 = 0.85f * codec_unit(s1);
    // A slice is 0.05 to 0.17 of the height; one starting at 0.85 could end at 1.02, past the
    // picture, hence the limit of 1.
    const float v1 = std::min(1.0f, v0 + 0.05f + 0.12f * codec_unit(s2 ^ 0xA5A5u));
    // Centred on zero, so slices go either way: at a width of 80 and g = 0.5 the shift stays
    // within 4.4 points.
    const float dx = (codec_unit(s2 ^ 0x55AAu) - 0.5f) * 0.22f * inner.width() * g;
    const float y0 = inner.y0 + v0 * inner.height();
    const float y1 = inner.y0 + v1 * inner.height();
    // The same fractions cut the texture and the frame, so a slice shows the part of the picture
    // it covers, only moved sideways.
    const float uv_v0 = uv.y0 + v0 * (uv.y1 - uv.y0);
    const float uv_v1 = uv.y0 + v1 * (uv.y1 - uv.y0);
    const ui::Rect slice_uv{uv.x0, uv_v0, uv.x1, uv_v1};
    const auto slice = [&](float shift) { return ui::Rect{inner.x0 + shift, y0, inner.x1 + shift, y1}; };
    // The tinted copies lie 2 points to either side, and the untinted slice goes over them last,
    // so the colours show mainly as fringes at its ends.
    painter.image(image.texture, slice(dx - 2), slice_uv, with_alpha(ui::Color32::rgb(120, 210, 255), tint_alpha));
    painter.image(image.texture, slice(dx + 2), slice_uv, with_alpha(ui::Color32::rgb(255, 120, 140), tint_alpha));
    painter.image(image.texture, slice(dx), slice_uv);
  }
  // The tear line has its own seeds, so it appears and moves independently of the slices.
  if (codec_unit(m ^ 0x7777u) > 0.5f) {
    const float y = inner.y0 + codec_unit(m ^ 0x3C3Cu) * inner.height();
    painter.line(ImVec2(inner.x0, y), ImVec2(inner.x1, y),
                 ui::Stroke{1, with_alpha(ui::Color32::rgb(255, 255, 255), 70 * g)});
  }
  painter.list()->PopClipRect();
}

void draw_xp_bar(const ui::Painter& painter, const ui::Rect& portrait, float progress, float mastery, float level,
                 const CodecPalette& p) {
  // The 4-point inset matches the picture's inset in the portrait frame, so the bar sits on the
  // picture's lower edge.
  const ui::Rect bar{portrait.x0 + 4, portrait.y1 - 4 - 3, portrait.x1 - 4, portrait.y1 - 4};
  painter.rect_filled(bar, ui::CornerRadii::same(1), ui::Color32::rgba(2, 8, 3, 217));
  const float filled = unit_level(progress) * bar.width();
  // A fill of half a point or less is left out: at a bar width of 72, a progress of 0.005 would be
  // 0.36 points.
  if (filled > 0.5f) {
    // Mastery picks the hue and the portrait's level the brightness, which never falls below 0.55,
    // so the bar stays readable on a dark portrait.
    const ui::Color32 colour = ui::scale_color(codec_lerp_color(p.amber, p.phosphor, unit_level(mastery)),
                                               std::max(unit_level(level), 0.55f));
    painter.rect_filled(ui::Rect{bar.x0, bar.y0, bar.x0 + filled, bar.y1}, ui::CornerRadii::same(1), colour);
  }
}

void draw_level_and_name(const ui::Painter& painter, const ExpandedGeometry& g, std::uint32_t level,
                         std::string_view name, float portrait_level, const CodecPalette& p) {
  const float lit = unit_level(portrait_level);
  const float chip_size = g.narrow_portrait ? 7.5f : 8.5f;
  const float name_size = g.narrow_portrait ? 9.5f : 11.0f;
  // The cap keeps the chip to two digits, so level 250 reads "LVL 99".
  const std::string chip_text = "LVL " + std::to_string(std::min<std::uint32_t>(level, 99));
  const ImVec2 chip_text_size = measure_mono_text(chip_text, chip_size);
  const ImVec2 chip_size_pt(chip_text_size.x + 8, chip_text_size.y + 3);
  const ImVec2 name_box = name.empty() ? ImVec2(0, 0) : measure_mono_text(name, name_size);
  const float gap = name.empty() ? 0.0f : 6.0f;
  // An empty name adds neither width nor gap, which centres the chip alone. With a chip of 40, a
  // gap of 6 and a name of 54 the group is 100 wide; around a centre of 200 the chip starts at 150
  // and the name at 196.
  const float group = chip_size_pt.x + gap + name_box.x;
  const float cy = g.agent_portrait.y1 + 12;
  const float x = (g.agent_portrait.x0 + g.agent_portrait.x1) / 2 - group / 2;
  const ui::Rect chip{x, cy - chip_size_pt.y / 2, x + chip_size_pt.x, cy + chip_size_pt.y / 2};
  painter.rect_stroke(grow(chip, 1.5f), ui::CornerRadii::same(5.5f), ui::Stroke{1.5f, ui::Color32::rgba(0, 60, 16, 40)});
  painter.rect_filled(chip, ui::CornerRadii::same(4), ui::Color32::rgba(3, 10, 6, 242));
  painter.rect_stroke(chip, ui::CornerRadii::same(4), ui::Stroke{0.8f, ui::scale_color(p.phosphor_dim, 0.8f)});
  paint_mono_text(painter, ImVec2((chip.x0 + chip.x1) / 2, cy), ui::Align2::center_center(), chip_text, chip_size,
                  codec_lerp_color(p.phosphor_dim, p.phosphor, lit));
  if (!name.empty()) {
    // The name is lit to at least 0.45 even on a dark portrait, while the chip's text follows the
    // level all the way down.
    paint_mono_text(painter, ImVec2(chip.x1 + gap, cy), ui::Align2::left_center(), name, name_size,
                    codec_lerp_color(p.phosphor_dark, p.phosphor, std::max(lit, 0.45f)));
  }
}

bool draw_delegate_tiles(const ui::Painter& painter, const ExpandedGeometry& g, std::span<const DelegateTile> delegates,
                         double t, bool animated, const CodecPalette& p, CodecLayout& layout) {
  bool clicked = false;
  // g.tiles is indexed up to this count, so it must hold at least kShownDelegates rectangles.
  const std::size_t shown = std::min(delegates.size(), kShownDelegates);
  for (std::size_t i = 0; i < shown; ++i) {
    const DelegateTile& tile = delegates[i];
    const ui::Rect& r = g.tiles[i];
    const bool working = tile.state == DelegateState::Working;
    // Each tile runs 0.8 radians ahead of the one before, so neighbours pulse in a wave of about
    // 1.5 seconds. Idle tiles and still mode use the middle value 0.5.
    const float pulse =
        working && animated ? 0.5f + 0.5f * static_cast<float>(std::sin(0.8 * static_cast<double>(i) + 4.2 * t)) : 0.5f;
    draw_one_tile(painter, r, tile, pulse, working, p);
    // The id is built from the delegate's name rather than its index, so it does not depend on the
    // tile's place in the list.
    const CodecHit hit = codec_hit_area(ui::with_word(ui::text_id("codec-delegate"), tile.name), r);
    if (hit.hovered) {
      std::string tip = tile.name + " \u2014 " + state_word(tile.state);
      if (tile.detail) tip += "\n" + *tile.detail;
      ui::tooltip(tip);
    }
    // Accumulated with |= so that a later tile that was not clicked does not erase an earlier
    // click.
    clicked |= hit.clicked;
    layout.delegate_tiles.push_back(r);
    // The first rectangle starts the area and later ones extend it; without delegates it is left
    // as the caller passed it.
    layout.delegate_area = layout.delegate_area ? unite(*layout.delegate_area, r) : r;
  }
  if (delegates.size() > kShownDelegates) {
    const ui::Rect& chip = g.more_chip;
    painter.rect_filled(chip, ui::CornerRadii::same(3), p.panel_dark);
    painter.rect_stroke(chip, ui::CornerRadii::same(3), ui::Stroke{1, ui::Color32::rgba(0, 166, 42, 166)});
    paint_mono_text(painter, ImVec2((chip.x0 + chip.x1) / 2, (chip.y0 + chip.y1) / 2), ui::Align2::center_center(),
                    "+" + std::to_string(delegates.size() - kShownDelegates), g.narrow_portrait ? 7.0f : 8.0f,
                    p.phosphor);
    // |= always evaluates its right side; with || a click on a tile would skip this call, and the
    // chip's button would be missing for that frame.
    clicked |= codec_hit_area(ui::text_id("codec-delegate-more"), chip).clicked;
    layout.delegate_more = chip;
    layout.delegate_area = layout.delegate_area ? unite(*layout.delegate_area, chip) : chip;
  }
  return clicked;
}

void draw_centre_display(const ui::Painter& painter, const ExpandedGeometry& g, CodecLink link,
                         const std::optional<std::string>& frequency, double t, bool animated,
                         const CodecPalette& p) {
  const float b = codec_link_brightness(link);
  const ui::Rect& box = g.display;
  painter.rect_filled(box, ui::CornerRadii::same(3), p.ink);
  painter.rect_stroke(box, ui::CornerRadii::same(3), ui::Stroke{1.2f, codec_lerp_color(p.phosphor_dark, p.phosphor, b)});
  const ui::Color32 arrow = codec_lerp_color(p.phosphor_dark, p.phosphor_dim, b);
  const float cy = (box.y0 + box.y1) / 2;
  // The tips point away from the box, 20 points out with the base at 12. Both triangles list their
  // corners clockwise on screen, the winding ImGui's anti-aliased fill expects.
  const ImVec2 left[3] = {ImVec2(box.x0 - 20, cy), ImVec2(box.x0 - 12, cy - 5), ImVec2(box.x0 - 12, cy + 5)};
  const ImVec2 right[3] = {ImVec2(box.x1 + 20, cy), ImVec2(box.x1 + 12, cy + 5), ImVec2(box.x1 + 12, cy - 5)};
  painter.convex_polygon(left, arrow);
  painter.convex_polygon(right, arrow);
  const std::array<ui::Color32, 6> bars = signal_bar_colors(link, t, animated, p);
  const float bottom = box.y1 - 7;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const float x = g.meter_x + 5 * static_cast<float>(i);
    // Bars share a baseline and grow from 4 points high to 17 for the sixth. The last one ends 28
    // points after meter_x, which leaves 10 before the text at 38.
    const float h = 4 + 2.6f * static_cast<float>(i);
    painter.rect_filled(ui::Rect{x, bottom - h, x + 3, bottom}, {}, bars[i]);
  }
  const DisplayText shown = frequency_display(link, frequency, t, animated, p);
  paint_mono_text(painter, ImVec2(g.meter_x + 38, cy), ui::Align2::left_center(), shown.text, g.text_size, shown.color);
}

void draw_memory_row(const ui::Painter& painter, const ExpandedGeometry& g, float brightness, float tool_lamp,
                     float memory_lamp, const CodecPalette& p) {
  // Only the word follows the link's brightness; the lamps are lit by their own levels.
  paint_mono_text(painter, ImVec2(g.memory_word_x, g.memory_y), ui::Align2::left_center(), "MEMORY", 10,
                  codec_lerp_color(p.phosphor_dark, p.phosphor_dim, brightness));
  draw_lamp(painter, g.tool_lamp, p.amber, tool_lamp);
  draw_lamp(painter, g.memory_lamp, p.cyan, memory_lamp);
}

void draw_broom(const ui::Painter& painter, const ui::Rect& rect, double t, bool animated, const CodecPalette& p) {
  const ImVec2 c((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
  const float wave = animated ? 0.5f + 0.5f * static_cast<float>(std::sin(2.4 * t)) : 0.5f;
  // The wave takes the disc's alpha between about 15 and 46 of 255, and to 31 when still.
  painter.circle_filled(c, 9, with_alpha(p.amber, 255 * (0.06f + 0.12f * wave)));
  const ui::Stroke stroke{1.4f, p.amber};
  painter.line(ImVec2(c.x + 5, c.y - 6), ImVec2(c.x - 1, c.y + 1), stroke);  // the handle
  const ImVec2 head[4] = {ImVec2(c.x - 3, c.y - 1), ImVec2(c.x + 1, c.y + 3), ImVec2(c.x - 1, c.y + 6),
                          ImVec2(c.x - 6, c.y + 1)};
  painter.convex_polygon(head, p.amber);
  painter.line(ImVec2(c.x - 6, c.y + 1), ImVec2(c.x - 7, c.y + 4), ui::Stroke{1, p.amber});  // the bristles
  painter.line(ImVec2(c.x - 4, c.y + 4), ImVec2(c.x - 5, c.y + 7), ui::Stroke{1, p.amber});
}

void draw_brain_ring(const ui::Painter& painter, ImVec2 centre, float progress, std::uint64_t recalled,
                     const CodecPalette& p) {
  painter.circle_filled(centre, 9, ui::Color32::rgba(10, 32, 41, 41));
  painter.circle_stroke(centre, 11.5f, ui::Stroke{1.5f, ui::Color32::rgba(14, 44, 56, 56)});
  const float share = unit_level(progress);
  if (share > 0) {
    // A full circle has 48 segments and a part of it proportionally fewer: a share of 0.5 gives 24
    // segments and 25 points. Rounding up leaves even a tiny share one segment to draw.
    const int segments = std::max(1, static_cast<int>(std::ceil(48 * share)));
    std::vector<ImVec2> arc;
    arc.reserve(static_cast<std::size_t>(segments) + 1);
    // Starts at the top; since y grows downwards on screen, increasing angles run clockwise.
    const double start = -std::numbers::pi / 2;
    for (int i = 0; i <= segments; ++i) {
      const double a = start + 2 * std::numbers::pi * share * i / segments;
      arc.emplace_back(centre.x + 11.5f * static_cast<float>(std::cos(a)), centre.y + 11.5f * static_cast<float>(std::sin(a)));
    }
    painter.polyline(arc, ui::Stroke{1.8f, p.cyan});
  }
  painter.paint_icon_glyph(centre, ui::Align2::center_center(), ui::code_point(ui::Icon::Brain),
                           ui::font_for(ui::FontFamily::named(ui::kIconFamily), 13), 13, p.cyan);
  // With nothing recalled there is no badge, so anything meant to show regardless must be painted
  // above this return.
  if (recalled == 0) return;
  const std::uint64_t shown = std::min<std::uint64_t>(recalled, 99);
  const ImVec2 badge(centre.x + 9, centre.y - 9);
  const float radius = shown >= 10 ? 7.5f : 6.5f;
  painter.circle_filled(badge, radius, p.cyan);
  painter.circle_stroke(badge, radius, ui::Stroke{1, p.ink});
  paint_mono_text(painter, badge, ui::Align2::center_center(), std::to_string(shown), 8, p.ink);
}

void draw_size_toggle(const ui::Painter& painter, const ui::Rect& rect, bool hovered, bool compact,
                      const CodecPalette& p) {
  if (hovered) painter.rect_filled(rect, ui::CornerRadii::same(4), ui::Color32::rgba(0, 77, 20, 77));
  // `a` is how far each corner lies from the centre and `b` how long its arms are.
  const float a = compact ? 3.5f : 6.0f;
  const float b = compact ? 2.0f : 2.8f;
  const ImVec2 c((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
  const ui::Stroke stroke{1.4f, ui::scale_color(p.phosphor, hovered ? 1.0f : 0.7f)};
  for (const float sx : {-1.0f, 1.0f}) {
    for (const float sy : {-1.0f, 1.0f}) {
      const ImVec2 corner(c.x + sx * a, c.y + sy * a);
      // Subtracting the sign times `b` turns both arms towards the centre: in compact form the
      // right-hand corners sit at +3.5 and their horizontal arms end at +1.5.
      painter.line(corner, ImVec2(corner.x - sx * b, corner.y), stroke);
      painter.line(corner, ImVec2(corner.x, corner.y - sy * b), stroke);
    }
  }
}

void draw_static(const ui::Painter& painter, const ui::Rect& frame, std::uint32_t count, float strength, double t) {
  const std::uint32_t slot = codec_slot(t, 24.0);
  for (std::uint32_t j = 0; j < count; ++j) {
    // Each speck owns four consecutive seeds, for x, y, brightness and greyness, hence the step of
    // 4; using a fifth would take the next speck's first.
    const std::uint32_t seed = slot * 4001u + j * 4u;
    // One point is kept free for the speck's own width; in a frame narrower than that, the max
    // pins it to the left edge.
    const float x = frame.x0 + codec_unit(seed) * std::max(0.0f, frame.width() - 1);
    const float y = frame.y0 + codec_unit(seed + 1) * std::max(0.0f, frame.height() - 1);
    // At strength 1 the brightness runs from 16 to 60. It must fit a byte, so strength has to stay
    // below about 5.4.
    const auto b = static_cast<std::uint8_t>(std::lround(16 + 44 * strength * codec_unit(seed + 2)));
    const bool grey = codec_unit(seed + 3) < 0.1f;
    const ui::Color32 colour = grey ? ui::Color32::rgb(b, b, b) : ui::Color32::rgb(0, b, static_cast<std::uint8_t>(b / 3));
    painter.rect_filled(ui::Rect{x, y, x + 1, y + 1}, {}, colour);
  }
}

}  // namespace vessarin::codec
