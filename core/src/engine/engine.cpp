/*
 * Builds an engine from its options and hands its services to runs and tools. services_of decides
 * which optional services count as present; create checks that set against what the program
 * requires, builds the members in dependency order, and derives the withheld tool lists from the
 * same set. Afterwards run_wiring passes those members on to runs, and delegate_briefing composes
 * and records a sub-run's briefing. Many of these bindings are raw pointers or references into the
 * engine, so it must stay alive while they are in use.
 */
#include "engine/engine.hpp"

#include "avatars/avatars.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/telemetry/run_perf_log.hpp"
#include "brief/render.hpp"
#include "credentials/accounts.hpp"
#include "credentials/config_dirs.hpp"
#include "credentials/secret_store_link.hpp"

#include "editor_bridge/editor_intelligence.hpp"
#include "desktop/control_session.hpp"
#include "desktop/desktop_backend.hpp"
#include "jobs/job_table.hpp"
#include "mission_board/agent_router.hpp"
#include "relaunch/mission_board.hpp"
#include "sandbox/bwrap_sandbox.hpp"
#include "engine/brain_tool_state.hpp"
#include "engine/builtin_tools.hpp"
#include "agent/vessarin/dispatch_launcher.hpp"
#include "agent/mcp_client/mcp_connections.hpp"

namespace vessarin::engine {

namespace {

// The tool entry's claim lookup, answered by the mission board.
class BoardClaims final : public tools::MissionClaims {
 public:
  // Holds a share of the board, so the lookup keeps it alive. The board is dereferenced unchecked:
  // create makes this object only when MissionWork is present, which services_of grants only with
  // a board.
  explicit BoardClaims(std::shared_ptr<relaunch::MissionBoard> board) : board_(std::move(board)) {}
  std::optional<std::string> claimed_mission(const std::filesystem::path& project_root,
                                             std::string_view session_id) const override {
    return board_->find_claimed_mission(project_root, session_id);
  }

