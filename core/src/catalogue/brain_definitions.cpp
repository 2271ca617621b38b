#include "catalogue/brain_definitions.hpp"

#include <nlohmann/json.hpp>

#include <mutex>
#include <shared_mutex>

namespace vessarin::catalogue {

namespace {
std::shared_mutex g_mu;
BrainDefinitionsSource g_source;
}  // namespace

void set_brain_definitions_source(BrainDefinitionsSource source) {
  std::unique_lock lock(g_mu);
  g_source = std::move(source);
}

Json brain_tool_definitions() {
  BrainDefinitionsSource source;
  {
    std::shared_lock lock(g_mu);
    source = g_source;
  }
  // The source runs outside the lock: it may take its own locks or be slow,
  // and a catalogue build must never wait on another thread's build.
  if (!source) return Json::array();
  Json definitions = source();
  if (!definitions.is_array()) return Json::array();
  return definitions;
}

}  // namespace vessarin::catalogue
