// Taking missions off the live board (aborts and archiving), column moves,
// and the durable part of a completion.
#include <algorithm>

#include "brain/campaign/campaign.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/write_lock.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {

namespace {

// A campaign that is not finished still runs its missions: aborting one of
// them alone would leave the campaign stuck.
bool campaign_is_live(campaign::CampaignState state) { return !campaign::is_finished(state); }

std::optional<Quest> exact_mission(std::vector<Quest> quests, std::string_view id) {
  for (Quest& q : quests) {
    if (q.id == id) return std::move(q);
  }
  return std::nullopt;
}

Error mission_not_found() { return Error(ErrorKind::NotFound, "Mission not found."); }

constexpr std::string_view kNoEvidence =
    "Completion needs verification evidence. Attach a command result, test, screenshot, or memory id (here or via a "
    "prior MissionCheckpoint) that proves the acceptance criteria are met.";

}  // namespace

Result<std::string> MissionEngine::abort_mission(const stdfs::path& workspace, std::string_view mission_id,
                                                 std::string_view reason, std::string_view session_id, bool force,
                                                 const std::vector<relaunch::Campaign>& campaigns) {
  const std::string why(text::trim(reason));
  if (why.empty()) return Error(ErrorKind::InvalidInput, "MissionAbort: a one-line reason is required.");
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto quest = find_mission(workspace, mission_id);
  if (!quest) {
    return Error(ErrorKind::NotFound, "MissionAbort: mission '" + std::string(mission_id) + "' not found.");
  }
  const std::string& id = quest->id;
  const BoardColumn column = quest->board_column(clock());
  if (column == BoardColumn::Done || column == BoardColumn::Aborted) {
    if (quest->archived) return "Mission '" + id + "' is already closed and archived.";
    if (auto st = archive_mission(workspace, id, true); !st) return st.error();
    return "Mission '" + id + "' was already closed; archived it off the live board.";
  }
  if (quest->campaign_id) {
    const auto campaign = std::find_if(campaigns.begin(), campaigns.end(),
                                       [&](const relaunch::Campaign& c) { return c.id == *quest->campaign_id; });
    if (campaign != campaigns.end() && campaign_is_live(campaign->status)) {
      return Error(ErrorKind::InvalidInput,
                   "MissionAbort: this mission belongs to live campaign `" + campaign->id +
                       "`. Call CampaignAbort on that campaign if the whole effort is no longer relevant (aborting "
                       "one campaign mission would mark the campaign Stuck).");
    }
  }
  if (quest->claim && quest->claim->session_id != session_id && rpg::claim_is_live(*quest->claim, clock()) &&
      !force) {
    return Error(ErrorKind::InvalidInput, "MissionAbort: another session holds a live claim on '" + id +
                                              "'. Pass force=true to abort it anyway.");
  }
  if (auto st = mark_mission_aborted(workspace, id, "Aborted \u2014 no longer relevant: " + why); !st) {
    return st.error();
  }
  return "Mission '" + id + "' aborted and archived (" + why + "). It is off the live board.";
}

Status MissionEngine::mark_mission_aborted(const stdfs::path& workspace, std::string_view reference,
                                           std::string_view summary) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto quest = find_mission(workspace, reference);
  if (!quest) return quest.error();
  quest->status = rpg::QuestStatus::Failed;
  quest->column = BoardColumn::Aborted;
  quest->archived = true;
  quest->claim.reset();
  quest->event_log.push_back(
      rpg::MissionEvent{timefmt::rfc3339_ms(clock().now_ms()), "aborted", std::string(summary), {}});
  return store().upsert(workspace, *quest);
}

Status MissionEngine::archive_mission(const stdfs::path& workspace, std::string_view mission_id, bool archived) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto quest = exact_mission(load_quests(workspace), mission_id);
  if (!quest) return mission_not_found();
  quest->archived = archived;
  return store().upsert(workspace, *quest);
}

Status MissionEngine::set_mission_column(const stdfs::path& workspace, std::string_view mission_id,
                                         BoardColumn column) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto quest = exact_mission(load_quests(workspace), mission_id);
  if (!quest) return mission_not_found();
  quest->column = column;
  return store().upsert(workspace, *quest);
}

Status MissionEngine::complete_mission(const stdfs::path& workspace, std::string_view mission_id,
                                       const std::vector<std::string>& evidence) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto quest = find_mission(workspace, mission_id);
  if (!quest) return quest.error();
  if (quest->status == rpg::QuestStatus::Completed) return {};
  std::vector<std::string> given;
  for (const std::string& item : evidence) {
    const std::string_view t = text::trim(item);
    if (!t.empty()) given.emplace_back(t);
  }
  const bool earlier = std::any_of(quest->event_log.begin(), quest->event_log.end(),
                                   [](const rpg::MissionEvent& e) { return !e.evidence.empty(); });
  if (given.empty() && !earlier) return Error(ErrorKind::InvalidInput, std::string(kNoEvidence));
  const std::string now = timefmt::rfc3339_ms(clock().now_ms());
  std::vector<std::string> memory_ids;
  if (!given.empty()) {
    quest->event_log.push_back(rpg::MissionEvent{now, "verified", "Verification evidence attached", given});
    for (const std::string& item : given) {
      if (item.size() <= 3 || !item.starts_with("mem_")) continue;
      memory_ids.push_back(item);
      if (std::find(quest->linked_memories.begin(), quest->linked_memories.end(), item) ==
          quest->linked_memories.end()) {
        quest->linked_memories.push_back(item);
      }
    }
  }
  quest->claim.reset();
  quest->column = BoardColumn::Done;
  quest->event_log.push_back(rpg::MissionEvent{now, "completed", "Mission verified and completed", {}});
  quest->status = rpg::QuestStatus::Completed;
  quest->progress = quest->target;
  quest->completed_at = now;
  for (TodoItem& todo : quest->todos) todo.status = rpg::TodoStatus::Done;
  // The mission and its log entry in one save.
  rpg::QuestStoreFile file = store().load(workspace);
  const auto stored = std::find_if(file.quests.begin(), file.quests.end(),
                                   [&](const Quest& q) { return q.id == quest->id; });
  if (stored == file.quests.end()) return mission_not_found();
  *stored = *quest;
  file.log.push_back(rpg::AdventureEvent{now, "quest-completed", "Quest completed: " + quest->name});
  if (auto st = store().save(workspace, file); !st) return st;
  record_memory_use(workspace, MemoryUseKind::EvidenceLinked, memory_ids, quest->id, "mission completion evidence",
                    "MissionComplete");
  return {};
}

}  // namespace vessarin::brain::missions
