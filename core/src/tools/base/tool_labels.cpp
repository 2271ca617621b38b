#include "tools/base/tool_labels.hpp"

#include "tools/base/tool_names.hpp"
#include "tools/base/tool_table.hpp"

namespace vessarin::tools {

std::size_t count_patch_files(std::string_view patch) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos <= patch.size()) {
    std::size_t nl = patch.find('\n', pos);
    std::string_view line = patch.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 4 && line.starts_with("*** ") && line.find("File: ") != std::string_view::npos) ++count;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return count;
}

std::string tool_call_label(std::string_view name, const Json& args, const BrainToolLabel& brain_label) {
  if (auto split = split_mcp_tool_name(name)) return split->first + " \u2192 " + split->second;
  if (name.size() >= 5 && name.starts_with("ext__")) return "Ext " + std::string(name.substr(5));
  if (is_brain_tool(name)) {
    if (brain_label) return brain_label(name, args);
    return std::string(name);
  }
  const std::string c = canonical_tool_name(name);
  const ToolDescriptor* tool = find_tool(c);
  if (tool == nullptr || tool->label == nullptr) return c;
  return tool->label(c, args);
}

}  // namespace vessarin::tools
