/*
 * Decides whether a campaign may go on by itself after a relaunch, and sets the flag on the chosen
 * ones. Checking and arming do not call each other, so arming accepts the ids it is given without
 * testing them. The two entry points that take a lock hold it until they return, while the bare
 * check takes none and leaves that to its caller.
 */
#include "relaunch/restart_campaign.hpp"

#include <algorithm>

#include "brain/base/write_lock.hpp"

namespace vessarin::relaunch {

// The tests run in order and the first that fails gives the reason. The index returned is a
// position in the list passed in, so it means nothing for a list in another order.
Result<std::size_t> check_restart_continuation(const std::vector<Campaign>& campaigns, MissionBoard& board,
                                               const std::filesystem::path& workspace,
                                               std::string_view campaign_id) {
  const auto it = std::find_if(campaigns.begin(), campaigns.end(),
                               [&](const Campaign& c) { return c.id == campaign_id; });
  if (it == campaigns.end()) return Error(ErrorKind::NotFound, "Campaign not found.");
  if (!it->auto_run) return Error(ErrorKind::InvalidInput, "Restart continuation requires an agent-owned campaign.");
  if (it->status != CampaignState::Planning && it->status != CampaignState::Running) {
    return Error(ErrorKind::InvalidInput, "Restart continuation requires an active, non-paused campaign.");
  }
  const std::vector<Quest> missions = missions_of_campaign(board, workspace, campaign_id);
  const bool unfinished = std::any_of(missions.begin(), missions.end(),
                                      [](const Quest& q) { return q.status != QuestStatus::Completed; });
  // A campaign without missions is refused here as well, because any_of over an empty list is
  // false.
  if (!unfinished) return Error(ErrorKind::InvalidInput, "Restart continuation requires unfinished campaign work.");
  // One blocked mission refuses the whole campaign, even when others could go on.
  if (std::any_of(missions.begin(), missions.end(), [](const Quest& q) { return q.status == QuestStatus::Blocked; })) {
    return Error(ErrorKind::InvalidInput, "Restart continuation will not override a blocked mission.");
  }
  return static_cast<std::size_t>(it - campaigns.begin());
}

Result<std::size_t> continue_campaign_after_restart(MissionBoard& board, const std::filesystem::path& workspace,
                                                    std::string_view campaign_id) {
  auto lock = brain::BrainWriteLock::acquire(workspace);
  if (!lock) return lock.error();
  auto campaigns = board.load_campaigns(workspace);
  // A failed load becomes an empty list, so it is reported as "Campaign not found."
  return check_restart_continuation(campaigns ? *campaigns : std::vector<Campaign>{}, board, workspace, campaign_id);
}

Status arm_campaign_restart_resume(MissionBoard& board, const std::filesystem::path& workspace,
                                   const std::vector<std::string>& campaign_ids) {
  auto lock = brain::BrainWriteLock::acquire(workspace);
  if (!lock) return lock.error();
  return board.set_restart_resume_pending(workspace, campaign_ids);
}

}  // namespace vessarin::relaunch
