// Campaign worktrees: campaign missions, isolated chats and dispatched runs
// work in git worktrees beside the operator's checkout, each on a branch of
// its own under "halvicor/", and are merged back later. This file names,
// creates, lists, finds and removes them; git_helpers.hpp holds the merge
// and commit helpers, promote.hpp the promotion of a finished campaign.
//
// A worktree named N lives at "<main root>/.vessarin/worktrees/<slug N>" on
// the branch "halvicor/<slug N>". Names in use: "campaign-{campaign id}" (a
// campaign's integration worktree, from HEAD), "{mission id}-{mission name}"
// (a campaign mission's, from the integration branch), "chat-{id}",
// "dispatch-{n}". Only branches under "halvicor/" are campaign worktrees;
// every other worktree of the repository is left alone. Everything acts from
// the main root, whatever folder inside the repository the workspace is.
//
// No operation takes a lock of its own; callers that change brain files
// around them hold the brain write lock.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The worktree naming (`worktree_slug`, `normalize_repo_path`, `main_worktree_root`), `list_campaign_worktrees`
// (the porcelain listing), `find_campaign_worktree`, `create_campaign_worktree` (a stale folder in the way moved
// aside to ".vessarin/worktrees/.stale/<slug>-<ms>", never deleted), `remove_worktree` (its branch and its own build
// cache with it, never the shared caches), `remove_campaign_worktree`, `tidy_campaign_worktrees`,
// `list_orphan_campaign_worktrees`; the git helpers (`git/worktree/git_helpers.hpp`: `run_git_for_output`,
// commits, `short_head_sha`, `is_merged_into_head`, `git_merge_no_ff`, restore and unstage); the promotion of a
// campaign into the main branch (`git/worktree/promote.hpp`: `promote_campaign`, one per project at a time, its
// gate under the verification runner's limits and stop flag).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/notice_sink.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::git::worktree {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kWorktreeBranchPrefix = "halvicor/";
inline constexpr std::size_t kWorktreeSlugMax = 48;

struct CampaignWorktree {
  stdfs::path path;    // absolute, normalised
  std::string branch;  // the short name, "halvicor/..."
  bool operator==(const CampaignWorktree&) const = default;
};

struct OrphanCampaignWorktree {
  stdfs::path path;
  std::string branch;
  // The branch after "halvicor/campaign-"; none when that is empty.
  std::optional<std::string> campaign_suffix;
  bool operator==(const OrphanCampaignWorktree&) const = default;
};

// The path with its links resolved, so it compares equal with the paths the
// rest of the program builds; unchanged when it cannot be resolved.
stdfs::path normalize_repo_path(const stdfs::path& path);

// The folder of the repository's main worktree: the first "worktree" line
// of `git worktree list --porcelain`, else `git rev-parse --show-toplevel`,
// else the folder itself; always normalised. Never fails.
stdfs::path main_worktree_root(const stdfs::path& folder, const Clock& clock = system_clock());

// ASCII letters and digits lower-cased, every run of other characters one
// "-", hyphens trimmed from both ends, cut to 48 characters, hyphens trimmed
// from the end again; "mission" when nothing is left.
std::string worktree_slug(std::string_view name);

// "<main root>/.vessarin/worktrees/<slug>" and "halvicor/<slug>" for a name.
CampaignWorktree campaign_worktree_place(const stdfs::path& main_root, std::string_view name);

// The campaign worktrees of a porcelain listing, in its order: an entry is
// a "worktree" line followed by a "branch" line under "halvicor/"; a blank
// line ends an entry, so detached worktrees and other branches never appear.
std::vector<CampaignWorktree> parse_campaign_worktrees(std::string_view porcelain);

// `git worktree list --porcelain` in the main root, parsed; git's error.
Result<std::vector<CampaignWorktree>> list_campaign_worktrees(const stdfs::path& main_root,
                                                              const Clock& clock = system_clock());

// The listed worktree whose branch is "halvicor/" + the name's slug; none
// also when the listing fails.
std::optional<CampaignWorktree> find_campaign_worktree(const stdfs::path& main_root, std::string_view name,
                                                       const Clock& clock = system_clock());

// The worktree for the name: the listed one of its branch when there is one
// (unchanged, whatever base is asked for); otherwise a new one, from `base`
// (HEAD without one) on a new branch, or on the branch when it exists (the
// base is then ignored). A folder in the way that git does not know, even
// after `git worktree prune`, may hold work whose registration was lost: it
// is moved aside to ".vessarin/worktrees/.stale/<slug>-<ms>" (the entry
// itself; no link is followed), never deleted. A base starting with "-" is
// refused.
Result<CampaignWorktree> create_campaign_worktree(const stdfs::path& main_root, std::string_view name,
                                                  const std::optional<std::string>& base,
                                                  const Clock& clock = system_clock());

// `git worktree remove --force` (its error returned, nothing else done),
// then `git branch -D` (ignored); the worktree's own build cache
// ".vessarin/swarm-targets/<folder name>" (a folder, never a link, never the
// shared ccache folder) is deleted and "reclaimed {size} from the finished
// mission's build cache ({folder})" told to `notices`; a ".vessarin/cargo-src"
// link pointing at the worktree is removed (the link only).
Status remove_worktree(const stdfs::path& main_root, const CampaignWorktree& worktree, const NoticeSink& notices,
                       const Clock& clock = system_clock());

// remove_worktree from the workspace's main root, then `git worktree prune`.
Status remove_campaign_worktree(const stdfs::path& workspace, const CampaignWorktree& worktree,
                                const NoticeSink& notices, const Clock& clock = system_clock());

// What a tidy removed ("{path} ({branch})") and what it could not
// ("{path} ({branch}): {error}").
struct TidyReport {
  std::vector<std::string> removed;
  std::vector<std::string> failures;
  bool operator==(const TidyReport&) const = default;
};

// Removes the worktrees of a campaign: its integration worktree (and any
// branch below it) and those of the named missions (by branch or folder
// name), each once, in listing order; then `git worktree prune`. A listing
// error or no worktrees is an empty report.
TidyReport tidy_campaign_worktrees(const stdfs::path& workspace, std::string_view campaign_id,
                                   const std::vector<std::string>& mission_names, const NoticeSink& notices,
                                   const Clock& clock = system_clock());

// The integration worktrees ("halvicor/campaign-...") of campaigns that are
// not among the live ids; mission, chat and dispatch worktrees never are.
// A listing error gives none.
std::vector<OrphanCampaignWorktree> list_orphan_campaign_worktrees(const stdfs::path& workspace,
                                                                   const std::vector<std::string>& live_campaign_ids,
                                                                   const Clock& clock = system_clock());

}  // namespace vessarin::git::worktree
