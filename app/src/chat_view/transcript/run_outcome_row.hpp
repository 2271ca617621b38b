// The run outcome row: the card that closes every run, saying in one title
// whether the prompt finished, ended or needs attention, with the usage badge
// and the duration; a click opens the run details (the facts of the summary
// text, the run record and the context estimate of the last request).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agent/model/run_records.hpp"
#include "chat_text/run_summary.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel::transcript {

using vessarin::chat_text::RunDetailRow;

// The outcome's colour (opaque).
ui::Color32 run_outcome_colour(vessarin::chat_text::RunOutcome outcome);

// "999 cache", "1.0k cache", "1.3k cache".
std::string cache_read_text(std::uint32_t cache_read);
// "compacted" for 1, "compact×{}" otherwise.
std::string compact_events_text(std::uint32_t compact_events);
// The rows of the "Run record" section, in their order.
std::vector<RunDetailRow> run_record_rows(const agent::RunRecord& record);
// A section's share of the total: tokens / max(total, 1), at most 1.
float context_share(std::uint32_t tokens, std::uint32_t total);
// "Context estimate · ~{} tokens before provider overhead".
std::string context_estimate_title(std::uint32_t total_tokens);

// Whether the row opens: a breakdown with sections, a run record, or at
// least three pieces of summary text.
bool run_outcome_has_details(std::string_view text, const agent::ContextBreakdown* breakdown,
                             const agent::RunRecord* record);

// What the row drew this frame (for its host and tests).
struct RunOutcomeResponse {
  ui::Rect rect;
  bool expanded = false;
  bool has_details = false;
};

// Draws the row at the full available width. `breakdown` and `record` may be
// null; a breakdown without sections counts as none.
RunOutcomeResponse draw_run_outcome_row(ui::Context& ctx, std::string_view text,
                                        const agent::ContextBreakdown* breakdown, const agent::RunRecord* record);

// "{}:" with the label (small, weak) and the value (small, strong, cut to the row).
void draw_run_detail_row(ui::Context& ctx, std::string_view label, std::string_view value);

}  // namespace vessarin::agent_panel::transcript
