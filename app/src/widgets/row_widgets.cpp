/*
 * Draws the small parts of transcript rows at the current ImGui cursor. Text goes through a shared
 * pair of helpers that push and pop font and colour, and code lines are first split into rows by
 * measured width. The spinner and the activity glyphs reserve a square and then paint over it.
 * Animation has no stored state: phase comes from the context's clock, and each animated draw asks
 * for the next repaint.
 */
#include "widgets/row_widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>

#include "chat_text/text_helpers.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "util/text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::widgets {

namespace {

constexpr float kSpinnerSize = 13;
constexpr float kGlyphBox = 15;
constexpr float kGlyphStroke = 1.4f;
constexpr float kGlyphThinStroke = 1.0f;

// Pushes one font and one colour, so each call needs a matching pop_row_text_style before the
// caller's own style applies again.
void push_row_text_style(ui::Color32 color, ImFont* font) {
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, to_straight_alpha(color).to_float());
}
void pop_row_text_style() {
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

}  // namespace

// The body size is the toolkit's default font size (its first proportional size).
float small_text_size() { return std::max(ui::kProportionalSizes[0] - 2.0f, 8.0f); }

ImFont* small_font(bool monospace) {
  return monospace ? ui::monospace_font(small_text_size()) : ui::proportional_font(small_text_size());
}

void add_mono_row_label(ui::Context&, std::string_view text, ui::Color32 color) {
  ui::TextFormat format;
  format.size = small_text_size();
  format.family = ui::FontFamily::monospace();
  // The cut is measured with the same size and family that small_font(true) draws with; if the two
  // drifted apart, the label could overrun the row or end early.
  const std::string line = ui::cut_to_width(text, format, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  push_row_text_style(color, small_font(true));
  ImGui::TextUnformatted(line.data(), line.data() + line.size());
  pop_row_text_style();
}

namespace {

constexpr std::string_view kCodeLineBreak = "\u200B";

// The rows of `text` wrapped at `width` points in `font`: a row may end after
// a space or at a U+200B (which is not drawn: the fonts have no glyph for it),
// and a piece wider than the row is cut between characters.
std::vector<std::string> code_line_rows(std::string_view text, ImFont* font, float size, float width) {
  // Works piece by piece. With room for five monospace characters, "ab cdefgh" splits into "ab "
  // and "cdefgh"; the second does not fit after the first, so the rows become "ab ", "cdefg" and
  // "h".
  std::vector<std::string> rows;
  std::string row;
  float row_w = 0;
  auto piece_width = [&](std::string_view p) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, p.data(), p.data() + p.size()).x;
  };
  auto flush = [&] {
    rows.push_back(std::move(row));
    // A moved-from string has no guaranteed content, so it is cleared before reuse.
    row.clear();
    row_w = 0;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    // The break mark is dropped without ending the row, so the pieces on both sides stay together
    // when they fit.
    if (text.substr(i).starts_with(kCodeLineBreak)) {
      i += kCodeLineBreak.size();
      continue;
    }
    // A line feed ends the row even when it is empty, which keeps blank lines.
    if (text[i] == '\n') {
      flush();
      ++i;
      continue;
    }
    // The next piece: up to and including a space, or up to a break or line feed.
    std::size_t end = i;
    while (end < text.size() && text[end] != '\n' && !text.substr(end).starts_with(kCodeLineBreak)) {
      const bool space = text[end] == ' ';
      end += text::decode_char(text.substr(end)).length;
      if (space) break;
    }
    std::string_view piece = text.substr(i, end - i);
    i = end;
    float w = piece_width(piece);
    // The check on row_w avoids an empty row ahead of a piece that is itself too wide.
    if (row_w > 0 && row_w + w > width) flush();
    // A piece this wide has just caused any measured row content to be flushed, so its first part
    // starts a fresh row. What is left after the last cut stays open for the pieces that follow.
    while (w > width && !piece.empty()) {
      // Cut between characters: as many as fit (at least one).
      std::size_t cut = 0;
      while (cut < piece.size()) {
        const std::size_t next = cut + text::decode_char(piece.substr(cut)).length;
        // Taking at least one character shortens the piece on every pass, so the loop ends even
        // when the width is smaller than a single glyph.
        if (cut > 0 && piece_width(piece.substr(0, next)) > width) break;
        cut = next;
      }
      row.append(piece.substr(0, cut));
      flush();
      piece.remove_prefix(cut);
      w = piece_width(piece);
    }
    row.append(piece);
    row_w += w;
  }
  // Empty text still yields one empty row, while a final line feed adds no extra row after it.
  if (!row.empty() || rows.empty()) rows.push_back(std::move(row));
  return rows;
}

}  // namespace

