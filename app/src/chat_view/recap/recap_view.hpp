// The Recap view: the conversation as a list of its prompts, one fixed-height
// row each (the prompt, then the first human-facing answer it got), under a
// header with the prompt count. A click selects a row; the selected row's
// "Open in timeline" asks the host to leave the Recap and jump to that turn.
// The rows are the panel's recap list (built with the transcript's row
// index); the view only reads them and writes `recap_pick`.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "chat_parts/conversation_slots.hpp"
#include "ui/context.hpp"
#include "view_model/row_index.hpp"

namespace vessarin::agent_panel {

inline constexpr float kRecapRowHeight = 86;
inline constexpr float kRecapButtonWidth = 110;
inline constexpr float kRecapButtonHeight = 22;

struct RecapViewInputs {
  std::span<const ::vessarin::view_model::RecapRow> rows;
  std::optional<std::size_t> selected;
};

// The rows laid out in a frame, [first, last), and where the selected row's
// "Open in timeline" was drawn (none when that row was not laid out).
struct RecapRange {
  std::size_t first = 0;
  std::size_t last = 0;
  std::optional<ui::Rect> open_button;
};

// The second line of a row: the answer; "{answer} (+{n - 1} updates)" after
// two or more answers; "Awaiting a human-facing response" before the first.
std::string recap_response_line(const ::vessarin::view_model::RecapRow& row);

// The rows a scroll area shows between `top` and `bottom` with rows `row_height`
// apart: floor(top / h) to min(ceil(bottom / h) + 1, count).
RecapRange recap_visible_range(float top, float bottom, float row_height, std::size_t count);

// "CONVERSATION RECAP", "{n} prompts" and the hint at the right edge.
void draw_recap_header(ui::Context& ctx, std::size_t prompt_count);

// The rows of `range`, each at its own offset in the current scroll area.
void draw_recap_rows(ui::Context& ctx, RecapRange& range, const RecapViewInputs& in, ConversationSlots& slots);

// The whole view in the current region: the empty state without rows, else
// the header and the "conversation_recap_rows" scroll area. Returns the rows
// laid out.
RecapRange draw_recap_view(ui::Context& ctx, const RecapViewInputs& in, ConversationSlots& slots);

}  // namespace vessarin::agent_panel
