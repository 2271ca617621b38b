/*
 * Turns names into slugs, and slugs into the folder and branch of a worktree, then lists, finds
 * and creates worktrees through git. The branch is the identity: finding and creating both match
 * the slugged branch against git's listing, so names with the same slug share one worktree. Paths
 * from the listing and from a creation are normalised alike, so they can be compared. Creation
 * asks git what it knows first, clears the place on disk next and adds the worktree last.
 */
#include "git/worktree/worktree.hpp"

#include <system_error>

#include "git/base/git_runner.hpp"
#include "git/worktree/git_helpers.hpp"
#include "platform/paths.hpp"
#include "util/text.hpp"

namespace vessarin::git::worktree {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string_view trim_hyphens_end(std::string_view s) {
  while (!s.empty() && s.back() == '-') s.remove_suffix(1);
  return s;
}

// A dangling link counts as an entry, since the link itself is looked at. So does a path whose
// status cannot be read, as only a definite "not found" gives false.
bool entry_exists(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::symlink_status(path, ec).type() != stdfs::file_type::not_found;
}

// Moves the folder (the entry itself: a link is moved, not followed) to
// "<worktrees>/.stale/<slug>-<ms>".
Status move_stale_folder_aside(const stdfs::path& folder, std::string_view slug, const Clock& clock) {
  const stdfs::path stale = folder.parent_path() / ".stale";
  std::error_code ec;
  const stdfs::file_status status = stdfs::symlink_status(stale, ec);
  // A link named ".stale" is neither missing nor a folder, so it is refused and nothing is moved
  // through it to another place.
  if (status.type() == stdfs::file_type::not_found) {
    stdfs::create_directories(stale, ec);
  } else if (status.type() != stdfs::file_type::directory) {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  // Covers both branches above: a folder that could not be created and an entry that is no folder.
  if (ec) return Error("Could not prepare " + stale.string() + " for the stale worktree folder: " + ec.message());
  const stdfs::path target = stale / (std::string(slug) + "-" + std::to_string(clock.now_ms()));
  // Checked because a rename can replace an existing target. For the slug "chat-7" at clock 5000
  // the target is ".stale/chat-7-5000", and a second move in the same millisecond is refused.
  if (entry_exists(target)) return Error("Could not move the stale worktree folder aside: " + target.string() +
                                         " already exists");
  stdfs::rename(folder, target, ec);
  if (ec) return Error("Could not move the stale worktree folder " + folder.string() + " aside: " + ec.message());
  return {};
}

}  // namespace

stdfs::path normalize_repo_path(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path canonical = stdfs::canonical(path, ec);
  return ec ? path : canonical;
}

stdfs::path main_worktree_root(const stdfs::path& folder, const Clock& clock) {
  // Git lists the main worktree first, whichever worktree it is asked from, while
  // `--show-toplevel` names the worktree that holds the folder. The listing is therefore preferred
  // and the other only a fallback.
  if (auto listing = run_git_for_output(folder, {"worktree", "list", "--porcelain"}, clock)) {
    for (std::string_view line : output_lines(*listing)) {
      if (!line.starts_with("worktree ")) continue;
      const std::string_view rest = text::trim(line.substr(9));
      if (!rest.empty()) return normalize_repo_path(stdfs::path(std::string(rest)));
    }
  }
  const GitOutput top = run_git_retrying_on_index_lock(folder, {"rev-parse", "--show-toplevel"}, clock);
  const std::string_view shown = text::trim(top.stdout_text);
  if (top.code != 0 || shown.empty()) return normalize_repo_path(folder);
  return normalize_repo_path(stdfs::path(std::string(shown)));
}

// "Ship It, v2!" becomes "ship-it-v2-" in the loop, the comma and space sharing one hyphen, and
// "ship-it-v2" after trimming.
std::string worktree_slug(std::string_view name) {
  std::string slug;
  bool after_other = false;
  for (char c : name) {
    if (is_ascii_alnum(c)) {
      slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      after_other = false;
    } else {
      // A character of several bytes is one run of non-alphanumerics, so it
      // gives the one "-" its character gives.
      if (!after_other) slug += '-';
      after_other = true;
    }
  }
  std::string_view cut = slug;
  while (!cut.empty() && cut.front() == '-') cut.remove_prefix(1);
  cut = trim_hyphens_end(cut);
  // The cut can land just behind a hyphen: 47 letters, a space and one more letter give 49
  // characters, cut to 48 ending in "-", then trimmed to 47.
  cut = trim_hyphens_end(cut.substr(0, kWorktreeSlugMax));
  return cut.empty() ? std::string("mission") : std::string(cut);
}

CampaignWorktree campaign_worktree_place(const stdfs::path& main_root, std::string_view name) {
  const std::string slug = worktree_slug(name);
  return {main_root / platform::kProjectFolder / "worktrees" / slug, std::string(kWorktreeBranchPrefix) + slug};
}

std::vector<CampaignWorktree> parse_campaign_worktrees(std::string_view porcelain) {
  std::vector<CampaignWorktree> out;
  std::optional<std::string> pending;
  for (std::string_view line : output_lines(porcelain)) {
    if (line.starts_with("worktree ")) {
      // Held until its branch line arrives; a new "worktree" line replaces it, so a path is never
      // paired with the branch of a later entry.
      pending = std::string(text::trim(line.substr(9)));
    } else if (line.starts_with("branch ")) {
      std::string_view ref = line.substr(7);
      // "branch refs/heads/halvicor/chat-7" is reduced to "halvicor/chat-7", the form in which
      // branches are compared elsewhere.
      if (ref.starts_with("refs/heads/")) ref.remove_prefix(11);
      if (ref.starts_with(kWorktreeBranchPrefix) && pending) {
        out.push_back({normalize_repo_path(stdfs::path(*pending)), std::string(ref)});
        pending.reset();
      }
    } else if (text::is_blank(line)) {
      pending.reset();
    }
  }
  return out;
}

Result<std::vector<CampaignWorktree>> list_campaign_worktrees(const stdfs::path& main_root, const Clock& clock) {
  auto listing = run_git_for_output(main_root, {"worktree", "list", "--porcelain"}, clock);
  if (!listing) return listing.error();
  return parse_campaign_worktrees(*listing);
}

std::optional<CampaignWorktree> find_campaign_worktree(const stdfs::path& main_root, std::string_view name,
                                                       const Clock& clock) {
  const std::string branch = std::string(kWorktreeBranchPrefix) + worktree_slug(name);
  auto listed = list_campaign_worktrees(main_root, clock);
  if (!listed) return std::nullopt;
  for (CampaignWorktree& w : *listed) {
    if (w.branch == branch) return std::move(w);
  }
  return std::nullopt;
}

Result<CampaignWorktree> create_campaign_worktree(const stdfs::path& main_root, std::string_view name,
                                                  const std::optional<std::string>& base, const Clock& clock) {
  const CampaignWorktree place = campaign_worktree_place(main_root, name);
  auto listed = list_campaign_worktrees(main_root, clock);
  if (!listed) return listed.error();
  for (CampaignWorktree& w : *listed) {
    // Returned before the base is looked at, so repeated calls for a name give the same worktree
    // and an unusable base goes unnoticed here.
    if (w.branch == place.branch) return std::move(w);
  }
  if (base) {
    if (auto refused = refuse_option_like("Base revision", *base); !refused) return refused.error();
  }
  if (entry_exists(place.path)) {
    (void)run_git_retrying_on_index_lock(main_root, {"worktree", "prune"}, clock);
    // Looked at again after the prune; only an entry that is still there is moved.
    if (entry_exists(place.path)) {
      if (auto moved = move_stale_folder_aside(place.path, worktree_slug(name), clock); !moved) return moved.error();
    }
  }
  std::error_code ec;
  stdfs::create_directories(place.path.parent_path(), ec);
  if (ec) return Error("Could not create " + place.path.parent_path().string() + ": " + ec.message());

  // The full ref is asked for, so a tag or remote branch of the same name does not count as the
  // branch.
  const bool branch_exists =
      run_git_retrying_on_index_lock(main_root, {"rev-parse", "--verify", "--quiet", "refs/heads/" + place.branch},
                                     clock)
          .code == 0;
  std::vector<std::string> args = {"worktree", "add"};
  if (branch_exists) {
    // An existing branch is checked out as it stands, which keeps its commits; `-b` would fail on
    // it. The "--" in both forms ends the options before the path.
    args.insert(args.end(), {"--", place.path.string(), place.branch});
  } else {
    args.insert(args.end(), {"-b", place.branch, "--", place.path.string()});
    if (base) args.push_back(*base);
  }
  if (auto added = run_git_for_output(main_root, args, clock); !added) return added.error();
  return CampaignWorktree{normalize_repo_path(place.path), place.branch};
}

}  // namespace vessarin::git::worktree
