/*
 * Takes a reviewed campaign to Done: checks it under a lock, runs an optional verify command,
 * merges its integration branch into the main checkout and removes the worktree. promote_campaign
 * drives the steps, merge_into_main does the git work and returns one PromoteOutcome, and
 * OutcomeText puts that into words. The status is set to Promoting before the gate and the merge;
 * a failed or conflicted outcome sets it back to ReadyForReview, so the campaign can be tried
 * again.
 */
#include "git/worktree/promote.hpp"

#include "brain/campaign/campaign_file.hpp"
#include "brain/campaign/campaign_status.hpp"
#include "git/base/git_runner.hpp"
#include "git/worktree/git_helpers.hpp"
#include "platform/paths.hpp"
#include "util/file_lock.hpp"
#include "util/text.hpp"

namespace vessarin::git::worktree {

namespace {

using brain::campaign::Campaign;
using brain::campaign::CampaignState;

// Without a gate run the note is unset and the text stays as it was.
std::string with_gate_note(std::string text, const std::optional<std::string>& note) {
  if (note) text += " Gate: " + *note;
  return text;
}

// Visitor for std::visit, which needs a matching overload for each alternative; a new outcome
// needs its sentence here before the code compiles.
struct OutcomeText {
  std::string operator()(const PromoteMerged& o) const {
    return with_gate_note("Promoted campaign into main (merge " + o.merge + "); removed worktree " +
                              o.worktree.path.string() + " and branch " + o.worktree.branch + ".",
                          o.note);
  }
  std::string operator()(const PromoteMergedCleanupFailed& o) const {
    return with_gate_note("Promoted campaign into main (merge " + o.merge + "); cleanup failed \u2014 remove leftover "
                              "worktree " + o.worktree.path.string() + " / branch " + o.worktree.branch + " (" +
                              o.error + ").",
                          o.note);
  }
  std::string operator()(const PromoteNoIntegrationWorktree& o) const {
    const std::string state =
        o.clean ? "working tree clean" : "working tree dirty \u2014 commit campaign files before Done if needed";
    return with_gate_note(
        "No integration worktree; campaign work is already on `" + o.branch + "` tip " + o.tip + " (" + state + ").",
        o.note);
  }
  std::string operator()(const PromoteConflicted& o) const {
    const std::string paths = o.paths.empty() ? std::string("(unlisted)") : text::join(o.paths, ", ");
    return "Promote conflicted; merge aborted. Resolve in " + o.worktree.path.string() + " (branch " +
           o.worktree.branch + "). Conflicts: " + paths + ".";
  }
  // `detail` has two sources: the failing gate's own output, or the note of a gate that passed
  // before the merge failed. `worktree` is unset when the gate failed with no integration
  // worktree, and the closing sentence is then left out.
  std::string operator()(const PromoteFailed& o) const {
    std::string out = (o.gate ? "Promote verification gate failed: " : "Promote failed: ") + o.message;
    if (o.detail) out += " Gate: " + *o.detail;
    if (o.worktree) {
      out += " Integration worktree kept at " + o.worktree->path.string() + " (branch " + o.worktree->branch + ").";
    }
    return out;
  }
};

// The git work of steps 7 and 8: what the main root's branch now holds.
PromoteOutcome merge_into_main(const stdfs::path& main_root, const std::optional<CampaignWorktree>& integration,
                               std::string_view campaign_id, const std::optional<std::string>& note,
                               const PromoteServices& services) {
  const Clock& clock = services.clock;
  // Without an integration worktree there is nothing to merge. This branch only describes the
  // checkout and changes nothing; promote_campaign commits a dirty tree afterwards.
  if (!integration) {
    const GitOutput head = run_git_retrying_on_index_lock(main_root, {"rev-parse", "--abbrev-ref", "HEAD"}, clock);
    std::string branch(text::trim(head.stdout_text));
    // On a detached HEAD git itself prints "HEAD", so the fallback reads the same.
    if (branch.empty()) branch = "HEAD";
    const GitOutput status = run_git_retrying_on_index_lock(main_root, {"status", "--porcelain"}, clock);
    // `status --porcelain` lists untracked files too, so a single new file makes the tree dirty.
    return PromoteNoIntegrationWorktree{std::move(branch), short_head_sha(main_root, clock),
                                        text::trim(status.stdout_text).empty(), note};
  }
  const CampaignWorktree& wt = *integration;
  // A branch that is already in HEAD skips the merge, which lets a retry after a failed cleanup go
  // straight to removing the worktree.
  if (!is_merged_into_head(main_root, wt.branch, clock)) {
    auto merged = git_merge_no_ff(main_root, wt.branch, "Promote campaign: " + std::string(campaign_id), clock);
    // The integration worktree is left in place, because the operator is told to resolve the
    // conflict there.
    if (merged && merged->conflicted) return PromoteConflicted{merged->conflicts, wt};
    // A merge that reported an error but landed (another promotion, a
    // retry) counts as merged.
    if (!merged && !is_merged_into_head(main_root, wt.branch, clock)) {
      return PromoteFailed{merged.error().message, false, note, wt};
    }
  }
  // Read after the merge, so it names the new tip. When the merge was skipped it is the current
  // tip, which may be a later commit than the merge.
  const std::string merge = short_head_sha(main_root, clock);
  // The merge has landed by now, so a failed removal is an outcome of its own and not a
  // PromoteFailed, which would send the campaign back to review.
  if (auto removed = remove_worktree(main_root, wt, services.notices, clock); !removed) {
    return PromoteMergedCleanupFailed{merge, wt, removed.error().message, note};
  }
  (void)run_git_retrying_on_index_lock(main_root, {"worktree", "prune"}, clock);
  (void)tidy_campaign_worktrees(main_root, campaign_id, {}, services.notices, clock);
  // Results of the prune and the tidying are dropped: neither changes what was merged.
  return PromoteMerged{merge, wt, note};
}

// The lock that keeps a second promotion of the project out.
Result<FileLock> take_promote_lock(const stdfs::path& workspace, const Campaign& campaign) {
  FileLockOptions options;
  options.refuse_link = true;
  options.create_folder = true;
  // One lock file serves the whole workspace, so promotions of two different campaigns shut each
  // other out as well.
  auto lock = FileLock::try_acquire(workspace / platform::kProjectFolder / "promote.lock", options);
  if (lock) return lock;
  // Only the wording changes; the kind stays WouldBlock, so a caller can still tell a busy lock
  // from a real failure.
  if (lock.error().kind == ErrorKind::WouldBlock) {
    return Error(ErrorKind::WouldBlock, "Campaign '" + campaign.title + "' is already being promoted.");
  }
  return lock.error();
}

}  // namespace

std::string promote_outcome_text(const PromoteOutcome& outcome) { return std::visit(OutcomeText{}, outcome); }

// Keeps the end of the output. If the limit were 10, a text of 25 bytes would be cut at 15, or
// slightly later when 15 falls inside a character, so the kept part never exceeds the limit; the
// ellipsis in front comes on top.
std::string gate_output_tail(std::string_view text) {
  if (text.size() <= kGateTailBytes) return std::string(text);
  const std::size_t from = text::ceil_char_boundary(text, text.size() - kGateTailBytes);
  return "\u2026" + std::string(text.substr(from));
}

// Fills two texts: a short message for the failure sentence and a detail with the command, exit
// code and output tail. A pass leaves the message empty, as the caller then uses only the detail.
GateResult run_promote_gate(const stdfs::path& folder, std::string_view command, const PromoteGate& gate) {
  const shell::VerifyCommandResult run =
      shell::run_verify_command(folder, command, gate.time_limit_ms, gate.mode, gate.os_sandbox, gate.stop);
  const std::string quoted = "`" + std::string(command) + "`";
  if (!run.started) {
    return {false, "verify command failed to spawn: " + run.stderr_text,
            quoted + " failed to spawn: " + run.stderr_text};
  }
  std::string_view output = text::trim(run.stdout_text);
  // Standard error counts only when standard output is blank; the two are never mixed.
  if (output.empty()) output = text::trim(run.stderr_text);
  const std::string tail = gate_output_tail(text::lossy_utf8(output));
  // A run without an exit code shows its status word in that place. `make test` ending with 2
  // after printing "1 failed" gives "`make test` → exit 2; 1 failed".
  const std::string code = run.exit_code ? std::to_string(*run.exit_code) : run.status;
  std::string detail = quoted + " \u2192 exit " + code;
  if (!tail.empty()) detail += "; " + tail;
  if (run.passed) return {true, {}, std::move(detail)};
  return {false, "verify command exited " + code, std::move(detail)};
}

Result<std::string> promote_campaign(const stdfs::path& workspace, std::string_view campaign_id,
                                     const std::optional<std::string>& verify_command,
                                     const PromoteServices& services) {
  namespace campaign = brain::campaign;
  const Clock& clock = services.clock;
  const auto not_found = [&] {
    return Error(ErrorKind::NotFound, "Campaign '" + std::string(campaign_id) + "' not found.");
  };
  // This first look lets an unknown id fail before the lock is touched, and gives the title for
  // the lock's message.
  std::optional<Campaign> found = campaign::find_campaign(workspace, campaign_id, clock);
  if (!found) return not_found();
  // Held in a local until the function returns, so the status changes, the gate and the merge all
  // happen under it.
  auto lock = take_promote_lock(workspace, *found);
  if (!lock) return lock.error();
  // Read again under the lock: a promotion that just finished changed it.
  found = campaign::find_campaign(workspace, campaign_id, clock);
  if (!found) return not_found();
  // A snapshot from before the status changes below: c.status does not follow them.
  const Campaign& c = *found;
  // Promoting is accepted because the lock is held: no other promotion is at work, so that status
  // was left by one that did not finish, and this call may take it up again.
  if (c.status != CampaignState::ReadyForReview && c.status != CampaignState::Promoting) {
    return Error(ErrorKind::InvalidInput, "Campaign '" + c.title + "' is " +
                                              std::string(campaign::campaign_state_name(c.status)) +
                                              ", not ReadyForReview.");
  }
  const campaign::CampaignMissionTally tally = campaign::tally_campaign_missions(services.quests, workspace, c.id);
  // The zero test is needed because a campaign without missions would otherwise pass as 0 of 0.
  if (tally.total == 0 || tally.completed != tally.total) {
    return Error(ErrorKind::InvalidInput, "Campaign '" + c.title + "' is not fully verified Done (" +
                                              std::to_string(tally.completed) + "/" + std::to_string(tally.total) +
                                              " done).");
  }
  // If this write fails, neither the gate nor git has run, so there is nothing to take back.
  if (auto st = campaign::set_campaign_status(workspace, c.id, CampaignState::Promoting, std::string(kPromotingReason),
                                              clock, services.notices);
      !st) {
    return st.error();
  }
  // The result is dropped so that the caller gets the error that led here and not one from
  // resetting the status.
  const auto back_to_review = [&] {
    (void)campaign::set_campaign_status(workspace, c.id, CampaignState::ReadyForReview, std::nullopt, clock,
                                        services.notices);
  };

  // From here git works in main_root, while the lock and the campaign's status stay with
  // `workspace`.
  const stdfs::path main_root = main_worktree_root(workspace, clock);
  const std::optional<CampaignWorktree> integration =
      find_campaign_worktree(main_root, "campaign-" + c.id, clock);

  std::optional<std::string> note;
  // A missing and a blank command both mean no gate; `note` then stays unset. The view points into
  // the caller's string.
  const std::string_view command = verify_command ? text::trim(*verify_command) : std::string_view();
  PromoteOutcome outcome;
  bool gate_failed = false;
  if (!command.empty()) {
    // The gate runs before the merge and in the integration worktree, so it judges the campaign's
    // branch by itself, not the merged result.
    GateResult gate = run_promote_gate(integration ? integration->path : main_root, command, services.gate);
    if (gate.passed) {
      note = std::move(gate.detail);
    } else {
      // The command's message and detail are moved into the outcome, and the flag keeps
      // merge_into_main from running, so main is untouched.
      outcome = PromoteFailed{std::move(gate.message), true, std::move(gate.detail), integration};
      gate_failed = true;
    }
  }
  if (!gate_failed) outcome = merge_into_main(main_root, integration, c.id, note, services);

  // The other three outcomes, a failed cleanup among them, go on towards Done.
  if (std::holds_alternative<PromoteConflicted>(outcome) || std::holds_alternative<PromoteFailed>(outcome)) {
    back_to_review();
    return Error(promote_outcome_text(outcome));
  }
  std::string report = promote_outcome_text(outcome);
  // Only work done directly on the main checkout can still be uncommitted here.
  // commit_campaign_changes stages the whole tree, so unrelated edits in that checkout go into the
  // commit too.
  if (const auto* none = std::get_if<PromoteNoIntegrationWorktree>(&outcome); none != nullptr && !none->clean) {
    if (auto committed = commit_campaign_changes(main_root, c.title, clock); !committed) {
      back_to_review();
      return Error("promote merge/cleanup ok but main commit failed: " + committed.error().message);
    }
    // short_head_sha would answer "unknown"; here a blank answer has to be seen so that the
    // brackets can be left out.
    const GitOutput sha_run = run_git_retrying_on_index_lock(main_root, {"rev-parse", "--short", "HEAD"}, clock);
    const std::string_view sha = text::trim(sha_run.stdout_text);
    report += " Committed local-main campaign changes";
    if (!sha.empty()) report += " (" + std::string(sha) + ")";
    report += ".";
  }
  // A failure here does not go back to review, since the git work is finished and is not undone. A
  // campaign still marked Promoting is accepted by a later call.
  if (auto done = campaign::set_campaign_status(workspace, c.id, CampaignState::Done, std::nullopt, clock,
                                                services.notices);
      !done) {
    return done.error();
  }
  std::string success = "Campaign \"" + c.title + "\" shipped and marked Done. " + report;
  // The campaign is Done even so; the leftover worktree is only mentioned as a warning at the end
  // of the success text.
  if (std::holds_alternative<PromoteMergedCleanupFailed>(outcome)) {
    success += " Warning: integration worktree cleanup failed \u2014 remove the leftover campaign worktree from "
               "Board/SCM orphan strip or retry promote.";
  }
  return success;
}

}  // namespace vessarin::git::worktree
