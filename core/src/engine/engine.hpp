// The engine: the composition root of the tool side. Each program (the
// window, the headless driver, tests) builds one Engine at start-up from its
// options; the Engine owns every engine-wide service of the tools, each a
// small typed object, and hands them down by reference. Nothing of it lives in
// process-wide slots, so two Engines in one process share nothing.
//
// The services:
//   - the tool registry, filled with the built-in tools bound to the services
//     below (or left empty for tests that fill it with fakes);
//   - the background job table;
//   - the OS sandbox (bubblewrap, with the operator's extra grant folders);
//   - the editor-intelligence holder the intelligence tools ask, holding the
//     editor's bridge (optional: without one, Diagnostics and the symbol
//     tools are withheld);
//   - the desktop-control session and the desktop it drives;
//   - the project-memory loader Read's note asks (optional: absent means the
//     built-in reader of the memory store file);
//   - the operator notice sink (a damaged file moved aside, a sign-in that
//     could not be saved), the secret store and the Grok and ChatGPT sign-in sessions;
//   - the brain tools' definitions for the catalogue (optional: absent means
//     the brain catalogue less the tools whose bodies are not built yet);
//   - the window's app-request channel (optional: absent in programs without
//     a window, which withhold the window tools), what DescribeApp answers and
//     the mission board RestartVessarin checkpoints through (optional);
//   - the agent roster's services (the operator's acceptances of power-granting
//     files, the per-user folder of saved agents, skill statistics) and the
//     cache of agents' pictures;
//   - the prompt router's cache of roster profiles (route_prompt), so a Send
//     ranks the roster without re-reading and re-embedding it;
//   - recall: the recall index cache, the graph-context cache and the remote
//     query embeddings over the brain's stores (one per engine, so its caches
//     live as long as the program);
//   - the brain activity feed (recent memory writes, recalls and prompt
//     placements per workspace, in memory only) and what the recall and use
//     recorders are handed (recall_signals);
//   - the MCP secrets (over the secret store), the MCP connections (the
//     running stdio servers, their process ids and the active MCP
//     workspace; destroying the engine ends every server), the saved MCP server list,
//     the MCP client's and the extension host's services the MCP server and
//     extension brain tools use, and the launcher Dispatch starts its
//     background runs through;
//   - the writer of run performance records (its "vessarin-perf-log"
//     threads are joined when the engine goes);
//   - the run wiring: what fills each seam of a run's turn loop.
//
// Which optional services an engine holds decides the tools its runs are
// offered (engine/capabilities.hpp): a tool whose service is absent is
// withheld from every catalogue and from LoadTools. The programs build their
// engine through engine/program_engine.hpp, so the window and the headless
// driver hold the same services for the same settings.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Where it is chosen: `engine::program_engine_options` / `create_program_engine` (`program_engine.hpp`) pick every
// production service for both programs, with `engine::use_operator_settings` (the global brain folder and the
// `sandbox_grant_dirs` setting, a relative folder left out with a notice) and `engine::add_brain_services`
// (`brain_services.hpp`: the skills store and library, the mission board with its parts, the skill statistics,
// brain maintenance and consolidation, the maintenance model and sleep-time memory). `EngineOptions::required`
// names the optional services a program cannot run without. `engine::kToolServices` and `engine::kServiceNeeds`
// (`capabilities.hpp`) say which tools wait for which service; `engine::kLeadRunServices` keeps the window tools
// from delegated runs. The built-in tools are registered in `builtin_tools.cpp`; the run's seams are filled from
// `RunWiring` (`run_wiring.hpp`), one `wire_<group>.cpp` per seam group; the closeout's services are
// `closeout_services.hpp`, the brain tools' per-engine state `brain_tool_state.hpp`, the MCP server's services
// `mcp_server_services.hpp`, the extension host `extension_host.hpp`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/mcp_client/mcp_secrets.hpp"
#include "agent/roster/roster_services.hpp"
#include "app_start/process_values.hpp"
#include "brain/base/maintenance_services.hpp"
#include "brain/embed/link.hpp"
#include "brain/index/recall_service.hpp"
#include "brief/briefing.hpp"
#include "catalogue/brain_definitions.hpp"
#include "credentials/codex_session.hpp"
#include "credentials/grok_session.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/secret_store_link.hpp"
#include "desktop/desktop_backend.hpp"
#include "engine/capabilities.hpp"
#include "engine/run_wiring.hpp"
#include "files/read_support.hpp"
#include "git/base/detect.hpp"
#include "memory/ops.hpp"
#include "sandbox/sandbox_grants.hpp"
#include "tools/base/execute_tool.hpp"
#include "tools/base/extension_services.hpp"
#include "tools/base/mcp_services.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::jobs {
class JobTable;
}
namespace vessarin::app_control {
class AppRequestChannel;
}
namespace vessarin::relaunch {
class MissionBoard;
}
namespace vessarin::sandbox {
class OsSandbox;
}
namespace vessarin::editor_bridge {
class EditorIntelligence;
class EditorIntelligenceHolder;
}
namespace vessarin::desktop {
class ControlSession;
}
namespace vessarin::avatars {
class AvatarCache;
}
namespace vessarin::mission_board {
class RouterProfiles;
struct AgentAssignment;
}
namespace vessarin::agent::vessarin {
class DispatchLauncher;
}
namespace vessarin::brain::missions {
class MissionEngine;
struct AutonomyConfig;
}  // namespace vessarin::brain::missions

