// The one entry every transcript view draws a finished tool call's result
// with: the card is chosen by the tool's exact name; a result the tool layer
// fenced as untrusted gets the amber notice above the card of its content; a
// trailing "[mission] " footnote is split off and shown under the card.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The tool result cards (`app/src/tool_cards/`): `draw_tool_result_card` (`result_card.hpp`: the dispatch table by
// exact tool name, the amber banner over a fenced result read by `tools::read_untrusted_fence`, the "[mission] "
// footnote, the `MultiEdit` choice, the document-card inputs, the fallback to the JSON, compact or plain card, the
// delegate report through `show_delegate_report`); the doors of transcript rows, `draw_tool_result_entry` and
// `draw_legacy_tool_result` (`plain_result.hpp`, card ids from the caller's id, a salt and the call key); the card
// vocabulary (`card_frame.hpp`: `card_frame`, `accent_colour`, `is_short_result`, title rows, the more line, the
// icon note, the claim summary, `small_label` with its `italic_small_label` and `strong_small_label`, drawn by
// `widgets/card_text.hpp`'s `card_label` from `CardText::italic` (the glyphs slanted by `ui::slant_painted_galley`,
// which the thinking row uses too) and `CardText::strong` (drawn once more a point to the right): the fonts have
// one face); the building blocks (`building_blocks.hpp`: `draw_file_link`, numbered code rows and the virtual row
// list every card's scroll area uses, section heading, recalled-memory row); the shell, diff, JSON, compact and
// plain cards (`shell_card.hpp`, `diff_card.hpp`, `json_card.hpp` over the strict `json::parse`,
// `compact_card.hpp`, `plain_result.hpp`); a card's shell or diff parse kept per card id while the text's buffer,
// length and hash stay (`parse_cache.hpp`); the code cards: `parse_search_output`, the Grep card and its count card
// (`search_output.hpp`), the code search card of `Symbols`, `CodeSearch`, `Definition`, `References` and Grep's
// hits with `draw_numbered_block` (`code_search_card.hpp`), the file list card of `Glob` and Grep's file lists
// (`file_list_card.hpp`), `parse_read_result` and the Read card of `Read`, `ReadSymbol` and `ReadExternal`
// (`read_card.hpp`, its parse kept per card), the patch card and its failure card of `ApplyPatch` and a `MultiEdit`
// without a diff (`patch_card.hpp`), the repository map card of `RepoMap` and `ChangeImpact` (`repo_map_card.hpp`);
// the web fetch and search cards (`web_cards.hpp`: `add_url_link` hands the full address to the panel's opener,
// `MarkdownRenderCache::open_external`, which starts `xdg-open` for web and mail addresses only), the verification
// card (`verification_card.hpp`: a "FAILED" after a count of zero is no failure), the document card over
// `show_tool_markdown_body` (`document_card.hpp`), the mission claim card (`mission_claim_card.hpp`), the
// preparation brief card (`brief_card.hpp`), the tools unlocked card (`tools_unlocked_card.hpp`, its chip rows on
// `chip_flow.hpp`) and the key-value card of `GitHubPrView` (`key_value_card.hpp`). Cards only read: a click writes
// the host's `CardSlots` (`card_slots.hpp`, `file_link`), applied by the agent panel after the frame. Until the
// Timeline places cards they are reached through the probe scene `tool_card` (`app/probe/tool_card_scenes.cpp`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "markdown/render_cache.hpp"
#include "tool_cards/card_slots.hpp"
#include "tools/base/tool_table.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::tool_cards {

inline constexpr std::size_t kMissionFootnoteChars = 300;
inline constexpr float kDelegateReportHeight = 240;

// The card a result is drawn in: the tool table's result card (a MultiEdit's
// diff-or-patch decided by its text), or none for the fallback card, which
// picks JSON, compact or plain by the text.
struct CardChoice {
  std::optional<tools::ResultCard> kind;  // nullopt: the fallback card
  std::string_view child;  // the child id's word ("" when the card uses the card id's scope only)
  bool operator==(const CardChoice&) const = default;
};
CardChoice choose_tool_card(std::string_view tool_name, std::string_view result_text);

// MultiEdit's answer reads as a diff: a first line beginning "Edited ",
// "Wrote " or "MultiEdit: applied" and a later line beginning "+ " or "- ".
bool multi_edit_reads_as_diff(std::string_view result_text);

// The title and icon of the markdown document card, for the tools it serves.
struct DocumentCardInputs {
  std::string title;
  char32_t icon = 0;
  bool operator==(const DocumentCardInputs&) const = default;
};
std::optional<DocumentCardInputs> document_card_inputs(std::string_view tool_name, std::string_view result_text);

// MissionClaim's text for its card: every leading "Claimed." removed, trimmed.
std::string_view mission_claim_card_text(std::string_view result_text);

// A result split before its first "\n\n[mission] ".
struct MissionFootnote {
  std::string_view body;      // trailing white space removed
  std::string_view footnote;  // from "[mission] " on, trimmed
};
std::optional<MissionFootnote> split_mission_footnote(std::string_view result_text);

enum class FallbackCard { Json, Compact, Plain };
FallbackCard fallback_card(std::string_view result_text);

void draw_tool_result_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view tool_name,
                           std::string_view result_text, markdown::MarkdownRenderCache& render_cache,
                           const view_model::PathIndex* path_index, CardSlots& slots,
                           std::uint64_t index_generation = 0);

}  // namespace vessarin::tool_cards
