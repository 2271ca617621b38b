// What typing needs to know about the text around the caret: the bracket and
// quote pairs, whether a position lies in a comment or a string, and the
// width of a line comment's token. The typing operations themselves are
// `ViewSelections::insert_text` and `ViewSelections::type_char`
// (selections.hpp, made in typing.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "editor/base/document.hpp"

namespace vessarin::editor {

// The closer inserted after a typed opener: ) ] } for ( [ {, and the same
// character for the double quote, the single quote and the backtick.
std::optional<char32_t> closing_pair(char32_t opener);

// Typed in front of itself, the caret steps over it instead.
bool steps_over(char32_t c);

// Whether `position` lies in a comment ("//" to the line's end, "/* */"), a
// quoted string ('…', "…", with backslash escapes) or the text of a template
// literal (`…`, whose "${" … "}" is code again). One scan from the start of
// the text, the same for every language.
bool in_comment_or_string(const Rope& text, std::size_t position);

// The characters a line comment takes at the start of `line` (after its
// spaces and tabs): the token, and one space after it; nothing when the line
// does not start with the token.
std::optional<std::size_t> comment_prefix_len(std::u32string_view line, std::u32string_view token);

}  // namespace vessarin::editor
