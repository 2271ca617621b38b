// The patch envelope ApplyPatch takes: "*** Begin Patch", then operations
// ("*** Add File: p" with "+" body lines, "*** Delete File: p", "*** Update
// File: p" with "@@" hunks of " ", "-" and "+" lines), then "*** End Patch".
// Parsing is strict and reports the first violation with the offending line,
// so a model can regenerate the patch; nothing here touches a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::files {

struct PatchHunk {
  std::string locator;                   // text after "@@", trimmed (may be empty)
  std::vector<std::string> expected;     // context and "-" lines, in order
  std::vector<std::string> replacement;  // context and "+" lines, in order
};

enum class PatchOpKind { Add, Delete, Update };

struct PatchOperation {
  PatchOpKind kind = PatchOpKind::Add;
  std::string path;               // as written in the header, trimmed
  std::string content;            // Add: the body without "+", each line ending "\n"
  std::vector<PatchHunk> hunks;   // Update
};

// Splits at "\n" (one "\r" before it dropped); a last line without "\n"
// counts; an empty text has no lines.
std::vector<std::string_view> split_patch_lines(std::string_view text);

// The trimmed line is "*** {word}" or "*** {word} ***".
bool is_patch_marker(std::string_view line, std::string_view word);

// Equal once trailing whitespace is removed from both.
bool lines_match_trim_end(std::string_view a, std::string_view b);

// The operations in envelope order, or the "ApplyPatch: ..." error text.
Result<std::vector<PatchOperation>> parse_patch_envelope(std::string_view patch);

// Applies one file's hunks to its lines in memory. Errors are the complete
// tool texts ("ApplyPatch: hunk ... locator ...", "ApplyPatch REJECTED
// (nothing was changed): hunk ... does not match ..." or "... did not match
// within 5s ..."). Matching stops once `budget_ms` has passed on `clock`.
Result<std::vector<std::string>> apply_hunks(std::vector<std::string> lines, const std::vector<PatchHunk>& hunks,
                                             std::string_view path, const Clock& clock,
                                             std::int64_t budget_ms = 5000);

// Lines c-3 .. c+3 of a file, numbered ("    (file is empty)" without lines).
std::string numbered_excerpt(const std::vector<std::string>& lines, std::size_t c);

}  // namespace vessarin::files
