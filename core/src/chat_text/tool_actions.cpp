/*
 * Sorts tool calls into action kinds and draws a file path and diff counts from their texts. The
 * kind and the path both rest on an exact lookup in the shared tool table, so a name the table
 * lacks gives Other and no path. display_file_name shortens what path_from_call_summary finds,
 * while count_diff_lines reads only the result text.
 */
#include "chat_text/tool_actions.hpp"

#include "tools/base/tool_table.hpp"
#include "util/text.hpp"

namespace vessarin::chat_text {

namespace {

// The table's descriptor of an exact tool name, or null.
const tools::ToolDescriptor* action_tool(std::string_view name) { return tools::find_tool(name); }

}  // namespace

ToolActionKind classify_tool_action(std::string_view tool_name) {
  const tools::ToolDescriptor* tool = action_tool(tool_name);
  if (tool == nullptr) return ToolActionKind::Other;
  // Risk is tested before activity, so a tool that edits files is an Edit even when its activity
  // is ProjectFiles.
  if (tool->risk == tools::ToolRisk::EditsFiles) return ToolActionKind::Edit;
  if (tool->activity == tools::ToolActivity::ProjectFiles) return ToolActionKind::Read;
  if (tool->activity == tools::ToolActivity::Checks) return ToolActionKind::Run;
  return ToolActionKind::Other;
}

std::optional<std::string> path_from_call_summary(std::string_view summary) {
  std::string_view rest = text::trim_start(summary);
  std::size_t word_end = 0;
  while (word_end < rest.size()) {
    const text::DecodedChar ch = text::decode_char(rest.substr(word_end));
    if (ch.valid && text::is_white_space(ch.cp)) break;
    word_end += ch.length;
  }
  const tools::ToolDescriptor* tool = action_tool(rest.substr(0, word_end));
  if (tool == nullptr || !tool->has(tools::kShowsPath)) return std::nullopt;
  std::string_view path = text::trim(rest.substr(word_end));
  // Drops a trailing note: a path part of "src/a.cpp (3 lines)" becomes "src/a.cpp".
  if (const std::size_t paren = path.find(" ("); paren != std::string_view::npos) path = path.substr(0, paren);
  path = text::trim(path);
  if (path.empty()) return std::nullopt;
  return std::string(path);
}

std::optional<std::string> display_file_name(std::string_view summary) {
  std::optional<std::string> path = path_from_call_summary(summary);
  if (!path) return std::nullopt;
  const std::size_t slash = path->find_last_of("/\\");
  // A path that ends in a separator has no name after it and is returned whole, as with "src/".
  if (slash == std::string::npos || slash + 1 == path->size()) return path;
  return path->substr(slash + 1);
}

DiffLineCounts count_diff_lines(std::string_view result) {
  DiffLineCounts counts;
  std::size_t pos = 0;
  while (pos < result.size()) {
    std::size_t nl = result.find('\n', pos);
    if (nl == std::string_view::npos) nl = result.size();
    const std::string_view line = result.substr(pos, nl - pos);
    // The sign must be followed by a space, so "+ x" counts while "+x" and a "+++ b/f" header
    // don't.
    if (line.size() >= 2 && line[1] == ' ') {
      if (line[0] == '+') ++counts.added;
      if (line[0] == '-') ++counts.removed;
    }
    pos = nl + 1;
  }
  return counts;
}

}  // namespace vessarin::chat_text
