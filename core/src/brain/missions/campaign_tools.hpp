// What the campaign tools share with the window: the refusal while the
// operator ships campaigns, the campaign abort with its worktree tidy, and
// the one-line summary of a tidy. The tools themselves are CampaignEngine's
// (campaign_engine.hpp, campaign_tools.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "git/worktree/worktree.hpp"
#include "util/result.hpp"

namespace vessarin::brain::rpg {
class QuestStore;
}

namespace vessarin::brain::missions {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kCampaignShipRefusal =
    "Campaign ship is the operator's job right now (Settings \u2192 Agents & Missions \u2192 Agent handles campaigns "
    "is off). Leave ReadyForReview / Merge / Commit to them. If they asked you to ship this campaign, they can turn "
    "the setting on or press Merge/Commit on the board.";

// The idle threshold of the board sweep after an abort: the board's usual
// one. The sweep closes the aborted campaign's leftovers at any threshold;
// a shorter one would also abort the project's fresh unplanned cards.
inline constexpr std::uint64_t kCampaignAbortSweepIdleSeconds = 21'600;

// None while agents handle campaigns; the refusal text otherwise.
std::optional<std::string> campaign_ship_guard(bool agent_handles_campaigns);

// What an abort did: the worktrees it removed or could not, and how many of
// the campaign's missions were not completed.
struct AbortReport {
  git::worktree::TidyReport tidy;
  std::size_t still_open = 0;
};

// Under the brain write lock for its whole run: the campaign becomes
// Aborted (its paused reason cleared), its missions are counted, and its
// integration worktree and its missions' worktrees are removed with their
// branches. Errors: the lock's, "Campaign not found.", the save's.
Result<AbortReport> abort_campaign(rpg::QuestStore& store, const stdfs::path& workspace,
                                   std::string_view campaign_id);

// "removed {n} campaign worktree(s)" and "kept {n} worktree(s) (remove
// failed): {labels}" (labels joined by "; "), those present joined by "; ";
// none when the tidy removed and kept nothing.
std::optional<std::string> worktree_tidy_summary(const git::worktree::TidyReport& tidy);

}  // namespace vessarin::brain::missions
