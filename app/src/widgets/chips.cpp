/*
 * Draws chips, meters and key/value rows at the ImGui cursor, and holds the colour arithmetic they
 * share. Most pieces measure first, paint at a saved cursor position and then claim a fixed space
 * with a Dummy, so the layout does not depend on how long the text is. meter_card is built from
 * accent_chip and thin_progress_bar, with one colour from meter_color for both. Colours stay
 * premultiplied while they are scaled and pass through to_straight_alpha last, just before
 * painting.
 */
#include "widgets/chips.hpp"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::widgets {

namespace {

constexpr float kChipStrokeFactor = 0.55f;
constexpr float kMeterBarHeight = 6;
constexpr float kKeyCellWidth = 78;
constexpr float kKeyCellHeight = 18;
// Floor for the value's width in a row too narrow for all three parts; the Copy button then moves
// right instead of covering the value.
constexpr float kValueMinWidth = 32;
// The toolkit's default text size, until the pane sets the panel's styles.
constexpr float kChipBodySize = ui::kProportionalSizes[0];

// The text at `size` points in the family's font, taking its measured space.
void sized_text(std::string_view text, ui::Color32 color, const ui::FontFamily& family, float size) {
  ui::TextFormat format;
  format.size = size;
  format.family = family;
  const ImVec2 extent = ui::measure_text(text, format);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddText(ui::font_for(family, size), size, at, to_straight_alpha(color).packed(),
                                      text.data(), text.data() + text.size());
  // Claims at least the font size in height, so a text that measures lower still keeps its line.
  ImGui::Dummy(ImVec2(extent.x, std::max(extent.y, size)));
}

// The text on one line, cut with "…" to `width` points.
void one_line_text(std::string_view text, ui::Color32 color, const ui::FontFamily& family, float size, float width) {
  ui::TextFormat format;
  format.size = size;
  format.family = family;
  // Callers subtract other widths from the row, which can go below zero in a narrow card, so the
  // width is raised to 1.
  sized_text(ui::cut_to_width(text, format, std::max(width, 1.0f)), color, family, size);
}

// The value 0 to 15 of a digit in either case, so 'b' gives 11; -1 marks any other character,
// which the parser tests for.
int hex_color_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Divides each channel by alpha, rounding to nearest: with alpha 128, a channel of 64 becomes 64 *
// 255 / 128 + 0.5 = 128. Alpha 0 returns early because it would divide by zero, and alpha 255
// needs no change. The cap at 255 guards the narrowing to a byte when a channel is larger than its
// alpha.
ui::Color32 to_straight_alpha(ui::Color32 c) {
  if (c.a == 0) return ui::Color32::transparent();
  if (c.a == 255) return c;
  auto un = [&](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::min(255.0, v * 255.0 / c.a + 0.5));
  };
  return ui::Color32::rgba(un(c.r), un(c.g), un(c.b), c.a);
}

float chip_fill_factor(bool dark) { return dark ? 0.16f : 0.10f; }

ui::FrameResponse accent_chip(ui::Context& ctx, std::string_view text, ui::Color32 color) {
  const bool dark = ctx.visuals().dark;
  ui::Frame frame;
  frame.margins(ui::Margin{5, 5, 1, 1})
      .rounded(4)
      .filled(to_straight_alpha(ui::scale_color(color, chip_fill_factor(dark))))
      .stroked(ui::Stroke{1, to_straight_alpha(ui::scale_color(color, kChipStrokeFactor))});
  return frame.show([&] { sized_text(text, color, ui::FontFamily::proportional(), small_text_size()); });
}

ui::Rect thin_progress_bar(ui::Context& ctx, float fraction, float height, ui::Color32 color) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, height));
  const ui::Rect track{origin.x, origin.y, origin.x + width, origin.y + height};
  const ui::Painter painter = ui::Painter::window();
  const ui::CornerRadii round = ui::CornerRadii::same(height / 2);
  const ui::Visuals& v = ctx.visuals();
  painter.rect_filled(track, round, to_straight_alpha(ui::scale_color(v.weak_text_color(), 0.16f)));
  // NaN is tested first because clamp would let it through; the bar then shows only its track.
  const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
  if (f > 0) {
    // The fill is at least as wide as it is high, so its rounded ends fit, yet never wider than
    // the track. On a track 200 wide and 6 high, 0.01 gives 2, raised to 6, and 0.5 gives 100.
    const float w = std::min(std::max(f * width, height), width);
    painter.rect_filled(ui::Rect{track.x0, track.y0, track.x0 + w, track.y1}, round, to_straight_alpha(color));
  }
  return track;
}

ui::Color32 meter_color(std::uint64_t count, std::uint64_t limit) {
  // The test for at least 1 comes first, since 0 - 1 would wrap to the largest value. With a limit
  // of 4, a count of 3 stays green (3 < 3 fails) and 4 turns amber.
  return limit >= 1 && limit - 1 < count ? kAmber : kGreen;
}

float meter_fraction(std::uint64_t count, std::uint64_t limit) {
  if (limit == 0) return 0;
  return static_cast<float>(std::min(1.0, static_cast<double>(count) / static_cast<double>(limit)));
}

