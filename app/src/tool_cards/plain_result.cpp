/*
 * Draws a tool result as plain lines, and passes finished tool calls on to the result card under
 * an id of their own. The plain path first cuts the text into a bounded list with a count of what
 * was left out, then draws both in a dimmed frame. The two entry functions share one helper and
 * differ only in the salt, which gives the same call a different card id through each of them.
 */
#include "tool_cards/plain_result.hpp"

#include <imgui.h>

#include <algorithm>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/result_card.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::tool_cards {

PlainResultLines plain_result_lines(std::string_view result_text) {
  PlainResultLines out;
  // Only the shown lines are cut out; the rest are only counted, so a long
  // result costs one scan for line feeds.
  std::size_t from = 0;
  while (from < result_text.size() && out.lines.size() < kPlainResultLines) {
    const std::size_t nl = result_text.find('\n', from);
    const std::size_t end = nl == std::string_view::npos ? result_text.size() : nl;
    std::string_view line = result_text.substr(from, end - from);
    // The carriage return goes before the cut, so it does not use up one of the characters
    // allowed.
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.lines.push_back(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(line, kPlainResultChars)));
    // This may step one past the end when the last line has no line feed; both the loop and the
    // test below then see nothing left. A closing line feed adds no empty line, so "a\nb\n" gives
    // two.
    from = end + 1;
  }
  if (from < result_text.size()) {
    const std::string_view rest = result_text.substr(from);
    out.hidden = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n'));
    // A last line without a line feed is missing from the count: a rest of "x\ny" holds one line
    // feed but two lines.
    if (!rest.ends_with('\n')) ++out.hidden;
  }
  return out;
}

void draw_plain_result_body(ui::Context& ctx, std::string_view result_text) {
  const ui::Visuals& v = ctx.visuals();
  const PlainResultLines plain = plain_result_lines(result_text);
  CardFrameStyle style;
  style.stroke = ui::scale_color(v.noninteractive.bg_stroke.color, 0.55f);
  style.fill = ui::scale_color(v.extreme_bg, 0.55f);
  style.radius = 4;
  style.item_spacing_y = 2;
  card_frame(style, [&](float) {
    // A code line: small monospace, wrapping, long runs broken every 48 characters.
    for (const std::string& line : plain.lines) widgets::draw_code_line(ctx, line, v.text_color(), false);
    if (plain.hidden > 0) {
      small_label("\u2026 +" + std::to_string(plain.hidden) + " more lines", v.weak_text_color());
    }
  });
}

ui::WidgetId tool_result_card_id(ui::WidgetId parent, std::string_view salt, std::string_view call_key) {
  return ui::with_word(ui::with_word(parent, salt), call_key);
}

namespace {

void draw_result_call(ui::Context& ctx, const ToolCallView& call, std::string_view salt) {
  // The parent comes from the id stack as it stands at this moment, so a row must be drawn under
  // the same pushed ids in each frame for its card to keep its id.
  const ui::WidgetId parent = ImGui::GetID("");
  draw_tool_result_card(ctx, tool_result_card_id(parent, salt, call.call_key), call.tool_name, call.result,
                        call.render_cache, call.path_index, call.slots, call.index_generation);
}

}  // namespace

void draw_tool_result_entry(ui::Context& ctx, const ToolCallView& call) { draw_result_call(ctx, call, kToolResultSalt); }

void draw_legacy_tool_result(ui::Context& ctx, const ToolCallView& call) {
  draw_result_call(ctx, call, kLegacyToolResultSalt);
}

}  // namespace vessarin::tool_cards
