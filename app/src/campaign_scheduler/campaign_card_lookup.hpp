// What the campaign cards show of their campaigns that lives on disk: the
// title, goal and mission count (campaigns.json, quests.json) and the
// finish labels (the integration worktree's listing in git, and the
// approach, recorded when the campaign has none). A frame never reads them:
// each campaign's facts are looked up by one job, on the project's brain
// lane (the lookup may record the approach), and kept until the campaign's
// files change, when the next ask starts another job. The chat's cards and
// the phone mirror's campaign cards share the one cache, so a forced mirror
// frame reads it too and never waits on git.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "brain/base/layout.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "campaign_scheduler/campaign_ops.hpp"
#include "util/channel.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {
class MissionEngine;
}

namespace vessarin::agent_panel {
struct PanelServices;

// The facts of one campaign as a lookup found them.
struct CampaignCardFacts {
  CampaignCardInfo info;
  brain::missions::FinishLabel labels;
  bool operator==(const CampaignCardFacts&) const = default;
};

// The stamps of the project files the facts come from (a missing file
// stamps as none); stat calls only, so a frame may take them.
struct CampaignFilesStamp {
  std::optional<brain::FileStamp> campaigns;
  std::optional<brain::FileStamp> quests;
  bool operator==(const CampaignFilesStamp&) const = default;
};
CampaignFilesStamp campaign_files_stamp(const std::filesystem::path& workspace);

// The lookup itself, on the calling thread (a job's body, or a program that
// may wait). `missions` may be null (no mission board): the info then has no
// mission count, and an unrecorded approach is not recorded.
CampaignCardFacts look_up_campaign_card(brain::missions::MissionEngine* missions,
                                        const std::filesystem::path& workspace, std::string_view campaign_id,
                                        const Clock& clock);

class CampaignCardLookups {
 public:
  struct Seen {
    // The last answer, none before the first.
    const CampaignCardFacts* facts = nullptr;
    // The answer was looked up from the files as they are now.
    bool fresh = false;
    // The `answers_taken` count that the answer made.
    std::uint64_t answer_no = 0;
  };
  // The facts of the campaign as last answered, asking a job when there is
  // no answer for the files' current stamp and none is asked yet. Never
  // waits. `stamp` is the project's `campaign_files_stamp`, taken once per
  // frame by the caller.
  Seen facts(PanelServices& panel, const std::filesystem::path& workspace, const CampaignFilesStamp& stamp,
             std::string_view campaign_id);
  // Takes the finished lookups' answers; true when one came.
  bool drain();
  // A lookup runs or waits (its answer not yet taken by `drain`).
  bool busy() const;
  // Every lookup asked has answered: the next `drain` takes them all
  // (tests step frames until then).
  bool all_answered() const;
  // How many answers `drain` has taken so far.
  std::uint64_t answers_taken() const { return answers_taken_; }

 private:
  struct Answer {
    std::string workspace;
    std::string campaign_id;
    CampaignFilesStamp stamp;
    CampaignCardFacts facts;
  };
  struct Entry {
    std::optional<CampaignCardFacts> facts;
    // The stamp the answer was looked up at, and the one the lookup in
    // flight was asked at.
    std::optional<CampaignFilesStamp> answered_at;
    std::optional<CampaignFilesStamp> asked_at;
    std::uint64_t answer_no = 0;
  };
  std::map<std::pair<std::string, std::string>, Entry, std::less<>> entries_;
  ChannelPtr<Answer> answers_ = make_channel<Answer>();
  std::uint64_t in_flight_ = 0;
  std::uint64_t answers_taken_ = 0;
};

}  // namespace vessarin::agent_panel
