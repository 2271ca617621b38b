// What the compact action lines of the transcript read from a finished tool
// call: the kind of action its tool name stands for, the file path its summary
// names, and the lines its diff result adds and removes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin::chat_text {

enum class ToolActionKind : std::uint8_t { Edit, Read, Run, Other };

// By exact tool name, from the tool table: the tools that edit files (Edit,
// Write, MultiEdit, ApplyPatch, EditSymbol) edit; the other project-file tools
// (Read, Grep, Glob, RepoMap, Callers, Callees, ReadSymbol, CodeSearch,
// Definition, References) read; Bash, Verify, CiWatch run; anything else is
// Other.
ToolActionKind classify_tool_action(std::string_view tool_name);

// The path of a summary whose first word is a tool labelled "<Name> <path>"
// (Read, Edit, Write, MultiEdit): the
// text after that first word, cut before " (", trimmed; nullopt for another
// first word or an empty path.
std::optional<std::string> path_from_call_summary(std::string_view summary);

// The last component of path_from_call_summary (the whole path when that is
// empty); nullopt without a path.
std::optional<std::string> display_file_name(std::string_view summary);

// Lines (split at line feeds) that begin with "+ " and with "- ".
struct DiffLineCounts {
  std::size_t added = 0;
  std::size_t removed = 0;
  bool operator==(const DiffLineCounts&) const = default;
};
DiffLineCounts count_diff_lines(std::string_view result);

}  // namespace vessarin::chat_text
