// The campaign tools: status, promotion, review and abort.
#include "brain/missions/campaign_tools.hpp"

#include <algorithm>

#include "agent/model/run_context.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/campaign/campaign_status.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "util/text.hpp"
#include "util/tool_args.hpp"

namespace vessarin::brain::missions {

namespace {

using campaign::CampaignState;

// Answers the campaign tool calls with text for the agent and makes the state changes behind them.
// Promotion, review completion and abort pass the ship guard before their arguments are read, and
// work in the folder campaign_tool_folder picks; the status tool has no guard and is handed its
// project. Status moves a campaign whose missions are all done towards ReadyForReview, the state
// review completion demands before it sets Done. Abort first closes the campaign through
// abort_campaign, then sweeps the board. The tools share the engine's mission store, clock and
// promotion gate.
Error campaign_tool_error(std::string text) { return Error(ErrorKind::InvalidInput, std::move(text)); }

// The folder the shipping tools work in: the run's project when that folder
// exists, else its working folder.
stdfs::path campaign_tool_folder(const agent::RunContext& ctx) {
  // The error_code overload does not throw: a path that cannot be examined counts as no directory,
  // and the working folder is used instead.
  std::error_code ec;
  if (!ctx.project_root.empty() && stdfs::is_directory(ctx.project_root, ec)) return ctx.project_root;
  return ctx.workspace_root;
}

// The campaign CampaignStatus reports when none is named: the newest one
// not finished, else the newest.
std::optional<std::string> campaign_status_default_id(const std::vector<campaign::Campaign>& newest_first) {
  // front() at the end needs a non-empty list, so the empty case leaves here.
  if (newest_first.empty()) return std::nullopt;
  // Depends on the caller's newest-first order: the first unfinished entry is also the newest
  // unfinished one. With a finished campaign in front of two open ones, the second entry is
  // chosen.
  for (const campaign::Campaign& c : newest_first) {
    if (!campaign::is_finished(c.status)) return c.id;
  }
  return newest_first.front().id;
}

// The texts of the evidence array, trimmed, blank and non-text ones dropped.
std::vector<std::string> campaign_evidence_texts(const Json& args) {
  std::vector<std::string> out;
  const Json* evidence = tool_args::arg_array(args, "evidence");
  if (evidence == nullptr) return out;
  for (const Json& item : *evidence) {
    if (!item.is_string()) continue;
    // The trimmed view points into the JSON text, and emplace_back makes the copy that outlives
    // args. An array of "  tests pass ", "" and 7 yields the single text "tests pass".
    const std::string_view t = text::trim(item.get_ref<const std::string&>());
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

}  // namespace

// An empty result means the tool may go on, a text means it must stop. True is the permissive
// value, so the callers' ctx.campaign_guard lets the tool run when it is set.
std::optional<std::string> campaign_ship_guard(bool agent_handles_campaigns) {
  if (agent_handles_campaigns) return std::nullopt;
  return std::string(kCampaignShipRefusal);
}

Result<AbortReport> abort_campaign(rpg::QuestStore& store, const stdfs::path& workspace,
                                   std::string_view campaign_id) {
  auto lock = BrainWriteLock::acquire(workspace, store.clock());
  if (!lock) return lock.error();
  // The status is saved before anything is removed. If that save fails, the call ends here and the
  // worktrees of a campaign not recorded as Aborted stay where they are.
  if (auto st = campaign::set_campaign_status(workspace, campaign_id, CampaignState::Aborted, std::nullopt,
                                              store.clock(), store.notices());
      !st) {
    return st.error();
  }
  AbortReport report;
  // Collects the ids of completed missions too, because their worktrees are to be tidied as well.
  // Only still_open is selective, counting any status other than Completed: five missions with
  // three completed give five ids and a count of 2.
  std::vector<std::string> mission_ids;
  for (const rpg::Quest& q : campaign::campaign_missions_in(store.load_shared(workspace)->quests, campaign_id)) {
    if (q.status != rpg::QuestStatus::Completed) ++report.still_open;
    mission_ids.push_back(q.id);
  }
  // Worktrees that could not be removed are carried in the report and do not turn the abort into
  // an error, since the Aborted status is already saved by now.
  report.tidy = git::worktree::tidy_campaign_worktrees(workspace, campaign_id, mission_ids, store.notices(),
                                                       store.clock());
  return report;
}

// Two removals and the failures "a" and "b" give "removed 2 campaign worktree(s); kept 2
// worktree(s) (remove failed): a; b". The same separator stands between the parts and between the
// labels, so the text is for reading and not for splitting.
std::optional<std::string> worktree_tidy_summary(const git::worktree::TidyReport& tidy) {
  std::vector<std::string> parts;
  if (!tidy.removed.empty()) parts.push_back("removed " + std::to_string(tidy.removed.size()) + " campaign worktree(s)");
  if (!tidy.failures.empty()) {
    parts.push_back("kept " + std::to_string(tidy.failures.size()) +
                    " worktree(s) (remove failed): " + text::join(tidy.failures, "; "));
  }
  if (parts.empty()) return std::nullopt;
  return text::join(parts, "; ");
}

// Settles on an id, loads that campaign, then builds a head with the mission counts and a tail
// with the next step. A named campaign and a defaulted one take the same path from the lookup on.
Result<std::string> CampaignEngine::campaign_status_tool(const stdfs::path& project, const Json& args) {
  std::string id = tool_args::trimmed_arg(args, "campaign_id");
  if (id.empty()) {
    const std::optional<std::string> chosen =
        campaign_status_default_id(campaign::load_campaigns_newest_first(project, clock()));
    if (!chosen) return campaign_tool_error("No campaigns yet. Use CampaignPlan to create one.");
    id = *chosen;
  }
  const std::optional<campaign::Campaign> record = campaign::find_campaign(project, id, clock());
  if (!record) return Error(ErrorKind::NotFound, "CampaignStatus: campaign '" + id + "' not found.");
  const campaign::CampaignMissionTally tally = campaign::tally_campaign_missions(missions_->store(), project, id);

  std::string line;
  // The two closed states are answered before next_runnable_mission is asked. Otherwise a Done
  // campaign with all missions completed could reach the AllDone case and be marked for review
  // again.
  if (record->status == CampaignState::Done) {
    line = "Done \u2014 already shipped; do not CampaignPromote or re-open";
  } else if (record->status == CampaignState::Aborted) {
    line = "Aborted \u2014 not live work; do not resume or CampaignPromote";
  } else {
    const NextMission next = next_runnable_mission(project, id);
    switch (next.kind) {
      case NextMission::Kind::Next:
        // The mission is optional in NextMission, so its name is read only when there is one.
        line = "next: run \"" + (next.mission ? next.mission->name : std::string()) + "\"";
        break;
      case NextMission::Kind::Blocked:
        line = "PAUSED \u2014 a mission is blocked: " + next.reason;
        break;
      case NextMission::Kind::Stuck:
        line = "STUCK \u2014 " + next.reason;
        break;
      case NextMission::Kind::NoMissions:
        line = "no missions yet";
        break;
      // Unlike the other cases, this one does more than choose words: it calls
      // mark_ready_for_review. Asking for the status is therefore not a pure read, and a caller
      // cannot treat it as one.
      case NextMission::Kind::AllDone: {
        const auto report = mark_ready_for_review(project, id);
        const bool written = report && report->has_value();
        line = written ? "all missions verified Done \u2014 ReadyForReview; campaign report artifact written. If you "
                         "own campaigns, CampaignPromote now \u2014 do not wait for a human review."
                       : "all missions verified Done \u2014 ReadyForReview. If you own campaigns, CampaignPromote "
                         "now \u2014 do not wait for a human review.";
        break;
      }
    }
  }
  // With 3 of 5 missions completed, one blocked and "Parser" next, a campaign titled "Atlas"
  // reads: Campaign "Atlas": 3/5 done, 1 blocked — next: run "Parser". Zero counts of blocked and
  // failed missions are left out, and failed ones are worded as "aborted".
  std::string out = "Campaign \"" + record->title + "\": " + std::to_string(tally.completed) + "/" +
                    std::to_string(tally.total) + " done";
  if (tally.blocked != 0) out += ", " + std::to_string(tally.blocked) + " blocked";
  if (tally.failed != 0) out += ", " + std::to_string(tally.failed) + " aborted";
  // The ready-for-review lines end in a sentence of their own: no second stop.
  out += " \u2014 " + line;
  // The test looks at the text itself, so a blocked or stuck reason that brings its own full stop
  // gets no second one either.
  if (!line.ends_with('.')) out += ".";
  return out;
}

Result<std::string> CampaignEngine::campaign_promote_tool(const agent::RunContext& ctx, const Json& args) {
  if (auto refused = campaign_ship_guard(ctx.campaign_guard)) return campaign_tool_error(std::move(*refused));
  const std::string id = tool_args::trimmed_arg(args, "campaign_id");
  if (id.empty()) return campaign_tool_error("CampaignPromote: 'campaign_id' is required.");
  std::optional<std::string> verify;
  // The command is handed on untrimmed. An absent member or one that is not text leaves verify
  // empty, which promote_campaign can tell apart from a command given as an empty text.
  if (const Json* v = tool_args::arg_member(args, "verify_command"); v != nullptr && v->is_string()) {
    verify = v->get<std::string>();
  }
  // The gate runs under the run's sandbox mode and stops with the run.
  git::worktree::PromoteGate gate = gate_;
  // gate is a local copy of the engine's gate_, so this run's sandbox mode and stop signal do not
  // carry over to later promotions. Both are set before the services are built from it.
  gate.mode = ctx.sandbox_mode;
  gate.stop = ctx.cancel;
  const git::worktree::PromoteServices services{missions_->store(), clock(), missions_->store().notices(), gate};
  auto promoted = git::worktree::promote_campaign(campaign_tool_folder(ctx), id, verify, services);
  if (!promoted) {
    // Keeps the kind of the original error, so callers that branch on it still can, and only wraps
    // the message with the next steps for the agent.
    return Error(promoted.error().kind,
                 "CampaignPromote failed for '" + id + "'. " + promoted.error().message +
                     "\nCampaign stays ReadyForReview. Resolve conflicts in the kept integration worktree if present, "
                     "or fix the verification gate, then retry CampaignPromote. Do NOT call CampaignReviewComplete "
                     "until promote succeeds.");
  }
  return "CampaignPromote succeeded \u2014 campaign is Done. " + *promoted +
         "\nDo not call CampaignReviewComplete (already closed). Do not re-run hand-rolled git cleanup \u2014 the "
         "helper already removed the integration worktree on success.";
}

Result<std::string> CampaignEngine::campaign_review_complete_tool(const agent::RunContext& ctx, const Json& args) {
  if (auto refused = campaign_ship_guard(ctx.campaign_guard)) return campaign_tool_error(std::move(*refused));
  const std::string id = tool_args::trimmed_arg(args, "campaign_id");
  if (id.empty()) return campaign_tool_error("CampaignReviewComplete: 'campaign_id' is required.");
  const stdfs::path folder = campaign_tool_folder(ctx);
  const std::optional<campaign::Campaign> record = campaign::find_campaign(folder, id, clock());
  if (!record) return Error(ErrorKind::NotFound, "CampaignReviewComplete: campaign '" + id + "' not found.");
  // A campaign that is already Done, for instance after a successful promotion, stops here, so it
  // cannot be closed twice.
  if (record->status != CampaignState::ReadyForReview) {
    return campaign_tool_error("CampaignReviewComplete: campaign '" + record->title + "' is " +
                               std::string(campaign::campaign_state_name(record->status)) + ", not ReadyForReview.");
  }
  const campaign::CampaignMissionTally tally = campaign::tally_campaign_missions(missions_->store(), folder, id);
  // The zero total needs its own test: with no missions, 0 completed equals 0 total and an empty
  // campaign would pass as fully verified.
  if (tally.total == 0 || tally.completed != tally.total) {
    return campaign_tool_error("CampaignReviewComplete: campaign '" + record->title + "' is not fully verified Done (" +
                               std::to_string(tally.completed) + "/" + std::to_string(tally.total) + " done).");
  }
  // The search starts from the main worktree because the folder of the run may itself be a linked
  // worktree. For the id "c1" it looks for "campaign-c1"; finding it means the branch may still
  // await its merge, so Done is refused.
  const stdfs::path main_root = git::worktree::main_worktree_root(folder, clock());
  if (auto wt = git::worktree::find_campaign_worktree(main_root, "campaign-" + id, clock())) {
    return campaign_tool_error(
        "CampaignReviewComplete: campaign '" + record->title + "' still has integration worktree at " +
        wt->path.string() + " (branch " + wt->branch +
        "). Call CampaignPromote first so the branch is merged into main and the worktree is force-removed; only then "
        "mark Done with the CampaignPromote evidence line. Do not invent cleanup \u2014 on conflict, resolve in that "
        "worktree and retry CampaignPromote.");
  }
  const std::vector<std::string> evidence = campaign_evidence_texts(args);
  // Reached only after the state, the mission count and the worktree have been checked. The
  // evidence is not passed to set_status: it appears in the reply alone, and having none does not
  // prevent Done.
  if (auto st = set_status(folder, id, CampaignState::Done, std::nullopt); !st) return st.error();
  const std::string line =
      evidence.empty() ? std::string("No evidence strings were supplied.") : "Evidence: " + text::join(evidence, "; ");
  return "Campaign \"" + record->title + "\" marked Done after operator review/merge. " + line;
}

Result<std::string> CampaignEngine::campaign_abort_tool(const agent::RunContext& ctx, const Json& args) {
  if (auto refused = campaign_ship_guard(ctx.campaign_guard)) return campaign_tool_error(std::move(*refused));
  const std::string id = tool_args::trimmed_arg(args, "campaign_id");
  if (id.empty()) return campaign_tool_error("CampaignAbort: 'campaign_id' is required.");
  const std::string reason = tool_args::trimmed_arg(args, "reason");
  // The reason is demanded before any lookup or change, but it is only repeated in the reply;
  // abort_campaign does not receive it.
  if (reason.empty()) return campaign_tool_error("CampaignAbort: a one-line reason is required.");
  const stdfs::path folder = campaign_tool_folder(ctx);
  const std::optional<campaign::Campaign> record = campaign::find_campaign(folder, id, clock());
  if (!record) return Error(ErrorKind::NotFound, "CampaignAbort: campaign '" + id + "' not found.");
  // Aborting a finished campaign is answered with a normal text, not an error, and leaves its
  // status as it is: a Done campaign does not become Aborted. The board sweep still runs.
  if (campaign::is_finished(record->status)) {
    (void)missions_->board_hygiene(folder, kCampaignAbortSweepIdleSeconds, false);
    return "Campaign \"" + record->title + "\" is already " +
           std::string(campaign::campaign_state_name(record->status)) +
           "; leftover missions were swept off the live board.";
  }
  auto aborted = abort_campaign(missions_->store(), folder, id);
  if (!aborted) return aborted.error();
  // Must follow abort_campaign, as the sweep closes leftovers of a campaign already recorded as
  // Aborted. The write lock taken there has been released by this time.
  const auto swept = missions_->board_hygiene(folder, kCampaignAbortSweepIdleSeconds, false);
  // A sweep that fails is reported as 0 closed missions; the abort itself stands and is not
  // undone.
  const std::uint64_t closed = swept ? swept->campaign_leftovers : 0;
  std::string extra;
  // This count was taken inside abort_campaign, before the sweep, so it can differ from the number
  // closed in the same reply.
  if (aborted->still_open != 0) {
    extra = "Campaign abort reported " + std::to_string(aborted->still_open) + " still-open mission(s) before hygiene.";
  }
  return "Campaign \"" + record->title + "\" aborted (" + reason + "). leftover missions closed: " +
         std::to_string(closed) + ". " + extra;
}

}  // namespace vessarin::brain::missions
