// Span layout: texts in runs of one format (colour, size, family) laid out
// into rows, with measuring, wrapping at spaces (a word wider than the row
// breaks between characters, so any text wraps in bounded rows), cutting to a
// width or a row count with "…", and the position of every character. Bytes
// that are not UTF-8 lay out as U+FFFD; a character the atlas lacks draws the
// fallback glyph.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/color.hpp"
#include "ui/fonts.hpp"

namespace vessarin::ui {

struct TextFormat {
  float size = 14;
  FontFamily family;
  Color32 color = Color32::rgb(220, 220, 220);
};

struct TextSpan {
  std::string text;
  TextFormat format;
};

struct LayoutOptions {
  // Rows end before this width (points); not a positive number: no wrapping.
  float wrap_width = std::numeric_limits<float>::infinity();
  // At most this many rows (0: no limit); the text past them is cut.
  std::size_t max_rows = 0;
  // A cut ends the last row in "…" (still within the wrap width).
  bool ellipsis = true;
  // Break only between characters, never at spaces (single-line cuts).
  bool break_anywhere = false;
};

struct PlacedGlyph {
  float x = 0;        // left edge from the row's left (points)
  float advance = 0;  // width taken
  char32_t code_point = 0;
  std::uint32_t span = 0;  // index into the galley's spans
  std::uint32_t byte = 0;  // offset in that span's text (after U+FFFD replacement)
};

struct GalleyRow {
  float y = 0;  // top from the galley's top
  float height = 0;
  float width = 0;
  std::vector<PlacedGlyph> glyphs;
};

struct Galley {
  std::vector<TextSpan> spans;  // the spans as laid out (valid UTF-8)
  std::vector<GalleyRow> rows;
  ImVec2 size{0, 0};
  bool cut = false;  // text was left out (row limit or width cut)

  std::size_t glyph_count() const;
  // The text as laid out, rows joined by line feeds ("…" included when cut).
  std::string text() const;
};

// Lays out `spans` (each span's text is read as UTF-8, invalid bytes as U+FFFD).
Galley layout_spans(std::span<const TextSpan> spans, const LayoutOptions& options = {});
Galley layout_text(std::string_view text, const TextFormat& format, const LayoutOptions& options = {});

// Where a text laid out on one row (no wrapping, no cut) puts its
// characters, without laying it out: the width of `text`, and the left x of
// every `step`-th character (entry k: character k * step) followed by the
// whole width. For finding the part of a very long line that is in sight.
float row_width(std::u32string_view text, const TextFormat& format);
std::vector<float> row_checkpoints(std::u32string_view text, const TextFormat& format, std::size_t step);

// Width and height of `text` on one line per line feed.
ImVec2 measure_text(std::string_view text, const TextFormat& format);

// `text` when it fits in `width` points on one line; otherwise its longest
// start that fits together with "…", followed by "…". Line feeds count as spaces.
std::string cut_to_width(std::string_view text, const TextFormat& format, float width);

// The caret slot before character `column` of a laid out text (its row's end
// past the last character; the galley's end past the text): left x, top and
// bottom from the galley's top-left, and the x where that character ends.
// The characters are counted over the rows in order, one glyph each, so it
// holds for texts laid out without a cut.
struct CursorRect {
  float x = 0;
  float top = 0;
  float bottom = 0;
  float right = 0;
};
CursorRect cursor_rect(const Galley& galley, std::size_t column);
// The column whose caret slot is nearest `point` (from the galley's
// top-left): the row under it (the first above, the last below), then the
// nearer edge of the character under it.
std::size_t column_at(const Galley& galley, ImVec2 point);

// Paints the galley with its top-left at `pos`; `override_color` replaces every span's colour.
void paint_galley(ImDrawList* list, ImVec2 pos, const Galley& galley,
                  std::optional<Color32> override_color = std::nullopt);

// The interface fonts have no italic face, so italic text is the upright
// glyphs slanted: every vertex painted into `list` since vertex `first` (the
// galley as painted at `pos`) moves right by a fifth of its height above the
// bottom of its galley row.
inline constexpr float kItalicShear = 0.2f;
void slant_painted_galley(ImDrawList* list, int first, ImVec2 pos, const Galley& galley);

// Decodes the UTF-8 character at `pos` of valid UTF-8 `s` and advances `pos`.
char32_t next_code_point(std::string_view s, std::size_t& pos);

}  // namespace vessarin::ui
