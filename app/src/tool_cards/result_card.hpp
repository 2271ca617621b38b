// The one entry every transcript view draws a finished tool call's result
// with: the card is chosen by the tool's exact name; a result the tool layer
// fenced as untrusted gets the amber notice above the card of its content; a
// trailing "[mission] " footnote is split off and shown under the card.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "markdown/render_cache.hpp"
#include "tool_cards/card_slots.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::tool_cards {

inline constexpr char32_t kUntrustedIcon = 0xE412;
inline constexpr std::size_t kMissionFootnoteChars = 300;
inline constexpr float kDelegateReportHeight = 240;

// The cards of the dispatch table.
enum class CardKind {
  Diff,
  Edit,
  Shell,
  Read,
  Grep,
  FileList,
  CodeSearch,
  ChangeImpact,
  EditorJson,  // the JSON card when the text is JSON, else the plain body
  KeyValue,
  Verify,
  WebFetch,
  WebSearch,
  ToolLoading,
  PreparationBrief,
  DelegateReport,
  MarkdownDocument,
  MissionClaim,
  MissionResume,
  Fallback,
};

struct CardChoice {
  CardKind kind = CardKind::Fallback;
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
                           const view_model::PathIndex* path_index, CardSlots& slots);

}  // namespace vessarin::tool_cards
