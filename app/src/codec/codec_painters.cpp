/*
 * Draws the codec's portraits, buttons, lamps and labels from their arguments alone; nothing is
 * remembered between frames. Levels are first brought into 0..1 and then blend dark palette
 * colours into bright ones. Text is measured and painted at the same monospace size, so the
 * measured box is the one the glyphs are placed in. The row of status labels is the exception to
 * plain drawing: its caller's cursor and first flag are advanced with each label that fits.
 */
#include "codec/codec_painters.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/fonts.hpp"
#include "ui/text_layout.hpp"

namespace vessarin::codec {

namespace {

// From the portrait's bottom edge to the caption's centre, not to its top.
constexpr float kCaptionGap = 12;
constexpr float kCaptionSize = 11;
constexpr float kStatusSize = 11;
constexpr float kStatusGap = 7;
constexpr std::string_view kStatusSeparator = "\u00B7 ";

ui::Color32 with_alpha(ui::Color32 c, std::uint8_t a) {
  c.a = a;
  return c;
}

// The placeholder figure of a portrait without a picture: corner brackets, a
// head with a visor over shoulders, and "LOCAL".
void draw_placeholder_figure(const ui::Painter& painter, const ui::Rect& inner, float c, const CodecPalette& p) {
  const float w = inner.width();
  const float h = inner.height();
  const float cx = (inner.x0 + inner.x1) / 2;
  const float top = inner.y0;
  const ui::Color32 bracket = with_alpha(ui::scale_color(codec_lerp_color(p.phosphor_dark, p.phosphor_dim, c), 0.45f), 115);
  const ui::Stroke bracket_stroke{1, bracket};
  // The arms scale with the portrait but stop at 11 points: an inner width of 110 would ask for
  // 13.2, while 64 gives about 7.7.
  const float len = std::min(0.12f * w, 11.0f);
  const ImVec2 corners[4] = {ImVec2(inner.x0, inner.y0), ImVec2(inner.x1, inner.y0), ImVec2(inner.x0, inner.y1),
                             ImVec2(inner.x1, inner.y1)};
  for (const ImVec2 k : corners) {
    // Exact float comparison works because the corners were copied from these same fields. It
    // turns each arm inwards: a corner not on the left edge gets a negative dx.
    const float dx = k.x == inner.x0 ? len : -len;
    const float dy = k.y == inner.y0 ? len : -len;
    painter.line(k, ImVec2(k.x + dx, k.y), bracket_stroke);
    painter.line(k, ImVec2(k.x, k.y + dy), bracket_stroke);
  }
  const ui::Color32 figure = codec_lerp_color(p.panel_dark, p.phosphor_dim, c);
  // Points run along the outline from the lower left over the shoulders to the lower right, as
  // fractions of the inner rectangle, so the figure scales with the portrait. They must stay in
  // order and convex for the polygon fill.
  const ImVec2 shoulders[6] = {ImVec2(cx - 0.31f * w, top + 0.82f * h), ImVec2(cx - 0.24f * w, top + 0.58f * h),
                               ImVec2(cx - 0.11f * w, top + 0.55f * h), ImVec2(cx + 0.11f * w, top + 0.55f * h),
                               ImVec2(cx + 0.24f * w, top + 0.58f * h), ImVec2(cx + 0.31f * w, top + 0.82f * h)};
  painter.convex_polygon(shoulders, with_alpha(ui::scale_color(figure, 0.86f), 219), ui::Stroke{1, figure});
  const float radius = std::clamp(0.16f * w, 10.0f, 18.0f);
  const ImVec2 head(cx, top + 0.32f * h);
  painter.circle_filled(head, radius, figure);
  const float visor_w = 1.15f * radius;
  // Painted after the head so that it lies over it: a 3-point band just below the head's centre,
  // slightly wider than the head, which brightens with the level.
  painter.rect_filled(ui::Rect{cx - visor_w / 2, head.y + 1, cx + visor_w / 2, head.y + 4}, {},
                      ui::scale_color(p.phosphor, 0.18f + 0.35f * c));
  const float word = std::clamp(0.09f * w, 7.0f, 10.0f);
  paint_mono_text(painter, ImVec2(cx, inner.y1 - 0.08f * h), ui::Align2::center_center(), "LOCAL", word, bracket);
}

}  // namespace

// NaN is tested first because std::clamp would hand it back unchanged. Infinities clamp to 0 or 1.
float unit_level(float level) { return std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f); }