void draw_code_line(ui::Context&, std::string_view text, ui::Color32 color, bool strong) {
  // Puts break marks into long unbroken runs, which code_line_rows then uses as places to wrap.
  const std::string wrapped = vessarin::chat_text::wrap_long_runs(text, vessarin::chat_text::kCodeLineRun);
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImFont* font = small_font(true);
  // Must come before the rows are made: GetFontSize below reads the size of the font pushed here.
  push_row_text_style(color, font);
  ImGui::BeginGroup();
  for (const std::string& row : code_line_rows(wrapped, font, ImGui::GetFontSize(), width)) {
    // Saved before the text is drawn, because TextUnformatted moves the cursor to the next line
    // and the second pass needs the old position.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::TextUnformatted(row.data(), row.data() + row.size());
    if (strong) {
      // The monospace family has no bold face: strong text is drawn once more a pixel to the right.
      ImGui::GetWindowDrawList()->AddText(font, ImGui::GetFontSize(), ImVec2(at.x + 1, at.y),
                                          to_straight_alpha(color).packed(), row.data(), row.data() + row.size());
    }
  }
  ImGui::EndGroup();
  pop_row_text_style();
}

void add_small_spinner(ui::Context& ctx, ui::Color32 color) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kSpinnerSize, kSpinnerSize));
  const ImVec2 c(origin.x + kSpinnerSize / 2, origin.y + kSpinnerSize / 2);
  // The radius is 5; with the 1.8 stroke the arc reaches 5.9 from the centre, inside the 6.5
  // half-width.
  const float r = kSpinnerSize / 2 - 1.5f;
  // Six radians a second is a turn in about 1.05 seconds. The remainder is taken in double before
  // narrowing, so the motion stays smooth as the clock grows.
  const float start = static_cast<float>(std::fmod(ctx.time() * 6.0, 2 * std::numbers::pi));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(c, r, start, start + 1.5f * std::numbers::pi_v<float>, 24);
  dl->PathStroke(to_straight_alpha(color).packed(), 0, 1.8f);
  ctx.request_repaint_after(std::chrono::milliseconds(16), "spinner");
}

