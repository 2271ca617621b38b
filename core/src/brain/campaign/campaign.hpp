// A campaign: one goal, a plan and a report, a state and a few mode flags.
// Its missions are not listed in it; each mission (a quest record) names its
// campaign by `campaignId`. Every campaign of a project lives in one file,
// ".vessarin/brain/campaigns.json" (campaign_file.hpp); the state writer and
// the count of a campaign's missions are in campaign_status.hpp.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The campaign record (`Campaign`, `CampaignState` with its stored texts and its names in messages,
// `CampaignApproach`), the campaign file's codec, `load_campaigns` (never fails), `save_campaigns` (a file that
// does not parse moved aside first, the operator told), `load_campaigns_newest_first`, `find_campaign`;
// `set_campaign_status` under the brain write lock; the missions of a campaign and their tally.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin::brain::campaign {

// In the order the comparisons rely on: a state from Done on is finished.
enum class CampaignState : std::uint8_t { Planning, Running, Paused, ReadyForReview, Promoting, Done, Aborted };

enum class CampaignApproach : std::uint8_t { Serial, Isolated };

// The stored texts: "planning", "running", "paused", "ready-for-review",
// "promoting", "done", "aborted".
std::string_view campaign_state_text(CampaignState state);
// Exactly one of the stored texts (letter case counts); none otherwise.
std::optional<CampaignState> parse_campaign_state(std::string_view text);
// How messages name a state: "Planning", "Running", "Paused",
// "ReadyForReview", "Promoting", "Done", "Aborted".
std::string_view campaign_state_name(CampaignState state);

// Done or Aborted.
inline bool is_finished(CampaignState state) { return state >= CampaignState::Done; }

// "serial", "isolated".
std::string_view campaign_approach_text(CampaignApproach approach);
std::optional<CampaignApproach> parse_campaign_approach(std::string_view text);

// Fields in the order the file writes them.
struct Campaign {
  std::string id;     // "qst_" and a version-4 UUID; compared exactly
  std::string title;  // the operator-facing name
  std::string goal;
  std::optional<std::string> plan_artifact;    // the charter's artifact id
  std::optional<std::string> report_artifact;  // written when every mission is verified done
  CampaignState status = CampaignState::Planning;
  bool auto_run = false;                   // runs on its own under the conductor
  bool restart_resume_pending = false;     // a relaunch owes it one continuation
  std::optional<CampaignApproach> approach;  // fixed once, never changed
  std::optional<std::string> paused_reason;
  std::optional<std::string> model_route;  // the missions' default route
  std::string created_at;                  // RFC 3339 UTC with milliseconds

  bool operator==(const Campaign&) const = default;
};

}  // namespace vessarin::brain::campaign
