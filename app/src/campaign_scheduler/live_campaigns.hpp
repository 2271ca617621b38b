// The campaigns that have a mission running right now, asked several times a
// frame by the transcript's campaign cards. Working it out reads the quest
// file, so a blocking-pool job does it and the answer is kept on the panel:
// asked again at once when the running missions change and a second after
// the last ask otherwise; the job reads the file again only when its stamp
// moved. The frame never asks the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "brain/rpg/quest_records.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

struct PanelServices;

// What a job found: the campaign ids of the missions it was asked for and
// the quest file's stamp it read them at.
struct LiveCampaignAnswer {
  std::uint64_t ask_no = 0;
  std::vector<std::string> mission_ids;
  std::optional<std::filesystem::file_time_type> file_stamp;
  std::set<std::string, std::less<>> campaign_ids;
};
struct LiveCampaignSlot {
  std::mutex mu;
  std::optional<LiveCampaignAnswer> answer;
};

struct LiveCampaignCache {
  // The running missions and workspace of the last ask, in order.
  std::vector<std::string> mission_ids;
  std::optional<std::filesystem::path> root;
  std::optional<std::int64_t> asked_at;  // monotonic ms
  std::uint64_t ask_no = 0;
  bool asking = false;
  // The last answer: its ids, the missions it was for and the stamp read.
  std::set<std::string, std::less<>> campaign_ids;
  std::vector<std::string> answered_missions;
  std::optional<std::filesystem::file_time_type> file_stamp;
  std::shared_ptr<LiveCampaignSlot> slot = std::make_shared<LiveCampaignSlot>();
};

// The last-write time of `path`; none when its metadata cannot be read.
std::optional<std::filesystem::file_time_type> file_modified_stamp(const std::filesystem::path& path);

using QuestLoader = std::function<std::vector<brain::rpg::Quest>(const std::filesystem::path& root)>;
// Runs a job on the blocking pool.
using LiveCampaignPoster = std::function<void(std::function<void()>)>;

// The panel's blocking pool (the global one without run services); the job
// asks for a frame once it answered.
LiveCampaignPoster live_campaign_poster(const PanelServices& panel);

// The campaign ids of the running missions as last answered (a copy; none
// before the first answer). With no running mission or no workspace nothing
// is asked and a filled cache is emptied. `load` runs in the job.
std::set<std::string, std::less<>> live_campaign_ids(LiveCampaignCache& cache, std::span<const std::string> running,
                                                     const std::optional<std::filesystem::path>& root,
                                                     const Clock& clock, const QuestLoader& load,
                                                     const LiveCampaignPoster& post);

}  // namespace vessarin::agent_panel
