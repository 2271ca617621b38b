// What one pass of the campaign conductor answers: its effects on the
// panel, in order, and the campaign a mission change found settled. Plain
// records, so the panel's job channels can carry them without the pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent/run_start/run_admission.hpp"
#include "brain/missions/campaign_conductor.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "sessions/transcript.hpp"

namespace vessarin::agent_panel {

// The effects, applied in order. Messages go to the focused chat; a
// notice's title is the project's label and " — campaign needs you".
namespace conductor_effect {
struct Post {
  sessions::EntryRole role = sessions::EntryRole::Assistant;
  std::string text;
};
struct Notify {
  std::string body;
};
struct Stop {};  // the conductor turns itself off
struct SetSerialMission {
  std::optional<std::string> mission_id;
};
struct SetBaseline {
  std::optional<brain::missions::SerialBaseline> baseline;
};
struct TakeError {};  // the last run error was used
struct SetAgent {
  std::optional<agent::roster::Agent> agent;
};
struct SetEffort {
  std::uint8_t effort = 255;
};
struct Kickoff {
  std::string prompt;
};
// The campaign is ready for review: the message, the notice's body, and
// what the card, its phone event and the draft pull request need of the
// campaign, read by the pass (its title, goal, mission count and finish
// labels, and the integration worktree's branch when there is one).
struct AnnounceReady {
  std::string message;
  std::string body;
  std::string title;
  std::string goal;
  std::uint64_t mission_count = 0;
  brain::missions::FinishLabel labels;
  std::optional<std::string> integration_branch;
};
struct Ship {};
struct Defer {};  // the mission is held by a live run elsewhere
// "campaign conductor deferred: {reason}" among the panel's notices.
struct DeferNote {
  agent::run_start::DeferralReason reason = agent::run_start::DeferralReason::WorktreeSlotsExhausted;
};
// An isolated mission whose worktrees are made and whose claim is taken
// under `session_key`: the drain makes its worker chat (with that key) and
// starts the run there; the mission joins the in-flight set.
struct Launch {
  std::string mission_id;
  std::string mission_name;
  std::string session_key;
  std::optional<agent::roster::Agent> agent;
  std::uint8_t effort = 255;
  std::string prompt;
  std::filesystem::path worktree;
  std::string branch;
  std::filesystem::path integration_worktree;
};
}  // namespace conductor_effect

using ConductorEffect =
    std::variant<conductor_effect::Post, conductor_effect::Notify, conductor_effect::Stop,
                 conductor_effect::SetSerialMission, conductor_effect::SetBaseline, conductor_effect::TakeError,
                 conductor_effect::SetAgent, conductor_effect::SetEffort, conductor_effect::Kickoff,
                 conductor_effect::AnnounceReady, conductor_effect::Ship, conductor_effect::Defer,
                 conductor_effect::DeferNote, conductor_effect::Launch>;

struct ConductorPassResult {
  std::filesystem::path workspace;
  std::string campaign_id;
  std::uint64_t chat_id = 0;  // the focused chat the pass was taken for
  std::vector<ConductorEffect> effects;
};

// A campaign whose missions all settled while it runs, found after a
// mission changed: the conductor is armed on it.
struct SettledCampaign {
  std::filesystem::path workspace;
  std::string campaign_id;
};

}  // namespace vessarin::agent_panel
