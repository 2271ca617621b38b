// Unicode text helpers over UTF-8 std::string. Lengths count Unicode scalar
// values unless a function says bytes; cuts never split a character; decoding
// of outside bytes is lossy (U+FFFD), never an exception.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

std::string to_lower_ascii(std::string_view s);
bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix);
bool contains_ignore_ascii_case(std::string_view haystack, std::string_view needle);

// Incremental lossy decoder for byte streams (pipes, sockets): returns the text
// of every complete character pushed so far and keeps an incomplete trailing
// sequence for the next push. finish() flushes a dangling partial as U+FFFD.
class Utf8StreamDecoder {
 public:
  std::string push(std::string_view bytes);
  std::string finish();

 private:
  std::string pending_;
};

}  // namespace vessarin::text
