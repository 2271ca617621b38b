// The arms through which an agent stores and finds knowledge: MemoryRemember
// (project, global or team brain), MemoryRecall (ranked recall, or one
// memory by id), MemoryList, BrainSearch (plain substring search over
// memories, artifacts and skills) and VessarinPrepare (a briefing on
// demand). The storage services take the brain write lock themselves; the
// arms hold none, and what they record of recall and use is best effort.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "agent/vessarin/result_helpers.hpp"
#include "tools/base/execute_tool.hpp"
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

// BrainSearch's hits: the query trimmed and compared in ASCII lower case (a
// blank query finds nothing), collected up to `limit` from the memories in
// force whose text holds it, then the artifacts whose title or body does,
// then the installed skills whose name or body does. The built-in MCP server
// searches through it too, with texts of its own.
std::vector<SearchHit> search_brain_substrate(const BrainToolServices& services, const std::filesystem::path& workspace,
                                              std::string_view query, std::size_t limit);

inline constexpr const char* kTeamStagedLine =
    "Staged locally in .vessarin-team/; no Git commit or push was performed. Publication uses the separate "
    "exact-content path.";

}  // namespace vessarin::agent::vessarin
