/*
 * Finds, removes and labels worktrees that no live campaign owns; an entry returned by the scan is
 * what the removal and the label later take.
 */
#include "scm/orphan_worktrees.hpp"

#include "brain/campaign/campaign_file.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::scm {

std::vector<OrphanWorktree> scan_orphan_worktrees(const stdfs::path& workspace, const Clock& clock) {
  auto campaigns = brain::campaign::load_campaigns_newest_first_checked(workspace, clock);
  if (!campaigns) return {};
  std::vector<std::string> live;
  for (const brain::campaign::Campaign& c : *campaigns) {
    // Live means any state other than Done and Aborted, so a state added later counts as live and
    // keeps its worktree.
    if (c.status != brain::campaign::CampaignState::Done && c.status != brain::campaign::CampaignState::Aborted) {
      live.push_back(c.id);
    }
  }
  return git::worktree::list_orphan_campaign_worktrees(workspace, live, clock);
}

Status remove_orphan_worktree(const stdfs::path& workspace, const OrphanWorktree& orphan, const Clock& clock) {
  const git::worktree::CampaignWorktree worktree{orphan.path, orphan.branch};
  // The sink drops the removal's notices, so the returned Status is all the caller learns.
  return git::worktree::remove_campaign_worktree(workspace, worktree, NoticeSink([](std::string) {}), clock);
}

std::string orphan_worktree_label(const OrphanWorktree& orphan) {
  std::string name = orphan.path.filename().string();
  if (name.empty()) name = "worktree";
  return name + " \xc2\xb7 " + (orphan.campaign_suffix ? *orphan.campaign_suffix : orphan.branch);
}

}  // namespace vessarin::scm
