// The "In mind" list of the agent panel: one card per memory the agent holds
// in mind, each a coloured chip with the memory's kind over its text, and the
// popup body that lists them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel::transcript {

struct InMindMemory {
  std::string kind;  // "lesson", "fact", "handoff", "open-question", "deferred", "skill", ...
  std::string text;
};

// The chip colour of a kind, by the first match in its ASCII-lower-cased form:
// "warn" red, "lesson" green, "skill" violet, "question" or "defer" amber,
// anything else (also an empty kind) teal.
ui::Color32 memory_kind_color(std::string_view kind);
// The kind as the chip shows it: ASCII letters upper-cased.
std::string memory_kind_chip_text(std::string_view kind);

// One card's content at the full available width: the kind chip, 4 points,
// the text wrapping in the body style. The caller draws the card's frame.
void draw_in_mind_memory_card(ui::Context& ctx, const InMindMemory& memory);

// "In mind · {} memories".
std::string in_mind_popup_title(std::size_t count);
inline constexpr float kInMindPopupWidth = 380;
inline constexpr float kInMindListMaxHeight = 400;
// The popup's content, 380 points wide: the title, 2 points, a separator,
// then a scrolling list at most 400 points high of framed memory cards.
void draw_in_mind_popup(ui::Context& ctx, std::span<const InMindMemory> memories);

}  // namespace vessarin::agent_panel::transcript
