// Missions and agents as the tool phase needs them: the automatic claim of an
// unplanned chat mission before the first workspace-changing call of a
// session without one, and finding the roster agent a Handoff or Delegate
// call names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tool_phase/phase_seams.hpp"

namespace vessarin::tool_phase {

inline constexpr std::uint64_t kUnplannedMissionLeaseSecs = 3600;

// A claimed mission as the phase announces it (the Mission event).
struct MissionCard {
  std::string id;
  std::string title;
  std::string column_label;  // "Hailing", "Assigned", "In progress", ...
};

// Under the project's brain write lock: the board creates a mission from the
// prompt and claims it for the session and agent (lease 3600 s). The lock's
// error, the board's error, or the claimed mission as the board now lists it.
Result<MissionCard> claim_unplanned_mission(relaunch::MissionBoard& board, const std::filesystem::path& project_root,
                                            std::string_view prompt, std::string_view session_id,
                                            std::string_view agent_id, std::string_view agent_name,
                                            const Clock& clock);

// The agent a Delegate or Handoff call names: the first whose display name,
// then the first whose class slug, equals the trimmed name (ASCII case
// ignored); otherwise (blank name, empty roster, no match) the mission
// engine's best fit for the task.
std::optional<RosterAgent> resolve_target_agent(const RosterSeams& roster, const std::filesystem::path& root,
                                                std::string_view name, std::string_view task);

}  // namespace vessarin::tool_phase
