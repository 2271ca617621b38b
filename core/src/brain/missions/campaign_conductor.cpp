/*
 * Answers the conductor's questions about a checkout, a roster, a campaign's missions and a
 * mission's claim from git output, the campaign file and the quest store. A caller takes
 * workspace_fingerprint when a mission is continued and later hands it back as a baseline, which
 * is compared with a fresh one built the same way. Nothing is remembered between calls.
 */
#include "brain/missions/campaign_conductor.hpp"

#include <algorithm>

#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "git/base/git_runner.hpp"
#include "util/text.hpp"

namespace vessarin::brain::missions {

std::string workspace_fingerprint(const stdfs::path& folder, const Clock& clock) {
  const git::GitOutput head = git::run_git_retrying_on_index_lock(folder, {"rev-parse", "HEAD"}, clock);
  const git::GitOutput status = git::run_git_retrying_on_index_lock(folder, {"status", "--porcelain"}, clock);
  return std::string(text::trim(head.stdout_text)) + "|" + std::string(text::trim(status.stdout_text));
}

WorkspaceChange compare_workspace_fingerprint(const std::optional<SerialBaseline>& baseline, const stdfs::path& folder,
                                              const Clock& clock) {
  // Returns before git is run, so a missing baseline costs no process start.
  if (!baseline) return WorkspaceChange::NoBaseline;
  return workspace_fingerprint(folder, clock) == baseline->fingerprint ? WorkspaceChange::Unchanged
                                                                         : WorkspaceChange::Changed;
}

std::optional<agent::roster::Agent> take_agent_by_id(std::vector<agent::roster::Agent> roster, std::string_view id) {
  for (agent::roster::Agent& a : roster) {
    // The roster was passed by value, so moving the agent out empties an element of this local
    // list.
    if (a.id == id) return std::move(a);
  }
  return std::nullopt;
}

bool campaign_missions_settled(rpg::QuestStore& store, const stdfs::path& workspace, std::string_view campaign_id,
                               const Clock& clock) {
  // Without this check an unknown id would match no quest and count as settled. A campaign that
  // exists but has no missions does return true, as all_of does on nothing to refuse.
  if (!campaign::find_campaign(workspace, campaign_id, clock)) return false;
  const auto snapshot = store.load_shared(workspace);
  return std::all_of(snapshot->quests.begin(), snapshot->quests.end(), [&](const rpg::Quest& q) {
    if (!q.campaign_id || *q.campaign_id != campaign_id) return true;
    return q.status == rpg::QuestStatus::Completed || q.status == rpg::QuestStatus::Failed;
  });
}

bool claim_may_be_taken(const rpg::Quest& mission, const ClaimHolders& holders, const Clock& clock) {
  if (!mission.claim || !rpg::claim_is_live(*mission.claim, clock)) return true;
  const std::string& session = mission.claim->session_id;
  if (session == std::string(kConductorSessionPrefix) + holders.campaign_id) return true;
  if (session == holders.session_id) return true;
  return holders.idle_sessions.contains(session);
}

}  // namespace vessarin::brain::missions
