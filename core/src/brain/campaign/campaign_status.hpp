// Setting a campaign's state, and counting its missions. Every change of a
// campaign's state goes through set_campaign_status, which writes the state
// and the paused reason together.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/campaign/campaign.hpp"
#include "brain/rpg/quest_records.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::brain::rpg {
class QuestStore;
}

namespace vessarin::brain::campaign {

namespace stdfs = std::filesystem;

// Under the root's brain write lock (re-entrant: a caller may hold it): the
// campaign with exactly this id gets `state`, and its paused reason becomes
// `reason` (none clears it); the list is saved. Errors: the lock's text,
// "Campaign not found.", the save's text.
Status set_campaign_status(const stdfs::path& root, std::string_view campaign_id, CampaignState state,
                           const std::optional<std::string>& reason, const Clock& clock, const NoticeSink& notices);

// A campaign's missions by status: completed, failed (shown to people as
// "aborted"), blocked, and every other status as active.
struct CampaignMissionTally {
  std::size_t total = 0;
  std::size_t completed = 0;
  std::size_t failed = 0;
  std::size_t blocked = 0;
  std::size_t active = 0;
  bool operator==(const CampaignMissionTally&) const = default;
};

// The missions whose campaignId is exactly the id, in stored order
// (archived ones included).
std::vector<rpg::Quest> campaign_missions_in(const std::vector<rpg::Quest>& quests, std::string_view campaign_id);
CampaignMissionTally tally_missions(const std::vector<rpg::Quest>& missions);

// The campaign's missions from the store's shared snapshot, counted; takes
// no lock.
CampaignMissionTally tally_campaign_missions(rpg::QuestStore& quests, const stdfs::path& root,
                                             std::string_view campaign_id);

}  // namespace vessarin::brain::campaign
