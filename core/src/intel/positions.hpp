// Positions and path keys shared by the code-intelligence tools.
//
// `identifier_at_position` turns a (path, line, column) of a workspace file
// into the identifier written there, so Definition, References and
// Callers/Callees can fall back to a name search when no editor answers.
// Lines and columns are 1-based and a column counts characters (Unicode
// scalar values), as the editor numbers them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin::intel {

namespace stdfs = std::filesystem;

// The text with invalid UTF-8 replaced, every "\" turned into "/" and every
// leading "./" removed (repeatedly).
std::string slash_path(std::string_view path);

// Lines of a text: split at "\n", a "\r" before it dropped; a final "\n"
// ends the last line rather than starting an empty one.
std::vector<std::string_view> text_lines(std::string_view text);

// The identifier (ASCII letters, digits, "_") under the 1-based position of
// a workspace file. A column past the end of the line reads its last
// character; a position just after an identifier still finds it. Errors:
// the workspace path refusal, "could not read `{path}` for position
// fallback: {why}", "line {n} is outside `{path}`", "position is on an empty
// line", "position is not on an identifier".
Result<std::string> identifier_at_position(const stdfs::path& root, std::string_view path, std::int64_t line,
                                           std::int64_t column);

}  // namespace vessarin::intel
