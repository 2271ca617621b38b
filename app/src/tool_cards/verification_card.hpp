// The card of a Verify result: the verdict in a coloured header with chips
// for the checks, the warnings and the exit status, the headline sentence,
// the command, up to six checks, the first warning, and a toggle that opens
// the whole report as a virtualised log coloured by outcome. A failed
// report opens its log by itself the first time it is drawn.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "tool_cards/building_blocks.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::tool_cards {

inline constexpr ui::Color32 kVerifyGreen = ui::Color32::rgb(57, 217, 138);
inline constexpr ui::Color32 kVerifyRed = ui::Color32::rgb(255, 107, 107);
inline constexpr ui::Color32 kVerifyAmber = ui::Color32::rgb(255, 180, 84);
// The green × 0.9, premultiplied.
inline constexpr ui::Color32 kVerifyStepRowGreen = ui::Color32::rgba(51, 195, 124, 230);
inline constexpr std::size_t kVerifyStepsShown = 6;
inline constexpr float kVerifyLogHeight = 300;

// Slices of the result text.
struct VerificationReport {
  std::vector<std::string_view> all_lines;
  std::vector<std::string_view> steps;
  std::vector<std::string_view> warnings;
  std::optional<std::string_view> command;
  std::optional<std::string_view> exit_status;
  std::optional<std::string_view> headline;
  bool passed = false;
  bool failed = false;
  bool gate = false;

  bool is_failure() const;
  // "failed", "passed", "registered" or "completed".
  std::string_view verdict() const;
};

VerificationReport build_verification_report(std::string_view text);

// Whether a line reports failed tests: it holds "FAILED" that is not a count
// of zero ("12 PASSED, 0 FAILED" reports none; "10 FAILED" reports ten).
bool mentions_failed_tests(std::string_view line);
// The step's label: the text before "   (", trimmed.
std::string_view verification_step_label(std::string_view step);
// The colour of a full-log row.
ui::Color32 verification_row_colour(std::string_view line, ui::Color32 text_colour);

struct VerificationCardReport {
  bool open = false;
  bool toggled = false;
  ui::Rect toggle;
  DrawnRows rows;  // the full log's rows laid out (open only)
};

VerificationCardReport draw_verification_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view result_text);

}  // namespace vessarin::tool_cards
