// One pass of the campaign conductor as a blocking-pool job: it advances
// the campaign and acts on the step (the brain writes, the checkout's
// fingerprint, the roster read, and in isolated mode the admission and the
// git worktrees of the missions it launches) over copies of what the panel
// holds, and answers with its effects on the panel in order. The panel
// applies them at its event drain, where a launch only makes the worker
// chat and starts its run; the job touches nothing of the panel. No UI
// types, so tests run a pass on their own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent/run_start/model_offer.hpp"
#include "agent/run_start/run_admission.hpp"
#include "brain/missions/campaign_conductor.hpp"
#include "chat_parts/conductor_effects.hpp"

namespace vessarin::brain::missions {
class MissionEngine;
}
namespace vessarin::agent::roster {
struct RosterServices;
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

  // Isolated mode: the traffic as the admission sees it, the number of
  // missions that may run at once, the merge queue's missions in order, the
  // missions in flight with their retries, and the roster the agent of a
  // mission without one is recommended from (none: no recommendation).
  bool isolated = false;
  agent::run_start::TrafficSnapshot traffic;
  std::size_t concurrency_limit = 1;
  std::vector<std::string> pending_merges;
  std::set<std::string, std::less<>> in_flight;
  std::map<std::string, std::uint32_t, std::less<>> retries;
  const agent::roster::RosterServices* roster = nullptr;
};

// The serial pass. Without a mission engine it only stops.
std::vector<ConductorEffect> serial_conductor_pass(const ConductorPassInput& in);

// The isolated pass: the admitted missions, each launched into a worktree
// branched from the campaign's integration branch ("campaign-" and the
// campaign id), up to the free capacity and as far as the traffic check
// admits; with nothing admitted and nothing running or waiting for its
// merge-back, the campaign's final step. Without a mission engine it only
// stops.
std::vector<ConductorEffect> isolated_conductor_pass(const ConductorPassInput& in);

// The session id of a retired worker chat: the explicit one when given,
// else that of `channels[index]` (the caller makes sure it exists).
template <typename Channel>
std::string channel_session_id(const std::optional<std::string>& explicit_id, const std::vector<Channel>& channels,
                               std::size_t index) {
  return explicit_id ? *explicit_id : channels[index].session_key;
}

}  // namespace vessarin::agent_panel
