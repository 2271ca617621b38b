// Unicode for the editor, in one place: UTF-8 to characters and back (lossy,
// as every text of the system), extended grapheme clusters, the letter and
// digit classes, and case mapping. utf8proc supplies the tables; nothing else
// in the editor reads character properties on its own, so the find engine,
// the completion matcher and the language-server positions agree with the
// cursor motions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vessarin::editor {

// Invalid UTF-8 (including encoded surrogates and overlong forms) becomes
// U+FFFD exactly as `text::lossy_utf8` replaces it, so no lone surrogate ever
// reaches a document.
std::u32string decode_utf8(std::string_view bytes);
// Characters that are not scalar values are written as U+FFFD.
std::string encode_utf8(std::u32string_view chars);
void append_utf8_chars(std::string& out, std::u32string_view chars);

// The Unicode version of the tables in use (utf8proc's).
std::string_view unicode_version();

// Extended grapheme clusters (UAX #29). A segmenter is fed the characters of
// a text in order; `breaks_before(c)` tells whether a cluster boundary lies
// between the previous character and c (always true for the first).
class GraphemeSegmenter {
 public:
  bool breaks_before(char32_t c);

 private:
  bool started_ = false;
  char32_t prev_ = 0;
  std::int32_t state_ = 0;
};

// The length in characters of the first (last) cluster of a non-empty text;
// 0 for an empty one.
std::size_t first_grapheme_length(std::u32string_view chars);
std::size_t last_grapheme_length(std::u32string_view chars);

// Letters (general categories L*) and numbers (N*: decimal digits, letter
// numbers and other numeric characters).
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);
bool is_alphanumeric(char32_t c);

// Case. Lower-casing uses the full mapping (U+0130 becomes "i" and a combining
// dot above); upper-casing the full mapping of the Latin letters (the sharp s
// and the ligatures: "ß" becomes "SS") and the simple one otherwise; single
// characters the simple mapping.
// Folding is the full case folding (ß folds to "ss"), for comparisons that
// ignore case.
char32_t to_lower_char(char32_t c);
char32_t to_upper_char(char32_t c);
std::u32string to_lower(std::u32string_view chars);
std::u32string to_upper(std::u32string_view chars);
std::u32string fold_case(std::u32string_view chars);

}  // namespace vessarin::editor
