// Reading the text of a run's summary entry: the facts joined by middle dots
// with the outcome word first ("completed · 4.2s · 3:42 PM · Scout · ..."),
// the outcome that word stands for, and the labelled rows of the facts. The
// summary's writer and the outcome row agree only through these rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::chat_text {

// The text split at every "·" (U+00B7), each piece trimmed, empty pieces
// dropped, order kept.
std::vector<std::string> summary_pieces(std::string_view text);

// The first piece lower-cased (ASCII letters), or "completed" without one.
std::string outcome_word(const std::vector<std::string>& pieces);

enum class RunOutcome : std::uint8_t { Finished, NeedsAttention, Ended };

// Finished for exactly "done", "complete" or "completed"; NeedsAttention for a
// word holding "block", "fail" or "error"; Ended for anything else.
RunOutcome run_outcome_of_word(std::string_view lower_word);
RunOutcome run_outcome_of_summary(std::string_view text);

struct RunOutcomeLook {
  std::string_view title;
  std::string_view explanation;
  char32_t icon;
  std::uint8_t r, g, b;  // opaque
};
const RunOutcomeLook& run_outcome_look(RunOutcome outcome);

// Whether a piece is a clock time: upper-cased, at least 3 characters, ends
// in " AM" or " PM" and holds ":".
bool is_finish_time_piece(std::string_view piece);

struct RunDetailRow {
  std::string label;
  std::string value;
  bool operator==(const RunDetailRow&) const = default;
};

// The labelled rows of the facts (trimmed, non-empty pieces in summary
// order): usage facts by their words, agent, provider, model and effort by
// position.
std::vector<RunDetailRow> run_detail_rows_from_pieces(const std::vector<std::string>& pieces);

// The rows the expanded outcome row shows from the pieces: "Finished" with
// the clock time when the third piece is one, then the rows of the facts
// after it (from the third piece on otherwise). None with two pieces or fewer.
std::vector<RunDetailRow> summary_detail_rows(const std::vector<std::string>& pieces);

// True when the text holds a character of the icon font's private-use range
// U+E000..U+F8FF (an agent's sigil before its name).
bool has_icon_glyph(std::string_view text);

}  // namespace vessarin::chat_text
