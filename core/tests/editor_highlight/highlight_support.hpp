// Helpers of the highlighting tests: highlight a whole text, and read the
// colour that covers a token.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "editor/highlight/query_highlighter.hpp"

namespace vessarin::editor::highlight::test {

inline std::size_t line_count(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

inline HighlightedLines highlight_all(QueryHighlighter& engine, std::string_view text) {
  return engine.highlight_lines(text, 0, line_count(text));
}

inline HighlightedLines highlight_fresh(const GrammarHighlights& grammar, std::string_view text, bool dark = true) {
  QueryHighlighter engine;
  engine.set_grammar(grammar);
  engine.set_dark(dark);
  return highlight_all(engine, text);
}

inline std::size_t chars_in(std::string_view bytes) {
  return static_cast<std::size_t>(
      std::count_if(bytes.begin(), bytes.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The colour of the span that covers all of the first occurrence of `token`
// (on one line); none when no single span covers it.
inline std::optional<Rgba> color_of(const HighlightedLines& lines, std::string_view text, std::string_view token) {
  std::size_t at = text.find(token);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
  line_start = (line_start == std::string_view::npos || at == 0) ? 0 : line_start + 1;
  std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
  if (line >= lines.size()) return std::nullopt;
  auto start = static_cast<std::uint32_t>(chars_in(text.substr(line_start, at - line_start)));
  auto end = start + static_cast<std::uint32_t>(chars_in(token));
  for (const HighlightSpan& span : lines[line]) {
    if (span.start <= start && end <= span.end) return span.color;
  }
  return std::nullopt;
}

}  // namespace vessarin::editor::highlight::test