// Picks the centred part of the image that fills the frame without stretching. A square image in a
// 100 × 200 frame keeps its full height and u from 0.25 to 0.75; in a 200 × 100 frame it keeps its
// full width and v from 0.25 to 0.75.
ui::Rect cover_uv(float frame_w, float frame_h, float image_w, float image_h) {
  // Zero, negative or non-finite sizes count as 1, so neither division can be by zero.
  const auto dim = [](float v) { return std::isfinite(v) && v > 0 ? v : 1.0f; };
  const float frame_aspect = dim(frame_w) / dim(frame_h);
  const float image_aspect = dim(image_w) / dim(image_h);
  if (frame_aspect < image_aspect) {
    const float u = frame_aspect / image_aspect;
    return {(1 - u) / 2, 0, (1 + u) / 2, 1};
  }
  const float v = image_aspect / frame_aspect;
  return {0, (1 - v) / 2, 1, (1 + v) / 2};
}

void draw_codec_portrait(const ui::Painter& painter, const ui::Rect& rect, std::string_view caption, float level,
                         const std::optional<CodecImage>& image, const CodecPalette& p) {
  const float c = unit_level(level);
  const ui::CornerRadii radius = ui::CornerRadii::same(2);
  painter.rect_filled(rect, radius, codec_lerp_color(p.panel_dark, p.panel, c));
  painter.rect_stroke(rect, radius, ui::Stroke{1 + c, codec_lerp_color(p.phosphor_dark, p.phosphor, c)});
  const ui::Rect inner{rect.x0 + 4, rect.y0 + 4, rect.x1 - 4, rect.y1 - 4};
  // An image whose texture is null gets the placeholder figure, just like no image at all.
  if (image && image->texture != nullptr) {
    const ui::Color32 base = codec_lerp_color(p.panel_dark, p.phosphor, 0.18f);
    // The tint rises from a dark green to white, so a dim level sinks the picture into the panel's
    // colour and level 1 applies no tint.
    const ui::Color32 tint = codec_lerp_color(base, ui::Color32::rgb(255, 255, 255), c);
    painter.image(image->texture, inner, cover_uv(inner.width(), inner.height(), image->width, image->height), tint);
  } else if (inner.width() > 0 && inner.height() > 0) {
    draw_placeholder_figure(painter, inner, c, p);
  }
  if (!caption.empty()) {
    // The caption's blend never falls below 0.45, so it stays readable under a dark portrait. It
    // is drawn outside `rect`, so callers must leave room beneath.
    paint_mono_text(painter, ImVec2((rect.x0 + rect.x1) / 2, rect.y1 + kCaptionGap), ui::Align2::center_center(),
                    caption, kCaptionSize, codec_lerp_color(p.phosphor_dark, p.phosphor, std::max(c, 0.45f)));
  }
}

