// The centre pane of source control: the single-file diff of the selected
// change (title, status, the file review block, the change navigator and the
// rows, 18 points each, laid out only where visible and capped at 20,000 rows
// unless the full diff is asked for) or, with nothing selected, the Change
// Review: every changed file of the snapshot as a card with its inline
// preview (review_preview.hpp). Read-only: it marks and comments, never
// stages. The painters of its rows and notices are shared with the previews.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/highlight/query_highlighter.hpp"
#include "git/base/diff.hpp"
#include "git/base/status.hpp"
#include "source_control/source_control.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::source_control {

inline constexpr float kDiffRowHeight = 18.0f;
inline constexpr std::size_t kDiffRowCap = 20'000;

enum class ReviewCardKind : std::uint8_t { Staged = 0, Unstaged = 1, Untracked = 2, Conflicted = 3 };

// One card of the Change Review, rebuilt from the snapshot every frame. The
// path is git's (what keys and jobs take); `shown` is its shown form.
struct ReviewFileCard {
  std::string path;
  bool staged = false;
  ReviewCardKind kind = ReviewCardKind::Unstaged;
  std::optional<std::string> orig_path;
  std::optional<std::uint32_t> insertions;
  std::optional<std::uint32_t> deletions;
  char index = '.';
  char working_tree = '.';
  std::string shown;
  bool operator==(const ReviewFileCard&) const = default;
};

// Conflicted, then staged, then unstaged and untracked paths not seen yet
// (a conflicted path once; a path staged and changed again twice).
std::vector<ReviewFileCard> review_file_cards(const git::GitStatusSnapshot& snapshot);

struct ReviewTotals {
  std::uint64_t insertions = 0;
  std::uint64_t deletions = 0;
};
// Staged, unstaged and conflicted entries whose two counts are both known.
ReviewTotals review_totals(const git::GitStatusSnapshot& snapshot);

// The card's letter: the index letter when staged, the working-tree letter
// ('?' as 'U'), 'U' for untracked, '!' for a conflict.
char review_card_letter(const ReviewFileCard& card);

// "{} file{}".
std::string review_file_count(std::size_t count);
// The text after the last '/' or '\'.
std::string_view diff_file_name(std::string_view path);
// A commit's file: "{0} ({1}) → {0} ({2})", or "(new)" without a parent.
std::string compare_title(std::string_view name, const std::optional<std::string>& parent, std::string_view target);
// A linked id's chip text: the id up to its first '-'.
std::string_view linked_id_text(std::string_view id);
// The line prefix of a diff row: both numbers right-aligned in 5 columns
// (blank when absent), the marker between spaces.
std::string diff_line_prefix(std::optional<std::uint32_t> old_line, std::optional<std::uint32_t> new_line,
                             char marker);
// The row after the last visible one and the first, for a viewport of
// [top, bottom) points over `rows` rows of kDiffRowHeight.
struct VisibleRows {
  std::size_t first = 0;
  std::size_t end = 0;
};
VisibleRows visible_diff_rows(float top, float bottom, std::size_t rows);

// What a diff view frame drew (the tests and the benchmark read it).
struct DiffViewFrame {
  std::size_t shown_rows = 0;  // rows under the cap (or all with the full diff)
  VisibleRows drawn;
  float scroll = 0;  // the rows' vertical offset this frame
  std::size_t cards = 0;
};

// ---- painters, shared with the inline previews ----
void draw_status_badge(ui::Context& ctx, char letter);
void draw_linked_id_chip(ui::Context& ctx, std::string_view id);
void draw_diff_chip(ui::Context& ctx, std::string_view text);
// The amber "Large diff" frame; `full_diff` given: the "Show full diff" button.
void draw_row_cap_notice(ui::Context& ctx, std::size_t shown, std::size_t total, std::string_view explanation,
                         bool* full_diff);
// One row of a diff at the cursor, 18 points high and at least the width
// wide. A hunk row in the centre style also gets its "Hunk review" button
// (given the marks, the open popup and the file's review key).
struct DiffRowStyle {
  bool centre = true;
  bool emphasised = false;
  float width = 0;
};
struct HunkReviewHost {
  ReviewMarks* marks = nullptr;
  std::optional<std::string>* open = nullptr;
  std::string file_key;
};
void draw_diff_row(ui::Context& ctx, const git::DiffRow& row, const editor::highlight::HighlightedLines& spans,
                   const DiffRowStyle& style, const HunkReviewHost* hunks);

// The whole pane, inside the scope "scm.diff".
DiffViewFrame draw_diff_view(ui::Context& ctx, SourceControl& scm);

}  // namespace vessarin::source_control
