// The one-line result of the memory clean-up pass, as the memory tab shows it.
#pragma once

#include <cstdint>
#include <string>

namespace vessarin::brain {

// The six counts of one clean-up pass, in this order.
struct MemoryCleanupCounts {
  std::uint64_t duplicate_pairs = 0;
  std::uint64_t prune = 0;
  std::uint64_t promote = 0;
  std::uint64_t isolated = 0;
  std::uint64_t derived = 0;
  std::uint64_t edges_evaporated = 0;
};

// "{} dup pairs · {} prune · {} promote · {} isolated · {} derived · {} edges
// evaporated": every part always present, plain decimal counts.
std::string format_cleanup_summary(const MemoryCleanupCounts& counts);

}  // namespace vessarin::brain