void draw_prompt_glyph(const ui::Painter& painter, const ui::Rect& rect, float level, bool active,
                       const CodecPalette& p) {
  const float w = rect.width();
  const float h = rect.height();
  const ImVec2 centre((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
  // The circle takes its radius from the width alone, so `rect` is expected to be square.
  const float radius = w / 2;
  if (active) {
    ui::Color32 fill = codec_lerp_color(p.panel_dark, p.phosphor, 0.22f);
    // Makes the fill slightly see-through: an opaque 255 becomes 224.
    fill.a = static_cast<std::uint8_t>(std::lround(fill.a * 0.88f));
    painter.circle_filled(centre, radius, fill);
    painter.circle_stroke(centre, radius, ui::Stroke{1.6f, ui::scale_color(p.phosphor, 0.95f)});
  } else {
    ui::Color32 fill = p.ink;
    fill.a = static_cast<std::uint8_t>(std::lround(fill.a * 0.88f));
    painter.circle_filled(centre, radius, fill);
    painter.circle_stroke(centre, radius, ui::Stroke{1.0f, ui::scale_color(p.phosphor, 0.5f + 0.35f * unit_level(level))});
  }
  const float bw = 0.52f * w;
  const float bh = 0.36f * h;
  const ui::Rect bubble = {centre.x - bw / 2, centre.y - bh / 2, centre.x + bw / 2, centre.y + bh / 2};
  const ui::Color32 colour = active ? p.phosphor : ui::scale_color(p.phosphor, 0.78f);
  painter.rect_filled(bubble, ui::CornerRadii::same(std::round(0.35f * bh)), colour);
  // The tail starts half a point inside the bubble so that no seam shows between the two shapes.
  const ImVec2 tail[3] = {ImVec2(bubble.x0 + 0.25f * bw, bubble.y1 - 0.5f), ImVec2(bubble.x0 + 0.45f * bw, bubble.y1 - 0.5f),
                          ImVec2(bubble.x0 + 0.15f * bw, bubble.y1 + 0.12f * h)};
  painter.convex_polygon(tail, colour);
  const ui::Stroke lines{0.9f, ui::scale_color(colour, 0.9f)};
  const float by = (bubble.y0 + bubble.y1) / 2;
  // The text lines are inset by a fixed 4 points while the bubble scales. At size 20 the bubble is
  // 10.4 wide and the lines only 2.4 long, so a much smaller glyph needs a smaller inset.
  painter.line(ImVec2(bubble.x0 + 4, by - 2), ImVec2(bubble.x1 - 4, by - 2), lines);
  painter.line(ImVec2(bubble.x0 + 4, by + 2), ImVec2(bubble.x1 - 4, by + 2), lines);
}

void draw_chevron_toggle(const ui::Painter& painter, const ui::Rect& rect, bool hovered, bool up, ui::Color32 color,
                         bool focus_ring) {
  // As 0 or 1, the hover state switches every width and brightness below in one formula: the
  // border goes from 1 to 1.6 wide and from 0.3 to full brightness.
  const float h = hovered ? 1.0f : 0.0f;
  painter.rect_filled(rect, ui::CornerRadii::same(7), ui::scale_color(color, 0.08f + 0.34f * h));
  painter.rect_stroke(rect, ui::CornerRadii::same(7), ui::Stroke{1 + 0.6f * h, ui::scale_color(color, 0.3f + 0.7f * h)});
  if (hovered && focus_ring) {
    // Radius 9 is the button's 7 plus the 2-point offset, which keeps the ring's corners parallel
    // to the border.
    painter.rect_stroke(ui::Rect{rect.x0 - 2, rect.y0 - 2, rect.x1 + 2, rect.y1 + 2}, ui::CornerRadii::same(9),
                        ui::Stroke{1, with_alpha(ui::scale_color(color, 0.22f), 56)});
  }
  const float cx = (rect.x0 + rect.x1) / 2;
  const float cy = (rect.y0 + rect.y1) / 2;
  // Screen y grows downwards, so a positive d puts the ends below the middle point and the chevron
  // points up.
  const float d = up ? 2.6f : -2.6f;
  const ImVec2 chevron[3] = {ImVec2(cx - 5, cy + d), ImVec2(cx, cy - d), ImVec2(cx + 5, cy + d)};
  painter.polyline(chevron, ui::Stroke{1.7f + 0.4f * h, ui::scale_color(color, 0.65f + 0.35f * h)});
}

LampLook lamp_look(ui::Color32 color, float level) {
  const float l = unit_level(level);
  // An unlit lamp keeps 0.15 of its colour so that its place stays visible. The ring appears only
  // above level 0.05; at 0.5 the disc is at 0.575 and the ring at 0.25.
  LampLook look{ui::scale_color(color, 0.15f + 0.85f * l), std::nullopt};
  if (l > 0.05f) look.ring = ui::scale_color(color, l / 2);
  return look;
}

void draw_lamp(const ui::Painter& painter, ImVec2 centre, ui::Color32 color, float level) {
  const LampLook look = lamp_look(color, level);
  painter.circle_filled(centre, 3, look.disc);
  if (look.ring) painter.circle_stroke(centre, 5, ui::Stroke{1, *look.ring});
}

bool draw_status_label(const ui::Painter& painter, float& cursor, bool& first, std::string_view text,
                       ui::Color32 color, float right_limit, float centre_y) {
  std::string shown;
  if (!first) shown = kStatusSeparator;
  shown += text;
  const ImVec2 size = measure_mono_text(shown, kStatusSize);
  // The separator is measured with the text, so it counts towards the fit. On refusal neither
  // cursor nor first has changed, and the caller can go on from the same place. With the cursor at
  // 100 and a limit of 150, a 40-wide label fits and moves the cursor to 147.
  if (!(cursor + size.x < right_limit)) return false;
  paint_mono_text(painter, ImVec2(cursor, centre_y), ui::Align2::left_center(), shown, kStatusSize, color);
  cursor += size.x + kStatusGap;
  first = false;
  return true;
}

ImVec2 measure_mono_text(std::string_view text, float size) {
  // The white only completes the format; callers here use just the size.
  return ui::measure_text(text, ui::TextFormat{size, ui::FontFamily::monospace(), ui::Color32::rgb(255, 255, 255)});
}

ui::Rect paint_mono_text(const ui::Painter& painter, ImVec2 pos, ui::Align2 align, std::string_view text, float size,
                         ui::Color32 color) {
  // Empty text paints nothing and gives an empty box.
  if (text.empty()) return {};
  const ImVec2 measured = measure_mono_text(text, size);
  const ui::Rect box = align.place(pos, measured);
  // The end pointer is passed because a string_view need not be zero-terminated. The font is
  // fetched for the measured size; another size would shift the text out of its aligned box.
  painter.list()->AddText(ui::monospace_font(size), size, ImVec2(box.x0, box.y0), color.packed(), text.data(),
                          text.data() + text.size());
  return box;
}

}  // namespace vessarin::codec
