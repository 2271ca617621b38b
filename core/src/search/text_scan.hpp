// Small text helpers shared by the search tools: Unicode white space and
// identifier characters, and a UTF-8 check with an ASCII fast path (Grep runs
// it over every byte it searches).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.hpp"

namespace vessarin::search {

// The scalar value at byte `at` and its length in `len` (1 and U+FFFD for an
// invalid sequence).
char32_t decode_scalar(std::string_view s, std::size_t at, std::size_t& len);

bool is_unicode_whitespace(char32_t cp);
// Letters and digits of any script (and ASCII ones).
bool is_unicode_alnum(char32_t cp);

inline std::string_view trim_unicode(std::string_view s) { return text::trim(s); }
inline std::string_view trim_unicode_start(std::string_view s) { return text::trim_start(s); }
inline std::string_view take_scalars(std::string_view s, std::size_t n) { return text::take_chars(s, n); }

// The pieces between runs of Unicode white space (none empty).
std::vector<std::string_view> split_unicode_whitespace(std::string_view s);
// Those pieces joined by single blanks.
std::string join_whitespace_runs(std::string_view s);

// True when the bytes are valid UTF-8 (no surrogates, no overlongs, at most U+10FFFF).
bool valid_utf8_fast(std::string_view bytes);

}  // namespace vessarin::search