namespace vessarin::brain::telemetry {
class RunPerfLog;
}
namespace vessarin::agent::mcp_client {
class McpConnections;
}

namespace vessarin::engine {

// What the brain tools keep engine-wide (the brain activity feed, ...),
// reached through engine/brain_tool_state.hpp. Opaque here: the brain tools'
// namespace (agent::vessarin) would otherwise be seen by every file that
// includes the engine, and "vessarin::" written inside vessarin::agent would
// name it.
struct BrainToolState;

struct EngineOptions {
  // Off: the registry starts empty (tests register fakes of their own).
  bool register_builtin_tools = true;
  // Where the OS sandbox records the folders it granted; nothing keeps no record.
  std::optional<std::filesystem::path> sandbox_grants_record = sandbox::sandbox_grants_file();
  // The operator's extra folders a contained command may write (absolute paths).
  std::vector<std::filesystem::path> sandbox_grant_dirs;
  // Read's memory note; empty: the workspace's memory store
  // (files::store_project_memories over memory::load_memory_store).
  files::ProjectMemoryLoader project_memories;
  // The desktop the desktop tools drive; null: this process's X11 display.
  std::unique_ptr<desktop::DesktopBackend> desktop;
  // Operator notices; the window shows them, other programs write a line to
  // standard error.
  NoticeSink notices = NoticeSink::standard_error();
  // The secret store and the Grok sign-in; nullopt: the operator's own (the
  // per-user folder and the system's credential store).
  std::optional<credentials::SecretStoreOptions> secrets;
  // A secret store the program made before its engine (the window reads its
  // settings through it first); it takes the place of `secrets`.
  std::unique_ptr<credentials::SecretStore> secret_store;
  std::optional<credentials::GrokSessionOptions> grok_sign_in;
  std::optional<credentials::CodexSessionOptions> codex_sign_in;
  // The brain tools' definitions; empty: the brain catalogue's 53 less the
  // withheld ones (`default_brain_definitions`, `catalogue::kWithheldBrainTools`).
  catalogue::BrainDefinitionsSource brain_definitions;
  // The window's channel for requests from tools (its waker wakes the frame
  // loop); null: no window, and the window tools (OpenPanel, SetSetting,
  // OpenProject, RestartVessarin, the guides and tours) are withheld.
  std::shared_ptr<app_control::AppRequestChannel> app_requests;
  // The editor's intelligence, over the snapshot the editor publishes; null:
  // no editor, and Diagnostics, DocumentSymbols and WorkspaceSymbols are
  // withheld (Definition and References fall back to an identifier search).
  // Neither program has an editor yet.
  std::shared_ptr<const editor_bridge::EditorIntelligence> editor_bridge;
  // What DescribeApp answers; null: the built-in capabilities reference.
  std::shared_ptr<const app_start::AppDescriptionProvider> app_description;
  // The board RestartVessarin checkpoints a mission through, Verify reads and
  // registers mission gates on, and a tool call's mission target resolves
  // against (the programs': engine/brain_services.hpp); null: a named
  // campaign is not found and no mission resolves. The parts it carries
  // (`MissionBoard::carries`) decide which mission, campaign and team
  // publication tools are offered.
  std::shared_ptr<relaunch::MissionBoard> mission_board;
  // The mission engine behind that board, for what the board interface does
  // not carry (the board's autonomy switch); null: the program has none and
  // `Engine::toggle_autonomy` answers that the board does not provide it.
  std::shared_ptr<brain::missions::MissionEngine> mission_engine;
  // The roster's services; nullopt: the operator's own (per-user acceptances
  // and folder, notices to `notices`).
  std::optional<agent::roster::RosterServices> roster;
  // Skill statistics for agents' levels and reliability, the installed skills
  // and their files for the briefing; empty until the quest store and skills
  // are built (#38): every loadout skill then counts as a fresh record and a
  // briefing lists no skills.
  brain::ProgressionServices progression;
  // What recall reads of the brains; none: the stores of the per-user
  // configuration folder, `global_brain` and the workspace.
  std::optional<brain::index::RecallSources> recall_sources;
  // Brain maintenance's services (the consolidation pass after a memory is
  // added or retired, ...); each member is absent until brain maintenance
  // is built, and the memory operations then skip that step.
  brain::MaintenanceServices maintenance;
  // Where the engine publishes its remote query embeddings (recall's, with
  // their cache and backoff) for services made before it: the programs'
  // mission board ranks missions by meaning with them. Null: published to
  // none.
  std::shared_ptr<brain::embed::RemoteEmbeddingsLink> embeddings_link;
  // Where the engine publishes its secret store for services made before it
  // (the programs' maintenance model reads its account's key there). Null:
  // published to none.
  std::shared_ptr<credentials::SecretStoreLink> secrets_link;
  // The global brain folder the memory operations resolve and promote
  // against and recall reads; nullopt: none (the programs pass the
  // operator's, app_start::operator_global_brain_dir()).
  std::optional<std::filesystem::path> global_brain;
  // The MCP client the MCP server tools use (the saved server list, the
  // probe, OAuth discovery) and the extension host of the extension tools;
  // each also gives a turn its servers' or extensions' tools after the
  // built-in catalogue and carries out their calls. Null: their tools are
  // withheld, none are offered and a call of one is an unknown tool.
  std::shared_ptr<const tools::McpClient> mcp_client;
  // Makes the MCP client over the engine's own MCP connections (the
  // programs': agent::mcp_oauth::engine_mcp_client); used when `mcp_client`
  // is null.
  std::function<std::shared_ptr<const tools::McpClient>(agent::mcp_client::McpConnections&)> make_mcp_client;
  std::shared_ptr<const tools::ExtensionHost> extension_host;
  // The saved MCP server list of each workspace (.vessarin/mcp.json) that
  // McpList, McpEnable, McpDisable and McpRemove read and edit, and McpAdd
  // saves into; null: those tools are withheld (and McpProbe and McpAdd with
  // them: the client needs the list).
  std::shared_ptr<const tools::McpServerList> mcp_servers;
  // The clock of the MCP clients' time limits; null: the system clock.
  const Clock* mcp_clock = nullptr;
  // Where Dispatch starts a specialist's background run; null: Dispatch is
  // withheld.
  std::shared_ptr<agent::vessarin::DispatchLauncher> dispatch_launcher;
  // The mission engine's run upkeep (quality gate, auto-continue, mission
  // card, auto-close, the bookkeeping after a stop), the type-check of a
  // run's edited files and the run-end checkpoint commit; null: the closeout
  // skips their steps.
  std::shared_ptr<agent::loop::MissionUpkeep> mission_upkeep;
  std::shared_ptr<agent::loop::EditDiagnostics> edit_diagnostics;
  std::shared_ptr<agent::loop::CheckpointCommitter> checkpoint_committer;
  // The services the program cannot run without: `Engine::create` fails,
  // naming the first one these options lack.
  ServiceSet required;
};

// The optional services `options` hold (each present only when every member
// its tools call is there).
ServiceSet services_of(const EngineOptions& options);

class Engine {
 public:
  // Builds every service and registers the tools; an error text names the
  // service that could not be set up.
  static Result<std::unique_ptr<Engine>> create(EngineOptions options);

  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  tools::ToolRegistry& tool_registry() { return *registry_; }
  jobs::JobTable& jobs() { return *jobs_; }
  sandbox::OsSandbox& sandbox() { return *sandbox_; }
  // The editor bridge the intelligence tools ask (`EngineOptions::editor_bridge`).
  editor_bridge::EditorIntelligenceHolder& editor() { return *editor_; }
  // The window's control overlay reads it; the window releases it when a run ends.
  desktop::ControlSession& desktop_control() { return *desktop_control_; }
  desktop::DesktopBackend& desktop() { return *desktop_; }
  const files::ProjectMemoryLoader& project_memories() const { return project_memories_; }
  const NoticeSink& notices() const { return notices_; }
  const brain::MaintenanceServices& maintenance() const { return maintenance_; }
  // What the memory operations (remember, edits, promotion, resolution) are
  // handed: this engine's maintenance services and global brain folder, the
  // system clock. Valid while the engine lives.
  memory::MemoryOpsEnv memory_env() const;
  // The mission board; null when the program has none.
  const std::shared_ptr<relaunch::MissionBoard>& mission_board() const { return mission_board_; }
  // The mission engine behind it (the window's board model writes through
  // it); null when the program has none.
  const std::shared_ptr<brain::missions::MissionEngine>& mission_engine() const { return mission_engine_; }
  // The board's Pause/Resume: under the brain write lock, the workspace's
  // autonomy settings with `paused` flipped are written and the quest log
  // gets an "autonomy" entry; the new settings, or the first failure.
  Result<brain::missions::AutonomyConfig> toggle_autonomy(const std::filesystem::path& workspace);
  credentials::SecretStore& secrets() { return *secrets_; }
  // Grok adapters keep a reference: the engine outlives every run it starts.
  credentials::GrokSessions& grok_sign_in() { return *grok_; }
  // The MCP secrets in the secret store (their index, the legacy file's move).
  const agent::mcp_client::McpSecrets& mcp_secrets() const { return *mcp_secrets_; }
  // The running MCP servers of this engine's workspaces, their process ids
  // and the workspace whose servers the window acts on; the transports'
  // clock and secrets.
  agent::mcp_client::McpConnections& mcp_connections() { return *mcp_connections_; }
  // The saved MCP server list; null when the program has none.
  const std::shared_ptr<const tools::McpServerList>& mcp_servers() const { return mcp_servers_; }
  // The MCP client (the servers' tools, their calls, probes); null when the
  // program has none.
  const std::shared_ptr<const tools::McpClient>& mcp_client() const { return mcp_client_; }
  // The ChatGPT sign-in: loaded and refreshed when a run on the Codex route starts.
  credentials::CodexSessions& codex_sign_in() { return *codex_; }
  // The window's request channel; null in a program without a window.
  const std::shared_ptr<app_control::AppRequestChannel>& app_requests() const { return app_requests_; }
  // The roster's services and the agents' picture cache.
  const agent::roster::RosterServices& roster() const { return *roster_; }
  avatars::AvatarCache& avatars() { return *avatars_; }
  // The same, held: the phone server reads projects on its own thread and
  // may outlive a caller's borrow.
  const std::shared_ptr<const agent::roster::RosterServices>& shared_roster() const { return roster_; }
  const std::shared_ptr<avatars::AvatarCache>& shared_avatars() const { return avatars_; }
  // Whether Git is installed: probed on the first `detect_git`, kept for the
  // program's life; the Git checks of the welcome and the source-control
  // panel store a fresh probe here.
  git::GitDetection& git_detection() { return *git_detection_; }
  // The same cache for work that may outlive a frame (the support report
  // asks it on the blocking pool).
  const std::shared_ptr<git::GitDetection>& shared_git_detection() const { return git_detection_; }
  // The prompt router over this engine's roster services and profile cache:
  // the agent an operator run of `workspace` gets for `prompt`, or none for
  // a project without a roster.
  std::optional<mission_board::AgentAssignment> route_prompt(const std::filesystem::path& workspace,
                                                             std::string_view prompt);
  mission_board::RouterProfiles& router_profiles() { return *router_profiles_; }
  // A share of the cache for work that can outlive the engine (pool jobs).
  std::shared_ptr<mission_board::RouterProfiles> shared_router_profiles() { return router_profiles_; }
  // Where a run's end hands its performance record (each written on a
  // thread of its own, joined by the time the engine is gone).
  brain::telemetry::RunPerfLog& run_perf_log() { return *run_perf_log_; }

