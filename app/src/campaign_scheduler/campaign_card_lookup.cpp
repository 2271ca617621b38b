/*
 * Answers what a campaign card shows without making a frame wait. A call to facts returns the
 * cached entry at once and, if that entry does not match the current file stamp, posts a lookup on
 * the project's brain lane. The job sends its answer through a channel, and drain stores it in the
 * entry on the caller's side, so the map itself is never touched by a job. The direct lookup
 * shares the same body but runs on the calling thread.
 */
#include "campaign_scheduler/campaign_card_lookup.hpp"

#include <utility>

#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/run_services.hpp"
#include "git/worktree/worktree.hpp"

namespace vessarin::agent_panel {

namespace camp = brain::campaign;

CampaignFilesStamp campaign_files_stamp(const std::filesystem::path& workspace) {
  return {brain::file_stamp(camp::campaigns_path(workspace)), brain::file_stamp(brain::rpg::quest_file_path(workspace))};
}

namespace {

CampaignCardFacts look_up(brain::missions::MissionEngine* missions, const std::filesystem::path& workspace,
                          std::string_view campaign_id, const Clock& clock, bool& wrote) {
  CampaignCardFacts out;
  out.info.id = std::string(campaign_id);
  out.info.title = out.info.id;
  const bool worktree =
      git::worktree::find_campaign_worktree(workspace, "campaign-" + std::string(campaign_id), clock).has_value();
  const std::optional<camp::Campaign> campaign = camp::find_campaign(workspace, campaign_id, clock);
  if (!campaign) {
    // An unknown campaign has no recorded approach, so the worktree's presence stands in for it;
    // the title stays the id set above.
    out.labels = brain::missions::campaign_finish_label(campaign_id, worktree, worktree);
    return out;
  }
  out.info.title = campaign->title;
  out.info.goal = campaign->goal;
  if (missions != nullptr) {
    for (const brain::rpg::Quest& q : missions->load_quests(workspace)) {
      if (q.campaign_id && *q.campaign_id == campaign_id) ++out.info.mission_count;
    }
  }
  // A recorded approach wins. Without one, an existing worktree means Isolated and none means
  // Serial, and that choice is then recorded if there is an engine to do it.
  const camp::CampaignApproach approach =
      campaign->approach.value_or(worktree ? camp::CampaignApproach::Isolated : camp::CampaignApproach::Serial);
  if (!campaign->approach && missions != nullptr) {
    // A failed record leaves the labels following the worktree.
    wrote = true;
    (void)brain::missions::lock_campaign_approach(missions->store(), workspace, campaign_id, approach);
  }
  out.labels =
      brain::missions::campaign_finish_label(campaign_id, approach == camp::CampaignApproach::Isolated, worktree);
  return out;
}

}  // namespace

CampaignCardFacts look_up_campaign_card(brain::missions::MissionEngine* missions,
                                        const std::filesystem::path& workspace, std::string_view campaign_id,
                                        const Clock& clock) {
  bool wrote = false;
  return look_up(missions, workspace, campaign_id, clock, wrote);
}

CampaignCardLookups::Seen CampaignCardLookups::facts(PanelServices& panel, const std::filesystem::path& workspace,
                                                     const CampaignFilesStamp& stamp, std::string_view campaign_id) {
  auto key = std::make_pair(workspace.string(), std::string(campaign_id));
  Entry& entry = entries_[key];
  // An entry never answered holds no stamp and so compares unequal, which makes the first ask
  // start a lookup.
  const bool fresh = entry.answered_at == stamp;
  // One lookup per campaign at a time: a change while one runs is looked up
  // again once it answered (its answer's stamp then differs).
  if (!fresh && !entry.asked_at) {
    // Marked before posting, so asks in the following frames see a lookup under way and do not
    // queue another.
    entry.asked_at = stamp;
    ++in_flight_;
    // The run services keep the engine and the clock alive for the job.
    std::shared_ptr<PanelRunServices> services = panel.run_services;
    panel.jobs.brain_lanes->post(workspace, [services, answers = answers_, ctx = panel.ctx, workspace,
                                             key = std::move(key), asked = stamp]() mutable {
      const Clock& clock = services && services->clock ? *services->clock : system_clock();
      Answer answer;
      answer.workspace = std::move(key.first);
      answer.campaign_id = std::move(key.second);
      bool wrote = false;
      answer.facts =
          look_up(services ? services->missions.get() : nullptr, workspace, answer.campaign_id, clock, wrote);
      // The approach a lookup records is its own change: the stamp after
      // it, so it asks for no second lookup.
      answer.stamp = wrote ? campaign_files_stamp(workspace) : asked;
      answers->send(std::move(answer));
      ctx.request_repaint("campaign card lookup");
    });
  }
  // The pointer leads into the map entry: inserting other campaigns leaves it valid, but the next
  // drain may overwrite the facts behind it. An outdated answer is still returned, with fresh
  // false, so a card can keep showing it meanwhile.
  return Seen{entry.facts ? &*entry.facts : nullptr, fresh, entry.answer_no};
}

bool CampaignCardLookups::drain() {
  bool took = false;
  while (std::optional<Answer> answer = answers_->try_recv()) {
    took = true;
    ++answers_taken_;
    if (in_flight_ > 0) --in_flight_;
    Entry& entry = entries_[std::make_pair(std::move(answer->workspace), std::move(answer->campaign_id))];
    // Clearing this lets facts ask again if the files changed while the job ran.
    entry.asked_at.reset();
    entry.answered_at = answer->stamp;
    entry.facts = std::move(answer->facts);
    entry.answer_no = answers_taken_;
  }
  return took;
}

bool CampaignCardLookups::busy() const { return in_flight_ > 0; }

// Counts answers waiting in the channel against lookups not yet drained: with 3 in flight and 2
// waiting it is false, and with none in flight it is true.
bool CampaignCardLookups::all_answered() const { return answers_->size() >= in_flight_; }

}  // namespace vessarin::agent_panel
