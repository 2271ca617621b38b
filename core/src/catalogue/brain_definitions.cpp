#include "catalogue/brain_definitions.hpp"

#include <nlohmann/json.hpp>

namespace vessarin::catalogue {

Json brain_tool_definitions(const BrainDefinitionsSource& source) {
  if (!source) return Json::array();
  Json definitions = source();
  if (!definitions.is_array()) return Json::array();
  return definitions;
}

}  // namespace vessarin::catalogue
