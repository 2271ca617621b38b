/*
 * Deletes worktrees through git, then clears what git does not track: the worktree's build cache
 * and the source link aimed at it. The plain removal, the removal with a prune and the campaign
 * tidy share `remove_worktree`, so its order of steps holds for them all. The tidy and the orphan
 * search pick from a listing taken once at their start and compare slugs, so ids and mission names
 * pass through `worktree_slug` first. Of git's errors only that of the removal itself is reported;
 * the cleanup after it is best effort.
 */
#include <system_error>

#include "git/base/git_runner.hpp"
#include "git/worktree/git_helpers.hpp"
#include "git/worktree/worktree.hpp"
#include "shell/build_isolation.hpp"

namespace vessarin::git::worktree {

namespace {

// The worktree's own build cache, "swarm-targets/<folder name>" of the
// state folder that holds it, when that is a folder and not the cache all
// worktrees share.
void reclaim_build_cache(const stdfs::path& worktree, const NoticeSink& notices) {
  const std::optional<stdfs::path> state = shell::worktree_state_dir(worktree);
  if (!state) return;
  const stdfs::path cache = *state / "swarm-targets" / worktree.filename();
  // A worktree folder that happens to bear the shared cache's name would otherwise take that cache
  // with it.
  if (cache == shell::swarm_ccache_dir(*state)) return;
  std::error_code ec;
  // `symlink_status` does not follow links, so a link under this name is left alone instead of
  // being taken for a folder.
  if (stdfs::symlink_status(cache, ec).type() != stdfs::file_type::directory) return;
  // Measured first, since nothing is left to measure after the deletion.
  const std::uint64_t size = shell::dir_size_bytes(cache);
  stdfs::remove_all(cache, ec);
  // A failed or partial deletion stays silent, so the notice never claims space that was not
  // freed.
  if (ec) return;
  notices.notify("reclaimed " + shell::format_bytes(size) + " from the finished mission's build cache (" +
                 cache.string() + ")");
}

// The link's target, a relative one taken against the link's folder.
bool link_points_to(const stdfs::path& link, const stdfs::path& folder) {
  std::error_code ec;
  if (!stdfs::is_symlink(stdfs::symlink_status(link, ec))) return false;
  stdfs::path target = stdfs::read_symlink(link, ec);
  if (ec) return false;
  if (target.is_relative()) target = link.parent_path() / target;
  // Compared as written first: `remove_worktree` gets here after git has deleted the folder, and
  // `canonical` fails on a path that no longer exists. The resolved comparison below needs both
  // ends to be present.
  if (target == folder) return true;
  const stdfs::path a = stdfs::canonical(target, ec);
  if (ec) return false;
  const stdfs::path b = stdfs::canonical(folder, ec);
  if (ec) return false;
  return a == b;
}

// A shared source link left pointing at the worktree goes with it.
void remove_source_link(const stdfs::path& worktree) {
  const std::optional<stdfs::path> state = shell::worktree_state_dir(worktree);
  if (!state) return;
  const stdfs::path link = *state / "cargo-src";
  if (!link_points_to(link, worktree)) return;
  std::error_code ec;
  stdfs::remove(link, ec);
}

std::string_view branch_rest(std::string_view branch) {
  if (branch.starts_with(kWorktreeBranchPrefix)) branch.remove_prefix(kWorktreeBranchPrefix.size());
  return branch;
}

// The hyphen keeps apart ids that share their first digits: "campaign-12-fix" is below
// "campaign-12", "campaign-123" is not.
bool is_or_below(std::string_view name, std::string_view slug) {
  return name == slug || (name.size() > slug.size() && name.starts_with(slug) && name[slug.size()] == '-');
}

}  // namespace

Status remove_worktree(const stdfs::path& main_root, const CampaignWorktree& worktree, const NoticeSink& notices,
                       const Clock& clock) {
  const std::string path = worktree.path.string();
  if (auto refused = refuse_option_like("Worktree path", path); !refused) return refused;
  if (auto refused = refuse_option_like("Branch", worktree.branch); !refused) return refused;
  // Git goes first, so that its refusal leaves branch and caches untouched; the branch must wait,
  // because git will not delete one that is checked out in a worktree. `--force` discards
  // uncommitted changes and `-D` drops unmerged commits, so whatever is worth keeping has to be
  // merged before this call.
  if (auto removed = run_git_for_output(main_root, {"worktree", "remove", "--force", "--", path}, clock); !removed) {
    return removed.error();
  }
  (void)run_git_retrying_on_index_lock(main_root, {"branch", "-D", "--", worktree.branch}, clock);
  reclaim_build_cache(worktree.path, notices);
  remove_source_link(worktree.path);
  return {};
}

Status remove_campaign_worktree(const stdfs::path& workspace, const CampaignWorktree& worktree,
                                const NoticeSink& notices, const Clock& clock) {
  const stdfs::path root = main_worktree_root(workspace, clock);
  if (auto removed = remove_worktree(root, worktree, notices, clock); !removed) return removed;
  (void)run_git_retrying_on_index_lock(root, {"worktree", "prune"}, clock);
  return {};
}

TidyReport tidy_campaign_worktrees(const stdfs::path& workspace, std::string_view campaign_id,
                                   const std::vector<std::string>& mission_names, const NoticeSink& notices,
                                   const Clock& clock) {
  TidyReport report;
  const stdfs::path root = main_worktree_root(workspace, clock);
  auto listed = list_campaign_worktrees(root, clock);
  if (!listed || listed->empty()) return report;
  const std::string campaign_slug = worktree_slug("campaign-" + std::string(campaign_id));
  std::vector<std::string> mission_slugs;
  for (const std::string& name : mission_names) mission_slugs.push_back(worktree_slug(name));

  std::vector<stdfs::path> selected;
  for (const CampaignWorktree& w : *listed) {
    const std::string_view rest = branch_rest(w.branch);
    const std::string dir = w.path.filename().string();
    bool chosen = is_or_below(rest, campaign_slug);
    // The folder name counts as well, which finds a mission's worktree whose branch is named
    // differently.
    for (const std::string& m : mission_slugs) chosen = chosen || is_or_below(rest, m) || is_or_below(dir, m);
    if (!chosen || std::find(selected.begin(), selected.end(), w.path) != selected.end()) continue;
    // Noted before the attempt, so a path is tried once even when its removal fails; the loop then
    // goes on to the next worktree.
    selected.push_back(w.path);
    std::string label = w.path.string() + " (" + w.branch + ")";
    if (auto removed = remove_worktree(root, w, notices, clock); removed) {
      report.removed.push_back(std::move(label));
    } else {
      report.failures.push_back(label + ": " + removed.error().message);
    }
  }
  (void)run_git_retrying_on_index_lock(root, {"worktree", "prune"}, clock);
  return report;
}

std::vector<OrphanCampaignWorktree> list_orphan_campaign_worktrees(const stdfs::path& workspace,
                                                                   const std::vector<std::string>& live_campaign_ids,
                                                                   const Clock& clock) {
  const stdfs::path root = main_worktree_root(workspace, clock);
  auto listed = list_campaign_worktrees(root, clock);
  if (!listed) return {};
  std::vector<std::string> live;
  for (const std::string& id : live_campaign_ids) live.push_back(worktree_slug("campaign-" + id));
  std::vector<OrphanCampaignWorktree> out;
  for (const CampaignWorktree& w : *listed) {
    const std::string_view rest = branch_rest(w.branch);
    if (rest.size() < 9 || !rest.starts_with("campaign-")) continue;
    bool is_live = false;
    // Branches below a live campaign are live too: with the live id "12", "campaign-12-fix" is
    // skipped while "campaign-123" is reported with the suffix "123".
    for (const std::string& n : live) is_live = is_live || is_or_below(rest, n);
    if (is_live) continue;
    const std::string_view suffix = rest.substr(9);
    out.push_back({w.path, w.branch, suffix.empty() ? std::nullopt : std::optional<std::string>(suffix)});
  }
  return out;
}

}  // namespace vessarin::git::worktree
