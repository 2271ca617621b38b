// The plainest card (up to 40 lines of a long result, each cut to 500
// characters) and the two doors through which a transcript row hands one
// finished tool call to the card dispatch, with a card id that depends only
// on the call, so its open logs and scroll offsets stay with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/render_cache.hpp"
#include "tool_cards/card_slots.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::tool_cards {

inline constexpr std::size_t kPlainResultLines = 40;
inline constexpr std::size_t kPlainResultChars = 500;

// The lines the plain body shows (cut, glyphs filtered) and how many it leaves out.
struct PlainResultLines {
  std::vector<std::string> lines;
  std::size_t hidden = 0;
};
PlainResultLines plain_result_lines(std::string_view result_text);

void draw_plain_result_body(ui::Context& ctx, std::string_view result_text);

// What a row knows of one finished tool call.
struct ToolCallView {
  std::string_view call_key;
  std::string_view tool_name;
  std::string_view result;
  markdown::MarkdownRenderCache& render_cache;
  const view_model::PathIndex* path_index = nullptr;
  CardSlots& slots;
  std::uint64_t index_generation = 0;  // names the path index's contents
};

inline constexpr std::string_view kToolResultSalt = "tool_result_body";
inline constexpr std::string_view kLegacyToolResultSalt = "legacy_tool_result_body";
// The caller's id (the id stack's top) combined with (salt, call key).
ui::WidgetId tool_result_card_id(ui::WidgetId parent, std::string_view salt, std::string_view call_key);

void draw_tool_result_entry(ui::Context& ctx, const ToolCallView& call);
void draw_legacy_tool_result(ui::Context& ctx, const ToolCallView& call);

}  // namespace vessarin::tool_cards
