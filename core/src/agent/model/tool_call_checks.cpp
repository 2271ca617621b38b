#include "agent/model/tool_call_checks.hpp"

#include <nlohmann/json.hpp>

#include "agent/model/tool_call_args.hpp"
#include "util/text.hpp"

namespace vessarin::agent {

bool tool_call_incomplete(const ToolCall& call) {
  if (text::trim(call.id).empty() || text::trim(call.name).empty()) return true;
  return !parse_tool_arguments(call.arguments).ok();
}

std::string invalid_arguments_error(std::string_view name, std::string_view error) {
  return "[error] " + std::string(name) + " was not executed \u2014 " + std::string(error) +
         " Re-send the tool call with valid JSON arguments.";
}

std::string incomplete_call_error(const ToolCall& call) {
  if (text::trim(call.id).empty() || text::trim(call.name).empty()) {
    return "[error] tool call was not executed \u2014 missing id or name (id='" + call.id + "', name='" + call.name +
           "'). Re-send a complete tool call.";
  }
  auto parsed = parse_tool_arguments(call.arguments);
  if (!parsed.ok()) return invalid_arguments_error(call.name, parsed.error().message);
  return "[error] " + call.name + " was not executed \u2014 incomplete tool call.";
}

}  // namespace vessarin::agent
