// The card of a Bash result: the command, its exit status as a chip, and the
// output as a tail preview (closed) or the whole log in a virtualised scroll
// area (open). A failed command with a short output opens by itself the
// first time; after that the open flag is the operator's.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "tool_cards/building_blocks.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::tool_cards {

inline constexpr ui::Color32 kShellGreen = ui::Color32::rgb(96, 200, 120);
inline constexpr ui::Color32 kShellRed = ui::Color32::rgb(224, 112, 112);
inline constexpr std::size_t kShellTailLines = 4;
inline constexpr std::size_t kShellAutoOpenBelow = 21;
inline constexpr float kShellLogHeight = 320;

struct ShellOutputLine {
  std::string_view text;
  bool from_stderr = false;
};

// Slices of the result text.
struct ShellOutput {
  std::vector<ShellOutputLine> lines;
  std::optional<std::string_view> command;
  std::optional<std::string_view> exit_status;
};

ShellOutput parse_shell_output(std::string_view text);
// False without a status; else true unless it holds "exit 0" or ends in " 0".
bool status_text_failed(std::optional<std::string_view> exit_status);
ui::Color32 shell_line_colour(std::string_view line_text, bool from_stderr, bool failed, ui::Color32 red,
                              ui::Color32 normal);

// The closed card's lines: up to four non-blank lines from the end, in order.
std::vector<std::size_t> shell_tail_lines(const ShellOutput& out);
// "... showing last {} of {} output lines" when there are more than four lines.
std::optional<std::string> shell_tail_note(const ShellOutput& out);
// The open flag a card starts with.
bool shell_initially_open(const ShellOutput& out);

// What a frame drew, for tests and probes.
struct ShellCardReport {
  bool open = false;
  bool toggled = false;
  ui::Rect toggle;
  DrawnRows rows;  // the full log's rows laid out (open only)
};

ShellCardReport draw_shell_output_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view result_text);

}  // namespace vessarin::tool_cards
