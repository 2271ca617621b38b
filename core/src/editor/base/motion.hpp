// Where a caret goes: grapheme cluster and word steps over a document's
// text, and the word class. Each looks at a bounded window around the
// position (256 characters for clusters, 512 for words), so a step costs the
// same on a one-megabyte line as on a short one.
#pragma once

#include <cstddef>

#include "editor/base/rope.hpp"

namespace vessarin::editor {

inline constexpr std::size_t kGraphemeWindow = 256;
inline constexpr std::size_t kWordWindow = 512;

// Letters and numbers in the Unicode sense, and the underscore. Punctuation
// and white space form the other, single class.
bool is_word_char(char32_t c);

// One extended grapheme cluster forward or back (at least one character).
std::size_t next_grapheme_boundary(const Rope& text, std::size_t pos);
std::size_t prev_grapheme_boundary(const Rope& text, std::size_t pos);

// After the end of the next word; before the start of the previous word.
std::size_t next_word_end(const Rope& text, std::size_t pos);
std::size_t prev_word_start(const Rope& text, std::size_t pos);

}  // namespace vessarin::editor
