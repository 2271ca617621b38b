/*
 * Turns mission ids, timestamps, agent sigils and hygiene counts into the short strings the board
 * shows. The functions share no mutable state and can be called in any order; each result depends
 * on its arguments, plus the local time zone for timestamps. Both notices that report counts build
 * their phrases through one pluralizing helper, and the optional results are empty when there is
 * nothing to show.
 */
#include "board/board_text.hpp"

#include <array>
#include <cstdio>
#include <vector>

#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::board {

std::string truncate_with_dots(std::string_view text, std::size_t n) {
  if (text::char_count(text) <= n) return std::string(text);
  // The cut can land just after a space, so the end is trimmed before the dots: "fix the bug" with
  // n = 4 gives "fix.." and not "fix ..". The dots come on top of n, so a result can hold n + 2
  // characters.
  std::string out(text::trim_end(text::take_chars(text, n)));
  out += "..";
  return out;
}

// "quest_1a2b3c4d" becomes "quest_1a2b3c". The part before the underscore is kept whole, however
// long it is.
std::string short_id(std::string_view id) {
  const std::size_t underscore = id.find('_');
  if (underscore == std::string_view::npos) return std::string(text::take_chars(id, 10));
  std::string out(id.substr(0, underscore));
  out += '_';
  out += text::take_chars(id.substr(underscore + 1), 6);
  return out;
}

std::optional<std::string> format_local_timestamp(std::string_view raw) {
  const std::string_view trimmed = text::trim(raw);
  if (trimmed.empty()) return std::nullopt;
  const std::optional<std::int64_t> ms = timefmt::parse_rfc3339(trimmed);
  if (!ms) return std::nullopt;
  // "YYYY-MM-DD HH:MM:SS" without its seconds.
  std::string local = timefmt::local_timestamp(*ms);
  if (local.size() > 16) local.resize(16);
  return local;
}

char32_t agent_sigil_glyph(std::string_view sigil, int index) {
  static constexpr std::array<char32_t, 14> kKnown = {0xE1C8, 0xE5D4, 0xE30C, 0xE3AE, 0xEA64, 0xE74E, 0xE762,
                                                       0xE47E, 0xE23A, 0xE0E6, 0xE40C, 0xE2DE, 0xE1DE, 0xE6A2};
  // The order differs from kKnown: index 2 gives 0xE3AE here, while kKnown holds 0xE30C there. One
  // table cannot stand in for the other without changing agents' glyphs.
  static constexpr std::array<char32_t, 5> kFallback = {0xE1C8, 0xE5D4, 0xE3AE, 0xE30C, 0xEA64};
  const std::string_view trimmed = text::trim_ascii(sigil);
  for (const char32_t known : kKnown) {
    std::string encoded;
    text::append_utf8(encoded, known);
    // The whole trimmed text must equal the glyph's UTF-8 bytes; a known glyph followed by other
    // text takes the fallback.
    if (trimmed == encoded) return known;
  }
  if (index >= 0 && index < static_cast<int>(kFallback.size())) return kFallback[static_cast<std::size_t>(index)];
  return kDefaultSigilGlyph;
}

namespace {

// The "s" goes at the very end, so `tail` must end in a singular noun: 2 with " idle empty shell"
// gives "2 idle empty shells". Zero takes the plural too.
std::string board_count_part(std::string_view head, std::uint64_t count, std::string_view tail) {
  std::string out(head);
  out += std::to_string(count);
  out += tail;
  if (count != 1) out += 's';
  return out;
}

}  // namespace

std::optional<std::string> hygiene_notice(const relaunch::BoardHygieneReport& report) {
  std::vector<std::string> parts;
  if (report.aborted_shells != 0) parts.push_back(board_count_part("auto-aborted ", report.aborted_shells, " idle empty shell"));
  if (report.auto_completed != 0)
    parts.push_back(board_count_part("auto-completed ", report.auto_completed, " finished mission"));
  if (report.campaign_leftovers != 0)
    parts.push_back(board_count_part("cleared ", report.campaign_leftovers, " leftover campaign mission"));
  if (report.archived != 0) parts.push_back(board_count_part("archived ", report.archived, " finished mission"));
  if (parts.empty()) return std::nullopt;
  return "Board hygiene: " + text::join(parts, ", ") + " \u2014 restore anytime from the Archived filter.";
}

std::string archived_notice(std::uint64_t count) {
  return board_count_part("Archived ", count, " completed mission") +
         " \u2014 restore them anytime from the Archived filter.";
}

std::string assigned_notice(char32_t glyph, std::string_view name, double fit) {
  std::string out;
  text::append_utf8(out, glyph);
  out += ' ';
  out += name;
  char score[32];
  std::snprintf(score, sizeof score, "%.2f", fit);
  out += " answers the call (fit ";
  out += score;
  out += ')';
  return out;
}

}  // namespace vessarin::board