 private:
  std::shared_ptr<relaunch::MissionBoard> board_;
};

}  // namespace

Engine::Engine() = default;
Engine::~Engine() {
  // Services made before the engine may outlive it: they lose the
  // embeddings before the recall service that owns them goes.
  if (embeddings_link_) embeddings_link_->publish(nullptr);
  // The destructor body runs before the members are destroyed, so the link lets go of the store's
  // raw pointer while the store still exists.
  if (secrets_link_) secrets_link_->publish(nullptr);
}

Result<brain::missions::AutonomyConfig> Engine::toggle_autonomy(const std::filesystem::path& workspace) {
  if (!mission_engine_) return relaunch::MissionBoard::not_provided("autonomy settings");
  return mission_engine_->toggle_autonomy(workspace);
}

std::optional<mission_board::AgentAssignment> Engine::route_prompt(const std::filesystem::path& workspace,
                                                                   std::string_view prompt) {
  return mission_board::route_prompt_to_agent(workspace, prompt, *roster_, router_profiles_.get());
}

std::unique_ptr<brain::index::RecallService> Engine::make_recall_service(
    Engine& engine, std::optional<brain::index::RecallSources> sources) {
  // The captures here point into the engine rather than copying from it, so the recall service
  // must not outlive the engine. The accounts are loaded afresh at each call, not fixed when the
  // service is built.
  const NoticeSink* notices = &engine.notices_;
  auto accounts = [notices] { return credentials::load_accounts(*notices); };
  if (!sources) {
    sources = brain::index::default_recall_sources(credentials::app_config_dir(), engine.global_brain_, accounts,
                                                   nullptr);
    // Only the default sources are joined to the engine's maintenance services; sources the caller
    // brought are used as they came.
    brain::index::use_maintenance_edges(*sources, &engine.maintenance_);
  }
  // What is taken through this reference is copied out before the final move hands the sources
  // over.
  brain::index::RecallSources& s = *sources;
  brain::embed::RemoteEmbeddingDeps deps;
  deps.config_dir = s.config_dir;
  if (s.backend) {
    // Remote embeddings use a supplied backend's accounts if there is one, otherwise the
    // operator's loaded ones. The lambda captures its own copy of the backend pointer, since
    // sources is a parameter that is gone after the return.
    deps.accounts = [backend = s.backend] { return backend->accounts(); };
  } else {
    deps.accounts = accounts;
  }
  credentials::SecretStore* secrets = engine.secrets_.get();
  deps.secret = [secrets](std::string_view key) { return secrets->get(key); };
  deps.clock = s.clock;
  deps.notices = notices;
  return std::make_unique<brain::index::RecallService>(std::move(*sources), std::move(deps));
}

memory::MemoryOpsEnv Engine::memory_env() const {
  memory::MemoryOpsEnv env;
  env.maintenance = &maintenance_;
  env.global_brain = global_brain_;
  return env;
}

brief::BriefingServices Engine::briefing_services() {
  brief::BriefingServices services;
  services.recall = recall_.get();
  services.progression = &progression_;
  // Asked on every call: the built-in tools keep the answer from create, while delegate_briefing
  // builds these services anew for each briefing.
  services.trace = brief::recall_trace_enabled();
  return services;
}

ServiceSet services_of(const EngineOptions& options) {
  ServiceSet set;
  const auto mark = [&set](Service service, bool present) {
    if (present) set.add(service);
  };
  const brain::ProgressionServices& p = options.progression;
  const brain::MaintenanceServices& m = options.maintenance;
  mark(Service::MissionBoard, options.mission_board != nullptr);
  // A board alone is not enough for its parts: each counts only if the board says it carries it,
  // and without a board the answer is false before the board is asked.
  const auto carries = [&options](relaunch::MissionBoard::Part part) {
    return options.mission_board != nullptr && options.mission_board->carries(part);
  };
  mark(Service::MissionWork, carries(relaunch::MissionBoard::Part::MissionWork));
  mark(Service::CampaignPlanning, carries(relaunch::MissionBoard::Part::CampaignPlanning));
  mark(Service::Campaigns, carries(relaunch::MissionBoard::Part::Campaigns));
  mark(Service::TeamPublication, carries(relaunch::MissionBoard::Part::TeamPublication));
  mark(Service::SkillsStore, p.skills != nullptr);
  // A new skill is registered in the statistics, so the library needs them.
  mark(Service::SkillLibrary, p.library != nullptr && p.stats != nullptr);
  mark(Service::SkillInstaller, p.installer != nullptr);
  mark(Service::BrainMaintenance, m.maintenance != nullptr);
  mark(Service::BrainConsolidation, m.consolidation != nullptr);
  mark(Service::Automations, m.automations != nullptr);
  mark(Service::McpServerList, options.mcp_servers != nullptr);
  // A factory counts as a client, because create calls it only later, after this set has been
  // computed.
  mark(Service::McpClient, options.mcp_client != nullptr || static_cast<bool>(options.make_mcp_client));
  mark(Service::ExtensionHost, options.extension_host != nullptr);
  mark(Service::DispatchLauncher, options.dispatch_launcher != nullptr);
  mark(Service::EditorBridge, options.editor_bridge != nullptr);
  mark(Service::AppRequests, options.app_requests != nullptr);
  // Drops services whose partner is missing. A client factory given without a server list marks
  // McpClient above and loses it here.
  return usable_services(set);
}

Result<std::unique_ptr<Engine>> Engine::create(EngineOptions options) {
  // Computed before anything is moved out of the options, since services_of tests pointers that
  // later lines move away.
  const ServiceSet present = services_of(options);
  for (std::size_t i = 0; i < kServiceCount; ++i) {
    const auto service = static_cast<Service>(i);
    // Fails on the first gap in enum order. Requiring MissionWork with no board gives "This
    // program needs its mission engine, and none was set up for it."
    if (options.required.has(service) && !present.has(service)) {
      return Error(ErrorKind::InvalidInput, "This program needs its " + std::string(service_name(service)) +
                                                ", and none was set up for it.");
    }
  }

  // A relative grant would be resolved against whatever folder the program
  // happens to run in, so it is refused before anything starts.
  for (const auto& dir : options.sandbox_grant_dirs) {
    if (!dir.is_absolute()) {
      return Error(ErrorKind::InvalidInput,
                   "The sandbox grant folder \"" + dir.string() + "\" is not an absolute path.");
    }
  }

  std::unique_ptr<Engine> engine(new Engine());
  engine->jobs_ = std::make_unique<jobs::JobTable>();
  engine->sandbox_ = std::make_unique<sandbox::OsSandbox>(std::move(options.sandbox_grants_record),
                                                          std::move(options.sandbox_grant_dirs));
  engine->editor_ = std::make_unique<editor_bridge::EditorIntelligenceHolder>();
  engine->editor_->publish(std::move(options.editor_bridge));
  engine->desktop_control_ = std::make_unique<desktop::ControlSession>();
  engine->desktop_ = options.desktop ? std::move(options.desktop) : desktop::make_x11_desktop_backend();
  engine->project_memories_ = std::move(options.project_memories);
  // Must be filled before the lines below that pass notices_ on, from the default secret store to
  // the roster and the recall service.
  engine->notices_ = std::move(options.notices);
  // A ready store wins over store options, and those win over the user's defaults. The sign-in
  // sessions and the MCP secrets below take *secrets_, so the store has to come first.
  engine->secrets_ = options.secret_store
                        ? std::move(options.secret_store)
                        : std::make_unique<credentials::SecretStore>(
                              options.secrets ? std::move(*options.secrets)
                                              : credentials::user_secret_store_options(engine->notices_));
  engine->grok_ = std::make_unique<credentials::GrokSessions>(
      *engine->secrets_, engine->notices_,
      options.grok_sign_in ? std::move(*options.grok_sign_in) : credentials::user_grok_session_options());
  engine->mcp_secrets_ = std::make_unique<agent::mcp_client::McpSecrets>(
      *engine->secrets_, engine->secrets_->config_dir(), engine->notices_);
  engine->codex_ = std::make_unique<credentials::CodexSessions>(
      *engine->secrets_,
      options.codex_sign_in ? std::move(*options.codex_sign_in) : credentials::user_codex_session_options());
  engine->registry_ = std::make_unique<tools::ToolRegistry>();
  engine->brain_definitions_ =
      options.brain_definitions ? std::move(options.brain_definitions) : default_brain_definitions();

  // The tool entry sends "ext__" calls to the engine's extension host (and
  // "mcp__" calls to its MCP client, set once the connections are made). It reminds a session without a claim to make one
  // only where the board takes claims (its mission work; MissionClaim is
  // offered then), asking the board for the session's claim.
  engine->registry_->set_extension_host(options.extension_host);
  if (present.has(Service::MissionWork)) {
    engine->registry_->set_mission_claims(std::make_shared<BoardClaims>(options.mission_board));
  }
  engine->app_requests_ = std::move(options.app_requests);
  engine->mission_board_ = options.mission_board;
  engine->mission_engine_ = std::move(options.mission_engine);
  // Only a roster built here is given the engine's notices; a supplied one keeps its own.
  agent::roster::RosterServices roster = options.roster ? std::move(*options.roster) : [&] {
    agent::roster::RosterServices own = agent::roster::RosterServices::per_user();
    own.notices = engine->notices_;
    return own;
  }();
  // Copied, not moved, because the next line may move the options' progression into the roster.
  // Without statistics the roster's progression stays as it was.
  engine->progression_ = options.progression;
  if (options.progression.stats) roster.progression = std::move(options.progression);
  engine->roster_ = std::make_shared<const agent::roster::RosterServices>(std::move(roster));
  engine->avatars_ = std::make_shared<avatars::AvatarCache>();
  engine->git_detection_ = std::make_shared<git::GitDetection>();
  engine->router_profiles_ = std::make_shared<mission_board::RouterProfiles>();
  engine->run_perf_log_ = std::make_unique<brain::telemetry::RunPerfLog>();
  engine->maintenance_ = std::move(options.maintenance);
  engine->brain_tool_state_ = std::make_unique<BrainToolState>();
  engine->global_brain_ = std::move(options.global_brain);
  // Needs secrets_, global_brain_ and maintenance_ in place, since make_recall_service reads or
  // points at them.
  engine->recall_ = make_recall_service(*engine, std::move(options.recall_sources));
  engine->secrets_link_ = std::move(options.secrets_link);
  if (engine->secrets_link_) engine->secrets_link_->publish(engine->secrets_.get());
  engine->embeddings_link_ = std::move(options.embeddings_link);
  // Hands out a pointer into recall_, so it can follow only after recall_ is made; the destructor
  // takes it back.
  if (engine->embeddings_link_) engine->embeddings_link_->publish(&engine->recall_->embeddings());
  engine->services_ = present;
  // The board's own run upkeep where it does the mission work, unless the
  // caller brings one.
  engine->mission_upkeep_ =
      options.mission_upkeep ? std::move(options.mission_upkeep)
      : present.has(Service::MissionWork)
          ? board_mission_upkeep(engine->mission_board_, engine->mission_engine_, engine->jobs_.get())
          : nullptr;
  engine->edit_diagnostics_ = std::move(options.edit_diagnostics);
  engine->checkpoint_committer_ = std::move(options.checkpoint_committer);
  engine->mcp_servers_ = options.mcp_servers;
  engine->extension_host_ = options.extension_host;
  // The MCP servers started for this engine's workspaces: only those of a
  // server list the operator accepted, its ${secret:} placeholders read from
  // this engine's MCP secrets.
  agent::mcp_client::McpConnections::Setup mcp;
  mcp.accepted = engine->roster_->accepted;
  mcp.secrets = engine->mcp_secrets_.get();
  mcp.clock = options.mcp_clock;
  engine->mcp_connections_ = std::make_unique<agent::mcp_client::McpConnections>(std::move(mcp));
  // The client the programs make works over these connections: the tool
  // entry sends "mcp__" calls to it, and a turn offers its servers' tools.
  if (!options.mcp_client && options.make_mcp_client) {
    // The factory is given the connections, which is why they are built first. A client the caller
    // brought is kept, and the factory is then not called.
    options.mcp_client = options.make_mcp_client(*engine->mcp_connections_);
  }
  engine->mcp_client_ = options.mcp_client;
  engine->registry_->set_mcp_client(options.mcp_client);
  engine->withheld_tools_ = ::vessarin::engine::withheld_tools(present);
  // An engine holding all 17 services withholds nothing from a lead run, but from a delegated one
  // it withholds the eight tools that wait for AppRequests, such as OpenPanel.
  engine->delegated_withheld_tools_ = ::vessarin::engine::withheld_tools(delegated_services(present));
  wire_prompt_usage_recorder(*engine);
  // RestartVessarin finds the session's mission on the engine's board.
  app_control::AppControlServices app_control =
      app_control::app_control_services(engine->app_requests_, std::move(options.mission_board));
  app_control.description = std::move(options.app_description);
  // The values fill the struct by position, so they must follow its field order; a field added in
  // the middle needs its value at the same place here. The client and the extension host were
  // copied into the engine above, so moving the options' copies loses nothing.
  const BuiltinToolServices builtin{*engine->jobs_, *engine->sandbox_, *engine->editor_,
                                    *engine->desktop_control_, *engine->desktop_,
                                    engine->project_memories_, std::move(app_control),
                                    engine->mission_board_, engine->memory_env(),
                                    engine->recall_.get(), recall_signals(*engine),
                                    engine->briefing_services(), std::move(options.mcp_client),
                                    engine->mcp_servers_, std::move(options.extension_host),
                                    std::move(options.dispatch_launcher), engine->withheld_tools_,
                                    engine->delegated_withheld_tools_,
                                    &engine->notices_};
  // The built-in MCP server calls the brain tools with the same services the
  // registry's brain dispatcher is bound to.
  engine->brain_tool_state_->tool_services = brain_tool_services(builtin);
  // With the flag off, the brain tool services above are still set; only the registration of the
  // built-in handlers is skipped.
  if (options.register_builtin_tools) register_builtin_tools(*engine->registry_, builtin);
  return engine;
}

std::string Engine::delegate_briefing(const std::filesystem::path& workspace, std::string_view task) {
  namespace sig = agent::vessarin;
  // Recording follows composing because it needs the ids the briefing came back with; the text is
  // rendered last, from the same briefing.
  const brief::Briefing briefing = brief::compose_briefing(briefing_services(), workspace, task, task, std::nullopt);
  // What the briefing recalled is recorded as an operator prompt's briefing
  // is (with no session); each recorder takes the brain write lock itself.
  const sig::RecallSignalServices signals = recall_signals(*this);
  std::vector<sig::UsedMemory> used;
  std::vector<std::string> project_ids;
  for (const brief::BriefMemory& m : briefing.memories) {
    // Each recalled memory is listed as used, but only project ones feed the edge reinforcement.
    // With one project memory A and one memory B of another origin, used holds A and B while
    // project_ids holds A alone.
    used.push_back(sig::UsedMemory{m.id, m.origin, {}});
    if (m.origin == memory::MemoryOrigin::Project) project_ids.push_back(m.id);
  }
  sig::reinforce_recall_edges(signals, workspace, project_ids, {});
  sig::stamp_recalled_memories(signals, workspace, used);
  sig::record_prompt_activity(signals, workspace, "", used);
  std::vector<std::string> artifact_ids;
  for (const brief::BriefArtifact& a : briefing.artifacts) {
    // An artifact without an id is left out of the usage count, and if no id remains the bump is
    // skipped altogether.
    if (!a.id.empty()) artifact_ids.push_back(a.id);
  }
  if (!artifact_ids.empty()) sig::bump_artifact_usage(workspace, artifact_ids, signals.clock_ref());
  return brief::render_briefing(briefing);
}

RunWiring Engine::run_wiring() {
  RunWiring wiring{registry_.get(), jobs_.get(), brain_definitions_, mission_board_, roster_, avatars_};
  wiring.router_profiles = router_profiles_.get();
  wiring.progression = &progression_;
  // Both lists are the ones create computed and also gave to the built-in tools, so a run and
  // LoadTools work from the same withheld names.
  wiring.withheld = withheld_tools_;
  wiring.delegated_withheld = delegated_withheld_tools_;
  wiring.mission_upkeep = mission_upkeep_;
  wiring.edit_diagnostics = edit_diagnostics_;
  wiring.checkpoints = checkpoint_committer_;
  wiring.maintenance_model = maintenance_.model;
  wiring.mcp_client = mcp_client_;
  // A lead run's set-up asks the operator to accept a changed server list
  // only where its servers' tools would be offered.
  if (mcp_client_) wiring.mcp_acceptances = roster_->accepted;
  wiring.extension_host = extension_host_;
  wiring.sleep_time = maintenance_.sleep_time;
  // The engine outlives every run it wires.
  wiring.delegate_briefing = [this](const std::filesystem::path& workspace, std::string_view task) {
    return delegate_briefing(workspace, task);
  };
  return wiring;
}

}  // namespace vessarin::engine
