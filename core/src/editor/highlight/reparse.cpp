#include "editor/highlight/reparse.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vessarin::editor::highlight {

namespace {

// A character boundary of `text`: its end, or a byte that starts a character.
bool starts_character(std::string_view text, std::size_t offset) {
  return offset >= text.size() || !is_utf8_continuation(text[offset]);
}

code::SyntaxTree parse_or_empty(code::Parser& parser, std::string_view text, const code::SyntaxTree* old) {
  auto tree = parser.parse(text, old);
  if (!tree.ok()) return {};
  return std::move(*tree);
}

// The point reached from `from` by the bytes of `span`.
code::TextPoint advance(code::TextPoint from, std::string_view span) {
  std::size_t last = span.rfind('\n');
  if (last == std::string_view::npos) return {from.row, from.column + static_cast<std::uint32_t>(span.size())};
  auto rows = static_cast<std::uint32_t>(std::count(span.begin(), span.end(), '\n'));
  return {from.row + rows, static_cast<std::uint32_t>(span.size() - (last + 1))};
}

}  // namespace

code::TextPoint byte_to_point(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::string_view before = text.substr(0, offset);
  std::size_t rows = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t last = before.rfind('\n');
  std::size_t column = last == std::string_view::npos ? offset : offset - (last + 1);
  return code::TextPoint{static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(column)};
}

code::TextEdit edit_between(std::string_view old_text, std::string_view new_text) {
  const std::size_t old_len = old_text.size();
  const std::size_t new_len = new_text.size();
  std::size_t p = 0;
  const std::size_t shorter = std::min(old_len, new_len);
  while (p < shorter && old_text[p] == new_text[p]) ++p;
  // Two characters may share their first bytes: the edit starts where the
  // old text's character does.
  while (p > 0 && !starts_character(old_text, p)) --p;
  std::size_t s = 0;
  const std::size_t suffix_room = shorter - p;
  while (s < suffix_room && old_text[old_len - 1 - s] == new_text[new_len - 1 - s]) ++s;
  while (s > 0 && !starts_character(old_text, old_len - s)) --s;

  code::TextEdit edit;
  edit.start_byte = static_cast<std::uint32_t>(p);
  edit.old_end_byte = static_cast<std::uint32_t>(old_len - s);
  edit.new_end_byte = static_cast<std::uint32_t>(new_len - s);
  edit.start_point = byte_to_point(old_text, p);
  // The end points follow from the start point and the changed middles
  // (the same as byte_to_point of each text, without a second pass over
  // the common prefix).
  edit.old_end_point = advance(edit.start_point, old_text.substr(p, old_len - s - p));
  edit.new_end_point = advance(edit.start_point, new_text.substr(p, new_len - s - p));
  return edit;
}

Reparsed reparse_incremental(code::Parser& parser, code::SyntaxTree old_tree, std::string_view old_text,
                             std::string new_text) {
  Reparsed out;
  if (old_tree.empty() || old_text.empty()) {
    out.tree = parse_or_empty(parser, new_text, nullptr);
    out.text = std::move(new_text);
    return out;
  }
  if (old_text == new_text) {
    out.tree = std::move(old_tree);
    out.text = std::move(new_text);
    return out;
  }
  code::TextEdit edit = edit_between(old_text, new_text);
  old_tree.apply_edit(edit);
  out.tree = parse_or_empty(parser, new_text, &old_tree);
  out.text = std::move(new_text);
  return out;
}

}  // namespace vessarin::editor::highlight
