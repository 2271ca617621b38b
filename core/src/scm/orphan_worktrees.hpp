// The leftover campaign worktrees of a workspace, as Source Control lists
// and removes them: the integration worktrees of campaigns that are not live
// (done, aborted or gone from the campaign file). A campaign file that
// exists but cannot be read gives no leftovers: taking it for "no campaign
// is live" would offer every live campaign's worktree for forced removal.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "git/worktree/worktree.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::scm {

namespace stdfs = std::filesystem;

using OrphanWorktree = git::worktree::OrphanCampaignWorktree;

// The scan job's body: live ids from the campaign file, then the listing.
// Any failure (the file, git) is an empty list.
std::vector<OrphanWorktree> scan_orphan_worktrees(const stdfs::path& workspace, const Clock& clock = system_clock());

// Forced removal of the worktree and its branch, its build caches, then
// `git worktree prune`; the error's text on failure.
Status remove_orphan_worktree(const stdfs::path& workspace, const OrphanWorktree& orphan,
                              const Clock& clock = system_clock());

// What the section's row shows: the folder's name (or "worktree"), a
// middle dot, then the campaign id or, without one, the branch.
std::string orphan_worktree_label(const OrphanWorktree& orphan);

}  // namespace vessarin::scm
