// Shipping a campaign that is ready for review: its report confirmed, its
// work promoted into main (merged from the integration branch, or committed
// in place for a serial campaign) and the campaign marked Done. Promotion
// runs git and the verification gate for minutes, so it is a blocking-pool
// job whose one answer the event drain applies. While any run of the panel
// is active a ship waits in the panel's ship queue, so promotion never races
// a run still editing the checkout; while a ship is in flight the run
// admission counts it as the checkout's writer, so no run starts under it.
#pragma once

#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "campaign_scheduler/live_campaigns.hpp"
#include "chat_parts/panel_jobs.hpp"

namespace vessarin::agent_panel {
struct PanelServices;
struct PanelSessions;
struct ProjectSession;

// The campaigns being shipped and those waiting to be, and the campaign
// cards' live list.
struct CampaignShipping {
  std::set<std::string, std::less<>> shipping_campaigns;
  // Ships whose campaign is being read before they start.
  std::set<std::string, std::less<>> ship_lookups;
  // Ships asked while a run was active, first in first out
  // (start_campaign_shipping).
  std::deque<QueuedShip> ship_queue;
  // The campaigns with a running mission, as the transcript's campaign
  // cards read them (live_campaigns.hpp).
  LiveCampaignCache live_campaigns;
  std::vector<std::string> live_campaign_list;  // this frame's, sorted
  bool checkout_changed = false;
};

inline constexpr std::string_view kShipQueuedNote = "Campaign ship queued until the current agent work finishes.";
inline constexpr std::string_view kShipNotComplete = "campaign is not fully verified Done, so it was not shipped";

// Starts the ship of the campaign, or queues it while a run is active;
// nothing when it is shipping, being read or queued already. The campaign
// is read on the blocking pool first, the checkout counted as the ship's
// from the ask (no run starts under it); `drain_campaign_ship_lookups` then
// goes on: nothing for a done or aborted campaign, the error for a gone
// one, else the ship's note and its job. `automatic`: the conductor asked
// by itself (a failure then goes to the agent).
void start_campaign_shipping(PanelServices& panel, CampaignShipping& shipping, PanelSessions chats, const std::filesystem::path& workspace, std::string_view campaign_id,
                             bool automatic);
// The ships' campaign reads as they answered; true when one came.
bool drain_campaign_ship_lookups(PanelServices& panel, CampaignShipping& shipping, PanelSessions chats);

// Whether any chat of any open project runs.
bool any_run_active(const std::vector<ProjectSession>& sessions);

}  // namespace vessarin::agent_panel
