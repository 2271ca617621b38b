// The Change Review's cards: one per changed file and side, closed until the
// operator opens one; an open card shows a short preview of the file's diff
// (at most 700 rows in at most 420 points) through the diff cache, its
// computing, failed and skipped states, and "Open full diff". The open flags
// live in the window's memory under the staged flag and the path, so they
// survive refreshes and re-sorting.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "source_control/diff_view.hpp"
#include "source_control/source_control.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::source_control {

inline constexpr std::size_t kPreviewRowCap = 700;
inline constexpr float kPreviewHeightCap = 420.0f;
inline constexpr float kPreviewMinWidth = 480.0f;

// The open flag's id of a card.
ui::WidgetId review_card_id(bool staged, std::string_view path);
// Whether the card is open (closed when nothing is stored), and storing it.
bool review_card_open(const ui::Context& ctx, bool staged, std::string_view path);
void set_review_card_open(ui::Context& ctx, bool staged, std::string_view path, bool open);

// The cards in order, each framed in its status colour.
void draw_review_file_list(ui::Context& ctx, SourceControl& scm, const std::vector<ReviewFileCard>& cards);
// One card: its header (a click toggles `open`) and, open, its preview.
void draw_review_file_card(ui::Context& ctx, SourceControl& scm, const ReviewFileCard& card, char letter, bool& open);

}  // namespace vessarin::source_control
