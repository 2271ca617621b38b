/*
 * Cuts command text into segments, words and program names by scanning bytes, with no knowledge of
 * quotes or escapes. command_words and strip_white_space both rely on white_space_length, so they
 * agree on what separates words. The views returned point into the caller's text and must not
 * outlive it.
 */
#include "shell/command_words.hpp"

#include "util/text.hpp"

namespace vessarin::shell {

std::size_t white_space_length(std::string_view t, std::size_t pos) {
  if (pos >= t.size()) return 0;
  // Bytes past the end read as 0, so a character cut off at the end of the text matches none of
  // the sequences below.
  auto b = [&](std::size_t i) -> unsigned char { return pos + i < t.size() ? static_cast<unsigned char>(t[pos + i]) : 0; };
  const unsigned char c = b(0);
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;                      // U+0085, U+00A0
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;                        // U+1680
  if (c == 0xE2 && b(1) == 0x80) {
    // For example, E2 80 83 is U+2003 and returns 3, while E2 80 8B, the zero-width space, does
    // not count.
    const unsigned char d = b(2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;  // U+2000..200A, 2028, 2029, 202F
    return 0;
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;                        // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;                        // U+3000
  return 0;
}

std::vector<std::string_view> command_segments(std::string_view command) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '\n' || c == '&' || c == ';' || c == '|') {
      out.push_back(command.substr(start, i - start));
      start = i + 1;
    }
  }
  // Added even when empty, so there is at least one segment: "a;" gives "a" and "", and an empty
  // command gives one empty segment.
  out.push_back(command.substr(start));
  return out;
}

std::vector<std::string_view> command_words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < text.size()) {
    const std::size_t ws = white_space_length(text, i);
    if (ws > 0) {
      if (word_start != std::string_view::npos) {
        out.push_back(text.substr(word_start, i - word_start));
        word_start = std::string_view::npos;
      }
      i += ws;
    } else {
      if (word_start == std::string_view::npos) word_start = i;
      // Moving one byte at a time works inside multi-byte UTF-8 characters, because continuation
      // bytes (80 to BF) never equal a byte that starts a white-space character.
      ++i;
    }
  }
  if (word_start != std::string_view::npos) out.push_back(text.substr(word_start));
  return out;
}

std::string strip_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t ws = white_space_length(text, i);
    if (ws > 0) {
      i += ws;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

// "C:\Tools\Git.exe" becomes "git.exe". A word that ends in a slash becomes empty.
std::string program_word(std::string_view word) {
  const std::size_t cut = word.find_last_of("/\\");
  if (cut != std::string_view::npos) word.remove_prefix(cut + 1);
  return text::to_lower_ascii(word);
}

bool is_assignment_word(std::string_view word) {
  return word.find('=') != std::string_view::npos && !word.starts_with('-');
}

}  // namespace vessarin::shell