  // Recall over the brains: memories and passages for a text, the inspector.
  brain::index::RecallService& recall() { return *recall_; }
  // Skill statistics and the installed skills (each member optional).
  const brain::ProgressionServices& progression() const { return progression_; }
  // The brain tools' engine-wide state (engine/brain_tool_state.hpp: the
  // activity feed, what the recall recorders are handed).
  BrainToolState& brain_tool_state() { return *brain_tool_state_; }
  const std::optional<std::filesystem::path>& global_brain() const { return global_brain_; }
  // What compose_briefing reads through: this engine's recall and skills,
  // tracing when VESSARIN_RECALL_TRACE is set.
  brief::BriefingServices briefing_services();

  // A delegated sub-agent's briefing for its task (rendered, untrusted
  // context), with what it recalled recorded in the brain.
  std::string delegate_briefing(const std::filesystem::path& workspace, std::string_view task);

  // The optional services this engine holds, and the tools it withholds for
  // the absent ones (in the order of `kToolServices`).
  const ServiceSet& services() const { return services_; }
  const std::vector<std::string>& withheld_tools() const { return withheld_tools_; }

  // What fills the seams of a run (engine::default_run_seams of it).
  RunWiring run_wiring();
  agent::loop::RunSeams run_seams() { return default_run_seams(run_wiring()); }

