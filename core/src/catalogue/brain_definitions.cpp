#include "catalogue/brain_definitions.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/catalogue.hpp"

namespace vessarin::catalogue {

namespace data {
// brain_tools.json, embedded by the build (core/CMakeLists.txt).
std::span<const std::uint8_t> brain_tools_json();
}  // namespace data

namespace {

// The parsed data file: its shared schemas and the finished definitions.
struct BrainCatalogue {
  Json mcp_server_schema = Json::object();
  Json definitions = Json::array();
};

// In the data file a schema shared by several tools stands as its name where
// a tool's `parameters` or an array's `items` is expected; these put a copy in
// its place. A name that is not a shared schema makes the file invalid.
bool resolve_reference(Json& value, const Json& shared) {
  auto it = shared.find(value.get_ref<const std::string&>());
  if (it == shared.end()) return false;
  value = *it;
  return true;
}

bool resolve_items(Json& schema, const Json& shared) {
  if (!schema.is_object()) return true;
  for (auto& [key, member] : schema.items()) {
    if (key == "items" && member.is_string()) {
      if (!resolve_reference(member, shared)) return false;
    } else if (!resolve_items(member, shared)) {
      return false;
    }
  }
  return true;
}

bool resolve_parameters(Json& parameters, const Json& shared) {
  if (parameters.is_string() && !resolve_reference(parameters, shared)) return false;
  return parameters.is_object() && resolve_items(parameters, shared);
}

BrainCatalogue load() {
  BrainCatalogue out;
  const auto bytes = data::brain_tools_json();
  auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!parsed.ok() || !parsed.value().is_object()) return out;
  const Json& doc = parsed.value();
  Json shared = Json::object();
  for (const char* name : {"mcp_server_input_schema", "planned_mission_item"}) {
    auto it = doc.find(name);
    if (it == doc.end() || !it->is_object()) return out;
    shared[name] = *it;
  }
  auto tools = doc.find("tools");
  if (tools == doc.end() || !tools->is_array() || tools->size() != kBrainToolCount) return out;
  Json definitions = Json::array();
  definitions.get_ref<Json::array_t&>().reserve(kBrainToolCount);
  for (const Json& tool : *tools) {
    if (!tool.is_object() || !tool.contains("name") || !tool["name"].is_string() || !tool.contains("description") ||
        !tool["description"].is_string() || !tool.contains("parameters")) {
      return out;
    }
    Json parameters = tool["parameters"];
    if (!resolve_parameters(parameters, shared)) return out;
    definitions.push_back(tool_definition(tool["name"].get<std::string>(), tool["description"].get<std::string>(),
                                          std::move(parameters)));
  }
  out.mcp_server_schema = std::move(shared["mcp_server_input_schema"]);
  out.definitions = std::move(definitions);
  return out;
}

const BrainCatalogue& brain_catalogue() {
  static const BrainCatalogue catalogue = load();
  return catalogue;
}

}  // namespace

Json brain_tool_definitions() { return brain_catalogue().definitions; }

Json mcp_server_input_schema() { return brain_catalogue().mcp_server_schema; }

Json brain_tool_definitions(const BrainDefinitionsSource& source) {
  if (!source) return Json::array();
  Json definitions = source();
  if (!definitions.is_array()) return Json::array();
  return definitions;
}

}  // namespace vessarin::catalogue
