#include "campaign_scheduler/campaign_ops.hpp"

#include <exception>
#include <utility>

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

const Clock& ops_clock(const PanelServices& panel) {
  return panel.run_services && panel.run_services->clock ? *panel.run_services->clock : system_clock();
}

void post_entry(ChatChannel& chat, EntryRole role, std::string text) {
  chat.transcript.entries.push_back(new_transcript_entry(role, std::move(text)));
}

std::string integration_worktree_name(std::string_view campaign_id) {
  return "campaign-" + std::string(campaign_id);
}

CampaignCardInfo card_info_of(PanelServices& panel, const std::filesystem::path& workspace, std::string_view id) {
  CampaignCardInfo info;
  info.id = std::string(id);
  info.title = info.id;
  if (const auto campaign = camp::find_campaign(workspace, id, ops_clock(panel))) {
    info.title = campaign->title;
    info.goal = campaign->goal;
    if (panel.run_services && panel.run_services->missions) {
      for (const brain::rpg::Quest& q : panel.run_services->missions->load_quests(workspace)) {
        if (q.campaign_id && *q.campaign_id == id) ++info.mission_count;
      }
    }
  }
  return info;
}

// The draft pull request job on the blocking pool: its answer goes to the
// panel's drain; a job that cannot be started answers with the failure.
void start_draft_pr_job(PanelServices& panel, const std::filesystem::path& workspace, std::string branch,
                        std::string pr_title, std::string project_label, std::string campaign_title,
                        const char* wake_cause) {
  auto out = panel.jobs.draft_pull_request;
  auto job = [workspace, branch, pr_title, project_label, campaign_title, out, ctx = panel.ctx, wake_cause] {
    DraftPullRequestResult r;
    auto created = tools::github::create_draft_pull_request(workspace, branch, pr_title, tools::github::GhCallBounds{});
    r.ok = created.ok();
    r.text = created ? *created : created.error().message;
    r.heading = project_label;
    r.campaign = campaign_title;
    r.branch = branch;
    if (out->send(std::move(r))) ctx.request_repaint(wake_cause);
  };
  try {
    BlockingPool* pool = panel.run_services ? panel.run_services->start.pool : nullptr;
    (pool ? *pool : BlockingPool::global()).post(std::move(job));
  } catch (const std::exception& e) {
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
    case brain::missions::RouteOrigin::None:
      break;
  }
  return "app";
}

Result<MissionRunRoute> resolve_mission_route_over(const std::vector<rs::ModelChoice>& choices,
                                                   std::uint8_t panel_effort, const std::filesystem::path& workspace,
                                                   std::string_view campaign_id, const brain::rpg::Quest& mission,
                                                   const std::optional<agent::roster::Agent>& agent,
                                                   const Clock& clock) {
  const auto campaign = camp::find_campaign(workspace, campaign_id, clock);
  if (!campaign) return Error(ErrorKind::NotFound, "campaign " + std::string(campaign_id) + " no longer exists");
  const auto [route, origin] = brain::missions::resolve_inherited_route(
      mission.model_route, campaign->model_route, agent ? agent->model : std::optional<std::string>());
  if (route) {
    if (!rs::route_is_available(*route, choices)) {
      const rs::ModelRoute parsed = rs::parse_agent_model_route(*route);
      const std::string why =
          parsed.kind == rs::ModelRoute::Kind::Invalid ? parsed.message : std::string(rs::kRouteNotConnected);
      return Error(ErrorKind::InvalidInput, std::string(route_origin_word(origin)) + " model route \"" + *route +
                                                   "\" is unavailable: " + why +
                                                   ". Connect that route or clear the override.");
    }
  }
  MissionRunRoute out;
  out.effort = mission.reasoning_effort ? static_cast<std::uint8_t>(*mission.reasoning_effort) : panel_effort;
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
  card.kind = info.announces_review ? "ready_for_review" : "create";
  card.status = std::string(status);
  card.placement = std::string(placement);
  card.promote_is_merge = promote_is_merge;
  return card;
}

brain::missions::FinishLabel campaign_finish_action(PanelServices& panel,
                                                    const std::optional<std::filesystem::path>& project,
                                                    std::string_view campaign_id) {
  if (!project) return brain::missions::campaign_finish_label(campaign_id, false, false);
  const bool worktree =
      git::worktree::find_campaign_worktree(*project, integration_worktree_name(campaign_id), ops_clock(panel))
          .has_value();
  const auto campaign = camp::find_campaign(*project, campaign_id, ops_clock(panel));
  if (!campaign) return brain::missions::campaign_finish_label(campaign_id, worktree, worktree);
  camp::CampaignApproach approach = campaign->approach.value_or(worktree ? camp::CampaignApproach::Isolated
                                                                         : camp::CampaignApproach::Serial);
  if (!campaign->approach && panel.run_services && panel.run_services->missions) {
    // A failed record leaves the labels following the worktree.
    (void)brain::missions::lock_campaign_approach(panel.run_services->missions->store(), *project, campaign_id,
                                                  approach);
  }
  return brain::missions::campaign_finish_label(campaign_id, approach == camp::CampaignApproach::Isolated, worktree);
}