 private:
  Engine();
  static std::unique_ptr<brain::index::RecallService> make_recall_service(
      Engine& engine, std::optional<brain::index::RecallSources> sources);

  // The registry is declared last so it goes first: its handlers refer to
  // the services above it.
  std::unique_ptr<jobs::JobTable> jobs_;
  std::unique_ptr<sandbox::OsSandbox> sandbox_;
  std::unique_ptr<editor_bridge::EditorIntelligenceHolder> editor_;
  std::unique_ptr<desktop::ControlSession> desktop_control_;
  std::unique_ptr<desktop::DesktopBackend> desktop_;
  files::ProjectMemoryLoader project_memories_;
  std::shared_ptr<relaunch::MissionBoard> mission_board_;
  brain::MaintenanceServices maintenance_;
  brain::ProgressionServices progression_;
  std::unique_ptr<BrainToolState> brain_tool_state_;
  std::optional<std::filesystem::path> global_brain_;
  NoticeSink notices_ = NoticeSink::standard_error();
  // One store per secrets file; the sign-in sessions keep a reference to it.
  std::unique_ptr<credentials::SecretStore> secrets_;
  std::unique_ptr<agent::mcp_client::McpSecrets> mcp_secrets_;
  std::unique_ptr<credentials::GrokSessions> grok_;
  std::unique_ptr<credentials::CodexSessions> codex_;
  // Reads the secret store and tells the notice sink: declared after both.
  std::unique_ptr<brain::index::RecallService> recall_;
  // Holds recall's embeddings published while the engine lives.
  std::shared_ptr<brain::embed::RemoteEmbeddingsLink> embeddings_link_;
  std::shared_ptr<credentials::SecretStoreLink> secrets_link_;
  std::shared_ptr<brain::missions::MissionEngine> mission_engine_;
  catalogue::BrainDefinitionsSource brain_definitions_;
  std::shared_ptr<app_control::AppRequestChannel> app_requests_;
  std::shared_ptr<const agent::roster::RosterServices> roster_;
  std::shared_ptr<avatars::AvatarCache> avatars_;
  std::shared_ptr<git::GitDetection> git_detection_;
  std::shared_ptr<mission_board::RouterProfiles> router_profiles_;
  std::unique_ptr<brain::telemetry::RunPerfLog> run_perf_log_;
  std::shared_ptr<agent::loop::MissionUpkeep> mission_upkeep_;
  std::shared_ptr<agent::loop::EditDiagnostics> edit_diagnostics_;
  std::shared_ptr<agent::loop::CheckpointCommitter> checkpoint_committer_;
  std::shared_ptr<const tools::McpClient> mcp_client_;
  std::shared_ptr<const tools::McpServerList> mcp_servers_;
  std::shared_ptr<const tools::ExtensionHost> extension_host_;
  // Reads the acceptances and the MCP secrets: declared after both.
  std::unique_ptr<agent::mcp_client::McpConnections> mcp_connections_;
  ServiceSet services_;
  std::vector<std::string> withheld_tools_;
  std::vector<std::string> delegated_withheld_tools_;
  std::unique_ptr<tools::ToolRegistry> registry_;
};

}  // namespace vessarin::engine
