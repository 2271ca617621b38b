/*
 * Runs the planning window for the shown chat, frame by frame: it draws the dialog, collects the
 * requests raised by the drawing and applies them to that chat's plan. Drafting leaves a kickoff
 * with a prompt and label in the chat's prompt state. Approval copies the rows into missions and
 * posts one job to the workspace's brain lane, which normalizes, stores and launches the campaign.
 * That job works on its own copies and answers through the campaign launch channel, so the dialog
 * is written only on the calling side.
 */
#include "mission_views/campaigns/plan_dialog_host.hpp"

#include <algorithm>
#include <memory>

#include "mission_views/campaigns/campaign_launch.hpp"
#include "brain/missions/campaign_draft.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_text/notice_records.hpp"
#include "chat_text/text_helpers.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel::campaigns {

namespace {

std::string pdh_trimmed(std::string_view s) { return std::string(text::trim(s)); }

// Checks what can be checked at once (title, mission engine) and reports those failures through
// `d.error` without posting anything. Failures found later by the job travel in the result's
// `create_error` instead.
void pdh_approve(PanelServices& svc, ProjectSession& project, const std::filesystem::path& workspace,
                 CampaignPlanDialog& d) {
  // A second request while a job is out would post another one and create the campaign twice.
  if (d.approving) return;
  // 1. A title first.
  const std::string title = pdh_trimmed(d.title);
  if (title.empty()) {
    d.error = std::string(kPlanTitleMissing);
    return;
  }
  // 2. The rows as planned missions.
  std::vector<brain::missions::CampaignDraftMission> missions;
  missions.reserve(d.rows.size());
  // One mission is made per row and in the same order, without skipping any, because `depends_on`
  // refers to rows by position.
  for (const PlanMissionRow& row : d.rows) {
    brain::missions::CampaignDraftMission m;
    m.name = pdh_trimmed(row.name);
    m.description = pdh_trimmed(row.description);
    // A blank gate leaves `verify_command` unset instead of storing an empty command.
    if (std::string verify = pdh_trimmed(row.verify); !verify.empty()) m.verify_command = std::move(verify);
    m.depends_on = row.depends_on;
    missions.push_back(std::move(m));
  }
  std::shared_ptr<brain::missions::MissionEngine> engine = svc.run_services ? svc.run_services->missions : nullptr;
  if (!engine) {
    d.error = "Campaigns need the project's mission board, which this window does not have.";
    return;
  }
  // 3.-4. Validated for the project (names, dependencies, cycles, gates, the
  // project's own test command read from its files), stored (the campaign
  // and one mission per row) and launched, in one job on the project's
  // brain lane; the answer's drain shows the error in the dialog, or the
  // card, the launch's outcome and the notice, and closes the window.
  // Approve is off meanwhile.
  CampaignLaunchResult ask = campaign_launch_ask(svc, project, workspace, "", "campaign start");
  ask.from_plan = true;
  ask.title = title;
  // Set before the job is posted, and only after the early returns, so a missing title or engine
  // leaves the dialog ready for another try.
  d.approving = true;
  d.error.reset();
  // The init captures hold everything the job needs, and none refers to the dialog, which may be
  // edited or closed before the job runs. The isolation setting is the one in force at approval.
  // `mutable` is needed because the job moves `missions` and `ask` out of its captures.
  svc.jobs.brain_lanes->post(workspace, [engine, results = svc.jobs.campaign_launch, ctx = svc.ctx, ask = std::move(ask),
                                         goal = pdh_trimmed(d.goal), missions = std::move(missions),
                                         isolated = svc.settings_mirror.worktree_isolation]() mutable {
    auto draft = brain::missions::normalize_campaign_draft(goal, std::move(missions), ask.workspace);
    if (!draft.ok()) {
      ask.create_error = draft.error().message;
    } else {
      auto created = brain::missions::CampaignEngine(engine).create_campaign(
          ask.workspace, ask.title, draft.value().goal, draft.value().missions, false, std::nullopt);
      if (!created.ok()) {
        ask.create_error = created.error().message;
      } else {
        const brain::missions::CreatedCampaign& c = created.value();
        ask.campaign_id = c.campaign.id;
        // Title and goal are taken back from the stored campaign, so the launch and the answer
        // carry what was saved.
        ask.title = c.campaign.title;
        ask.goal = c.campaign.goal;
        ask.mission_count = c.mission_ids.size();
        launch_in_store(engine, ask, true, isolated);
      }
    }
    // Sent on failure as well as success; without an answer the approval would have no outcome to
    // show.
    results->send(std::move(ask));
    ctx.request_repaint("plan approval");
  });
}

}  // namespace

