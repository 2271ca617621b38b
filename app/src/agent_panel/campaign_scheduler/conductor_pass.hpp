// One pass of the serial campaign conductor as a blocking-pool job: it
// advances the campaign and acts on the step (the brain writes, the
// checkout's fingerprint, the roster read) over copies of what the panel
// holds, and answers with its effects on the panel in order. The panel
// applies them at its event drain; the job touches nothing of the panel.
// No UI types, so tests run a pass on their own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent/run_start/model_offer.hpp"
#include "brain/missions/campaign_conductor.hpp"
#include "sessions/transcript.hpp"

namespace vessarin::brain::missions {
class MissionEngine;
}

namespace vessarin::agent_panel {

inline constexpr std::string_view kNextMissionLabel = "Campaign: next mission";
inline constexpr std::string_view kConductorLabel = "campaign conductor";
inline constexpr std::uint64_t kMissionLeaseSeconds = 3600;

// " (" + the error cut to 80 characters in its middle + ")"; empty without one.
std::string run_error_suffix(const std::optional<std::string>& error);
// " Last error: " + the error cut to 120 characters + "."; empty without one.
std::string last_error_sentence(const std::optional<std::string>& error);

// What the pass reads, copied on the UI thread.
struct ConductorPassInput {
  std::filesystem::path workspace;
  std::string campaign_id;
  std::optional<std::string> serial_mission_id;
  std::optional<brain::missions::SerialBaseline> serial_baseline;
  std::optional<std::string> last_run_error;
  // The focused chat: the session its runs claim under and its agent.
  std::string session_id;
  std::optional<agent::roster::Agent> agent;
  // This window's chats with no run (their claims may be taken over).
  std::set<std::string, std::less<>> idle_sessions;
  std::vector<agent::run_start::ModelChoice> route_choices;
  std::uint8_t panel_effort = 255;
  bool agent_handles_campaigns = false;
  std::shared_ptr<brain::missions::MissionEngine> missions;
};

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
struct AnnounceReady {
  std::string message;
  std::string body;
};
struct Ship {};
struct Defer {};  // the mission is held by a live run elsewhere
}  // namespace conductor_effect

using ConductorEffect =
    std::variant<conductor_effect::Post, conductor_effect::Notify, conductor_effect::Stop,
                 conductor_effect::SetSerialMission, conductor_effect::SetBaseline, conductor_effect::TakeError,
                 conductor_effect::SetAgent, conductor_effect::SetEffort, conductor_effect::Kickoff,
                 conductor_effect::AnnounceReady, conductor_effect::Ship, conductor_effect::Defer>;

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

// The serial pass. Without a mission engine it only stops.
std::vector<ConductorEffect> serial_conductor_pass(const ConductorPassInput& in);

}  // namespace vessarin::agent_panel
