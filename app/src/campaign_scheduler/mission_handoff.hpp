// The idle-time campaign section of the agent panel's pass: one queued
// campaign ship started once no run is active, then, while the shown chat
// is idle, the hand-off of one finished isolated mission run (its worktree
// committed and merged into the campaign's integration branch, or the
// mission resumed, or the campaign paused for the operator) and the
// conductor's next pass. A mission is resumed at most twice; a third run
// that ends without finishing it blocks it for review.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ui/context.hpp"

namespace vessarin::agent_panel {
struct PanelServices;
struct ChatChannel;

class CampaignHost;
struct WorktreeShipRequest;

// Retries a mission gets, and the attempts its pause text names.
inline constexpr std::uint32_t kMissionRetryLimit = 2;
inline constexpr std::uint32_t kMissionAttemptsNamed = 3;

// The deferral label of a relaunched campaign's launch, and how much of its
// title the admission note keeps.
inline constexpr std::string_view kRestartResumeLabel = "restart-resume campaign";
inline constexpr std::size_t kRestartResumeTitleChars = 80;

// The summary of a merged mission's chat is cut to this many characters.
inline constexpr std::size_t kHandoffSummaryChars = 220;

// Starts one finished run's hand-off (UI thread, one per frame at most) as
// a blocking-pool job: it reads the mission and merges a completed one back
// (commit, merge, worktree removal), makes a failed one active again,
// hands a read-only owner's mission to an agent that can edit, or blocks it; `drain_mission_handoffs` applies its result. No mission file
// or git work happens in the frame.
void hand_off_finished_run(PanelServices& panel, ChatChannel& chat, const std::filesystem::path& workspace, WorktreeShipRequest entry);

// Applies finished hand-off jobs (the retry count, the notes, a merged
// mission's worker chat retired); true when one was taken.
bool drain_mission_handoffs(CampaignHost& host);

// The section of one pass: the ship queue (needs no project), then, when
// the shown chat is idle and nothing ships, the resume of a campaign a
// relaunch interrupted (admitted: the rest waits a frame), one hand-off and
// the conductor tick. True when it started a run.
bool run_campaign_idle_step(CampaignHost& host, const std::optional<std::filesystem::path>& workspace,
                            ui::Context& ctx);

}  // namespace vessarin::agent_panel