std::string plan_draft_prompt(std::string_view goal) {
  return "[plan-mode draft] You are in PLAN MODE. The operator's intention:\n\n" + pdh_trimmed(goal) +
         "\n\nBreak this into a concrete campaign of missions for the Vessarin swarm. For each mission give: a short "
         "imperative name; a one-line description; `depends_on` (0-based indices of prerequisite missions in this "
         "list); and `verify_command` \u2014 a shell command that must exit 0 in THIS repository (e.g. `npm test`, "
         "`cargo test -p crate`, `pytest`, `make check`). Discover the project's real gate from its docs or manifest; "
         "never copy another project's CI script and never assume `scripts/ci.sh` exists. Omit only when the mission "
         "is purely advisory. Order missions so dependencies come first. Then call the CampaignDraft tool with `goal` "
         "and `missions`. Call ONLY CampaignDraft \u2014 do not implement anything and do not call any other tool.";
}

std::string plan_draft_label(std::string_view goal) {
  return "Plan: " + chat_text::ellipsize_middle(text::trim(goal), 60);
}

void plan_remove_row(CampaignPlanDialog& dialog, std::size_t index) {
  if (index >= dialog.rows.size()) return;
  dialog.rows.erase(dialog.rows.begin() + static_cast<std::ptrdiff_t>(index));
  for (PlanMissionRow& row : dialog.rows) {
    // Example: with row 2 removed, a `depends_on` of {0, 2, 3} becomes {0, 2}: 0 stays, 2 is
    // dropped, and old row 3 is now row 2.
    std::vector<std::size_t> kept;
    kept.reserve(row.depends_on.size());
    for (const std::size_t d : row.depends_on) {
      if (d == index) continue;
      kept.push_back(d > index ? d - 1 : d);
    }
    row.depends_on = std::move(kept);
  }
}

std::string plan_approved_notice(std::string_view title, std::size_t missions) {
  return "Plan approved \u2014 campaign \"" + std::string(title) + "\" created with " + std::to_string(missions) +
         " mission(s) and is now running autonomously. Watch it advance on the board.";
}

void open_plan_dialog(CampaignPlanDialog& dialog) {
  dialog.open = true;
  dialog.error.reset();
}

void apply_plan_requests(PanelServices& svc, ProjectSession& project, const std::optional<std::filesystem::path>& workspace,
                         const PlanDialogRequests& requests) {
  CampaignPlanDialog& d = project.visible.plan;
  if (!workspace) {
    d.open = false;
    return;
  }
  // Removal runs before approval, so an approval in the same frame submits the rows already
  // renumbered.
  if (requests.remove_row) plan_remove_row(d, *requests.remove_row);
  if (requests.redraft_requested) {
    d.stage = PlanStage::Describe;
    d.error.reset();
  }
  // A blank goal is ignored here too, leaving stage and error as they were.
  if (requests.draft_requested && !text::trim(d.goal).empty()) {
    d.error.reset();
    d.stage = PlanStage::Drafting;
    project.visible.prompts.pending_kickoff = PendingKickoff{plan_draft_label(d.goal), plan_draft_prompt(d.goal)};
    project.visible.prompts.conductor_kickoff = false;
  }
  if (requests.approve_requested) pdh_approve(svc, project, *workspace, d);
  // Closing lowers only the open flag; goal, rows and stage stay for the next opening.
  if (requests.cancel_requested) d.open = false;
}

void plan_dialog_host(MissionViewsHost& panel, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace) {
  ProjectSession& project = panel.shown();
  CampaignPlanDialog& d = project.visible.plan;
  if (!d.open) return;
  if (!workspace) {
    d.open = false;
    return;
  }
  PlanHostCache& cache = panel.plan_host();
  // Inferring the command takes the project's path, so it is done once per workspace and not on
  // every frame. The first call finds an empty cache, which differs from the workspace and fills
  // it.
  if (cache.workspace != workspace) {
    cache.workspace = workspace;
    cache.verify_example =
        brain::missions::infer_verify_command("test", "run the tests", *workspace).value_or("make check");
  }
  const PlanDialogRequests requests = draw_campaign_plan_window(ctx, d, project.visible.run.running, cache.verify_example);
  apply_plan_requests(panel.services(), project, workspace, requests);
}

}  // namespace vessarin::agent_panel::campaigns
