// The arms through which an agent stores and finds knowledge: MemoryRemember
// (project, global or team brain), MemoryRecall (ranked recall, or one
// memory by id), MemoryList, BrainSearch (plain substring search over
// memories, artifacts and skills) and VessarinPrepare (a briefing on
// demand). The storage services take the brain write lock themselves; the
// arms hold none, and what they record of recall and use is best effort.
#pragma once

#include "tools/execute_tool.hpp"
#include "util/json.hpp"

namespace vessarin::agent::vessarin {

struct BrainToolServices;

tools::ToolOutput memory_remember_arm(const Json& args, const tools::ToolCallContext& call,
                                      const BrainToolServices& services);
tools::ToolOutput memory_recall_arm(const Json& args, const tools::ToolCallContext& call,
                                    const BrainToolServices& services);
tools::ToolOutput memory_list_arm(const Json& args, const tools::ToolCallContext& call,
                                  const BrainToolServices& services);
tools::ToolOutput brain_search_arm(const Json& args, const tools::ToolCallContext& call,
                                   const BrainToolServices& services);
tools::ToolOutput vessarin_prepare_arm(const Json& args, const tools::ToolCallContext& call,
                                       const BrainToolServices& services);

inline constexpr const char* kTeamStagedLine =
    "Staged locally in .vessarin-team/; no Git commit or push was performed. Publication uses the separate "
    "exact-content path.";

}  // namespace vessarin::agent::vessarin