std::string notification_project_label(const ProjectSession& project) {
  std::filesystem::path folder;
  if (project.visible.project_folder) {
    folder = *project.visible.project_folder;
  } else {
    folder = project.folder;
  }
  const std::string name = text::lossy_utf8(folder.lexically_normal().filename().string());
  if (name.empty() || name == ".") {
    // "/a/b/" names its last folder.
    const std::string parent = text::lossy_utf8(folder.lexically_normal().parent_path().filename().string());
    return parent.empty() ? std::string("Vessarin") : parent;
  }
  return name;
}

void publish_campaign_card(PanelServices& panel, ChatChannel& chat, const CampaignCardInfo& info) {
  const PanelRunServices* svc = panel.run_services.get();
  if (svc == nullptr || !svc->phone.link || !svc->phone_active || !svc->phone_active->load()) return;
  const brain::missions::FinishLabel labels = campaign_finish_action(panel, chat.project_folder, info.id);
  svc->phone.link->publish(
      campaign_card_event(info, info.announces_review ? "review" : "ready", labels.summary, labels.merges));
}

void announce_campaign_ready(PanelServices& panel, ProjectSession& project, const std::filesystem::path& workspace, std::string_view campaign_id,
                             std::string_view message, std::string_view notification_body) {
  post_entry(project.visible, EntryRole::Assistant, std::string(message));
  CampaignCardInfo info = card_info_of(panel, workspace, campaign_id);
  info.announces_review = true;
  publish_campaign_card(panel, project.visible, info);
  sessions::TranscriptEntry card = new_transcript_entry(EntryRole::Summary, "");
  auto records = std::make_shared<chat_text::NoticeRecords>();
  records->campaign = chat_text::CampaignCardRecord{info.id, true, true, "", info.title, info.goal, info.mission_count};
  card.notice = std::move(records);
  project.visible.transcript.entries.push_back(std::move(card));
  const std::string label = notification_project_label(project);
  if (panel.settings_mirror.auto_draft_pr_on_campaign_finish) {
    if (const auto wt = git::worktree::find_campaign_worktree(workspace, integration_worktree_name(campaign_id),
                                                              ops_clock(panel))) {
      start_draft_pr_job(panel, workspace, wt->branch, "Campaign: " + info.title, label, info.title,
                         "announce_campaign_ready");
      return;
    }
  }
  if (panel.run_services && panel.run_services->phone.notify) {
    agent::phone_notify::send_phone_notification(*panel.run_services->phone.notify,
                                                 agent::phone_notify::PhoneCategory::Attention,
                                                 label + " \u2014 campaign finished", std::string(notification_body),
                                                 false);
  }
}

void open_campaign_draft_pr(PanelServices& panel, ProjectSession& project, const std::filesystem::path& workspace, std::string_view campaign_id) {
  const auto wt =
      git::worktree::find_campaign_worktree(workspace, integration_worktree_name(campaign_id), ops_clock(panel));
  if (!wt) {
    post_entry(project.visible, EntryRole::Assistant,
               "No campaign integration worktree/branch found to open a draft PR from. This campaign edited local "
               "main (worktree isolation off) \u2014 commit on main or use Commit to main on the finish card "
               "instead.");
    return;
  }
  const auto campaign = camp::find_campaign(workspace, campaign_id, ops_clock(panel));
  const std::string title = campaign ? campaign->title : std::string(campaign_id);
  const std::string label = notification_project_label(project);
  post_entry(project.visible, EntryRole::Note, "Opening a draft PR from `" + wt->branch + "`\u2026");
  start_draft_pr_job(panel, workspace, wt->branch, "Campaign: " + title, label, title, "open_campaign_draft_pr");
}

void abort_campaign_from_panel(PanelServices& panel, ChatChannel& chat, const std::filesystem::path& workspace,
                               std::string_view campaign_id) {
  // Whatever the abort says, the conductor lets go of the campaign.
  struct ConductorRelease {
    PanelServices& panel;
    std::string_view id;
    ~ConductorRelease() {
      if (panel.conductor.conductor_campaign != id) return;
      panel.conductor.conductor_campaign.reset();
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
  // by the drain.
  CampaignAbortResult asked;
  asked.channel_id = chat.channel_id;
  asked.workspace = workspace;
  asked.campaign_id = std::string(campaign_id);
  panel.jobs.brain_lanes->post(workspace, [missions = panel.run_services->missions, results = panel.jobs.campaign_abort,
                                          ctx = panel.ctx, asked = std::move(asked)] {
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
    ChatChannel* chat = nullptr;
    for (ProjectSession& project : chats.sessions) {
      if (project.folder.empty() || !workspace::paths_equal(project.folder, r->workspace)) continue;
      project.for_each([&](ChatChannel& c) {
        if (c.channel_id == r->channel_id) chat = &c;
      });
    }
    // The chat that asked, or its project, closed meanwhile: dropped.
    if (!chat) continue;
    if (r->error) {
      post_entry(*chat, EntryRole::Error, "Couldn't abort the campaign: " + *r->error);
    } else if (r->tidy) {
      post_entry(*chat, EntryRole::Note, "Campaign aborted. Worktree tidy: " + *r->tidy + ".");
    }
  }
  return took;
}

}  // namespace vessarin::agent_panel
