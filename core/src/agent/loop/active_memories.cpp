#include "agent/loop/active_memories.hpp"

namespace vessarin::agent::loop {

std::vector<Json> active_project_memories(const std::filesystem::path& workspace_root, const MemorySeams& memory) {
  std::vector<Json> out;
  if (!memory.load_project_memories) return out;
  auto loaded = memory.load_project_memories(workspace_root);
  if (!loaded) return out;
  for (Json& record : *loaded) {
    if (!record.is_object()) continue;
    const auto status = record.find("status");
    const auto kind = record.find("kind");
    const bool active = status != record.end() && status->is_string() && status->get<std::string>() == "active";
    const bool event = kind != record.end() && kind->is_string() && kind->get<std::string>() == "event";
    if (active && !event) out.push_back(std::move(record));
  }
  return out;
}

}  // namespace vessarin::agent::loop
