/*
 * Formats usage numbers as short text and draws them as stat cards and a tool table. The
 * formatters are pure functions; the drawing functions work at the current ImGui cursor and take
 * their colours from the context's visuals. Table cells share one helper that gives each a fixed
 * size whatever its text, which keeps the header and the rows aligned. A card draws its content
 * first and its frame afterwards, since the height is known only then.
 */
#include "widgets/usage_figures.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/fonts.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::widgets {

namespace {

std::string usage_scaled(std::uint64_t value, double divisor, const char* suffix) {
  char buf[48];
  // One decimal is always written, so 2,000,000 over a million reads "2.0M".
  std::snprintf(buf, sizeof buf, "%.1f%s", static_cast<double>(value) / divisor, suffix);
  return buf;
}

ImVec4 usage_color(ui::Color32 c) {
  return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

// A text cut with "…" to `width` points, in the current font.
std::string usage_fit(std::string_view text, float width) {
  std::string s(text);
  if (ImGui::CalcTextSize(s.c_str()).x <= width) return s;
  const std::string ellipsis = "\u2026";
  // Removes a character at a time and measures again with the ellipsis attached. If nothing fits
  // beside it, the ellipsis is returned alone, even when that is wider than `width`.
  while (!s.empty()) {
    // Drop one UTF-8 character from the end.
    std::size_t cut = s.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
    if (ImGui::CalcTextSize((s + ellipsis).c_str()).x <= width) break;
  }
  return s + ellipsis;
}

// One fixed-width cell of the interaction height, its text vertically
// centred, right-aligned when asked.
void usage_cell(std::string_view text, float width, float height, bool right, const ImVec4* color) {
  // The text is placed by moving the cursor, which then returns here so that the Dummy can claim
  // the whole cell. In a cell 60 by 20, right-aligned text of 24 by 14 starts 36 across and 3
  // down. Text larger than the cell starts at its left or top edge.
  const ImVec2 start = ImGui::GetCursorPos();
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const float x = right ? start.x + std::max(0.0f, width - size.x) : start.x;
  ImGui::SetCursorPos(ImVec2(x, start.y + std::max(0.0f, (height - size.y) * 0.5f)));
  if (color != nullptr) ImGui::PushStyleColor(ImGuiCol_Text, *color);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (color != nullptr) ImGui::PopStyleColor();
  ImGui::SetCursorPos(start);
  // Comes last so that it is the item a following IsItemHovered tests: the full cell rather than
  // just the text.
  ImGui::Dummy(ImVec2(width, height));
}

}  // namespace

std::string format_count_short_10k(std::uint64_t count) {
  if (count >= 1'000'000) return usage_scaled(count, 1'000'000.0, "M");
  // Counts below 10,000 stay exact: 9,500 reads "9500" here but "9.5K" from format_token_count.
  if (count >= 10'000) return usage_scaled(count, 1'000.0, "K");
  return std::to_string(count);
}

std::string format_token_count(std::uint64_t tokens) {
  if (tokens >= 1'000'000) return usage_scaled(tokens, 1'000'000.0, "M");
  if (tokens >= 1'000) return usage_scaled(tokens, 1'000.0, "K");
  return std::to_string(tokens);
}

std::string format_estimated_cost(double usd) {
  // Amounts that are NaN, infinite or negative show a dash.
  if (!std::isfinite(usd) || usd < 0) return "\u2014";
  char out[64];
  // The band by the amount as it would be written: 9.996 with two decimals
  // is "10.00", which belongs to the one-decimal band.
  if (std::round(usd * 100) / 100 >= 10) {
    std::snprintf(out, sizeof out, "$%.1f", usd);
  } else if (std::round(usd * 1000) / 1000 >= 1) {
    // The band test rounds to three decimals first, so 0.9996 lands here as "$1.00", while 0.0421
    // falls to the next band as "$0.042".
    std::snprintf(out, sizeof out, "$%.2f", usd);
  } else {
    std::snprintf(out, sizeof out, "$%.3f", usd);
  }
  return out;
}

std::string usage_model_label(std::string_view model) {
  // Trimming serves only the blank test; any other name is returned with its spaces intact.
  if (text::trim(model).empty()) return "Unknown model";
  return std::string(model);
}

std::string format_elapsed(std::uint64_t ms) {
  // Whole seconds are truncated, not rounded, so 59,999 ms reads "59s".
  const std::uint64_t s = ms / 1000;
  if (ms < 60'000) return std::to_string(s) + "s";
  if (ms < 3'600'000) {
    const std::uint64_t minutes = ms / 60'000;
    const std::uint64_t seconds = s % 60;
    return seconds != 0 ? std::to_string(minutes) + "m " + std::to_string(seconds) + "s" : std::to_string(minutes) + "m";
  }
  const std::uint64_t hours = ms / 3'600'000;
  // Seconds are dropped from an hour up: 3,725,000 ms is 3,725 s, leaving 125 s past the hour, so
  // "1h 2m". Hours do not roll over into days.
  const std::uint64_t minutes = (s % 3600) / 60;
  return minutes != 0 ? std::to_string(hours) + "h " + std::to_string(minutes) + "m" : std::to_string(hours) + "h";
}

std::string shorten_day_label(std::string_view day) {
  // Drops the first five bytes, so a label shaped YYYY-MM-DD becomes MM-DD; shorter labels pass
  // through whole.
  if (day.size() >= 10) return std::string(day.substr(5));
  return std::string(day);
}

void draw_stat_card(ui::Context& ctx, std::string_view caption, std::string_view value, char32_t icon) {
  const ui::Visuals& v = ctx.visuals();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Two channels let the frame, drawn last, end up beneath the content. ImGui does not nest splits
  // on one draw list, so a card must not be drawn while this list is already split.
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  ImGui::BeginGroup();
  // The full-width spacer gives the top padding and also stretches the group to the card's width.
  ImGui::Dummy(ImVec2(width, 9));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 10);
  // The icon comes from the icon family where the text font lacks it.
  ImGui::PushFont(ui::font_with_glyph(ui::proportional_font(17), icon, 17));
  ImGui::PushStyleColor(ImGuiCol_Text, usage_color(v.selection_stroke.color));
  ImGui::TextUnformatted(glyph_text(icon).c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::SameLine();
  ImGui::PushFont(ui::proportional_font(12));
  ImGui::PushStyleColor(ImGuiCol_Text, usage_color(v.weak_text_color()));
  ImGui::TextUnformatted(caption.data(), caption.data() + caption.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 4));
  // A new line starts at the group's left edge again, so the inset of 10 is repeated.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 10);
  CardText strong{20, ui::FontFamily{}, strong_text_color(v), TextFit::Extend, true, false};
  card_label(value, strong);
  ImGui::Dummy(ImVec2(width, 9));
  ImGui::EndGroup();
  list->ChannelsSetCurrent(0);
  // The last item is the group just closed, so its lower edge is the card's bottom.
  const ImVec2 end = ImGui::GetItemRectMax();
  list->AddRect(origin, ImVec2(origin.x + width, end.y), v.noninteractive.bg_stroke.color.packed(),
                v.noninteractive.rounding.nw, 0, std::max(1.0f, v.noninteractive.bg_stroke.width));
  list->ChannelsMerge();
}

std::size_t draw_tool_usage_table(ui::Context& ctx, const ToolTableWidths& widths,
                                  const std::vector<ToolUsageRow>& rows) {
  const ui::Visuals& v = ctx.visuals();
  const float h = v.interact_height;
  const ImVec4 weak = usage_color(v.weak_text_color());
  // SameLine takes its gap from this spacing: 8 points between columns, and none between rows.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
  usage_cell("Tool", widths.name, h, false, nullptr);
  ImGui::SameLine();
  usage_cell("Calls", widths.calls, h, true, &weak);
  ImGui::SameLine();
  usage_cell("Tokens", widths.tokens, h, true, &weak);
  const std::size_t shown = std::min(rows.size(), kToolTableRows);
  for (std::size_t i = 0; i < shown; ++i) {
    const ToolUsageRow& row = rows[i];
    // The index keeps rows with the same tool name apart.
    ImGui::PushID(static_cast<int>(i));
    usage_cell(usage_fit(row.name, widths.name), widths.name, h, false, nullptr);
    // Has to follow the name cell directly, before another item replaces it as the last one. The
    // tooltip carries the full name even where the cell shows a cut one.
    if (ImGui::IsItemHovered()) hover_tooltip(ctx, "tool_usage_name", row.name);
    ImGui::SameLine();
    usage_cell(std::to_string(row.calls), widths.calls, h, true, nullptr);
    ImGui::SameLine();
    usage_cell(format_token_count(row.tokens), widths.tokens, h, true, nullptr);
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  // The number of rows drawn, which is less than rows.size() when the table reaches its limit.
  return shown;
}

}  // namespace vessarin::widgets
