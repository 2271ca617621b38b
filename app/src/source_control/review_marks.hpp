// The operator's review marks for the agent: a decision (approve, reject or
// none) and a note on one side of a file's diff or on one hunk of it. Marks
// are notes only: they never touch git. They live in the source-control
// state's two maps until they are cleared or handed to the agent; an empty
// mark (no decision, a blank note) is never kept past the frame that drew
// its block. This header holds the model and the two blocks that edit it:
// the file review block over a single-file diff and the hunk review button
// with its popup, both drawn by the diff view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::source_control {

enum class ReviewDecision : std::uint8_t { Approved = 0, Rejected = 1, None = 2 };

struct ReviewMark {
  std::string note;
  ReviewDecision decision = ReviewDecision::None;
  // No decision and a note of white space only.
  bool empty() const;
  bool operator==(const ReviewMark&) const = default;
};

using ReviewMarks = std::unordered_map<std::string, ReviewMark>;

inline constexpr ui::Color32 kApprovedColor = ui::Color32::rgb(63, 174, 90);
inline constexpr ui::Color32 kRejectedColor = ui::Color32::rgb(208, 87, 87);
inline constexpr float kHunkPopupWidth = 420.0f;

// "staged" or "worktree", a tab, the path: the two sides of one path keep
// marks of their own.
std::string file_review_key(bool staged, std::string_view path);
// The file's key, a tab, the hunk's header line as the diff has it.
std::string hunk_review_key(std::string_view file_key, std::string_view header);

// The mark under `key`, a new empty one put there when there is none.
ReviewMark& review_mark_entry(ReviewMarks& marks, const std::string& key);
void remove_review_mark(ReviewMarks& marks, const std::string& key);
// Marks that say something: a decision, or a note that is not blank.
std::size_t count_review_marks(const ReviewMarks& marks);

// The sentence over the file review block for `mark`.
std::string_view file_review_sentence(const ReviewMark& mark);

// Approve and Reject as a toggle pair: a click sets that decision, or none
// when it was already the decision. True when the decision changed.
bool draw_review_decision_buttons(ui::Context& ctx, std::string_view id, ReviewMark& mark);

// The file review block under `key` of `marks`, with its end rule: a
// cleared or empty mark is taken out after the block.
void draw_file_review(ui::Context& ctx, ReviewMarks& marks, const std::string& key);

// The hunk review button of a hunk header row and, while it is the open one,
// its popup. `row` is the header row's rectangle, `text_right` the right edge
// of its header text. `open` is the state's one open popup key.
void draw_hunk_review(ui::Context& ctx, ReviewMarks& marks, std::optional<std::string>& open, const std::string& key,
                      const ui::Rect& row, float text_right);

// Where the popup's pointer meets it: the button's centre kept 14 points
// inside both popup edges; a popup too narrow for that takes its middle.
float hunk_pointer_x(float button_centre, float popup_left, float popup_right);

}  // namespace vessarin::source_control
