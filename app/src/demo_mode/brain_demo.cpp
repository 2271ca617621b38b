/*
 * Builds a throwaway project on disk and fills it through the same services the engine uses.
 * Everything up to the runbook must succeed, because the graph links the records by the ids those
 * steps return; a failure there ends the build with the step's name in the message. The graph,
 * missions and roster follow as extras: each is skipped when its service is absent, and its
 * failures are ignored. The caller gets back the project folder.
 */
#include "demo_mode/brain_demo.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent/roster/scout_loadout.hpp"
#include "brain/base/edge.hpp"
#include "brain/base/maintenance_services.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/change_records.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/progress/brain_graph.hpp"
#include "brain/rpg/quest_records.hpp"
#include "engine/engine.hpp"
#include "memory/record.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"
#include "util/user_private_folder.hpp"

namespace vessarin::app::demo_mode {

namespace {

constexpr std::string_view kDemoSkillText =
    "---\n"
    "name: async-patterns\n"
    "description: Asynchronous programming patterns: bounded channels, explicit cancellation, back-pressure.\n"
    "---\n"
    "\n"
    "# async-patterns\n"
    "\n"
    "Hand work between tasks over bounded channels and give every task an explicit cancellation path.\n";

constexpr std::string_view kDemoRunbookBody =
    "## Background work\n\nHeavy work (highlighting, indexing) runs off-thread so the UI never stalls.\n\n"
    "## Incremental reparse\n\nReuse the previous tree and re-query only the changed region for big speedups.\n";

// Puts the step's name before the message and keeps the kind and system code, so callers can still
// branch on them.
Error demo_step_error(std::string_view step, const Error& cause) {
  return Error(cause.kind, std::string(step) + ": " + cause.message, cause.os_code);
}

}  // namespace

BrainDemoServices engine_brain_demo_services(engine::Engine& engine) {
  BrainDemoServices out;
  // The maintenance and roster pointers are borrowed from the engine, which must outlive the
  // returned services; the mission engine is held by shared pointer.
  out.memory = engine.memory_env();
  out.maintenance = &engine.maintenance();
  out.missions = engine.mission_engine();
  out.roster = &engine.roster();
  out.notices = engine.notices();
  return out;
}

stdfs::path demo_project_folder(const stdfs::path& tmp) {
  // The build uses this same function, so the path computed here and the folder built there can't
  // drift apart.
  return user_private_folder_path(tmp) / std::string(kDemoProjectName);
}

Result<stdfs::path> build_brain_demo(const stdfs::path& tmp, const BrainDemoServices& services) {
  // 1. The project folder, in a parent only this user can enter: a name in
  // the shared temporary folder could have been planted by another user.
  auto parent = ensure_user_private_folder(tmp);
  if (!parent) return demo_step_error("the private folder", parent.error());
  // Only the `.vessarin` folder is cleared, and before anything is written, so the steps below
  // don't add to an earlier start's records. Other files in the project folder stay.
  const stdfs::path project = demo_project_folder(tmp);
  (void)remove_tree_without_links(project / ".vessarin");
  std::error_code ec;
  stdfs::create_directories(project, ec);
  if (ec) return Error(ErrorKind::Io, "the project folder: " + ec.message());
  // Creating the directories also succeeds when the name is already a link to a folder.
  // symlink_status looks at the name itself, so a link is refused here, and so is a name whose
  // status can't be read.
  if (stdfs::symlink_status(project, ec).type() != stdfs::file_type::directory) {
    return Error(ErrorKind::PermissionDenied, "the project folder: " + project.string() + " is not a folder");
  }

  // 2. The sample skill.
  const stdfs::path skill_dir = project / ".vessarin" / "skills" / std::string(kDemoSkillSlug);
  stdfs::create_directories(skill_dir, ec);
  if (ec) return Error(ErrorKind::Io, "the sample skill: " + ec.message());
  if (Status s = fs::write_file_atomic(skill_dir / "SKILL.md", kDemoSkillText); !s.ok()) {
    return demo_step_error("the sample skill", s.error());
  }

  // 3. Three memories; the first two are needed for the graph.
  auto first = memory::remember_memory(project, memory::MemoryKind::Lesson,
                                       "Tree-sitter reparse must run on a background thread to keep the UI responsive.",
                                       {"edit", "perf"}, services.memory);
  if (!first) return demo_step_error("the first memory", first.error());
  auto second = memory::remember_memory(project, memory::MemoryKind::Warning,
                                        "Never block the UI update thread on network or disk I/O.", {"imgui"},
                                        services.memory);
  // The third memory, written next, may fail without stopping the build: no later step uses its
  // id.
  if (!second) return demo_step_error("the second memory", second.error());
  (void)memory::remember_memory(project, memory::MemoryKind::Fact,
                                "The brain bundle lives under .vessarin/brain and is fully portable.", {"brain"},
                                services.memory);

  // 4. The runbook.
  auto runbook = brain::missions::save_artifact_locked(project, "Editor Performance Runbook",
                                                       recall::ArtifactKind::Runbook, kDemoRunbookBody,
                                                       {"edit", "perf"}, services.memory.clock_or_system(),
                                                       services.notices);
  // Two of the edges below have the runbook as an endpoint, so its id is needed.
  if (!runbook) return demo_step_error("the runbook", runbook.error());

  // 5. The memory graph: four explicit edges, then the consolidation pass.
  // They are dated now: an edge's weight decays by the hour, and the tidy
  // pass of the project's first open lets go of edges decayed to nothing,
  // so a fixed date in the past would leave the demo without its graph.
  const std::string skill = brain::progress::skill_node_id(kDemoSkillSlug);
  // One timestamp serves all four edges, taken from the clock the memories and the runbook use.
  const std::string when = timefmt::rfc3339_s(services.memory.clock_or_system().now_ms());
  using brain::EdgeRelation;
  // The skill points to the runbook and the second memory, the runbook to the first memory, and
  // the first memory to the second. That joins four nodes; the third memory gets no explicit edge.
  // The skill's node id comes from its slug, the others from the stored records.
  const std::vector<brain::Edge> edges = {
      {skill, runbook->id, EdgeRelation::Uses, 2.0F, when},
      {runbook->id, first->id, EdgeRelation::DerivedFrom, 1.5F, when},
      {first->id, second->id, EdgeRelation::RelatedTo, 1.0F, when},
      {skill, second->id, EdgeRelation::Uses, 0.8F, when},
  };
  if (services.maintenance != nullptr && services.maintenance->graph) {
    // The lock object lives only as long as this `if`, so it is gone before consolidation starts.
    // Without the lock the edges are not saved, but consolidation still runs.
    if (auto lock = brain::BrainWriteLock::acquire(project, services.memory.clock_or_system())) {
      (void)services.maintenance->graph->save_edges(project, edges);
    }
    (void)services.maintenance->graph->consolidate_memories_quietly(project);
  }

  // 6. The perf mission with the sample skill, and the Scout carrying it.
  const std::vector<std::string> skills{std::string(kDemoSkillSlug)};
  // Stays empty when there is no mission engine; both mission steps test it instead of the
  // service.
  std::optional<brain::missions::CampaignEngine> quests;
  if (services.missions) quests.emplace(services.missions);
  if (quests) {
    (void)quests->create_quest(project, "Ship the editor perf pass", "incremental reparse + minimap", skills,
                               brain::rpg::kDefaultXpReward, 1);
  }
  // Needs only the roster, so it runs even when no mission could be created.
  if (services.roster != nullptr) (void)agent::roster::set_scout_loadout(project, skills, *services.roster);

  // 7. The roster seeded, then every default agent it lacks appended.
  if (services.roster != nullptr) {
    (void)agent::roster::seed_default_agents(project, *services.roster);
    // Loaded after seeding, so the comparison sees what seeding stored. Agents are matched by id
    // and only missing ones are appended; an agent already present is not replaced by its default.
    std::vector<agent::roster::Agent> agents = agent::roster::load_agents(project);
    bool added = false;
    for (const agent::roster::Agent& builtin : agent::roster::default_team()) {
      const bool present = std::any_of(agents.begin(), agents.end(),
                                       [&](const agent::roster::Agent& a) { return a.id == builtin.id; });
      if (!present) {
        agents.push_back(builtin);
        added = true;
      }
    }
    // Skips the write when nothing was missing.
    if (added) (void)agent::roster::save_agents(project, agents, *services.roster);
  }

  // 8. Four more missions; the first three moved on to states 2, 3 and 4.
  if (quests) {
    // Four titles but three states: the fourth mission stays in the column it was created in.
    constexpr std::string_view kTitles[] = {"Add OAuth refresh to the auth module", "Review the git watcher for races",
                                            "Write the release changelog", "Design the rate limiter"};
    constexpr brain::rpg::BoardColumn kStates[] = {brain::rpg::BoardColumn::InProgress,
                                                   brain::rpg::BoardColumn::Review, brain::rpg::BoardColumn::Done};
    std::vector<std::string> ids;
    for (std::string_view title : kTitles) {
      auto made = quests->create_quest(project, title, "", {}, brain::rpg::kDefaultXpReward, 1);
      // A failed mission leaves an empty id to hold its place, so ids and states stay paired. If
      // the second fails, the third title still goes to Done.
      ids.push_back(made ? made->id : std::string());
    }
    for (std::size_t i = 0; i < std::size(kStates); ++i) {
      // The mission engine can be used without a check here, since `quests` is set only when it
      // exists.
      if (!ids[i].empty()) (void)services.missions->move_mission(project, ids[i], kStates[i]);
    }
  }
  return project;
}

}  // namespace vessarin::app::demo_mode
