// The "In mind" list of the agent panel: one card per memory the agent holds
// in mind, each a coloured chip with the memory's kind over its text, and the
// popup body that lists them.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// Widgets other screens host, drawn from data their host passes (no state of their own beyond the caller's flags
// and slots): the In mind cards and popup body (`app/src/chat_view/transcript/in_mind.hpp`, host: the agent
// panel's "In mind" popup); in `app/src/tool_cards/`: the mission board's column section with its row action
// buttons (`mission_column.hpp`, `draw_skill_assign_actions`; host: the mission board, which consumes the pending
// `BoardAction`), the composer's changes strip and changed-file labels (`changes_strip.hpp`; host: the composer's
// git strip, which owns `ChangesSummary`), the progress tab's tier badge row and tile (`tier_badges.hpp`,
// `icon_for_key`) and the skills tab's browser automation guide (`browser_guide.hpp`). The In mind popup opens from
// the codec's brain ring (`agent_panel/runs/codec_step.cpp`); the others are drawn by the hosts named above, and
// each alone by the UI probe's scenes `mission_column`, `changes_strip`, `tier_badges` and `browser_guide`, beside
// `in_mind` (`app/probe/host_piece_scenes.cpp`). Shared pieces (`app/src/widgets/`): the text pieces
// (`card_text.hpp`), accent chips, meters and key/value rows (`chips.hpp`) and the small row widgets
// (`row_widgets.hpp`).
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
