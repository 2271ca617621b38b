/*
 * Steps a caret by grapheme cluster or by word. Each step slices a bounded window of characters on
 * one side of the position, measures inside it, and turns the result back into a document
 * position. Positions at or past the end clamp to the text's size, and 0 stays 0 going backwards.
 */
#include "editor/base/motion.hpp"

#include <algorithm>
#include <string>

#include "editor/base/unicode.hpp"

namespace vessarin::editor {

bool is_word_char(char32_t c) { return c == U'_' || is_alphanumeric(c); }

std::size_t next_grapheme_boundary(const Rope& text, std::size_t pos) {
  const std::size_t len = text.size();
  if (pos >= len) return len;
  const std::u32string window = text.slice(pos, pos + kGraphemeWindow);
  // At least 1, so a caller that repeats the step until the end makes progress.
  return std::min(len, pos + std::max<std::size_t>(1, first_grapheme_length(window)));
}

std::size_t prev_grapheme_boundary(const Rope& text, std::size_t pos) {
  if (pos == 0) return 0;
  pos = std::min(pos, text.size());
  const std::size_t start = pos > kGraphemeWindow ? pos - kGraphemeWindow : 0;
  const std::u32string window = text.slice(start, pos);
  const std::size_t step = std::max<std::size_t>(1, last_grapheme_length(window));
  return pos > step ? pos - step : 0;
}

std::size_t next_word_end(const Rope& text, std::size_t pos) {
  const std::size_t len = text.size();
  if (pos >= len) return len;
  const std::u32string window = text.slice(pos, pos + kWordWindow);
  // In "foo, bar" from 3, the first loop passes ", " and the second "bar", giving 8. A longer run
  // stops at the window's edge: 600 letters from 0 give 512.
  std::size_t i = 0;
  while (i < window.size() && !is_word_char(window[i])) ++i;
  while (i < window.size() && is_word_char(window[i])) ++i;
  return pos + i;
}

std::size_t prev_word_start(const Rope& text, std::size_t pos) {
  if (pos == 0) return 0;
  pos = std::min(pos, text.size());
  const std::size_t start = pos > kWordWindow ? pos - kWordWindow : 0;
  const std::u32string window = text.slice(start, pos);
  std::size_t i = window.size();
  while (i > 0 && !is_word_char(window[i - 1])) --i;
  while (i > 0 && is_word_char(window[i - 1])) --i;
  // `i` counts from the window's start: from 1000 the window begins at 488.
  return start + i;
}

}  // namespace vessarin::editor
