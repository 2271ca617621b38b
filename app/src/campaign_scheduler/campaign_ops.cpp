/*
 * Settles what model and effort a campaign mission's run gets, announces a finished campaign,
 * opens its draft pull request and aborts it. Slow git, GitHub and brain work runs in jobs that
 * own copies of their inputs and send a result to a queue in `panel.jobs`, then ask for a repaint.
 * The drains here empty the lookup and abort queues and look the project up again by folder, since
 * it may have closed meanwhile. A draft pull request asked for by hand takes two jobs, first the
 * branch lookup and then the creation; a finished campaign already knows its branch and goes
 * straight to the second.
 */
#include "campaign_scheduler/campaign_ops.hpp"

#include <exception>
#include <utility>

#include "campaign_scheduler/campaign_card_lookup.hpp"
#include "agent/phone_notify/phone_notify.hpp"
#include "agent/run_start/model_route.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "window_api/app_command.hpp"
#include "chat_parts/run_services.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "chat_text/notice_records.hpp"
#include "brain/missions/campaign_tools.hpp"
#include "brain/missions/mission_engine.hpp"
#include "git/worktree/worktree.hpp"
#include "tools/github/draft_pr.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::agent_panel {

namespace {

namespace camp = brain::campaign;
namespace rs = agent::run_start;
using sessions::EntryRole;

// Falls back to the system clock when the panel has no run services or they carry no clock. The
// result is a reference, so a job that outlives the call must hold the services itself, as
// `open_campaign_draft_pr` does.
const Clock& ops_clock(const PanelServices& panel) {
  return panel.run_services && panel.run_services->clock ? *panel.run_services->clock : system_clock();
}

void post_entry(ChatChannel& chat, EntryRole role, std::string text) {
  chat.transcript.entries.push_back(new_transcript_entry(role, std::move(text)));
}

// The key under which both the ready announcement and the draft PR lookup find a campaign's
// integration worktree: campaign "c7" gives "campaign-c7". Both must build it here, or one of them
// would stop finding the branch.
std::string integration_worktree_name(std::string_view campaign_id) {
  return "campaign-" + std::string(campaign_id);
}

// The draft pull request job on the blocking pool: its answer goes to the
// panel's drain; a job that cannot be started answers with the failure.
void start_draft_pr_job(PanelServices& panel, const std::filesystem::path& workspace, std::string branch,
                        std::string pr_title, std::string project_label, std::string campaign_title,
                        const char* wake_cause) {
  auto out = panel.jobs.draft_pull_request;
  // Everything is captured by value, because the job runs after the caller's frame and perhaps
  // after the project has closed.
  auto job = [workspace, branch, pr_title, project_label, campaign_title, out, ctx = panel.ctx, wake_cause] {
    DraftPullRequestResult r;
    auto created = tools::github::create_draft_pull_request(workspace, branch, pr_title, tools::github::GhCallBounds{});
    r.ok = created.ok();
    // One text field serves both outcomes: the created value on success, the error message on
    // failure; `ok` tells the reader which it is.
    r.text = created ? *created : created.error().message;
    r.heading = project_label;
    r.campaign = campaign_title;
    r.branch = branch;
    // The repaint wakes the UI so that the drain picks the answer up; it is not asked for when the
    // send was not accepted.
    if (out->send(std::move(r))) ctx.request_repaint(wake_cause);
  };
  try {
    BlockingPool* pool = panel.run_services ? panel.run_services->start.pool : nullptr;
    (pool ? *pool : BlockingPool::global()).post(std::move(job));
  } catch (const std::exception& e) {
    // The lambda was moved into the post, but it captured copies, so these strings are still
    // intact for the failure answer.
    DraftPullRequestResult r{false, std::string("could not start the draft PR job: ") + e.what(), project_label,
                             campaign_title, branch};
    (void)out->send(std::move(r));
  }
}

}  // namespace

