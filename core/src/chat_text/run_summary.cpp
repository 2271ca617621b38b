/*
 * Cuts a summary line into pieces and reads them by word and by position: the first piece gives
 * the outcome, the second is passed over when rows are built, an optional third is a clock time,
 * and the rest become labelled rows. The outcome path runs from summary_pieces through
 * outcome_word to run_outcome_of_word, whose result selects a fixed look. The row path goes from
 * summary_detail_rows to run_detail_rows_from_pieces. Nothing is kept between calls, and the
 * positional rules hold only while the pieces stay in summary order.
 */
#include "chat_text/run_summary.hpp"

#include <array>
#include <optional>

#include "util/text.hpp"

namespace vessarin::chat_text {

namespace {

constexpr std::string_view kSummaryDot = "\u00B7";

constexpr std::array<std::string_view, 8> kSummaryEffortValues = {"Auto",   "None", "Minimal",    "Light",
                                                           "Medium", "High", "Extra High", "Ultra"};

bool summary_has(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool is_effort_value(std::string_view piece) {
  for (std::string_view e : kSummaryEffortValues)
    if (e == piece) return true;
  return false;
}

}  // namespace

std::vector<std::string> summary_pieces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // start can equal text.size() after a trailing dot; the search then finds nothing and the empty
  // last piece is dropped, so "a · b ·" yields just "a" and "b".
  while (start <= text.size()) {
    const std::size_t dot = text.find(kSummaryDot, start);
    const std::size_t end = dot == std::string_view::npos ? text.size() : dot;
    const std::string_view piece = text::trim(text.substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (dot == std::string_view::npos) break;
    start = dot + kSummaryDot.size();
  }
  return out;
}

std::string outcome_word(const std::vector<std::string>& pieces) {
  if (pieces.empty()) return "completed";
  return text::to_lower_ascii(pieces.front());
}

// The tests are case-sensitive, so the word must arrive in lower case, as outcome_word gives it.
// "stopped (http-error)" needs attention because "error" is found inside it, while "incomplete" is
// no exact match and reads Ended.
RunOutcome run_outcome_of_word(std::string_view w) {
  if (w == "done" || w == "complete" || w == "completed") return RunOutcome::Finished;
  if (summary_has(w, "block") || summary_has(w, "fail") || summary_has(w, "error")) return RunOutcome::NeedsAttention;
  return RunOutcome::Ended;
}

RunOutcome run_outcome_of_summary(std::string_view text) {
  return run_outcome_of_word(outcome_word(summary_pieces(text)));
}

const RunOutcomeLook& run_outcome_look(RunOutcome outcome) {
  // The looks are static because the function returns a reference that must outlive the call.
  static constexpr RunOutcomeLook kFinished{"Prompt finished", "The agent completed this turn successfully.",
                                            0xE184, 57, 217, 138};
  static constexpr RunOutcomeLook kAttention{"Prompt needs attention",
                                             "The agent stopped before it could finish cleanly.", 0xE4E2, 255,
                                             107, 107};
  static constexpr RunOutcomeLook kEnded{"Prompt ended",
                                         "The agent stopped here; review the last response for the reason.",
                                         0xE2CE, 255, 180, 84};
  switch (outcome) {
    case RunOutcome::Finished:
      return kFinished;
    case RunOutcome::NeedsAttention:
      return kAttention;
    case RunOutcome::Ended:
      break;
  }
  return kEnded;
}

bool is_finish_time_piece(std::string_view piece) {
  std::string upper(piece);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text::char_count(upper) >= 3 && (upper.ends_with(" AM") || upper.ends_with(" PM")) &&
         summary_has(upper, ":");
}

bool has_icon_glyph(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const text::DecodedChar d = text::decode_char(s.substr(i));
    if (d.valid && d.cp >= 0xE000 && d.cp <= 0xF8FF) return true;
    // A decoded length of 0 still moves one byte on, so the loop ends on every input.
    i += d.length == 0 ? 1 : d.length;
  }
  return false;
}

std::vector<RunDetailRow> run_detail_rows_from_pieces(const std::vector<std::string>& pieces) {
  std::vector<RunDetailRow> usage;
  std::vector<std::string> rest;
  for (const std::string& piece : pieces) {
    const std::string p = text::to_lower_ascii(piece);
    const char* label = nullptr;
    // The first match wins, so "900 cached tok" is labelled Tokens and not Cache. Pieces that
    // match nothing go to the positional rules below, which therefore don't depend on how many
    // usage facts are present or where they stand.
    if (summary_has(p, "tok")) {
      label = "Tokens";
    } else if (text::char_count(p) >= 3 && p.starts_with("in ") && summary_has(p, "/ out")) {
      label = "In / out";
    } else if (summary_has(p, "cached")) {
      label = "Cache";
    } else if (summary_has(p, "thinking")) {
      label = "Thinking";
    } else if (piece.starts_with("~")) {
      label = "Estimated cost";
    } else if (summary_has(p, "tool")) {
      label = "Tool calls";
    }
    if (label != nullptr) {
      usage.push_back({label, piece});
    } else {
      rest.push_back(piece);
    }
  }
  std::vector<RunDetailRow> rows;
  std::optional<std::string> effort;
  // The effort has to come off the end first, because the last piece left is then taken as the
  // model. With an icon-marked agent, "P", "M" and "High", this leaves three pieces that become
  // Agent, Provider "P" and Model "M".
  if (!rest.empty() && is_effort_value(rest.back())) {
    effort = rest.back();
    rest.pop_back();
  }
  std::size_t first = 0;
  // A leading icon piece is split off only when another piece follows it; a lone piece is labelled
  // by the m == 1 branch. This also keeps rest.size() - first from wrapping below zero.
  if (rest.size() >= 2 && has_icon_glyph(rest.front())) {
    rows.push_back({"Agent", rest.front()});
    first = 1;
  }
  const std::size_t m = rest.size() - first;
  if (m == 1) {
    rows.push_back({has_icon_glyph(rest[first]) ? "Agent" : "Model", rest[first]});
  } else if (m >= 2) {
    for (std::size_t i = first; i + 1 < rest.size(); ++i) rows.push_back({"Provider", rest[i]});
    rows.push_back({"Model", rest.back()});
  }
  if (effort) rows.push_back({"Effort", *effort});
  // Usage rows come last, in their own order, even if they stood before the model in the summary.
  rows.insert(rows.end(), usage.begin(), usage.end());
  return rows;
}

std::vector<RunDetailRow> summary_detail_rows(const std::vector<std::string>& pieces) {
  std::vector<RunDetailRow> rows;
  if (pieces.size() < 3) return rows;
  std::size_t from = 2;
  if (is_finish_time_piece(pieces[2])) {
    rows.push_back({"Finished", pieces[2]});
    from = 3;
  }
  const std::vector<std::string> facts(pieces.begin() + static_cast<std::ptrdiff_t>(from), pieces.end());
  auto more = run_detail_rows_from_pieces(facts);
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

}  // namespace vessarin::chat_text
