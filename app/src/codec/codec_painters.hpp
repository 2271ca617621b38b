// The codec's painters, shared with its bubbles: the portrait frame (a
// picture cropped to cover it, or the placeholder figure with "LOCAL"), the
// prompt-bubble glyph, the chevron toggle, the indicator lamp and the status
// labels of the collapsed strip. They paint with the toolkit's painter in
// the codec palette and keep no state; levels outside 0..1 (or not numbers)
// are held to 0..1 (0).
#pragma once

#include <imgui.h>

#include <optional>
#include <string_view>

#include "codec/codec_palette.hpp"
#include "codec/codec_view.hpp"
#include "ui/color.hpp"
#include "ui/painter.hpp"

namespace vessarin::codec {

// A level held to 0..1; not a number gives 0.
float unit_level(float level);

// The part of a picture (texture coordinates 0..1) that covers a frame of
// `frame_w` × `frame_h` without stretching: the middle of the picture's
// width when it is wider than the frame, of its height when it is taller,
// the whole picture when both have one shape. A zero size counts as 1.
ui::Rect cover_uv(float frame_w, float frame_h, float image_w, float image_h);

// The portrait frame: fill and stroke lit by `level`, the picture inside
// (inset 4) cropped to cover it and tinted from green (dark) to its own
// colours (lit), or the placeholder figure; the caption, when not empty,
// centred 12 points below the frame.
void draw_codec_portrait(const ui::Painter& painter, const ui::Rect& rect, std::string_view caption, float level,
                         const std::optional<CodecImage>& image, const CodecPalette& palette);

// The round button with a small speech bubble (its active form while hovered).
void draw_prompt_glyph(const ui::Painter& painter, const ui::Rect& rect, float level, bool active,
                       const CodecPalette& palette);

// A rounded toggle with a chevron pointing up or down; hovered it lights up,
// with a ring around it when `focus_ring` is set.
void draw_chevron_toggle(const ui::Painter& painter, const ui::Rect& rect, bool hovered, bool up, ui::Color32 color,
                         bool focus_ring);

// How a lamp is lit at `level`: the disc at 15 % .. 100 % of the colour, and
// above 0.05 a ring at half the level.
struct LampLook {
  ui::Color32 disc;
  std::optional<ui::Color32> ring;
};
LampLook lamp_look(ui::Color32 color, float level);
void draw_lamp(const ui::Painter& painter, ImVec2 centre, ui::Color32 color, float level);

// One label of the collapsed strip's row at `cursor` (after "· " unless it
// is the first), monospace at 11 points, centred on `centre_y`: drawn only
// when it ends before `right_limit`, which moves the cursor past it (and 7
// points more) and clears `first`. A label that does not fit is left out, so
// a later, shorter one may still be drawn. True when drawn.
bool draw_status_label(const ui::Painter& painter, float& cursor, bool& first, std::string_view text,
                       ui::Color32 color, float right_limit, float centre_y);

// Monospace text at `size` points with its box placed by `align` at `pos`;
// the painted box.
ui::Rect paint_mono_text(const ui::Painter& painter, ImVec2 pos, ui::Align2 align, std::string_view text, float size,
                         ui::Color32 color);
// The width and height of monospace `text` at `size` points.
ImVec2 measure_mono_text(std::string_view text, float size);

}  // namespace vessarin::codec