std::string_view route_origin_word(brain::missions::RouteOrigin origin) {
  switch (origin) {
    case brain::missions::RouteOrigin::Mission:
      return "mission";
    case brain::missions::RouteOrigin::Campaign:
      return "campaign";
    case brain::missions::RouteOrigin::Agent:
      return "agent";
    // None leaves the switch and shares the "app" answer below. With no default label, a
    // compiler's switch warnings can point out a newly added origin.
    case brain::missions::RouteOrigin::None:
      break;
  }
  return "app";
}

// Touches no panel state, so it can run on a pool thread. An unset route is not an error: the
// availability check is skipped and the agent keeps its model as it was.
Result<MissionRunRoute> resolve_mission_route_over(const std::vector<rs::ModelChoice>& choices,
                                                   std::uint8_t panel_effort, const std::filesystem::path& workspace,
                                                   std::string_view campaign_id, const brain::rpg::Quest& mission,
                                                   const std::optional<agent::roster::Agent>& agent,
                                                   const Clock& clock) {
  // Read at resolve time rather than passed in, so a campaign deleted since the mission was picked
  // is refused here instead of running without its route.
  const auto campaign = camp::find_campaign(workspace, campaign_id, clock);
  if (!campaign) return Error(ErrorKind::NotFound, "campaign " + std::string(campaign_id) + " no longer exists");
  // The origin is kept beside the route so the refusal names the place to change: an unreachable
  // route "x" set on the campaign reads `campaign model route "x" is unavailable: ...`.
  const auto [route, origin] = brain::missions::resolve_inherited_route(
      mission.model_route, campaign->model_route, agent ? agent->model : std::optional<std::string>());
  if (route) {
    if (!rs::route_is_available(*route, choices)) {
      // Parsed again only to choose the reason: a malformed route gives the parser's own message,
      // a well-formed one that no choice offers is reported as not connected.
      const rs::ModelRoute parsed = rs::parse_agent_model_route(*route);
      const std::string why =
          parsed.kind == rs::ModelRoute::Kind::Invalid ? parsed.message : std::string(rs::kRouteNotConnected);
      return Error(ErrorKind::InvalidInput, std::string(route_origin_word(origin)) + " model route \"" + *route +
                                                   "\" is unavailable: " + why +
                                                   ". Connect that route or clear the override.");
    }
  }
  MissionRunRoute out;
  // Effort is inherited separately from the route: a mission without one takes the panel's, so
  // with the panel at 3 the run gets 3 whichever level supplied the route.
  out.effort = mission.reasoning_effort ? static_cast<std::uint8_t>(*mission.reasoning_effort) : panel_effort;
  // The resolved route travels inside the returned agent, so without an agent the result carries
  // just the effort.
  if (agent) {
    out.agent = *agent;
    if (route) out.agent->model = *route;
  }
  return out;
}

Result<std::optional<agent::roster::Agent>> resolve_mission_run_route(
    PanelServices& panel, ChatChannel& chat, const std::filesystem::path& workspace, std::string_view campaign_id,
    const brain::rpg::Quest& mission, const std::optional<agent::roster::Agent>& agent) {
  auto resolved =
      resolve_mission_route_over(available_models_for_route(panel), static_cast<std::uint8_t>(panel.reasoning_effort),
                                 workspace, campaign_id, mission, agent, ops_clock(panel));
  if (!resolved) return resolved.error();
  // Set only after the route resolved, so a refused mission leaves the chat's pending effort
  // untouched.
  chat.prompts.next_run_effort = resolved->effort;
  return std::move(resolved->agent);
}

agent::ev::CampaignCard campaign_card_event(const CampaignCardInfo& info, std::string_view status,
                                            std::string_view placement, bool promote_is_merge) {
  agent::ev::CampaignCard card;
  card.id = info.id;
  card.title = info.title;
  card.goal = info.goal;
  card.mission_count = info.mission_count;
  // `announces_review` decides the kind alone; `status` comes from the caller, who has to keep the
  // two in step.
  card.kind = info.announces_review ? "ready_for_review" : "create";
  card.status = std::string(status);
  card.placement = std::string(placement);
  card.promote_is_merge = promote_is_merge;
  return card;
}

