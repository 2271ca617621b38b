// The automatic, model-free clean-up of a project brain: stale memories
// archived (reversibly: a status change), episode-like facts re-kinded as
// events, the inferred edges refreshed and decayed edges let go, and the
// time of the pass kept in "maintenance-state.json" so the scheduler knows
// when the next one is due. Beside it, the six health counts the memory
// views show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/cleanup_summary.hpp"
#include "memory/record.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::consolidate {

// Active, owned by no mission and not an event, unless the event is an
// episode record or a chat-session event.
bool is_counted_memory(const memory::MemoryRecord& record);

struct MaintenanceState {
  std::optional<std::string> last_tidied_at;
  std::uint64_t active_at_last_tidy = 0;
  bool operator==(const MaintenanceState&) const = default;
};
std::filesystem::path maintenance_state_path(const std::filesystem::path& workspace);
Result<MaintenanceState> parse_maintenance_state(std::string_view text);
// Pretty, two-space indentation, final line feed.
std::string maintenance_state_text(const MaintenanceState& state);

// The ids of the stale memories among `candidates` at `now_ms`.
std::vector<std::string> stale_memory_ids(const std::vector<memory::MemoryRecord>& candidates,
                                          const std::set<std::string, std::less<>>& endpoints, std::int64_t now_ms);

bool tidy_due(const std::filesystem::path& workspace, const Clock& clock);

struct TidyReport {
  std::vector<std::string> archived;
  std::vector<std::string> notes;
  std::uint64_t evaporated = 0;
  std::uint64_t active_count = 0;
};
Result<TidyReport> run_tidy_pass(const std::filesystem::path& workspace, const Clock& clock,
                                 const NoticeSink& notices);

inline constexpr float kEdgeEvaporationMin = 0.02F;
// Edges decayed below 0.02 removed; the number removed.
Result<std::uint64_t> evaporate_dead_edges(const std::filesystem::path& workspace, const Clock& clock,
                                           const NoticeSink& notices);

// The six health counts; never fails (failures count 0).
MemoryCleanupCounts refresh_brain_health(const std::filesystem::path& workspace, const Clock& clock,
                                         const NoticeSink& notices);

}  // namespace vessarin::brain::consolidate
