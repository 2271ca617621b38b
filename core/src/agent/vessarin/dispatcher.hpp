// The one entry into the brain tools: `dispatch_brain_tool` routes a call by
// its exact name to the arm that carries it out and answers with exactly one
// success or error text. The execution entry hands it every brain-set call
// (after its own gates); the built-in MCP server will hand it the brain tools
// it offers outside agents. Arms read their arguments the lenient way of
// brain_args.hpp; the dispatcher keeps no state between calls.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The one brain-tool entry, `dispatch_brain_tool` (`dispatcher.hpp`: a routing table by exact name, "Unknown
// substrate tool: X" for every other name, `HalvicorPrepare` read as `VessarinPrepare`; `register_brain_tools`
// installs it as the registry's brain dispatcher before the catalogue wraps it for LoadTools) with its
// `BrainToolServices` (mission board, memory env, recall, recorders, briefing, the MCP client `tools::McpClient`,
// the extension host `tools::ExtensionHost` (`tools/base/mcp_services.hpp`, `tools/base/extension_services.hpp`) and
// Dispatch's `DispatchLauncher`, the operator notice); the argument readers every arm shares (`brain_args.hpp`:
// `text_arg`, `count_arg`, `bool_arg`, `text_list_arg`, the raw scope, `acting_identity`, `brain_workspace`); the
// arms of MemoryRemember, MemoryRecall, MemoryList, BrainSearch and VessarinPrepare (`memory_tools.hpp`), NotesSet
// (`notes.hpp`, 4096 bytes), ProjectEvents and WikiAppendLog over the timeline (`timeline.hpp`:
// `.vessarin/wiki/timeline.jsonl`, one `write` per line in append mode), Dispatch, CloneRepo and
// PlanningModelCatalog; SkillsList, SkillRead, SkillCreate, SkillPreview, SkillInstall, SkillDeprecate, ExtCreate
// and ExtInstall over the skills (`brain::ProgressionServices`) and the extension host (`skill_tools.hpp`); the six
// MCP server arms (`mcp_tools.hpp`: every read-change-write of `.vessarin/mcp.json` under the workspace's brain
// write lock, the probe's OAuth look-up); AutomationCreate and AutomationList (`automation_tools.hpp`: the append
// under the brain write lock, never over a file moved aside); each answers by name when its service is absent ("no
// … is available here"), which the engine never lets a model see, as it withholds those tools; the mission and
// campaign arms (`mission_tools.hpp`: the target reading, MissionClaim's lease, MissionComplete's gates in order —
// already completed, a running background job of the project or the run's folder, unticked items, the verification
// commands through `shell::run_verify_command`, `hooks::run_pre_mission_complete_hooks` on `hooks::run_hooks_of`,
// the quality gate, the completion — and the campaign engine pass-through); the curation arms
// (`curation_tools.hpp`: MemoryArchive, MemoryRestore, MemorySupersede, MemoryMerge, MemoryPromoteGlobal,
// MemoryPromoteTeam, MemoryConsolidate, MemoryReviewCandidates and MemoryScorecard with their report texts,
// MemoryPublishTeam with its authority order over `RunContext::team_publish_permission` and the one-shot
// `team_publish_grant`, taken by compare-and-swap, SkillPromoteTeam); team promotion (`team_promotion.hpp`:
// candidates, preview, `promote_memory_to_team`, `promote_skill_to_team` reading only through `read_inside` of the
// project's skills folder, team files only through the checked team paths); the listing and search lines
// (`result_helpers.hpp`); the capture paths; the recall and use recorders (`recall_signals.hpp`: `stamp_recall`,
// `stamp_recalled_memories`, `reinforce_recall_edges`, `bump_artifact_usage`, `note_memory_use_activity`,
// `record_prompt_activity`, `record_brain_activity`, `render_recall_lines`, `recall_memories_for_query`); the brain
// activity feed (`activity_feed.hpp`).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "agent/vessarin/dispatch_launcher.hpp"
#include "agent/vessarin/recall_signals.hpp"
#include "brief/briefing.hpp"
#include "git/base/clone.hpp"
#include "memory/ops.hpp"
#include "shell/shell_runner.hpp"
#include "tools/base/execute_tool.hpp"
#include "tools/base/extension_services.hpp"
#include "tools/base/mcp_services.hpp"
#include "util/json.hpp"

