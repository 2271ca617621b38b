// The review queue's drawing: the title bar's Review and Agent Command
// Center chips, the two windows' size and place, the draggable title bar both
// windows share, and the review window's body (header, one-shot notice,
// virtual rows capped at 500, the empty state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "review_queue/review_items.hpp"
#include "ui/context.hpp"
#include "ui/modal_chrome.hpp"

namespace vessarin::review_queue {

inline constexpr std::size_t kReviewRowCap = 500;
inline constexpr float kReviewRowHeight = 86;
inline constexpr std::string_view kGoneNotice = "That item is no longer available \u2014 the queue was refreshed.";

// What a title-bar chip shows.
struct TitleChip {
  std::string label;
  ui::Color32 color;
  std::string hover;
  char32_t glyph = 0;
  float min_width = 0;
  std::optional<std::string> badge;
  std::optional<ui::Color32> badge_color;  // none: the chip's colour
  bool operator==(const TitleChip&) const = default;
};
// The Review chip of `items`.
TitleChip review_chip(const std::vector<ReviewItem>& items);

// The figures of the Agent Command Center chip.
struct CommandFigures {
  std::uint64_t writers = 0, writer_limit = 1, worktrees = 0, worktree_limit = 1;
  std::uint64_t running = 0;
  std::uint64_t pending_ask = 0;
  std::uint64_t pending_merges = 0, queued_prompts = 0, pending_kickoff = 0, pending_dispatch = 0;
  std::uint64_t recent_deferrals = 0;
  bool worktree_isolation = false;
};
std::uint64_t actionable_waiting(const CommandFigures& f);
TitleChip command_chip(const CommandFigures& f);

// The chip at the cursor (its pill, glyph, label and badge); true when clicked.
bool draw_title_chip(ui::Context& ctx, std::string_view id, const TitleChip& chip);
// The chip's width as drawn.
float title_chip_width(const TitleChip& chip);

// Sizes (width, height) for a screen.
std::pair<float, float> review_window_size(float screen_w, float screen_h);
std::pair<float, float> command_center_size(float screen_w, float screen_h);
// The stored place, else centred; clamped onto the screen.
std::pair<float, float> place_window(const std::optional<std::pair<float, float>>& stored, const ui::Rect& screen,
                                     float w, float h);

// The shared title bar: 32 high, the drag area without its right 40 points,
// the centred title, the close button (clears `open`).
ui::TitleBarResponse draw_draggable_modal_titlebar(ui::Context& ctx, std::string_view title, bool& open);

// The small "Command Center" button of the review window's header: a click
// opens the Agent Command Center and closes the review window in one frame.
bool draw_command_center_button(bool& command_center_open, bool& review_queue_open);

struct ReviewBodyIo {
  bool& close_flag;
  std::pair<float, float>& drag_out;
  const std::vector<ReviewItem>& items;
  bool& command_center_open;
  bool& review_queue_open;
  std::optional<std::string>& review_notice;
  bool& review_show_all;
  float window_height = 0;
  std::optional<ReviewTarget>& selected_out;
  // The header's way to the command center, drawn only while that window
  // is part of the build.
  bool command_center_offered = false;
};
// The window body; what it reports: how many rows it drew this frame.
struct ReviewBodyDrawn {
  std::size_t listed = 0;
  std::size_t drawn_rows = 0;
  bool show_more = false;
  bool notice_shown = false;
};
ReviewBodyDrawn draw_review_queue_body(ui::Context& ctx, ReviewBodyIo io);

}  // namespace vessarin::review_queue
