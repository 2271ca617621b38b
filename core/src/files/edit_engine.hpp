// The text-replacement engine behind Edit and MultiEdit, and the small
// listings the editing tools answer with.
//
// A replacement is found in three tiers, the first that matches winning:
// the exact text; the text with "\r\n" and "\n" treated alike (so an LF-only
// `old` finds its lines in a CRLF file); and the lines with trailing
// whitespace ignored (leading whitespace must still match). Whatever tier
// matched, the rest of the file is left byte for byte as it was, and the
// inserted text takes the file's line endings. When nothing matches, the
// error shows the file's current lines around the `old` text's first
// distinctive line, so the model can correct it without reading again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin::files {

struct TextEdit {
  std::string text;      // the whole new file text
  std::string inserted;  // the replacement as inserted (line endings adapted)
  std::size_t count = 0;  // replacements made
  bool exact = false;    // the exact tier matched
};

Result<TextEdit> apply_text_edit(std::string_view text, std::string_view old_text, std::string_view new_text,
                                 bool replace_all);

// Lines for counting and listing: split at "\n", a "\r" before it removed, no
// extra empty line after a final newline, none for an empty text.
std::vector<std::string_view> text_lines(std::string_view text);

// The new file's lines start-3 .. start+max(count,1)+3 (0-based start),
// numbered, under "\nPost-edit context (new file, lines {}-{} of {} — ...):\n".
std::string post_edit_context(std::string_view new_text, std::size_t start, std::size_t count);

// "{marker} {line}\n" per line, at most 40, then "{marker} ... ({n} more)\n".
void append_diff_lines(std::string& out, char marker, const std::vector<std::string_view>& lines);

struct EditPair {
  std::string old_text;
  std::string inserted;
};
std::string multi_edit_summary(std::string_view path_text, const std::vector<EditPair>& edits,
                               std::size_t bytes_before, std::size_t bytes_after);

}  // namespace vessarin::files
