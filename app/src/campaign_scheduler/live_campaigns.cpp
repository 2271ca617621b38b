#include "campaign_scheduler/live_campaigns.hpp"

#include <algorithm>
#include <system_error>

#include "brain/rpg/quest_store.hpp"
#include "perf/perf_recorder.hpp"

namespace vessarin::agent_panel {

std::optional<std::filesystem::file_time_type> file_modified_stamp(const std::filesystem::path& path) {
  std::error_code ec;
  const auto stamp = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return stamp;
}

std::set<std::string, std::less<>> live_campaign_ids(LiveCampaignCache& cache, std::span<const std::string> running,
                                                     const std::optional<std::filesystem::path>& root,
                                                     const Clock& clock, const QuestLoader& load) {
  perf::PerfScope scope("agent.live_campaign_ids");
  if (running.empty() || !root) {
    if (!cache.mission_ids.empty() || !cache.campaign_ids.empty()) cache = LiveCampaignCache{};
    return {};
  }
  const auto stamp = file_modified_stamp(brain::rpg::quest_file_path(*root));
  const std::int64_t now = clock.monotonic_ms();
  // A clock reading before the stored one counts as within the second.
  const bool fresh = cache.computed_at && now - *cache.computed_at < 1000;
  const bool same_missions = std::ranges::equal(cache.mission_ids, running);
  if (!(fresh && same_missions && cache.file_stamp == stamp)) {
    std::set<std::string, std::less<>> ids;
    const std::vector<brain::rpg::Quest> quests = load ? load(*root) : std::vector<brain::rpg::Quest>{};
    for (const std::string& id : running) {
      const auto it = std::find_if(quests.begin(), quests.end(), [&](const brain::rpg::Quest& q) { return q.id == id; });
      if (it != quests.end() && it->campaign_id && !it->campaign_id->empty()) ids.insert(*it->campaign_id);
    }
    cache.mission_ids.assign(running.begin(), running.end());
    cache.computed_at = now;
    cache.campaign_ids = std::move(ids);
    cache.file_stamp = stamp;
  }
  return cache.campaign_ids;
}

}  // namespace vessarin::agent_panel
