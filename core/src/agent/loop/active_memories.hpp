// The memories of a workspace that are in force: what the memory views list.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <vector>

#include "agent/loop/run_seams.hpp"
#include "util/json.hpp"

namespace vessarin::agent::loop {

// The workspace's stored records (through the memory seam's loader; a load
// failure gives none), keeping in stored order those whose "status" is
// "active" and whose "kind" is not "event".
std::vector<Json> active_project_memories(const std::filesystem::path& workspace_root,
                                          const MemorySeams& memory);

}  // namespace vessarin::agent::loop
