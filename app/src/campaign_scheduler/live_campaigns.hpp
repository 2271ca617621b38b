// The campaigns that have a mission running right now, asked several times a
// frame by the transcript's campaign cards. Working it out reads the quest
// file, so the answer is kept on the panel and worked out again only when
// the running missions change, the file is rewritten or a second has passed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "brain/rpg/quest_records.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

struct LiveCampaignCache {
  std::vector<std::string> mission_ids;  // the running missions it was worked out for, in order
  std::optional<std::int64_t> computed_at;  // monotonic ms
  std::set<std::string, std::less<>> campaign_ids;
  std::optional<std::filesystem::file_time_type> file_stamp;
};

// The last-write time of `path`; none when its metadata cannot be read.
std::optional<std::filesystem::file_time_type> file_modified_stamp(const std::filesystem::path& path);

using QuestLoader = std::function<std::vector<brain::rpg::Quest>(const std::filesystem::path& root)>;

// The campaign ids of the running missions (a copy). With no running mission
// or no workspace nothing is read and a filled cache is emptied.
std::set<std::string, std::less<>> live_campaign_ids(LiveCampaignCache& cache, std::span<const std::string> running,
                                                     const std::optional<std::filesystem::path>& root,
                                                     const Clock& clock, const QuestLoader& load);

}  // namespace vessarin::agent_panel
