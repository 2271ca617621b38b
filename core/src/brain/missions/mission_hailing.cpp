// Missions made from an operator's prompt (hailing, with its thread and the
// recommended agent when autonomy runs), the assignment of an agent, and the
// board's autonomy switch.
#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/record_id.hpp"
#include "mission_board/agent_router.hpp"
#include "relaunch/mission_rules.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {

Result<Quest> MissionEngine::hail_mission(const stdfs::path& workspace, std::string_view prompt) {
  // Held until the function returns. The lock is acquired again further down while this hold
  // lasts, so acquisition has to nest.
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  const std::string request(text::trim(prompt));
  // Rejected before anything is written, so a blank prompt leaves neither a thread nor a mission.
  if (request.empty()) return Error(ErrorKind::InvalidInput, "Mission prompt must not be empty.");
  // The id is made first because the thread stores it before the mission itself exists.
  const std::string id = rpg::new_record_id(rpg::RecordKind::Quest);

  Thread thread{new_thread_id(), id, {}};
  {
    auto nested = BrainWriteLock::acquire(workspace, clock());
    if (!nested) return nested.error();
    // The layout has to be in place before the first file, the thread, is written.
    if (auto st = ensure_brain_layout(workspace, clock()); !st) return st.error();
    if (auto st = save_thread(workspace, thread); !st) return st.error();
  }
  // The operator's request opens the thread; a thread that cannot take it
  // stays empty and the mission is made all the same.
  if (auto nested = BrainWriteLock::acquire(workspace, clock())) {
    // The message is added to the thread as read back from disk. If the read or the parse fails,
    // the copy in memory is used instead.
    if (auto text = read_to_string_with_retry(thread_path(workspace, thread.id), clock())) {
      if (auto read = parse_thread(*text)) thread = std::move(*read);
    }
    thread.messages.push_back(ThreadMessage{"operator", request, timefmt::rfc3339_ms(clock().now_ms())});
    (void)save_thread(workspace, thread);
  }

  const auto recommendation = mission_board::recommend_agent_for_task(workspace, request, roster());
  // With autonomy paused the recommendation is ignored, and the mission waits in the hailing
  // column without an agent.
  const bool assign = recommendation && !AutonomyConfig::load(workspace).paused;
  Quest quest;
  quest.id = id;
  // When no title can be derived, the whole request serves as the name.
  quest.name = relaunch::normalize_mission_title(request).value_or(request);
  quest.description = request;
  quest.status = rpg::QuestStatus::Active;
  quest.column = assign ? BoardColumn::Assigned : BoardColumn::Hailing;
  if (assign) {
    quest.assigned_agent = recommendation->agent.id;
    quest.skill_slugs = recommendation->agent.loadout;
  }
  quest.thread_id = thread.id;
  quest.created_at = timefmt::rfc3339_ms(clock().now_ms());
  // The mission is stored last, so the thread id it carries already names a saved thread.
  if (auto st = store().upsert(workspace, quest); !st) return st.error();
  return quest;
}

// Hails first and claims second, since the claim needs the id of a stored mission. hail_mission
// takes the lock again inside this hold.
Result<std::string> MissionEngine::create_run_mission(const stdfs::path& workspace, std::string_view prompt,
                                                      std::string_view session_id, std::string_view agent_id,
                                                      std::string_view agent_name, std::uint64_t lease_seconds) {
  // One hold of the lock: no other writer sees the new mission unclaimed.
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto hailed = hail_mission(workspace, prompt);
  if (!hailed) return hailed.error();
  auto claimed = claim_mission(workspace, hailed->id, session_id, agent_id, agent_name, lease_seconds, false);
  if (!claimed) return claimed.error();
  return claimed->id;
}

// Both the agent and the mission must be found before anything is changed, so a failed lookup
// leaves the board as it was.
Status MissionEngine::assign_mission_agent(const stdfs::path& workspace, std::string_view mission_id,
                                           std::string_view agent_id) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  std::optional<agent::roster::Agent> agent;
  for (agent::roster::Agent& a : agent::roster::load_agents(workspace)) {
    if (a.id == agent_id) {
      // Moving out of the loaded list is fine because the loop ends here and the list is then
      // dropped.
      agent = std::move(a);
      break;
    }
  }
  if (!agent) return Error(ErrorKind::NotFound, "Agent not found.");
  std::optional<Quest> quest;
  for (Quest& q : load_quests(workspace)) {
    if (q.id == mission_id) {
      quest = std::move(q);
      break;
    }
  }
  if (!quest) return Error(ErrorKind::NotFound, "Mission not found.");
  quest->assigned_agent = agent->id;
  // The agent's loadout replaces the mission's skills, so those of a previous agent do not linger.
  quest->skill_slugs = agent->loadout;
  // Only an explicit hailing column still reads hailing with an agent set.
  if (quest->board_column(clock()) == BoardColumn::Hailing) quest->column = BoardColumn::Assigned;
  return store().upsert(workspace, *quest);
}

Status MissionEngine::update_campaign_agents(const stdfs::path& workspace, std::string_view mission_id,
                                             const agent::roster::Agent& agent) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto mission = find_mission(workspace, mission_id);
  if (!mission) return mission.error();
  // The campaign id is tested first because the lookup dereferences it. An id whose campaign
  // cannot be found is refused like no id at all.
  if (!mission->campaign_id || !campaign::find_campaign(workspace, *mission->campaign_id, clock())) {
    return Error(ErrorKind::NotFound, "Mission is not part of a campaign.");
  }
  // Passes on the id of the mission that was found, not the caller's text, because
  // assign_mission_agent compares ids exactly.
  return assign_mission_agent(workspace, mission->id, agent.id);
}

// The state is loaded, flipped and written under one hold of the lock, so two toggles cannot both
// start from the same value and cancel into one.
Result<AutonomyConfig> MissionEngine::toggle_autonomy(const stdfs::path& workspace) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  AutonomyConfig config = AutonomyConfig::load(workspace);
  if (auto st = ensure_brain_layout(workspace, clock()); !st) return st.error();
  config.paused = !config.paused;
  if (auto st = write_file_atomically(autonomy_path(workspace), encode_autonomy(config), clock()); !st) {
    return st.error();
  }
  // The new state is already on disk here, so an error from the log does not mean that the switch
  // kept its old value.
  if (auto st = store().append_log(workspace, "autonomy",
                                   config.paused ? "Autonomy paused (kill switch)" : "Autonomy resumed");
      !st) {
    return st.error();
  }
  return config;
}

}  // namespace vessarin::brain::missions