brain::missions::FinishLabel campaign_finish_action(PanelServices& panel,
                                                    const std::optional<std::filesystem::path>& project,
                                                    std::string_view campaign_id) {
  // With no project there is no folder to look in, so the label comes from the id alone with both
  // flags false.
  if (!project) return brain::missions::campaign_finish_label(campaign_id, false, false);
  return look_up_campaign_card(panel.run_services ? panel.run_services->missions.get() : nullptr, *project,
                               campaign_id, ops_clock(panel))
      .labels;
}

std::string notification_project_label(const ProjectSession& project) {
  std::filesystem::path folder;
  if (project.visible.project_folder) {
    folder = *project.visible.project_folder;
  } else {
    folder = project.folder;
  }
  const std::string name = text::lossy_utf8(folder.lexically_normal().filename().string());
  // An empty name comes from a trailing slash, a root or an unset folder, and "." from a path that
  // normalises to the current directory.
  if (name.empty() || name == ".") {
    // "/a/b/" names its last folder.
    const std::string parent = text::lossy_utf8(folder.lexically_normal().parent_path().filename().string());
    // "/a/b/" yields "b" here, while "/", "." and an empty path have no named parent and yield the
    // fixed label.
    return parent.empty() ? std::string("Vessarin") : parent;
  }
  return name;
}

// Needs the services, a link and a set active flag together. The flag is read once per call, so
// the answer is a snapshot.
bool phone_listens(const PanelServices& panel) {
  const PanelRunServices* svc = panel.run_services.get();
  return svc != nullptr && svc->phone.link && svc->phone_active && svc->phone_active->load();
}

void publish_campaign_card(PanelServices& panel, const CampaignCardInfo& info,
                           const brain::missions::FinishLabel& labels) {
  if (!phone_listens(panel)) return;
  panel.run_services->phone.link->publish(
      campaign_card_event(info, info.announces_review ? "review" : "ready", labels.summary, labels.merges));
}

// Does all the waiting reads up front, so that `announce_campaign_ready` can run on the UI thread
// without touching git or the brain.
conductor_effect::AnnounceReady campaign_ready_announcement(brain::missions::MissionEngine* missions,
                                                            const std::filesystem::path& workspace,
                                                            std::string_view campaign_id, const Clock& clock,
                                                            std::string message, std::string notification_body) {
  conductor_effect::AnnounceReady ready;
  ready.message = std::move(message);
  ready.body = std::move(notification_body);
  CampaignCardFacts facts = look_up_campaign_card(missions, workspace, campaign_id, clock);
  ready.title = std::move(facts.info.title);
  ready.goal = std::move(facts.info.goal);
  ready.mission_count = facts.info.mission_count;
  ready.labels = std::move(facts.labels);
  // No worktree leaves the branch unset, which later sends the announcement down the notice path
  // instead of the draft PR path.
  if (const auto wt = git::worktree::find_campaign_worktree(workspace, integration_worktree_name(campaign_id), clock)) {
    ready.integration_branch = wt->branch;
  }
  return ready;
}

