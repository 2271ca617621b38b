// Texts the board views share (the mission details card and its settings,
// the mission list, the blueprint, the campaign list) and the texts the
// board's own rebuilds and actions report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "relaunch/mission_board.hpp"

namespace vessarin::board {

// More than `n` characters: the first `n`, trailing white space removed,
// and ".."; otherwise the text unchanged.
std::string truncate_with_dots(std::string_view text, std::size_t n);
// With an underscore: the part before the first one, "_" and at most 6
// characters after it; otherwise at most the first 10 characters.
std::string short_id(std::string_view id);
// The trimmed text as an RFC 3339 time in local time, "%Y-%m-%d %H:%M";
// none when it is empty or does not parse.
std::optional<std::string> format_local_timestamp(std::string_view text);

// The glyph of an agent's sigil: one of the 14 known sigil glyphs (the text
// trimmed) as is; anything else a fallback chosen by `index` (0..4), and
// U+E18A for an index outside that range.
inline constexpr char32_t kDefaultSigilGlyph = 0xE18A;
char32_t agent_sigil_glyph(std::string_view sigil, int index);

// "Board hygiene: {parts} — restore anytime from the Archived filter." for
// a pass that changed something (its first four counts); none otherwise.
std::optional<std::string> hygiene_notice(const relaunch::BoardHygieneReport& report);
// "Archived {n} completed mission{s} — restore them anytime from the
// Archived filter."
std::string archived_notice(std::uint64_t count);
// "{glyph} {name} answers the call (fit {score:.2})".
std::string assigned_notice(char32_t glyph, std::string_view name, double fit);

}  // namespace vessarin::board
