#include "brain/missions/quest_board.hpp"

#include <algorithm>

#include "brain/campaign/campaign_file.hpp"
#include "brain/campaign/campaign_status.hpp"
#include "brain/write_lock.hpp"
#include "memory/ops.hpp"

namespace vessarin::brain::missions {

const rpg::Quest* find_mission_in(const std::vector<rpg::Quest>& quests, std::string_view reference) {
  for (const rpg::Quest& q : quests) {
    if (q.id == reference) return &q;
  }
  if (reference.empty()) return nullptr;
  const rpg::Quest* found = nullptr;
  for (const rpg::Quest& q : quests) {
    if (!q.id.starts_with(reference)) continue;
    if (found != nullptr) return nullptr;  // ambiguous
    found = &q;
  }
  return found;
}

std::optional<std::string> claimed_mission_in(const std::vector<rpg::Quest>& quests, std::string_view session_id,
                                              const Clock& clock) {
  if (session_id.empty()) return std::nullopt;
  const rpg::Quest* best = nullptr;
  for (const rpg::Quest& q : quests) {
    if (!q.claim || q.claim->session_id != session_id || !rpg::claim_is_live(*q.claim, clock)) continue;
    if (best == nullptr || q.claim->claimed_at >= best->claim->claimed_at) best = &q;
  }
  if (best == nullptr) return std::nullopt;
  return best->id;
}

QuestBoard::QuestBoard(std::shared_ptr<rpg::QuestStore> store) : store_(std::move(store)) {}

Result<std::vector<rpg::Quest>> QuestBoard::load_quests(const stdfs::path& workspace) {
  return store_->load_shared(workspace)->quests;
}

std::optional<std::string> QuestBoard::find_claimed_mission(const stdfs::path& workspace,
                                                            std::string_view session_id) {
  if (session_id.empty()) return std::nullopt;
  return claimed_mission_in(store_->load_shared(workspace)->quests, session_id, store_->clock());
}

Result<rpg::Quest> QuestBoard::find_mission(const stdfs::path& workspace, std::string_view id) {
  const auto snapshot = store_->load_shared(workspace);
  if (const rpg::Quest* found = find_mission_in(snapshot->quests, id)) return *found;
  return Error(ErrorKind::NotFound, "Mission not found.");
}

Status QuestBoard::upsert_quest(const stdfs::path& workspace, const rpg::Quest& quest) {
  return store_->upsert(workspace, quest);
}

Result<std::vector<memory::MemoryRecord>> QuestBoard::list_team_records(const stdfs::path& team_folder) {
  return memory::read_memory_folder(team_folder);
}

Status QuestBoard::checkpoint_mission(const stdfs::path&, std::string_view, std::string_view, std::string_view,
                                      const std::vector<std::string>&) {
  return not_provided("mission checkpoints");
}

Status QuestBoard::claim_mission(const stdfs::path&, std::string_view, std::string_view, std::string_view,
                                 std::string_view, std::uint64_t) {
  return not_provided("mission claims");
}

Result<std::vector<relaunch::Campaign>> QuestBoard::load_campaigns(const stdfs::path& workspace) {
  return campaign::load_campaigns(workspace, store_->clock());
}

Status QuestBoard::set_restart_resume_pending(const stdfs::path& workspace, const std::vector<std::string>& armed_ids) {
  auto lock = BrainWriteLock::acquire(workspace, store_->clock());
  if (!lock) return lock.error();
  std::vector<campaign::Campaign> campaigns = campaign::load_campaigns(workspace, store_->clock());
  bool changed = false;
  for (campaign::Campaign& c : campaigns) {
    const bool armed = std::find(armed_ids.begin(), armed_ids.end(), c.id) != armed_ids.end();
    changed = changed || c.restart_resume_pending != armed;
    c.restart_resume_pending = armed;
  }
  // Nothing to change is nothing to write: a project without campaigns
  // gets no file.
  if (!changed) return {};
  return campaign::save_campaigns(workspace, campaigns, store_->clock(), store_->notices());
}

std::optional<relaunch::Campaign> QuestBoard::find_campaign(const stdfs::path& workspace, std::string_view id) {
  return campaign::find_campaign(workspace, id, store_->clock());
}

Result<std::vector<relaunch::Campaign>> QuestBoard::load_campaigns_newest_first(const stdfs::path& workspace) {
  return campaign::load_campaigns_newest_first(workspace, store_->clock());
}

relaunch::CampaignMissionTally QuestBoard::count_campaign_missions(const stdfs::path& workspace,
                                                                   std::string_view campaign_id) {
  return campaign::tally_campaign_missions(*store_, workspace, campaign_id);
}

Status QuestBoard::stage_team_memory_publication(const stdfs::path&, std::string_view) {
  return not_provided("a team outbox");
}

}  // namespace vessarin::brain::missions
