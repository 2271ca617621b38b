// The programs' mission board: the relaunch's board interface over the
// workspace's quest store. It answers the lookups (`load_quests`,
// `find_mission`, `find_claimed_mission`) from the shared snapshot, stores a
// mission with `upsert_quest` (logging "mission-started" for a new one) and
// lists the team folder's records. It reads and arms the project's campaigns
// (campaigns.json: the list, newest first, the lookup, the restart flag and
// the tally of a campaign's missions), so a relaunch arms real campaigns and
// a run's start sees them. It carries none of the board's parts
// (`MissionBoard::Part`), so every other operation answers `not_provided`
// until the mission engine that carries it is built.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/rpg/quest_store.hpp"
#include "relaunch/mission_board.hpp"

namespace vessarin::brain::missions {

namespace stdfs = std::filesystem;

// The mission whose id is `reference`, else the one mission whose id begins
// with it (an empty reference never matches by prefix); titles are not
// searched. None when no mission or several match.
const rpg::Quest* find_mission_in(const std::vector<rpg::Quest>& quests, std::string_view reference);

// The id of the mission the session holds a live claim on: of several, the
// greatest `claimedAt` (text order), and of equal ones the later in the list.
// The empty session holds nothing.
std::optional<std::string> claimed_mission_in(const std::vector<rpg::Quest>& quests, std::string_view session_id,
                                              const Clock& clock);

class QuestBoard final : public relaunch::MissionBoard {
 public:
  explicit QuestBoard(std::shared_ptr<rpg::QuestStore> store);

  rpg::QuestStore& store() { return *store_; }

  Result<std::vector<rpg::Quest>> load_quests(const stdfs::path& workspace) override;
  std::optional<std::string> find_claimed_mission(const stdfs::path& workspace, std::string_view session_id) override;
  Result<rpg::Quest> find_mission(const stdfs::path& workspace, std::string_view id) override;
  // Takes the brain write lock itself (re-entrant: a caller may hold it).
  Status upsert_quest(const stdfs::path& workspace, const rpg::Quest& quest) override;
  Result<std::vector<memory::MemoryRecord>> list_team_records(const stdfs::path& team_folder) override;

  Status checkpoint_mission(const stdfs::path& workspace, std::string_view id, std::string_view summary,
                            std::string_view next_action, const std::vector<std::string>& evidence) override;
  Status claim_mission(const stdfs::path& workspace, std::string_view id, std::string_view session_id,
                       std::string_view agent_id, std::string_view agent_name, std::uint64_t lease_seconds) override;
  // The campaigns never fail to load: a missing or damaged file is none.
  Result<std::vector<relaunch::Campaign>> load_campaigns(const stdfs::path& workspace) override;
  // The caller holds the brain write lock (it is taken again, re-entrant).
  Status set_restart_resume_pending(const stdfs::path& workspace, const std::vector<std::string>& armed_ids) override;
  std::optional<relaunch::Campaign> find_campaign(const stdfs::path& workspace, std::string_view id) override;
  Result<std::vector<relaunch::Campaign>> load_campaigns_newest_first(const stdfs::path& workspace) override;
  relaunch::CampaignMissionTally count_campaign_missions(const stdfs::path& workspace,
                                                         std::string_view campaign_id) override;
  Status stage_team_memory_publication(const stdfs::path& team_folder, std::string_view id) override;

 private:
  std::shared_ptr<rpg::QuestStore> store_;
};

}  // namespace vessarin::brain::missions
