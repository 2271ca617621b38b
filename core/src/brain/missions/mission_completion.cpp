// A mission's completion as agents and hygiene reach it: the mission
// engine's completion (evidence, the done column, the change record, the
// credit), then for a campaign mission the commit of its work and the
// advancement of its campaign. The brain write lock is held from the first
// read to the end, git included, so no other writer of the project sees the
// mission done before its campaign moved on.
#include <cstdio>

#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/change_records.hpp"
#include "git/base/git_runner.hpp"
#include "git/worktree/git_helpers.hpp"
#include "git/worktree/worktree.hpp"
#include "util/text.hpp"

namespace vessarin::brain::missions {

namespace {

using campaign::CampaignState;

std::optional<rpg::Quest> completion_exact_mission(std::vector<rpg::Quest> quests, std::string_view id) {
  for (rpg::Quest& q : quests) {
    if (q.id == id) return std::move(q);
  }
  return std::nullopt;
}

// Commits what the mission changed, in its own worktree when it has one,
// else in the main worktree when that has changes; the reason otherwise.
Status commit_campaign_mission(const stdfs::path& workspace, const rpg::Quest& mission, const Clock& clock) {
  const auto record = campaign::find_campaign(workspace, *mission.campaign_id, clock);
  const std::string message =
      "campaign(" + (record ? record->title : *mission.campaign_id) + "): " + mission.name;
  const stdfs::path main_root = git::worktree::main_worktree_root(workspace, clock);
  auto worktree = git::worktree::find_campaign_worktree(main_root, mission.id + "-" + mission.name, clock);
  if (!worktree) worktree = git::worktree::find_campaign_worktree(main_root, mission.id, clock);
  if (worktree) {
    auto committed = commit_mission_changes(worktree->path, message, clock);
    if (!committed) return committed.error();
    return {};
  }
  const git::GitOutput status = git::run_git_retrying_on_index_lock(main_root, {"status", "--porcelain"}, clock);
  if (status.code != 0) {
    return Error(ErrorKind::Io, "git status failed: " + std::string(text::trim(status.stderr_text)));
  }
  if (text::trim(status.stdout_text).empty()) return {};
  auto added = git::worktree::run_git_for_output(main_root, {"add", "-A"}, clock);
  if (!added) return added.error();
  return git::worktree::git_commit_with_message(main_root, message, clock);
}

}  // namespace

void CampaignEngine::advance_after_completion(const stdfs::path& workspace, std::string_view mission_id) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  const auto mission = completion_exact_mission(missions_->load_quests(workspace), mission_id);
  if (!mission || !mission->campaign_id || mission->campaign_id->empty()) return;
  const std::string& campaign_id = *mission->campaign_id;
  if (!lock) {
    report_advancement_failure(workspace, mission_id, campaign_id, lock.error().message);
    return;
  }
  const auto record = campaign::find_campaign(workspace, campaign_id, clock());
  // A campaign removed meanwhile has nothing left to advance.
  if (!record) return;
  const bool runs = record->status == CampaignState::Running || record->status == CampaignState::Paused ||
                    (record->status == CampaignState::Planning && record->auto_run);
  if (runs) {
    const AdvanceOutcome outcome = advance_campaign(workspace, campaign_id);
    if (outcome.kind == AdvanceOutcome::Kind::Started) {
      claim_for_conductor(workspace, campaign_id, outcome.mission_id);
    }
    return;
  }
  if (record->status != CampaignState::Planning) return;
  auto shipped = advance_after_mission(workspace, mission_id);
  if (!shipped) report_advancement_failure(workspace, mission_id, campaign_id, shipped.error().message);
}

Result<std::vector<XpAward>> CampaignEngine::mission_complete(const stdfs::path& workspace,
                                                              std::string_view mission_id,
                                                              const std::vector<std::string>& evidence) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto before = missions_->find_mission(workspace, mission_id);
  if (!before) return before.error();
  const std::string id = before->id;
  // A durable completion only has its handoff clean-up retried: no second
  // commit, no second advancement.
  if (before->status == rpg::QuestStatus::Completed) return missions_->complete_mission(workspace, id, evidence);
  auto awards = missions_->complete_mission(workspace, id, evidence);
  if (!awards) {
    // The credit runs last; when it failed after the mission became
    // completed, the commit and the advancement still belong to it.
    auto after = missions_->find_mission(workspace, id);
    if (!after) return after.error();
    if (after->status != rpg::QuestStatus::Completed) return awards.error();
  }
  const auto mission = completion_exact_mission(missions_->load_quests(workspace), id);
  if (mission && mission->campaign_id && !mission->campaign_id->empty()) {
    if (auto st = commit_campaign_mission(workspace, *mission, clock()); !st) {
      std::fprintf(stderr, "[vessarin] campaign mission commit skipped: %s\n", st.error().message.c_str());
    }
  }
  advance_after_completion(workspace, id);
  return awards;
}

}  // namespace vessarin::brain::missions
