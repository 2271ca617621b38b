/*
 * Changes a campaign's state in one locked read-modify-write, and counts a campaign's missions by
 * status. Counting is two plain steps, a filter by campaign id and then a tally, which also work
 * on a quest list the caller already has.
 */
#include "brain/campaign/campaign_status.hpp"

#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/rpg/quest_store.hpp"

namespace vessarin::brain::campaign {

Status set_campaign_status(const stdfs::path& root, std::string_view campaign_id, CampaignState state,
                           const std::optional<std::string>& reason, const Clock& clock, const NoticeSink& notices) {
  // Taken before the load and held until the function returns, after the save. Loading first would
  // let another writer's change slip in between and be overwritten.
  auto lock = BrainWriteLock::acquire(root, clock);
  if (!lock) return lock.error();
  std::vector<Campaign> campaigns = load_campaigns(root, clock);
  for (Campaign& c : campaigns) {
    if (c.id != campaign_id) continue;
    c.status = state;
    c.paused_reason = reason;
    // `c` refers into `campaigns`, so the whole list is saved with this one record changed. Only
    // the first match is touched.
    return save_campaigns(root, campaigns, clock, notices);
  }
  // Also the answer when the campaigns file cannot be read or parsed, as the load then gives an
  // empty list. Nothing is saved in that case.
  return Error(ErrorKind::NotFound, "Campaign not found.");
}

std::vector<rpg::Quest> campaign_missions_in(const std::vector<rpg::Quest>& quests, std::string_view campaign_id) {
  std::vector<rpg::Quest> out;
  for (const rpg::Quest& q : quests) {
    // A mission without a campaign id belongs to no campaign, even when the id asked for is empty.
    if (q.campaign_id && *q.campaign_id == campaign_id) out.push_back(q);
  }
  return out;
}

CampaignMissionTally tally_missions(const std::vector<rpg::Quest>& missions) {
  CampaignMissionTally tally;
  for (const rpg::Quest& q : missions) {
    ++tally.total;
    switch (q.status) {
      case rpg::QuestStatus::Completed: ++tally.completed; break;
      case rpg::QuestStatus::Failed: ++tally.failed; break;
      case rpg::QuestStatus::Blocked: ++tally.blocked; break;
      case rpg::QuestStatus::Active: ++tally.active; break;
    }
  }
  return tally;
}

CampaignMissionTally tally_campaign_missions(rpg::QuestStore& quests, const stdfs::path& root,
                                             std::string_view campaign_id) {
  // The filter returns copies, so the tally does not depend on the snapshot staying alive.
  return tally_missions(campaign_missions_in(quests.load_shared(root)->quests, campaign_id));
}

}  // namespace vessarin::brain::campaign
