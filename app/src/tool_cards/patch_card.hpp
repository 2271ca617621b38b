// The outcome of ApplyPatch, and of a MultiEdit whose answer is no diff: the
// patched region as numbered lines under a green title, or a red card saying
// nothing changed with the recovery lines the tool gave.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tool_cards/building_blocks.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::tool_cards {

inline constexpr std::size_t kPatchShownLines = 80;
inline constexpr std::size_t kRecoveryLines = 12;
inline constexpr ui::Color32 kPatchFailureStroke = ui::Color32{104, 44, 44, 128};

// "[error]" first, an "ApplyPatch REJECTED", or "MultiEdit:" with " failed:".
bool patch_result_failed(std::string_view result_text);
// The non-blank lines of the trimmed, glyph-filtered result.
std::vector<std::string> patch_failure_lines(std::string_view result_text);
// The height of the success card's code box for that many numbered lines.
float patch_box_height(std::size_t numbered_lines);

struct PatchCardReport {
  bool failed = false;
  std::size_t code_rows = 0;       // lines in the code box
  bool scrolled = false;
  std::size_t recovery_rows = 0;   // failure lines shown
};
PatchCardReport draw_patch_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view tool_name,
                                std::string_view result_text);
PatchCardReport draw_patch_failure_card(ui::Context& ctx, std::string_view tool_name, std::string_view result_text);

}  // namespace vessarin::tool_cards