namespace vessarin::relaunch {
class MissionBoard;
}
namespace vessarin::brain::index {
class RecallService;
}
namespace vessarin::jobs {
class JobTable;
}
namespace vessarin::workspace {
struct AcceptedFiles;
}

namespace vessarin::agent::vessarin {

// What the arms are bound to; the engine fills it from its own services.
struct BrainToolServices {
  // The mission board (claims, campaigns, memory use); null: no board, so no
  // session holds a claim and no campaign is starting.
  std::shared_ptr<relaunch::MissionBoard> board;
  // The memory operations' clock, consolidation and global brain folder.
  memory::MemoryOpsEnv memory;
  // The recall caches; null: MemoryRecall's query form answers that recall
  // is unavailable.
  brain::index::RecallService* recall = nullptr;
  // What recall and use leave behind (stamps, co-recall edges, artifact use,
  // the activity feed, the memory-use log through its maintenance services).
  RecallSignalServices signals;
  // What the briefing reads through (recall, the installed skills); also
  // BrainSearch's skills. The skill tools use the same progression services
  // (the skills and their statistics); the automation tools use the memory
  // operations' maintenance services (the automations file).
  brief::BriefingServices briefing;
  // MissionComplete's gates: the background jobs that keep a mission open
  // (null: none are known), the OS sandbox its verification commands run
  // under in "os" mode (empty: that mode fails closed), and where trust in a
  // folder's hooks is kept for a call from outside any run (null: the
  // per-user store).
  jobs::JobTable* jobs = nullptr;
  shell::SandboxWrapper os_sandbox;
  std::shared_ptr<const workspace::AcceptedFiles> hooks_trust;
  // The MCP client (probe, OAuth discovery) and the saved server list;
  // null: the MCP server tools that need one answer that there is none.
  std::shared_ptr<const tools::McpClient> mcp;
  std::shared_ptr<const tools::McpServerList> mcp_servers;
  // The extension host's folders and writers; null: as for `mcp`.
  std::shared_ptr<const tools::ExtensionHost> extensions;
  // Where Dispatch starts its background runs; null: Dispatch starts nothing
  // (and the engine does not offer it).
  std::shared_ptr<DispatchLauncher> dispatch;
  // Tells the operator about something done on their behalf (a damaged file
  // moved aside) when the call has no sink of its own (a call from outside
  // any run); empty: nobody is told. Arms tell through `tell_operator`.
  std::function<void(const std::string& text)> notify_operator;
  // CloneRepo's time limit, read on the memory clock.
  std::int64_t clone_limit_ms = git::kCloneLimitMs;

  const Clock& clock() const { return memory.clock_or_system(); }
};

// Tells the operator about something an arm did on their behalf: through the
// call's sink (in a run: the run's events), else `services.notify_operator`.
void tell_operator(const tools::ToolCallContext& call, const BrainToolServices& services, const std::string& text);

inline constexpr std::string_view kFormerPrepareName = "HalvicorPrepare";
inline constexpr std::string_view kPrepareName = "VessarinPrepare";

// Routes by exact, case-sensitive name (the former name of the briefing tool
// first becomes VessarinPrepare). An unknown name answers the error
// "Unknown substrate tool: {name}".
tools::ToolOutput dispatch_brain_tool(std::string_view name, const Json& args, const tools::ToolCallContext& call,
                                      const BrainToolServices& services);

// The names the routing table carries, in byte order.
std::span<const std::string_view> routed_brain_tool_names();

// Installs the dispatcher as the registry's brain dispatcher. Run it before
// the catalogue's own registration, which wraps it to answer LoadTools.
void register_brain_tools(tools::ToolRegistry& registry, BrainToolServices services);

}  // namespace vessarin::agent::vessarin
