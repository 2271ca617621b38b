// Test stand-ins shared by the catalogue tests.
#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

#include "catalogue/catalogue.hpp"
#include "tools/base/tool_table.hpp"

namespace vessarin::catalogue::testing {

// The brain catalogue's 53 names in its fixed order, from the tool table.
inline std::span<const std::string_view> brain_names() { return tools::brain_definition_names(); }

// Definitions with the brain names and placeholder texts, for tests of a
// source the engine is given.
inline Json stand_in_brain_definitions() {
  Json out = Json::array();
  for (std::string_view name : brain_names()) {
    Json params = Json::object();
    params["type"] = "object";
    params["properties"] = Json::object();
    out.push_back(tool_definition(std::string(name), "Stand-in for the brain tool " + std::string(name) + ".",
                                  std::move(params)));
  }
  return out;
}

inline CatalogueInputs inputs(bool lazy, ShellKind shell = ShellKind::Bash) {
  CatalogueInputs in;
  in.lazy_tools = lazy;
  in.shell = shell;
  in.brain_definitions = brain_tool_definitions();
  return in;
}

inline ToolCatalogueOptions options(bool unlocked, bool mission, bool plan) {
  ToolCatalogueOptions o;
  o.deferred_unlocked = unlocked;
  o.mission_active = mission;
  o.plan_mode = plan;
  return o;
}

}  // namespace vessarin::catalogue::testing
