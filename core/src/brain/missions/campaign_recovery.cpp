#include "brain/missions/campaign_recovery.hpp"

#include <algorithm>
#include <vector>

#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "brain/missions/mission_engine.hpp"

namespace vessarin::brain::missions {

namespace {

struct ArmedCampaign {
  std::string id;
  bool auto_run = false;
  campaign::CampaignState status = campaign::CampaignState::Planning;
};

}  // namespace

std::optional<std::string> recover_campaigns_at_open(const std::shared_ptr<MissionEngine>& missions,
                                                     const std::filesystem::path& workspace) {
  if (!missions) return std::nullopt;
  rpg::QuestStore& store = missions->store();
  auto lock = BrainWriteLock::acquire(workspace, store.clock());
  if (!lock) return std::nullopt;

  std::vector<campaign::Campaign> campaigns = campaign::load_campaigns(workspace, store.clock());
  std::vector<ArmedCampaign> armed;
  for (campaign::Campaign& c : campaigns) {
    if (!c.restart_resume_pending) continue;
    armed.push_back(ArmedCampaign{c.id, c.auto_run, c.status});
    c.restart_resume_pending = false;
  }
  // No armed campaign is nothing to clear: the file stays as it is (and a
  // project without campaigns gets none).
  if (armed.empty()) return std::nullopt;
  if (!campaign::save_campaigns(workspace, campaigns, store.clock(), store.notices())) return std::nullopt;

  // Several armed campaigns cannot come from one relaunch: none is guessed.
  if (armed.size() != 1) return std::nullopt;
  const ArmedCampaign& one = armed.front();
  const bool live = one.status == campaign::CampaignState::Planning || one.status == campaign::CampaignState::Running;
  if (!one.auto_run || !live || !campaign_has_open_work(store, workspace, one.id)) return std::nullopt;
  const std::vector<rpg::Quest> quests = missions->load_quests(workspace);
  const bool blocked = std::any_of(quests.begin(), quests.end(), [&](const rpg::Quest& q) {
    return q.campaign_id && *q.campaign_id == one.id && q.status == rpg::QuestStatus::Blocked;
  });
  // A blocked mission waits for the operator; resuming would only stop again.
  if (blocked) return std::nullopt;

  missions->reopen_failed_campaign_missions(workspace, one.id);
  CampaignEngine engine(missions);
  const AdvanceOutcome step = engine.advance_campaign(workspace, one.id);
  if (step.kind == AdvanceOutcome::Kind::Halted) return std::nullopt;
  return one.id;
}

}  // namespace vessarin::brain::missions
