// The texts a finished run leaves in its chat: the summary entry's footer
// line (status word, duration, time, model, usage, cost, tools), the review
// findings the agent wrote in a fenced "review-findings" block, the notice
// text of finished background jobs, the sign-in failure class of an error,
// and the word the originating chat of cross-project work receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "agent/model/run_records.hpp"
#include "sessions/transcript.hpp"

namespace vessarin::chat_text {

// "completed" for "", "EndTurn", "completed", "idle", "handed-off" and
// "stop"; "sign-in needed" for "not-signed-in"; "cancelled"; "issue" for
// "http-…" and "…-error"; any other reason "stopped ({reason})" (a long
// reason shortened in the middle), so a failure never reads as success.
std::string run_status_word(std::string_view stop_reason);

// "$12.00" from one dollar up, "$0.500" from one cent, "$0.0040" below.
std::string format_cost_usd(double usd);

// "Copilot auto -> {selected}", the run's label, "model {selected}" or
// "model unknown".
std::string run_model_label(const std::optional<std::string>& run_label, const std::optional<std::string>& selected);

// "{} tok · in {} / out {} · {} cached · {} thinking" (parts that apply).
std::string usage_line(const agent::TokenUsage& usage);
// Input tokens as the usage line and the records count them (saturating).
std::uint32_t usage_input_tokens(const agent::TokenUsage& usage);

// The local time "%I:%M %p" without the hour's leading zero ("9:05 PM").
std::string footer_clock_time(std::int64_t epoch_ms);

struct RunFooter {
  std::string stop_reason;
  std::uint64_t duration_ms = 0;
  std::string time;  // footer_clock_time
  std::string model_label;
  std::optional<agent::TokenUsage> usage;
  double cost_usd = 0;
  std::uint32_t tool_count = 0;
  // Every tool call of the run was refused (`run_work_all_refused`): a run
  // that would read "completed" reads "blocked", so its outcome is not a
  // clean finish.
  bool all_refused = false;
};
// The parts joined with " · ".
std::string run_footer_text(const RunFooter& footer);

// Tool entries counted back from the end up to the latest user entry.
std::uint32_t run_tool_count(const std::vector<sessions::TranscriptEntry>& transcript);
// A tool result that says the call was refused before it ran (the agent's
// tool posture, a guard): "Refused: …", also behind an "[error] " mark.
bool is_refused_tool_result(std::string_view result);
// Whether the run (the tool entries back to the latest user entry) called
// at least one tool and every call was refused.
bool run_work_all_refused(const std::vector<sessions::TranscriptEntry>& transcript);
// The operator's decisions as the tool results show them.
agent::ApprovalTally approval_tally(const std::vector<sessions::TranscriptEntry>& transcript);

struct ReviewFinding {
  std::string file;
  std::string severity;  // "low", "medium" or "high"
  std::string title;
  std::string detail;
  std::optional<std::uint64_t> line;
  bool operator==(const ReviewFinding&) const = default;
};
// The findings of the last assistant entry's "```review-findings" block;
// nullopt when there is no such block or it is not a JSON array (the
// earlier findings stay). Elements that do not fit are skipped.
std::optional<std::vector<ReviewFinding>> read_review_findings(const std::vector<sessions::TranscriptEntry>& transcript);

// Finished-job lines rewritten as "[background job {} finished, exit {},
// after {}s] $ {}" (other lines dropped); without one, the text before the
// first " — collect", trimmed.
std::string normalize_notice_text(std::string_view text);

// The provider whose sign-in an error message says failed, confirmed by the
// message naming that provider; nullopt otherwise.
std::optional<sessions::ProviderKind> classify_sign_in_failure(std::string_view message,
                                                               sessions::ProviderKind family);

// What the originating chat of cross-project work is told at the end.
std::string cross_project_end_word(std::string_view stop_reason);

}  // namespace vessarin::chat_text
