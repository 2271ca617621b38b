// The change-impact review of the changes area: the card that starts the
// code tools' blast-radius analysis of the uncommitted changes (on the pool),
// shows its headline and level chips, and offers two agent actions; the
// window with the ranked symbols (a click opens that file's diff); and the
// hand-off prompt that asks the focused agent to verify or fix and to end
// with one decision line. The pure pieces (labels, colours, the split of the
// entries, the row's target, the prompt) are here so they can be checked
// without a frame.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/base/status.hpp"
#include "intel/change_impact.hpp"
#include "source_control/source_control.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/visuals.hpp"

namespace vessarin::source_control {

inline constexpr ui::Color32 kImpactHigh = ui::Color32::rgb(208, 87, 87);
inline constexpr ui::Color32 kImpactMedium = ui::Color32::rgb(216, 162, 0);
inline constexpr ui::Color32 kImpactLow = ui::Color32::rgb(63, 174, 90);
inline constexpr ui::Color32 kImpactNoiseBar = ui::Color32::rgb(136, 136, 136);
inline constexpr float kImpactWindowWidth = 640.0f;
inline constexpr float kImpactListHeight = 420.0f;
inline constexpr float kImpactRowHeight = 44.0f;
inline constexpr std::size_t kImpactRowsShown = 24;
inline constexpr std::size_t kImpactPromptEntries = 16;
inline constexpr const char* kImpactWindowId = "scm_change_impact_modal";

inline constexpr std::string_view kVerifyHighIntent =
    "verify high-risk callers and decide if this is safe to commit";
inline constexpr std::string_view kVerifyMediumIntent =
    "verify medium-risk symbols and decide if this is safe to commit";
inline constexpr std::string_view kFixIntent =
    "inspect the ranked impact findings, fix real breakages, and report SAFE TO COMMIT or NEEDS FIXES";
inline constexpr std::string_view kVerifyLabel = "Verify change impact";
inline constexpr std::string_view kFixLabel = "Fix change-impact risks";

// "High", "Medium", "Low", "Noise": the row's and the prompt's word.
std::string_view impact_level_label(intel::ImpactCategory level);
// "High", "Med", "Low", "Noise".
std::string_view impact_chip_label(intel::ImpactCategory level);
// The level's colour; Noise is the weak text colour, or grey for the row's bar.
ui::Color32 impact_level_color(const ui::Visuals& visuals, intel::ImpactCategory level, bool bar = false);

// The report's entries in its order: High, Medium and Low apart from Noise.
struct ImpactSplit {
  std::vector<const intel::ImpactEntry*> ranked;
  std::vector<const intel::ImpactEntry*> noise;
};
ImpactSplit split_impact_entries(const intel::ChangeImpactReport& report);

// "+6 more — open files from the changes list".
std::string impact_more_line(std::size_t more);
// "{} Show 2 noisy names (too common to trust)" / "{} Hide 1 noisy name".
std::string impact_noise_toggle_text(std::size_t count, bool shown);
// The verify intent: the high-risk one when the report has a High entry.
std::string_view impact_verify_intent(const intel::ChangeImpactReport& report);
// What verify and fix are enabled by.
bool impact_can_verify(const intel::ChangeImpactReport& report);

// The change a row opens: the analysis names paths from the workspace, the
// snapshot from the repository's top, so the workspace's place under the top
// goes first. Staged only when the path is staged and not also unstaged.
struct ImpactTarget {
  std::string status_path;
  bool staged = false;
  bool operator==(const ImpactTarget&) const = default;
};
ImpactTarget impact_row_target(const git::GitStatusSnapshot& snapshot, std::string_view workspace_prefix,
                               std::string_view file);

// The hand-off prompt of a report for `intent` (symbols and paths with their
// control characters escaped, so a name cannot pose as an instruction).
std::string change_impact_prompt(const intel::ChangeImpactReport& report, std::string_view intent);
// Leaves (label, prompt) as the pending hand-off and closes the window;
// nothing without a report.
void build_change_impact_handoff(SourceControl& scm, std::string_view intent, std::string_view label);

// The changes area's place: while the tree has changes, the card in its
// frame, then the window when it is open, then 6 points of space.
void draw_change_impact_area(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot);
// The card, drawn by the changes area while the tree has changes.
void draw_change_impact_card(ui::Context& ctx, SourceControl& scm, bool has_changes);
// The window, while it is open and a report is present.
void draw_change_impact_window(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot);
void draw_level_chips(ui::Context& ctx, std::size_t high, std::size_t medium, std::size_t low, std::size_t noise);
void draw_level_chip(ui::Context& ctx, std::string_view label, std::size_t count, ui::Color32 colour);

// What the list's rows asked for this frame.
struct ImpactRowsOut {
  const intel::ImpactEntry* clicked = nullptr;
  bool toggle_noise = false;
};
ImpactRowsOut draw_impact_rows(ui::Context& ctx, const std::vector<const intel::ImpactEntry*>& ranked,
                               const std::vector<const intel::ImpactEntry*>& noise, bool show_noise);
// One 44-point row; true when it was clicked.
bool draw_impact_row(ui::Context& ctx, const intel::ImpactEntry& entry, std::size_t index);

}  // namespace vessarin::source_control
