#include "engine/brain_services.hpp"

#include "brain/base/automation_store.hpp"
#include "brain/consolidate/file_maintenance.hpp"
#include "brain/consolidate/memory_graph.hpp"
#include "brain/maintenance/maintenance_jobs.hpp"
#include "brain/maintenance/model.hpp"
#include "brain/missions/quest_board.hpp"
#include "brain/rpg/memory_use_log.hpp"
#include "brain/rpg/quest_store.hpp"
#include "brain/telemetry/run_perf_report.hpp"
#include "credentials/accounts.hpp"
#include "credentials/config_dirs.hpp"
#include "engine/automation_acceptance.hpp"
#include "skills/skill_authoring.hpp"
#include "skills/skill_statistics.hpp"
#include "skills/skills_library.hpp"
#include "util/time.hpp"

namespace vessarin::engine {

namespace {

void add_maintenance_model_services(EngineOptions& options) {
  // The maintenance model the operator names in maintenance-provider.json,
  // with its account's key from the engine's secret store: a compaction's
  // summaries and every model-assisted job ask it.
  if (!options.secrets_link) options.secrets_link = std::make_shared<credentials::SecretStoreLink>();
  brain::maintenance::MaintenanceModelDeps deps;
  deps.config_dir = credentials::app_config_dir();
  deps.accounts = [sink = options.notices] { return credentials::load_accounts(sink); };
  deps.secret = [link = options.secrets_link](std::string_view key) { return link->get(key); };
  auto model = std::make_shared<brain::maintenance::FileMaintenanceModel>(std::move(deps));
  options.maintenance.model = model;
  // MemoryConsolidate and the sleep-time memory work of a lead run.
  brain::maintenance::MaintenanceContext ctx;
  ctx.model = std::move(model);
  ctx.graph.graph = options.maintenance.graph;
  ctx.review = options.maintenance.maintenance;
  ctx.skills = options.progression.library;
  ctx.embedder = options.mission_engine;
  auto jobs = std::make_shared<brain::maintenance::MaintenanceJobs>(std::move(ctx));
  options.maintenance.consolidation = jobs;
  options.maintenance.sleep_time = std::move(jobs);
}

}  // namespace

void add_brain_services(EngineOptions& options) {
  const Clock& clock = system_clock();
  auto store = std::make_shared<brain::rpg::QuestStore>(brain::rpg::real_quest_files(clock), clock, options.notices);
  // SkillsList, SkillRead, the briefing's skills and the roster's levels
  // read the skills folders and their statistics.
  options.progression.skills = std::make_shared<skills::SkillFolders>();
  options.progression.stats = std::make_shared<skills::SkillStatsFiles>(store, clock, options.notices);
  // SkillCreate and SkillDeprecate write and retire project skills;
  // SkillPreview and SkillInstall read them from a repository or an https
  // address.
  auto workshop = std::make_shared<skills::SkillWorkshop>(clock, options.notices);
  options.progression.library = workshop;
  options.progression.installer = std::move(workshop);
  options.maintenance.use_log = std::make_shared<brain::rpg::MemoryUseFile>(clock);
  options.maintenance.graph = std::make_shared<brain::consolidate::FileMemoryGraph>(clock, options.notices);
  options.maintenance.perf_report = std::make_shared<brain::telemetry::FileRunPerfReport>();
  // MemoryReviewCandidates, MemoryScorecard and the closeout review a
  // mission completion carries read the brain files.
  options.maintenance.maintenance = std::make_shared<brain::consolidate::FileBrainMaintenance>(
      clock, options.progression.stats, options.maintenance.use_log);

  // The engine and its board's hailing rank the roster with the same
  // services; the board embeds mission texts with the engine's one remote
  // embedding service, which the engine publishes once it has made it.
  agent::roster::RosterServices roster = agent::roster::RosterServices::per_user();
  roster.notices = options.notices;
  roster.progression = options.progression;
  options.roster = roster;
  // AutomationCreate and AutomationList work on the workspace's automations
  // file; a file the program writes stays accepted when it was.
  options.maintenance.automations = std::make_shared<AcceptedAutomationStore>(
      std::make_shared<brain::FileAutomationStore>(clock), roster.accepted, clock);
  auto embeddings = std::make_shared<brain::embed::RemoteEmbeddingsLink>();
  options.embeddings_link = embeddings;
  brain::missions::MissionEngineServices engine;
  engine.store = std::move(store);
  engine.maintenance = options.maintenance;
  engine.roster = std::make_shared<const agent::roster::RosterServices>(std::move(roster));
  engine.embedder = std::make_shared<brain::missions::PublishedEmbeddings>(std::move(embeddings));
  auto board = std::make_shared<brain::missions::QuestBoard>(std::move(engine));
  options.mission_engine = board->shared_engine();
  options.mission_board = std::move(board);
  add_maintenance_model_services(options);
}

}  // namespace vessarin::engine
