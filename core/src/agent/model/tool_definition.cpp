#include "agent/model/tool_definition.hpp"

#include "util/text.hpp"

namespace vessarin::agent {

Json ToolDefinition::to_json() const {
  Json function = Json::object();
  function["name"] = name;
  function["description"] = description;
  function["parameters"] = parameters;
  Json out = Json::object();
  out["type"] = "function";
  out["function"] = std::move(function);
  return out;
}

std::optional<ToolDefinition> ToolDefinition::from_json(const Json& value) {
  auto name = tool_definition_name(value);
  if (!name) return std::nullopt;
  const Json& function = value.at("function");
  ToolDefinition def;
  def.name = std::move(*name);
  auto description = function.find("description");
  if (description != function.end() && description->is_string()) def.description = description->get<std::string>();
  auto parameters = function.find("parameters");
  if (parameters != function.end() && !parameters->is_null()) def.parameters = *parameters;
  return def;
}

std::optional<std::string> tool_definition_name(const Json& definition) {
  if (!definition.is_object()) return std::nullopt;
  auto function = definition.find("function");
  if (function == definition.end() || !function->is_object()) return std::nullopt;
  auto name = function->find("name");
  if (name == function->end() || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

std::size_t definitions_char_count(const std::vector<Json>& definitions) {
  std::size_t n = 0;
  for (const Json& d : definitions) n += text::char_count(json::dump_compact(d));
  return n;
}

}  // namespace vessarin::agent
