// Unicode text helpers over UTF-8 std::string. Lengths count Unicode scalar
// values unless a function says bytes; cuts never split a character; decoding
// of outside bytes is lossy (U+FFFD), never an exception.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::text {

bool is_valid_utf8(std::string_view bytes);
// Replaces every invalid sequence with U+FFFD (one per maximal invalid subpart).
std::string lossy_utf8(std::string_view bytes);

// Number of scalar values in valid UTF-8 (invalid bytes count one each).
std::size_t char_count(std::string_view s);
// The first `max_chars` scalar values of `s`.
std::string_view take_chars(std::string_view s, std::size_t max_chars);
// The last `max_chars` scalar values of `s`.
std::string_view take_last_chars(std::string_view s, std::size_t max_chars);
// Largest index <= byte_index that starts a character (or is s.size()).
std::size_t floor_char_boundary(std::string_view s, std::size_t byte_index);
// Smallest index >= byte_index that starts a character (or is s.size()).
std::size_t ceil_char_boundary(std::string_view s, std::size_t byte_index);
// At most `max_bytes` bytes, cut back to a character boundary.
std::string_view take_bytes(std::string_view s, std::size_t max_bytes);

// Whitespace trim (ASCII and Unicode White_Space).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// True when `s` is empty or only whitespace (as trim).
bool is_blank(std::string_view s);
// Every run of whitespace (as trim) replaced by one space, and the ends
// trimmed. Invalid bytes are kept as they are.
std::string collapse_white_space(std::string_view s);

// The items with `separator` between each two (none before the first).
std::string join(const std::vector<std::string>& items, std::string_view separator);

// Unicode White_Space: the set a regex "\s" run covers.
bool is_white_space(char32_t c);

// ASCII whitespace only: space, tab, line feed, vertical tab, form feed,
// carriage return. For wire formats and names, where Unicode spaces are data.
bool is_ascii_white_space(char c);
std::string_view trim_ascii(std::string_view s);
bool is_blank_ascii(std::string_view s);

// One character at the start of non-empty `s`: a well-formed character (its
// length and scalar value), or a single byte that starts none (valid false).
// The same units char_count and take_chars count.
struct DecodedChar {
  std::size_t length;
  bool valid;
  char32_t cp;  // the scalar value when valid
};
DecodedChar decode_char(std::string_view s);

// Appends the UTF-8 form of `cp`; a value that is not a Unicode scalar value
// (a surrogate or above U+10FFFF) appends U+FFFD.
void append_utf8(std::string& out, char32_t cp);

std::string to_lower_ascii(std::string_view s);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix);
bool contains_ignore_ascii_case(std::string_view haystack, std::string_view needle);

// Incremental lossy decoder for byte streams (pipes, sockets): returns the text
// of every complete character pushed so far and keeps an incomplete trailing
// sequence for the next push. finish() flushes a dangling partial as U+FFFD.
class Utf8StreamDecoder {
 public:
  std::string push(std::string_view bytes);
  std::string finish();
  // An incomplete character is held back for the next push.
  bool holds_partial() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace vessarin::text
