/*
 * Takes a campaign from the ask to ship it to the promotion job, in two background steps with the
 * event drain between them. An ask either waits in ship_queue while a run is active or posts a
 * lookup job that reads the campaign; the drain takes the answer and posts the ship job, whose
 * result goes out on panel.jobs.campaign_ship. An id moves from ship_lookups to
 * shipping_campaigns, which keeps a second ask out, while its ships_in_flight entry holds the
 * checkout. Jobs work on copies and answer through their channel, so the shared sets change only
 * in the calls that take the panel.
 */
#include "campaign_scheduler/campaign_shipping.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "window_api/app_command.hpp"
#include "campaign_scheduler/campaign_ops.hpp"
#include "chat_parts/run_services.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/mission_engine.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::agent_panel {

namespace {

using sessions::EntryRole;

void ship_post(ChatChannel& chat, EntryRole role, std::string text) {
  chat.transcript.entries.push_back(new_transcript_entry(role, std::move(text)));
}

}  // namespace

bool any_run_active(const std::vector<ProjectSession>& sessions) {
  return std::any_of(sessions.begin(), sessions.end(),
                     [](const ProjectSession& s) { return s.running(); });
}

namespace {

// Both jobs go here. A panel without run services, or with no pool set in them, falls back to the
// process-wide pool.
BlockingPool& shipping_pool(const PanelServices& panel) {
  BlockingPool* pool = panel.run_services ? panel.run_services->start.pool : nullptr;
  return pool ? *pool : BlockingPool::global();
}

// The ship itself, once its campaign was read: the note, then the job.
void post_campaign_ship(PanelServices& panel, CampaignShipping& shipping, PanelSessions chats,
                        const CampaignShipLookup& read) {
  // These refer into the lookup answer, which the drain loop soon discards; the job's by-value
  // captures copy the strings themselves.
  const std::string& id = read.campaign_id;
  const std::string& label = read.heading;
  const std::string& title = read.title;
  const bool automatic = read.automatic;
  const std::filesystem::path& workspace = read.workspace;
  // The drain has just erased the lookup's ships_in_flight entry, so it is entered again here,
  // within the same call, to cover the promotion.
  shipping.shipping_campaigns.insert(id);
  panel.conductor.ships_in_flight[id] = workspace;
  ship_post(chats.shown().visible, EntryRole::Note,
            "Shipping campaign \"" + title + "\". The board card shows Shipping\u2026 until it finishes.");

  auto out = panel.jobs.campaign_ship;
  std::shared_ptr<brain::missions::MissionEngine> missions =
      panel.run_services ? panel.run_services->missions : nullptr;
  // The answer for a job that never reached the pool. It takes the same channel as a finished
  // ship, so the marks set above stay until that answer is handled.
  CampaignShipResult failed_start{false, "", label, id, title, automatic};
  auto job = [workspace, id, label, title, automatic, out, missions, ctx = panel.ctx] {
    CampaignShipResult r;
    r.heading = label;
    r.campaign_id = id;
    r.campaign_title = title;
    r.recovery = automatic;
    if (!missions) {
      r.text = "no mission board in this window";
    } else {
      brain::missions::CampaignEngine campaigns(missions);
      auto shipped = campaigns.ship_if_complete(workspace, id);
      // Three outcomes: an error carries its message, a value holding an empty optional means the
      // campaign was not complete, and a filled one is the success text, hence the double
      // dereference below.
      if (!shipped) {
        r.text = shipped.error().message;
      } else if (!*shipped) {
        r.text = std::string(kShipNotComplete);
      } else {
        r.ok = true;
        r.text = std::move(**shipped);
      }
    }
    // Dropped when the panel has gone.
    if (out->send(std::move(r))) ctx.request_repaint("campaign_ship");
  };
  try {
    shipping_pool(panel).post(std::move(job));
  } catch (const std::exception& e) {
    failed_start.text = std::string("could not start the ship job: ") + e.what();
    (void)out->send(std::move(failed_start));
  }
}

}  // namespace

void start_campaign_shipping(PanelServices& panel, CampaignShipping& shipping, PanelSessions chats, const std::filesystem::path& workspace, std::string_view campaign_id,
                             bool automatic) {
  const std::string id(campaign_id);
  if (shipping.shipping_campaigns.contains(id) || shipping.ship_lookups.contains(id)) return;
  if (std::any_of(shipping.ship_queue.begin(), shipping.ship_queue.end(),
                  [&](const QueuedShip& q) { return q.campaign_id == id; })) {
    return;
  }
  if (any_run_active(chats.sessions)) {
    // Only the id and the flag are kept, so the workspace has to be given again when the queued
    // ship is started.
    shipping.ship_queue.push_back(QueuedShip{id, automatic});
    ship_post(chats.shown().visible, EntryRole::Note, std::string(kShipQueuedNote));
    return;
  }
  // The campaign file is read on the pool; the checkout is the ship's
  // meanwhile, so no run starts before the ship does.
  const Clock* clock = panel.run_services && panel.run_services->clock ? panel.run_services->clock : &system_clock();
  CampaignShipLookup asked;
  asked.workspace = workspace;
  asked.campaign_id = id;
  asked.automatic = automatic;
  // The label is taken from the chat shown at the ask and travels through both jobs, while the
  // notes go to whichever chat is shown when they are posted.
  asked.heading = notification_project_label(chats.shown());
  shipping.ship_lookups.insert(id);
  panel.conductor.ships_in_flight[id] = workspace;
  // Mutable, because the job fills in its own copy of the request and then moves it out as the
  // answer.
  auto job = [clock, asked, out = panel.jobs.campaign_ship_lookup, ctx = panel.ctx]() mutable {
    try {
      if (const auto campaign = brain::campaign::find_campaign(asked.workspace, asked.campaign_id, *clock)) {
        asked.found = true;
        asked.finished = brain::campaign::is_finished(campaign->status);
        asked.title = campaign->title;
      }
    } catch (const std::exception&) {
      // An unreadable campaign file: the campaign is not found.
    }
    if (out->send(std::move(asked))) ctx.request_repaint("campaign_ship_lookup");
  };
  try {
    shipping_pool(panel).post(std::move(job));
  } catch (const std::exception&) {
    // No answer will come, so both marks are undone here; left in place, they would refuse every
    // later ask for this id and keep the checkout held.
    shipping.ship_lookups.erase(id);
    panel.conductor.ships_in_flight.erase(id);
  }
}

bool drain_campaign_ship_lookups(PanelServices& panel, CampaignShipping& shipping, PanelSessions chats) {
  bool took = false;
  while (std::optional<CampaignShipLookup> r = panel.jobs.campaign_ship_lookup->try_recv()) {
    took = true;
    // An answer whose id is no longer in ship_lookups is dropped, with no note and with
    // ships_in_flight left alone.
    if (shipping.ship_lookups.erase(r->campaign_id) == 0) continue;
    panel.conductor.ships_in_flight.erase(r->campaign_id);
    if (!r->found) {
      ship_post(chats.shown().visible, EntryRole::Error, "Campaign `" + r->campaign_id + "` no longer exists.");
      continue;
    }
    // Nothing is posted for a finished campaign, and the checkout was already released above.
    if (r->finished) continue;
    post_campaign_ship(panel, shipping, chats, *r);
  }
  return took;
}

}  // namespace vessarin::agent_panel
