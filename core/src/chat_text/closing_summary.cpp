/*
 * Shortens an agent's final message by walking its paragraphs, dropping memory closeout remarks
 * and cutting what remains at a sentence end. The joining loop draws paragraphs one at a time
 * through a byte position it owns, so a long message is not read to its end.
 */
#include "chat_text/closing_summary.hpp"

#include <array>

#include "util/text.hpp"

namespace vessarin::chat_text {

namespace {

constexpr std::string_view kParagraphBreak = "\n\n";

constexpr std::array<std::string_view, 5> kCloseoutPhrases = {
    "worth remembering", "no new memory", "nothing to file", "no lesson", "worth storing"};

bool has(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

}  // namespace

bool is_closeout_paragraph(std::string_view paragraph) {
  const std::string lower = text::to_lower_ascii(paragraph);
  for (std::string_view phrase : kCloseoutPhrases) {
    if (has(lower, phrase)) return true;
  }
  // Catches wordings outside the list by pairing a subject with an action: "Stored one lesson."
  // matches through "lesson" and "stor".
  const bool about_memory = has(lower, "memory") || has(lower, "lesson");
  return about_memory && (has(lower, "to file") || has(lower, "stor"));
}

std::optional<std::string_view> next_kept_paragraph(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    const std::size_t end = text.find(kParagraphBreak, pos);
    const std::size_t piece_end = end == std::string_view::npos ? text.size() : end;
    const std::string_view piece = text::trim(text.substr(pos, piece_end - pos));
    // Moves on before the piece is judged, so a dropped paragraph cannot be read again. For
    // "A\n\nB" the position goes from 0 to 3, then to 4, the end.
    pos = end == std::string_view::npos ? text.size() : end + kParagraphBreak.size();
    if (!piece.empty() && !is_closeout_paragraph(piece)) return piece;
  }
  pos = text.size();
  return std::nullopt;
}

std::string closing_summary(std::string_view text) {
  // Past kClosingSummaryChars the rest is cut anyway: joining stops as soon
  // as the summary is known to be longer.
  std::string joined;
  std::size_t chars = 0;
  std::size_t pos = 0;
  // At exactly 480 characters the loop still asks for another paragraph, since one more means the
  // summary has to be cut.
  while (chars <= kClosingSummaryChars) {
    const std::optional<std::string_view> kept = next_kept_paragraph(text, pos);
    if (!kept) break;
    if (!joined.empty()) {
      joined += kParagraphBreak;
      // The separator is ASCII, so its 2 bytes are also 2 characters.
      chars += kParagraphBreak.size();
    }
    joined += *kept;
    chars += text::char_count(*kept);
  }
  // Kept paragraphs are trimmed and not empty, so only "none kept" is blank.
  std::string_view summary = joined;
  if (joined.empty()) summary = text::trim(text);
  const std::string_view head = text::take_chars(summary, kClosingSummaryChars);
  // Equal byte sizes mean nothing was cut off, so the text is returned without an ellipsis.
  if (head.size() == summary.size()) return std::string(summary);
  // These marks are single bytes in UTF-8, so cutting one byte past the match cannot split a
  // character. A dot inside "3.5" counts as well. With no mark in the head, all 480 characters are
  // kept.
  const std::size_t last_end = head.find_last_of(".!?");
  std::string out(last_end == std::string_view::npos ? head : head.substr(0, last_end + 1));
  out += "\u2026";
  return out;
}

}  // namespace vessarin::chat_text
