// Incremental re-parsing after an edit: the changed middle of the text is
// found by comparing the old and the new text, the old tree is told about it
// and the parser reuses what did not change.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "code/syntax_tree.hpp"

namespace vessarin::editor::highlight {

// A byte that continues a UTF-8 character (10xxxxxx).
inline bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

struct Reparsed {
  code::SyntaxTree tree;  // empty when the parse gave no tree
  std::string text;       // the text the tree was parsed from
};

// The one edit that turns `old_text` into `new_text`: the common prefix and
// suffix, each cut back so that the edit's ends start characters of the old
// text (two characters may share leading bytes).
code::TextEdit edit_between(std::string_view old_text, std::string_view new_text);

// The tree of `new_text`: parsed afresh without an old tree or when the old
// text is empty; the old tree itself when nothing changed; otherwise one
// edit covering the changed middle, cut back to character boundaries, is
// applied to the old tree, which then seeds the parse.
Reparsed reparse_incremental(code::Parser& parser, code::SyntaxTree old_tree, std::string_view old_text,
                             std::string new_text);

// The row (lines before it) and byte column of a byte offset, which lies on
// a character boundary.
code::TextPoint byte_to_point(std::string_view text, std::size_t offset);

}  // namespace vessarin::editor::highlight