MeterResponse meter_card(ui::Context& ctx, float width, std::string_view title, std::uint64_t count,
                         std::uint64_t limit, std::string_view hint) {
  const ui::Visuals& v = ctx.visuals();
  MeterResponse out;
  out.color = meter_color(count, limit);
  // The 16 is the frame's left and right margin of 8 each; change them together.
  const float content_width = std::max(width - 16.0f, 0.0f);
  ui::Frame frame;
  frame.margins(ui::Margin::symmetric(8, 6)).stroked(v.noninteractive.bg_stroke).rounded(v.noninteractive.rounding);
  frame.fixed_width(std::max(width, 1.0f));
  const std::string chip_text = std::to_string(count) + "/" + std::to_string(limit);
  out.frame = frame
                  .show([&] {
                    ImGui::Dummy(ImVec2(content_width, 0));
                    // The title at the left, the count chip against the right edge.
                    ui::TextFormat small;
                    small.size = small_text_size();
                    // The 10 is accent_chip's left and right margin of 5 each. The text is
                    // measured at the size the chip draws it, otherwise the chip would miss the
                    // right edge.
                    const float chip_width = ui::measure_text(chip_text, small).x + 10;
                    const float spacing = ImGui::GetStyle().ItemSpacing.x;
                    const ImVec2 row_at = ImGui::GetCursorScreenPos();
                    one_line_text(title, v.text_color(), ui::FontFamily::proportional(), kChipBodySize,
                                  content_width - chip_width - spacing);
                    ImGui::SameLine(0, spacing);
                    // Right-aligns the chip, but never left of where the title ended, so the two
                    // cannot overlap in a narrow card.
                    ImGui::SetCursorScreenPos(
                        ImVec2(std::max(row_at.x + content_width - chip_width, ImGui::GetCursorScreenPos().x),
                               row_at.y + 2));
                    accent_chip(ctx, chip_text, out.color);
                    out.bar = thin_progress_bar(ctx, meter_fraction(count, limit), kMeterBarHeight, out.color);
                    ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().to_float());
                    ImGui::PushTextWrapPos(0.0f);
                    ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
                    ImGui::PopTextWrapPos();
                    ImGui::PopStyleColor();
                  })
                  .rect;
  return out;
}

KeyValueResponse key_value_row(ui::Context& ctx, std::string_view key, std::string_view value) {
  const ui::Visuals& v = ctx.visuals();
  KeyValueResponse out;
  // The key scopes the button's id: each row's button has the same icon label, so rows in one ID
  // scope need different keys.
  ImGui::PushID(key.data(), key.data() + key.size());
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  std::string icon;
  icon += ui::icon_text(ui::Icon::Copy);
  // Measured in the same font the button is drawn with below, or the value's width would not match
  // the space left.
  ImGui::PushFont(small_font(false));
  const float button_width = ui::measure_button(icon.c_str());
  ImGui::PopFont();
  // With 300 points available, a 20-point button and spacing of 8, the value gets 300 - 78 - 20 -
  // 16 = 186.
  const float value_width = std::max(avail - kKeyCellWidth - button_width - 2 * spacing, kValueMinWidth);

  ImGui::BeginGroup();
  // The key, left, in its fixed cell.
  one_line_text(key, v.weak_text_color(), ui::FontFamily::proportional(), kChipBodySize, kKeyCellWidth);
  // Goes back over the drawn key and claims the whole cell, so that values line up whatever the
  // key's length. The value below is handled the same way.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(kKeyCellWidth, kKeyCellHeight));
  // The value, one cut line filling the middle.
  ImGui::SameLine(0, spacing);
  const ImVec2 value_at = ImGui::GetCursorScreenPos();
  one_line_text(value, v.text_color(), ui::FontFamily::monospace(), kChipBodySize, value_width);
  ImGui::SetCursorScreenPos(value_at);
  ImGui::Dummy(ImVec2(value_width, kKeyCellHeight));
  // The Copy button at the right end of the row.
  ImGui::SameLine(0, spacing);
  ImGui::SetCursorScreenPos(ImVec2(std::max(origin.x + avail - button_width, ImGui::GetCursorScreenPos().x), origin.y));
  ImGui::PushFont(small_font(false));
  if (ImGui::SmallButton(icon.c_str())) {
    // The whole value, however much of it the row shows.
    const std::string whole(value);
    SDL_SetClipboardText(whole.c_str());
    out.copied = true;
  }
  ImGui::PopFont();
  // The button is still the last item here; after EndGroup the same calls give the whole row's
  // rectangle.
  const ImVec2 bmin = ImGui::GetItemRectMin(), bmax = ImGui::GetItemRectMax();
  out.copy_button = ui::Rect{bmin.x, bmin.y, bmax.x, bmax.y};
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy");
  ImGui::EndGroup();
  const ImVec2 rmin = ImGui::GetItemRectMin(), rmax = ImGui::GetItemRectMax();
  out.row = ui::Rect{rmin.x, rmin.y, rmax.x, rmax.y};
  ImGui::PopID();
  return out;
}

std::optional<ui::Color32> parse_hex_color(std::string_view text) {
  // The length check comes first, which keeps text[0] and the six digit reads below in range, even
  // for empty input.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  int v[6];
  for (std::size_t i = 0; i < 6; ++i) {
    v[i] = hex_color_digit(text[i + 1]);
    if (v[i] < 0) return std::nullopt;
  }
  // Each pair is high digit times 16 plus low digit: "#ffb454" gives 15 * 16 + 15 = 255, 11 * 16 +
  // 4 = 180 and 5 * 16 + 4 = 84, which is kAmber.
  return ui::Color32::rgb(static_cast<std::uint8_t>(v[0] * 16 + v[1]), static_cast<std::uint8_t>(v[2] * 16 + v[3]),
                          static_cast<std::uint8_t>(v[4] * 16 + v[5]));
}

}  // namespace vessarin::widgets
