// The arms that curate the brain and report on it: archive, restore and
// supersede one memory, promote memories to the global or the team brain,
// merge two memories, run a consolidation pass, publish the staged team files,
// stage a skill for the team, and the two read-only maintenance reports (the
// review candidates and the scorecard). Every change they make is reversible
// and goes through the storage services, which take the brain write lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/maintenance_services.hpp"
#include "memory/record.hpp"
#include "tools/base/execute_tool.hpp"
#include "util/json.hpp"

namespace vessarin::brain {
struct SkillStat;
}
namespace vessarin::recall {
struct Artifact;
}

namespace vessarin::agent::vessarin {

struct BrainToolServices;

tools::ToolOutput memory_archive_arm(const Json& args, const tools::ToolCallContext& call,
                                     const BrainToolServices& services);
tools::ToolOutput memory_restore_arm(const Json& args, const tools::ToolCallContext& call,
                                     const BrainToolServices& services);
tools::ToolOutput memory_supersede_arm(const Json& args, const tools::ToolCallContext& call,
                                       const BrainToolServices& services);
tools::ToolOutput memory_promote_global_arm(const Json& args, const tools::ToolCallContext& call,
                                            const BrainToolServices& services);
tools::ToolOutput memory_promote_team_arm(const Json& args, const tools::ToolCallContext& call,
                                          const BrainToolServices& services);
tools::ToolOutput memory_consolidate_arm(const Json& args, const tools::ToolCallContext& call,
                                         const BrainToolServices& services);
tools::ToolOutput memory_review_candidates_arm(const Json& args, const tools::ToolCallContext& call,
                                               const BrainToolServices& services);
tools::ToolOutput memory_scorecard_arm(const Json& args, const tools::ToolCallContext& call,
                                       const BrainToolServices& services);
tools::ToolOutput memory_merge_arm(const Json& args, const tools::ToolCallContext& call,
                                   const BrainToolServices& services);
tools::ToolOutput memory_publish_team_arm(const Json& args, const tools::ToolCallContext& call,
                                          const BrainToolServices& services);
tools::ToolOutput skill_promote_team_arm(const Json& args, const tools::ToolCallContext& call,
                                         const BrainToolServices& services);

// The usefulness rows the maintenance report explains.
inline constexpr std::size_t kExplainedUsefulnessRows = 80;
// The separator between the memory lines of one cluster.
inline constexpr std::string_view kClusterSeparator = "  |  ";

// The maintenance report's text (trimmed) from the review data, the project
// records (memory lines), the artifacts (retrospective lines) and the skill
// statistics (names of unused skills).
std::string render_review_report(const brain::ReviewCandidates& review,
                                 const std::vector<memory::MemoryRecord>& records,
                                 const std::vector<recall::Artifact>& artifacts,
                                 const std::vector<brain::SkillStat>& skill_stats);

// MemoryConsolidate's answer for one pass.
std::string consolidation_text(const brain::ConsolidationOutcome& report);

// Memory-use events per memory id, in the order surfaced, explicit recall,
// evidence, completion.
using UseTally = std::map<std::string, std::array<std::uint64_t, 4>, std::less<>>;

// Tallies the events of the ids that name a record (other ids are ignored).
UseTally tally_memory_use(const std::vector<brain::MemoryUse>& events,
                          const std::vector<memory::MemoryRecord>& records);

// "{status}; surfaced {}, explicit {}, evidence {}, completion {}".
std::string use_status_text(const UseTally& tally, std::string_view id);

// The scorecard report's text (trimmed) up to the recall inspector, which the
// arm places between the note and the lists: `inspector` is inserted as given.
std::string render_scorecard(const brain::MemoryScorecard& card, const std::vector<memory::MemoryRecord>& records,
                             const UseTally& tally, std::string_view inspector);

// The 223-byte refusal of an unauthorised publication.
inline constexpr const char* kPublishRefusal =
    "MemoryPublishTeam: publication requires standing team-publication permission or a trusted one-shot grant "
    "minted at an operator-facing boundary. Model JSON cannot authorize this. Content remains staged in the "
    "private outbox.";

}  // namespace vessarin::agent::vessarin