void paint_activity_glyph(ui::Context&, std::uint8_t glyph, ui::Color32 color) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kGlyphBox, kGlyphBox));
  const float cx = origin.x + kGlyphBox / 2, cy = origin.y + kGlyphBox / 2;
  // Offsets are from the centre of the box with y growing downwards, so shapes have to stay within
  // 7.5 points each way.
  auto p = [&](float dx, float dy) { return ImVec2(cx + dx, cy + dy); };
  const ui::Painter painter = ui::Painter::window();
  const ui::Color32 c = to_straight_alpha(color);
  const ui::Stroke s{kGlyphStroke, c};
  const ui::Stroke thin{kGlyphThinStroke, c};
  switch (glyph) {
    case 0:
      painter.circle_stroke(p(-1.5f, -1.5f), 4, s);
      // The handle starts about 4.24 points from the ring's centre, just outside its radius of 4.
      painter.line(p(1.5f, 1.5f), p(5, 5), s);
      break;
    case 1:
      painter.line(p(-4, 4), p(4, -4), s);
      painter.line(p(2, -5), p(5, -2), s);
      break;
    case 2: {
      const ImVec2 bolt[] = {p(1.5f, -5), p(-2.5f, 1), p(1, 1), p(-1.5f, 5)};
      painter.polyline(bolt, s, false);
      break;
    }
    case 3:
      painter.circle_stroke(p(0, 0), 4, s);
      painter.circle_filled(p(0, 0), 1.3f, c);
      break;
    case 4: {
      const ImVec2 a = p(-4, -5.5f), b = p(4, 5.5f);
      painter.rect_stroke(ui::Rect{a.x, a.y, b.x, b.y}, ui::CornerRadii{}, s);
      painter.line(p(-2, 0), p(2, 0), thin);
      break;
    }
    case 5:
      // The centres are 5 apart and the radii 4, so the rings overlap.
      painter.circle_stroke(p(-2.5f, 0), 4, s);
      painter.circle_stroke(p(2.5f, 0), 4, s);
      break;
    case 6:
      painter.line(p(0, -6), p(0, 6), s);
      painter.line(p(-6, 0), p(6, 0), s);
      painter.line(p(-3.5f, -3.5f), p(3.5f, 3.5f), thin);
      painter.line(p(3.5f, -3.5f), p(-3.5f, 3.5f), thin);
      break;
    case 7: {
      const ImVec2 a = p(-1.5f, -1.5f), b = p(4.5f, 4.5f);
      painter.rect_stroke(ui::Rect{a.x, a.y, b.x, b.y}, ui::CornerRadii::same(1), s);
      painter.line(p(-1.5f, 0), p(-5.5f, -3), s);
      painter.line(p(0, -1.5f), p(-3, -5.5f), s);
      painter.line(p(4.5f, 4.5f), p(5.5f, 5.5f), s);
      break;
    }
    default:
      break;
  }
}

void push_quadratic_curve(std::vector<ImVec2>& points, ImVec2 p0, ImVec2 p1, ImVec2 p2) {
  // Starts at 1 because the caller is expected to have p0 in the list already. For (0, 0), (0, 6),
  // (6, 6), the third point, at t = 0.5, is (1.5, 4.5).
  for (int i = 1; i <= 6; ++i) {
    const float t = static_cast<float>(i) / 6.0f;
    const float u = 1 - t;
    points.emplace_back(u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y);
  }
}

float pulse_factor(double t) {
  // The sine is squeezed into 0.5 to 1, so the colour never fades out entirely; one pulse lasts
  // about 1.5 seconds.
  return static_cast<float>((std::sin(4.2 * t) * 0.5 + 0.5) * 0.5 + 0.5);
}

ui::Color32 pulse_color(ui::Context& ctx, ui::Color32 color) {
  const float k = pulse_factor(ctx.time());
  // An unknown focus state counts as unfocused and gets the slower repaint.
  const bool focused = ctx.viewport().focused.value_or(false);
  ctx.request_repaint_after(std::chrono::milliseconds(focused ? 50 : 125), "pulse");
  auto ch = [&](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v * k), 0L, 255L));
  };
  // Alpha scales with the channels and ignores the input's own alpha: at k = 0.5, (200, 100, 50)
  // becomes (100, 50, 25) with alpha 128.
  return ui::Color32::rgba(ch(color.r), ch(color.g), ch(color.b), ch(255));
}

void draw_dismiss_button(ui::Context&, bool& dismissed) {
  std::string icon;
  icon += ui::icon_text(ui::Icon::X);
  ImGui::PushFont(small_font(false));
  // The label is also the ImGui ID, so several of these in one window need ID scopes of their own.
  const bool clicked = ImGui::SmallButton(icon.c_str());
  ImGui::PopFont();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Dismiss");
  // Only ever set to true; clearing the flag is up to the caller.
  if (clicked) dismissed = true;
}

}  // namespace vessarin::widgets
