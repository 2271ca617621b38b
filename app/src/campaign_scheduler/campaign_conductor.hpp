// The campaign conductor on the agent panel: one pass at a time over the
// campaign the panel drives (`conductor_campaign`), run as a blocking-pool
// job (conductor_pass.hpp) whose effects the event drain applies, so no
// frame waits for git or the brain write lock. In serial mode a mission
// runs in the checkout through the focused chat's kickoff, and a mission
// whose run ended unfinished is continued at most twice. The drain also
// arms the conductor when a mission's change leaves its running campaign
// with every mission settled, so that the next pass reports it ready.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "ui/context.hpp"

namespace vessarin::agent_panel {
struct PanelSessions;

class CampaignHost;
struct PanelServices;

// How long a mission held by a live run elsewhere waits before the next
// pass looks again (the panel's clock).
inline constexpr std::int64_t kConductorDeferMs = 2000;

// One conductor pass: nothing when the conductor is off, a pass is still in
// flight, a deferral waits, or the shown chat runs or holds a kickoff; with
// worktree isolation on the serial conductor stands aside. Otherwise takes copies of what the pass reads and
// starts it on the blocking pool.
void run_campaign_conductor(PanelServices& panel, PanelSessions chats, const std::filesystem::path& workspace, const ui::Context& ctx);

// Whether a conductor pass is in flight.
bool conductor_pass_in_flight(const PanelServices& panel);

// The drain's part: applies finished passes' effects in order, then arms
// the conductor on settled campaigns. True when anything was taken.
bool drain_campaign_conductor(CampaignHost& host);

// A chat saw a mission change: whether it leaves its campaign running with
// every mission settled is worked out on the blocking pool.
void check_campaign_settlement(PanelServices& panel, const std::filesystem::path& workspace,
                               std::string_view mission_id);

}  // namespace vessarin::agent_panel
