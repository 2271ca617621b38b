// What the rest of the engine uses of brain maintenance (consolidation, the
// memory graph, the review passes): one set of optional services, owned by
// the Engine and handed to the code that needs them. Each member is absent
// (empty) until maintenance provides it; a caller says at its use what it
// skips then. Later maintenance services join this struct.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "brain/edge.hpp"
#include "util/result.hpp"

namespace vessarin::brain {

struct MaintenanceServices {
  // Runs the memory consolidation pass for a brain root (a workspace or the
  // global brain) and returns only its error. Callers run it after a memory
  // was added or retired, while they still hold the root's brain write lock,
  // and ignore the result: their own outcome never depends on it.
  std::function<Status(const std::filesystem::path& root)> consolidate_memories_quietly;
  // The edges of a workspace's memory graph ("edges.json" in its brain
  // folder); an empty list when the file is missing or unreadable. Absent:
  // recall ranks without the graph (no activation, no superseded damping).
  std::function<std::vector<Edge>(const std::filesystem::path& workspace)> load_edges;
};

// Runs consolidate_memories_quietly when `services` has it; absent (no
// services, or no consolidation yet): nothing runs, the derived data simply
// waits for the next pass that can run.
void consolidate_memories_quietly(const MaintenanceServices* services, const std::filesystem::path& root);

}  // namespace vessarin::brain
