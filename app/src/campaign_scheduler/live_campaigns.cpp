/*
 * Answers which campaigns have a running mission while leaving the file work to a posted job. Each
 * call first takes in any answer a job left in the slot, then returns the cached ids, posting a
 * new job when the missions or workspace changed or the last ask is a second old. Jobs work on
 * copies and share only the mutex-guarded slot with the cache.
 */
#include "campaign_scheduler/live_campaigns.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "brain/rpg/quest_store.hpp"
#include "chat_parts/run_services.hpp"
#include "perf/perf_recorder.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::agent_panel {

std::optional<std::filesystem::file_time_type> file_modified_stamp(const std::filesystem::path& path) {
  std::error_code ec;
  const auto stamp = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return stamp;
}

LiveCampaignPoster live_campaign_poster(const PanelServices& panel) {
  BlockingPool* pool = panel.run_services ? panel.run_services->start.pool : nullptr;
  // The pool is held as a raw pointer, so it must outlive the returned poster.
  return [pool, ctx = panel.ctx](std::function<void()> job) {
    (pool != nullptr ? *pool : BlockingPool::global()).post([job = std::move(job), ctx]() mutable {
      job();
      ctx.request_repaint("live campaigns");
    });
  };
}

std::set<std::string, std::less<>> live_campaign_ids(LiveCampaignCache& cache, std::span<const std::string> running,
                                                     const std::optional<std::filesystem::path>& root,
                                                     const Clock& clock, const QuestLoader& load,
                                                     const LiveCampaignPoster& post) {
  perf::PerfScope scope("agent.live_campaign_ids");
  std::optional<LiveCampaignAnswer> answer;
  {
    std::lock_guard lock(cache.slot->mu);
    // Moving out of the optional alone would leave it engaged; the exchange empties the slot, so
    // no answer is taken twice.
    answer = std::exchange(cache.slot->answer, std::nullopt);
  }
  // Only the last ask's answer counts: one for missions or a workspace
  // asked before is dropped.
  if (answer && cache.asking && answer->ask_no == cache.ask_no) {
    cache.asking = false;
    cache.campaign_ids = std::move(answer->campaign_ids);
    cache.answered_missions = std::move(answer->mission_ids);
    cache.file_stamp = answer->file_stamp;
  }
  if (running.empty() || !root) {
    if (cache.root || !cache.campaign_ids.empty() || cache.asking) {
      LiveCampaignCache empty;
      // The count carries on so a job still running cannot match a later ask: restarted at 0, its
      // old answer 1 would pass for the new ask 1.
      empty.ask_no = cache.ask_no;
      empty.slot = cache.slot;
      cache = std::move(empty);
    }
    return {};
  }
  const std::int64_t now = clock.monotonic_ms();
  const bool same = cache.root == root && std::ranges::equal(cache.mission_ids, running);
  // A clock reading before the stored one counts as within the second.
  const bool fresh = cache.asked_at && now - *cache.asked_at < 1000;
  // Asked at 5000, the same missions in the same order are asked again from 6000, but not while
  // that job is still out.
  if (same && (cache.asking || fresh)) return cache.campaign_ids;
  if (!same) {
    cache.mission_ids.assign(running.begin(), running.end());
    cache.root = root;
  }
  cache.asking = true;
  cache.asked_at = now;
  LiveCampaignAnswer asked;
  asked.ask_no = ++cache.ask_no;
  asked.mission_ids = cache.mission_ids;
  // The last answer stands while the file keeps its stamp and the same
  // missions run.
  const bool known = cache.answered_missions == cache.mission_ids && !cache.answered_missions.empty();
  post([slot = cache.slot, load, quest_file = brain::rpg::quest_file_path(*root), workspace = *root,
        asked = std::move(asked), known_stamp = cache.file_stamp, known_ids = cache.campaign_ids, known]() mutable {
    // The stamp is taken before the load: a write in between leaves the older stamp on the answer,
    // so the next ask reads again.
    asked.file_stamp = file_modified_stamp(quest_file);
    // Two absent stamps compare equal, so an unreadable file keeps the known ids.
    if (known && asked.file_stamp == known_stamp) {
      asked.campaign_ids = std::move(known_ids);
    } else {
      const std::vector<brain::rpg::Quest> quests = load ? load(workspace) : std::vector<brain::rpg::Quest>{};
      for (const std::string& id : asked.mission_ids) {
        const auto it =
            std::find_if(quests.begin(), quests.end(), [&](const brain::rpg::Quest& q) { return q.id == id; });
        if (it != quests.end() && it->campaign_id && !it->campaign_id->empty()) asked.campaign_ids.insert(*it->campaign_id);
      }
    }
    // A later ask's answer already in stays (jobs may end out of order).
    std::lock_guard lock(slot->mu);
    if (!slot->answer || slot->answer->ask_no < asked.ask_no) slot->answer = std::move(asked);
  });
  // Until the new answer is taken in, these ids may still belong to the previous missions.
  return cache.campaign_ids;
}

}  // namespace vessarin::agent_panel