void announce_campaign_ready(PanelServices& panel, ProjectSession& project, const std::filesystem::path& workspace,
                             std::string_view campaign_id, const conductor_effect::AnnounceReady& ready) {
  post_entry(project.visible, EntryRole::Assistant, ready.message);
  // The final true marks the card as a review announcement, which gives the phone event the kind
  // "ready_for_review".
  const CampaignCardInfo info{std::string(campaign_id), ready.title, ready.goal, ready.mission_count, true};
  if (const PanelRunServices* svc = panel.run_services.get();
      svc != nullptr && svc->phone.link && svc->phone_active && svc->phone_active->load()) {
    svc->phone.link->publish(campaign_card_event(info, "review", ready.labels.summary, ready.labels.merges));
  }
  // The entry's text stays empty; what the card shows is carried by the notice record attached
  // below.
  sessions::TranscriptEntry card = new_transcript_entry(EntryRole::Summary, "");
  auto records = std::make_shared<chat_text::NoticeRecords>();
  records->campaign = chat_text::CampaignCardRecord{info.id, true, true, "", info.title, info.goal, info.mission_count};
  card.notice = std::move(records);
  project.visible.transcript.entries.push_back(std::move(card));
  const std::string label = notification_project_label(project);
  // Both conditions are needed: with the setting on but no integration branch, the finished notice
  // is still sent.
  if (panel.settings_mirror.auto_draft_pr_on_campaign_finish && ready.integration_branch) {
    start_draft_pr_job(panel, workspace, *ready.integration_branch, "Campaign: " + info.title, label, info.title,
                       "announce_campaign_ready");
    // Returning here keeps the finished notice from going out as well as the draft PR job's
    // answer.
    return;
  }
  // Depends on the notifier alone, not on `phone_listens`, so the notice is sent even when no
  // phone is active and the card above was not published.
  if (panel.run_services && panel.run_services->phone.notify) {
    agent::phone_notify::send_phone_notification(*panel.run_services->phone.notify,
                                                 agent::phone_notify::PhoneCategory::Attention,
                                                 label + " \u2014 campaign finished", ready.body, false);
  }
}

void open_campaign_draft_pr(PanelServices& panel, ProjectSession& project, const std::filesystem::path& workspace, std::string_view campaign_id) {
  (void)project;
  // The integration worktree is git's and the title the campaign file's:
  // read on the pool, `drain_draft_pull_request_lookups` goes on from there.
  std::shared_ptr<PanelRunServices> services = panel.run_services;
  // Holding the services by shared pointer keeps their clock alive until the job ends, even if the
  // panel drops them first.
  auto job = [services, workspace, id = std::string(campaign_id), out = panel.jobs.draft_pull_request_lookup,
              ctx = panel.ctx] {
    const Clock& clock = services && services->clock ? *services->clock : system_clock();
    // Starts with no branch and with the id as title, so a campaign whose file cannot be found
    // still gets a usable one: "c7" leads to "Campaign: c7".
    DraftPullRequestLookup r{workspace, id, std::nullopt, id};
    if (const auto wt = git::worktree::find_campaign_worktree(workspace, integration_worktree_name(id), clock)) {
      r.branch = wt->branch;
      if (const auto campaign = camp::find_campaign(workspace, id, clock)) r.title = campaign->title;
    }
    // Sent even without a branch, because the drain is what tells the user why no draft PR can be
    // opened.
    if (out->send(std::move(r))) ctx.request_repaint("draft PR lookup");
  };
  BlockingPool* pool = services ? services->start.pool : nullptr;
  (pool ? *pool : BlockingPool::global()).post(std::move(job));
}

bool drain_draft_pull_request_lookups(PanelServices& panel, PanelSessions chats) {
  bool took = false;
  // Empties the queue without blocking. A dropped answer counts as taken too, so the return value
  // means the queue moved, not that a chat changed.
  while (std::optional<DraftPullRequestLookup> r = panel.jobs.draft_pull_request_lookup->try_recv()) {
    took = true;
    ProjectSession* project = nullptr;
    // Matched by folder rather than by a kept pointer, which could dangle once the project closed;
    // sessions without a folder are passed over.
    for (ProjectSession& p : chats.sessions) {
      if (!p.folder.empty() && workspace::paths_equal(p.folder, r->workspace)) project = &p;
    }
    // The project closed meanwhile: dropped.
    if (!project) continue;
    if (!r->branch) {
      post_entry(project->visible, EntryRole::Assistant,
                 "No campaign integration worktree/branch found to open a draft PR from. This campaign edited local "
                 "main (worktree isolation off) \u2014 commit on main or use Commit to main on the finish card "
                 "instead.");
      continue;
    }
    const std::string label = notification_project_label(*project);
    post_entry(project->visible, EntryRole::Note, "Opening a draft PR from `" + *r->branch + "`\u2026");
    // The second job reports through `draft_pull_request`, a different queue from the one being
    // emptied here.
    start_draft_pr_job(panel, r->workspace, *r->branch, "Campaign: " + r->title, label, r->title,
                       "open_campaign_draft_pr");
  }
  return took;
}

