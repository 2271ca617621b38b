// The one entry into the brain tools: `dispatch_brain_tool` routes a call by
// its exact name to the arm that carries it out and answers with exactly one
// success or error text. The execution entry hands it every brain-set call
// (after its own gates); the built-in MCP server will hand it the brain tools
// it offers outside agents. Arms read their arguments the lenient way of
// brain_args.hpp; the dispatcher keeps no state between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "agent/vessarin/dispatch_launcher.hpp"
#include "agent/vessarin/recall_signals.hpp"
#include "brief/briefing.hpp"
#include "git/clone.hpp"
#include "memory/ops.hpp"
#include "shell/shell_runner.hpp"
#include "tools/execute_tool.hpp"
#include "tools/extension_services.hpp"
#include "tools/mcp_services.hpp"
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
  // The MCP client (saved server list, probe, OAuth discovery); null: the
  // MCP server tools answer that there is none.
  std::shared_ptr<const tools::McpClient> mcp;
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
