// The side bar's hand-off row and findings list: "Review" (the Change
// Review), "Ask AI" with the read-only AI review and the PR notes, the note
// count with "Send notes" and "Clear"; each action leaves one hand-off in the
// state for the window to give to the focused agent a frame later
// (`AgentSide`). Under it the findings the agent handed back, each a click
// away from its change when its file names one of the current snapshot.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "git/base/status.hpp"
#include "scm_handoff/handoff_prompts.hpp"
#include "source_control/review_marks.hpp"
#include "source_control/source_control.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/visuals.hpp"

namespace vessarin::source_control {

inline constexpr ui::Color32 kSeverityMedium = ui::Color32::rgb(216, 162, 0);
inline constexpr ui::Color32 kSeverityHigh = ui::Color32::rgb(220, 87, 87);
inline constexpr float kFindingRowHeight = 26.0f;
// Rows the findings list shows before it scrolls, so a long answer leaves
// the changes area its room.
inline constexpr std::size_t kFindingRowsShown = 8;

// Where a hand-off goes and findings come from: the agent panel's focused
// chat. The window gives one to the Source Control feature.
class AgentSide {
 public:
  virtual ~AgentSide() = default;
  // Shows the agent panel; queues the hand-off behind a running turn under
  // its label, else makes it the pending kickoff (replacing one). Never steers.
  virtual void deliver(scm_handoff::AgentHandoff handoff) = 0;
  // The findings the shown chat's last run handed back, taken (none when
  // there are none waiting).
  virtual std::optional<std::vector<scm_handoff::Finding>> take_review_findings() = 0;
};

// The operator's marks as the prompt builders read them.
scm_handoff::MarkMap handoff_marks(const ReviewMarks& marks);
// The builders' input over the state and its snapshot.
scm_handoff::HandoffInput handoff_input(const SourceControl& scm, const git::GitStatusSnapshot& snapshot,
                                        const scm_handoff::MarkMap& files, const scm_handoff::MarkMap& hunks);
// Marks of both maps that are notes.
std::size_t handoff_note_count(const SourceControl& scm);

// The actions, as the row's buttons carry them out.
void send_review_notes(SourceControl& scm, const git::GitStatusSnapshot& snapshot);
void request_ai_review(SourceControl& scm, const git::GitStatusSnapshot& snapshot,
                       scm_handoff::LinkedContextSource& context);
void request_pr_notes(SourceControl& scm, const git::GitStatusSnapshot& snapshot,
                      scm_handoff::LinkedContextSource& context);
void clear_review_notes(SourceControl& scm);

// The row, drawn when there are changes, findings or notes.
void draw_handoff_row(ui::Context& ctx, bool has_changes, SourceControl& scm, const git::GitStatusSnapshot& snapshot,
                      std::size_t note_count, scm_handoff::LinkedContextSource& context);
// The "Ask AI" menu's two entries.
void draw_ask_ai_menu(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot,
                      scm_handoff::LinkedContextSource& context);
// "Findings", "{} item{}" and "Clear".
void draw_findings_header(ui::Context& ctx, SourceControl& scm);
// One row per finding; a click opens its change when it names one.
void draw_finding_rows(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot);

// "medium" and "high" as written get their colours; anything else is weak text.
ui::Color32 finding_severity_color(const ui::Visuals& visuals, std::string_view severity);
// "{} item{}" / "{} note{}".
std::string counted(std::size_t count, std::string_view noun);

}  // namespace vessarin::source_control