void abort_campaign_from_panel(PanelServices& panel, ChatChannel& chat, const std::filesystem::path& workspace,
                               std::string_view campaign_id) {
  // Whatever the abort says, the conductor lets go of the campaign.
  struct ConductorRelease {
    // Both members only borrow, so the id's text must stay valid until the function returns.
    PanelServices& panel;
    std::string_view id;
    ~ConductorRelease() {
      // The destructor runs on every way out, including the missing board and the repeated abort.
      // Aborting a campaign the conductor is not driving must not stop the one it is, hence the id
      // check.
      if (panel.conductor.conductor_campaign != id) return;
      panel.conductor.conductor_campaign.reset();
      // The serial mission and the in-flight set belong to the released campaign; left behind,
      // they would be carried over to the next one.
      panel.conductor.serial_mission_id.reset();
      panel.conductor.missions_in_flight.clear();
    }
  } release{panel, campaign_id};
  if (!panel.run_services || !panel.run_services->missions) {
    post_entry(chat, EntryRole::Error, "Couldn't abort the campaign: no mission board in this window");
    return;
  }
  // The campaign's status write waits for the brain lock and its worktrees'
  // removal for git: a job on the project's brain lane, its outcome posted
  // by the drain. One abort of a campaign at a time.
  if (!panel.campaign_aborts_in_flight.insert(std::string(campaign_id)).second) return;
  // Identifies the asking chat by channel id and workspace instead of by reference, since the chat
  // may be gone when the answer arrives.
  CampaignAbortResult asked;
  asked.channel_id = chat.channel_id;
  asked.workspace = workspace;
  asked.campaign_id = std::string(campaign_id);
  panel.jobs.brain_lanes->post(workspace, [missions = panel.run_services->missions, results = panel.jobs.campaign_abort,
                                          ctx = panel.ctx, asked = std::move(asked)] {
    // The capture is const inside the lambda, so the outcome is written to a copy that keeps the
    // ids the drain needs.
    CampaignAbortResult out = asked;
    auto aborted = brain::missions::abort_campaign(missions->store(), out.workspace, out.campaign_id);
    if (!aborted) {
      out.error = aborted.error().message;
    } else {
      out.tidy = brain::missions::worktree_tidy_summary(aborted->tidy);
    }
    results->send(std::move(out));
    ctx.request_repaint("campaign abort");
  });
}

bool drain_campaign_aborts(PanelServices& panel, PanelSessions chats) {
  bool took = false;
  while (std::optional<CampaignAbortResult> r = panel.jobs.campaign_abort->try_recv()) {
    took = true;
    // Cleared before the chat is looked up, so that an answer dropped for a closed chat does not
    // block later aborts of that campaign.
    panel.campaign_aborts_in_flight.erase(r->campaign_id);
    ChatChannel* chat = nullptr;
    for (ProjectSession& project : chats.sessions) {
      if (project.folder.empty() || !workspace::paths_equal(project.folder, r->workspace)) continue;
      // Visits the project's chats rather than just the visible one, as the user may have switched
      // chats while the job ran.
      project.for_each([&](ChatChannel& c) {
        if (c.channel_id == r->channel_id) chat = &c;
      });
    }
    // The chat that asked, or its project, closed meanwhile: dropped.
    if (!chat) continue;
    if (r->error) {
      post_entry(*chat, EntryRole::Error, "Couldn't abort the campaign: " + *r->error);
    } else if (r->tidy) {
      // An abort with neither an error nor a tidy summary posts nothing.
      post_entry(*chat, EntryRole::Note, "Campaign aborted. Worktree tidy: " + *r->tidy + ".");
    }
  }
  return took;
}

}  // namespace vessarin::agent_panel
