// Arming a campaign for one continuation after a relaunch: which campaigns
// may be continued automatically, and the flag that tells the relaunched
// program which one to continue.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "relaunch/mission_board.hpp"
#include "util/result.hpp"

namespace vessarin::relaunch {

// The index of `campaign_id` in `campaigns` when it may be continued after a
// relaunch: agent-owned, planning or running, with unfinished and unblocked
// missions. Otherwise the reason, worded for the agent.
Result<std::size_t> check_restart_continuation(const std::vector<Campaign>& campaigns, MissionBoard& board,
                                               const std::filesystem::path& workspace,
                                               std::string_view campaign_id);

// The same check under the brain write lock (its error is the refusal), over
// the board's campaigns (none when they cannot be loaded). Changes nothing.
Result<std::size_t> continue_campaign_after_restart(MissionBoard& board, const std::filesystem::path& workspace,
                                                    std::string_view campaign_id);

// Under the brain write lock: restartResumePending on exactly `campaign_ids`,
// cleared on every other campaign. Also restores an earlier arming after a
// relaunch that could not start.
Status arm_campaign_restart_resume(MissionBoard& board, const std::filesystem::path& workspace,
                                   const std::vector<std::string>& campaign_ids);

}  // namespace vessarin::relaunch
