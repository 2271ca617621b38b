// The strip above the composer that sums up the working tree's uncommitted
// changes: a caret button that opens or closes the changed-file list, and a
// summary card with the project folder, the number of changed files, the
// branch and the added and removed line counts. The composer owns the data,
// the open flag and the layout around the strip; file labels of the list are
// drawn here too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/widgets.hpp"

namespace vessarin::tool_cards {

struct ChangesSummaryData {
  std::optional<std::string> project_path;
  std::uint64_t changed_files = 0;
  std::string branch;  // empty: no branch shown
  std::optional<std::pair<std::uint32_t, std::uint32_t>> line_counts;  // (added, removed)
};

// The composer's inputs of the strip.
struct ChangesSummary {
  bool open = false;  // the changed-file list is shown
  ui::Color32 accent = ui::Color32::rgb(90, 209, 230);
  float toggle_width = 28;
  float total_width = 420;
  ChangesSummaryData summary;
};

inline constexpr ui::Color32 kAddedColor = ui::Color32::rgb(63, 174, 90);
inline constexpr ui::Color32 kRemovedColor = ui::Color32::rgb(114, 122, 255);
inline constexpr std::size_t kProjectNameChars = 22;
inline constexpr std::size_t kBranchChars = 28;
inline constexpr std::size_t kFolderChars = 72;
inline constexpr float kStripHeight = 26;

// "{} file{}": "s" unless exactly one.
std::string changed_files_text(std::uint64_t count);
// The path's final component (trailing separators ignored), or the whole
// path when it has none (a root such as "/").
std::string project_display_name(std::string_view path);
// The name cut in the middle to 22 characters.
std::string project_label(std::string_view path);
// The branch cut in the middle to 28 characters.
std::string branch_label(std::string_view branch);

// A changed file's label: the name after the last "/" or "\" (the whole path
// without one), and the folder before it, cut in the middle to 72
// characters, unless that separator is the first character.
struct FileLabelParts {
  std::string name;
  std::optional<std::string> folder;
  bool operator==(const FileLabelParts&) const = default;
};
FileLabelParts changed_file_label_parts(std::string_view path);

// The caret button; a click flips `open` and asks for a repaint.
ui::ButtonResponse draw_changes_toggle(ui::Context& ctx, bool& open, ui::Color32 accent);
// The summary row: project, file count chip, branch, line count chips.
// Reports where the branch label went (none without a branch).
std::optional<ui::Rect> draw_changes_summary_row(ui::Context& ctx, const ChangesSummaryData& summary,
                                                 ui::Color32 accent);
// The composer's small framed card holding the summary row.
std::optional<ui::Rect> draw_inline_tool_card(ui::Context& ctx, const ChangesSummaryData& summary,
                                              ui::Color32 accent);
// The strip: the toggle column (right-aligned) and the summary card beside it.
// Reports where the toggle and the branch label went.
struct ChangesStripRects {
  ui::Rect toggle;
  std::optional<ui::Rect> branch;
};
ChangesStripRects draw_git_changes_card(ui::Context& ctx, float toggle_width, float total_width, bool& open, ui::Color32 accent,
                           const ChangesSummaryData& summary);
// One changed file of the list: the name (strong) and its folder (weak, monospace).
void draw_changed_file_label(ui::Context& ctx, std::string_view path);

}  // namespace vessarin::tool_cards
