/*
 * Builds the review queue and draws its title bar chip and window along with those of the Command
 * Center. Each frame the title bar collects one list of items from chats, waiting merges,
 * findings, automations and project files, and both windows use that list. File items are read on
 * a worker thread and kept in a cache, so a frame shows the last answer while a new one is made. A
 * chosen item becomes a jump, which switches chat, sets the panel's focus or raises a flag that is
 * acted on elsewhere.
 */
#include "agent_panel/hosts/review_controls.hpp"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "dispatch/automation_runs.hpp"
#include "agent_panel/hosts/panel_command_center_host.hpp"
#include "agent_panel/hosts/panel_dispatch_host.hpp"
#include "agent_panel/parts/channel_tabs.hpp"
#include "command_center/command_center.hpp"
#include "command_center/lane_cards.hpp"
#include "chat_parts/run_services.hpp"
#include "util/blocking_pool.hpp"
#include "widgets/chips.hpp"
#include "util/overloaded.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::agent_panel {

namespace rq = review_queue;

namespace {

// Fields the chat has no value for stay unset, so a summary without a question or mission is
// normal. An empty display name is treated as no name, which leaves the label to be chosen from
// the chat's role and mission.
rq::ChannelSummary summary_of(const ChatChannel& chat, bool focused) {
  rq::ChannelSummary s;
  if (chat.dispatch_id) s.dispatch_handle = std::to_string(*chat.dispatch_id);
  s.channel_id = chat.channel_id;
  s.focused = focused;
  if (chat.run.pending_question) s.question = chat.run.pending_question->question;
  if (chat.mission_focus) {
    s.mission_id = chat.mission_focus->mission_id;
    s.mission_title = chat.mission_focus->title;
  }
  std::optional<std::string> name;
  if (chat.agent && !chat.agent->display_name.empty()) name = chat.agent->display_name;
  s.label = rq::channel_label(name, chat.is_lead, focused, chat.dispatch_id.has_value(), s.mission_title);
  return s;
}

// Starts the file part's job on the blocking pool: campaign and automation
// files and, for a campaign in review, a git worktree listing, none of which
// may hold a frame.
void start_file_items_job(ReviewParts panel, const std::filesystem::path& workspace, double now) {
  // A change of workspace empties the items at once, so one project's files are never listed under
  // another. The raised generation travels with each answer and tells a late one for the old
  // workspace from a current one.
  rq::FileItemsCache& cache = panel.review.cache;
  if (cache.workspace != workspace) {
    cache.workspace = workspace;
    cache.items.clear();
    ++cache.generation;
  }
  // Stamped before the check for run services, so a panel without them also counts this as an
  // attempt.
  cache.built_at = now;
  const PanelRunServices* svc = panel.services.run_services.get();
  if (svc == nullptr) return;
  BlockingPool& pool = svc->start.pool ? *svc->start.pool : BlockingPool::global();
  cache.job_running = true;
  // Each begin needs exactly one end. Once the job runs, its Ended guard gives it on every way
  // out; if posting throws, the catch below does.
  svc->probes->begin();
  try {
    // Everything is captured by value, because the job runs on another thread while the panel goes
    // on changing its settings and cache.
    pool.post([workspace, missions = svc->missions, clock = svc->clock, probes = svc->probes,
               handles = panel.services.settings_mirror.agent_handles_campaigns, out = cache.answers,
               generation = cache.generation, ctx = panel.services.ctx] {
      struct Ended {
        ProbeJobs& probes;
        ~Ended() { probes.end(); }
      } ended{*probes};
      rq::FileItemsCache::Answer answer;
      // The answer is sent even when reading failed, with no items in it, so the waiting side
      // still hears that the job ended. A repaint is asked for only if the send succeeded.
      answer.generation = generation;
      try {
        answer.items = rq::build_file_items(workspace, missions, handles, clock ? *clock : system_clock());
      } catch (const std::exception&) {
        // A file that cannot be read gives no items; the next job reads again.
      }
      if (out->send(std::move(answer))) ctx.request_repaint("review_queue_files");
    });
  } catch (...) {
    svc->probes->end();
    cache.job_running = false;
    throw;
  }
}

}  // namespace

// Bundles the panel's parts for the functions below, which can then work without the whole panel.
ReviewParts AgentPanel::review_parts() { return ReviewParts{services, shown(), review, focus, automations}; }

// The visible chat comes first and is the one marked focused; the project's other chats follow in
// their stored order. Two channels therefore give three summaries.
std::vector<rq::ChannelSummary> channel_summaries(const ProjectSession& shown) {
  std::vector<rq::ChannelSummary> out;
  out.push_back(summary_of(shown.visible, true));
  for (const ChatChannel& c : shown.channels) out.push_back(summary_of(c, false));
  return out;
}

// Takes a finished file answer first, then starts a new job if one is due, and builds the list
// from what is in the cache now. A job started here shows its items in a later frame.
std::vector<rq::ReviewItem> build_review_queue(ReviewParts panel, const std::optional<std::filesystem::path>& workspace,
                                               double now) {
  rq::FileItemsCache& cache = panel.review.cache;
  rq::take_file_items(cache);
  // The workspace is dereferenced here, so file_items_due must answer false when there is none.
  if (rq::file_items_due(cache, workspace, now)) start_file_items_job(panel, *workspace, now);
  // Stands in when the cache belongs to another workspace or none is open. The sources keep a
  // pointer to it, so it has to live until build_review_items returns.
  const std::vector<rq::ReviewItem> no_items;
  rq::ReviewSources in;
  in.channels = channel_summaries(panel.shown);
  for (const WorktreeShipRequest& r : panel.services.conductor.ship_requests) {
    in.merges.push_back(rq::MergeWaiting{r.mission_id, r.mission_title});
  }
  const auto& findings = panel.shown.visible.report.review_findings;
  in.review_findings = findings ? findings->size() : 0;
  in.automation_results = &panel.review.automation_results;
  in.file_items = workspace && cache.workspace == workspace ? &cache.items : &no_items;
  std::vector<rq::ReviewItem> items = rq::build_review_items(in);
  // The project's automations wait for the operator's approval.
  if (workspace && panel.automations.approval_waiting == workspace) {
    rq::ReviewItem approve;
    approve.kind = rq::ReviewKind::Automation;
    approve.id = "automation-approve:" + workspace->string();
    approve.title = "Automations from this project wait for your approval";
    approve.source = "automation \u00b7 .vessarin/brain/automations.json";
    approve.target = rq::target::AutomationApproval{};
    // The list must already be in review_item_before order for this search. The upper bound puts
    // the approval after items that rank equal to it and keeps the order intact.
    const auto at = std::upper_bound(items.begin(), items.end(), approve, rq::review_item_before);
    items.insert(at, std::move(approve));
  }
  return items;
}

// Handles are compared as text with the decimal id: "7" finds dispatch 7, "07" does not. Only the
// project's other channels are searched, and the function returns right after the switch, since
// the index was found in the list as it stood before.
bool focus_dispatch_channel(ProjectSession& project, std::string_view handle) {
  for (std::size_t i = 0; i < project.channels.size(); ++i) {
    if (project.channels[i].dispatch_id && std::to_string(*project.channels[i].dispatch_id) == handle) {
      switch_to_channel(project, i);
      return true;
    }
  }
  return false;
}

// Carries out a jump and returns whether its target still existed. Chat and dispatch targets are
// looked up and can be gone. Campaign and mission targets just set the focus, without checking the
// id. An approval fails once nothing waits for it.
bool apply_review_jump(ReviewParts panel, const rq::ReviewTarget& target) {
  ProjectSession& project = panel.shown;
  const bool ok = std::visit(
      Overloaded{
          [](const rq::target::Focused&) { return true; },
          [&](const rq::target::Channel& t) {
            for (std::size_t i = 0; i < project.channels.size(); ++i) {
              if (project.channels[i].channel_id == t.channel_id) {
                switch_to_channel(project, i);
                return true;
              }
            }
            return false;
          },
          [&](const rq::target::Dispatch& t) { return focus_dispatch_channel(project, t.handle); },
          [&](const rq::target::Campaign& t) {
            panel.focus = rq::PanelFocus{rq::PanelFocus::Kind::Campaign, t.id};
            return true;
          },
          [&](const rq::target::Mission& t) {
            panel.focus = rq::PanelFocus{rq::PanelFocus::Kind::Mission, t.id};
            return true;
          },
          [&](const rq::target::SourceControl&) {
            // Only a request: draw_title_bar_review_controls turns it into a command at the start
            // of its next call.
            panel.review.open_source_control = true;
            return true;
          },
          [&](const rq::target::AutomationApproval&) {
            if (!panel.automations.approval_waiting) return false;
            panel.automations.approval_open = true;
            return true;
          },
      },
      target);
  // Success closes the queue and clears an old notice. Failure leaves the queue open if it was,
  // drops the cache so that stale items are not offered again, and tells the operator the target
  // is gone.
  if (ok) {
    panel.review.review_notice.reset();
    panel.review.review_queue_open = false;
  } else {
    panel.review.drop_cache();
    panel.review.review_notice = std::string(rq::kGoneNotice);
  }
  return ok;
}

// Takes its counts from one admission snapshot, so the figures agree with each other. Yes-or-no
// states become 1 or 0. Running is the sum of both kinds of run: 2 writers and 3 worktrees give 5.
rq::CommandFigures command_figures(const PanelServices& services, const ProjectSession& shown) {
  const auto snap = admission_snapshot(services, shown, shown.visible);
  rq::CommandFigures f;
  f.writers = snap.writers;
  f.writer_limit = snap.writer_limit;
  f.worktrees = snap.worktrees;
  f.worktree_limit = snap.worktree_limit;
  f.running = f.writers + f.worktrees;
  f.pending_merges = snap.pending_merges;
  f.queued_prompts = snap.queued_operator_prompts;
  f.pending_kickoff = snap.pending_kickoff ? 1 : 0;
  f.pending_dispatch = snap.dispatch_confirmation_pending ? 1 : 0;
  f.pending_ask = shown.visible.run.pending_question ? 1 : 0;
  f.recent_deferrals = services.deferred_notices.size();
  f.worktree_isolation = services.settings_mirror.worktree_isolation;
  return f;
}

namespace {

// The main viewport as corners instead of position and size: position 100, 50 with size 800 by 600
// gives 100, 50, 900, 650. The position counts because it need not be zero.
ui::Rect reviewc_screen() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return ui::Rect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
}

constexpr ImGuiWindowFlags kPlacedWindowFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                                ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar;

// Sizes and places a window for this frame; the place is remembered.
std::pair<float, float> reviewc_place(std::optional<std::pair<float, float>>& stored, std::pair<float, float> size) {
  // Must run just before ImGui::Begin, since the position and size set here apply to the next
  // window begun. Placing again each frame lets a remembered position follow a resized screen.
  const ui::Rect screen = reviewc_screen();
  stored = rq::place_window(stored, screen, size.first, size.second);
  ImGui::SetNextWindowPos(ImVec2(stored->first, stored->second));
  ImGui::SetNextWindowSize(ImVec2(size.first, size.second));
  return size;
}

// Moves the remembered place after the window was drawn, so the move shows in the next frame. A
// place at 100, 40 dragged by 5, -3 becomes 105, 37 and then goes through place_window again. The
// place must already be set, which reviewc_place sees to.
void reviewc_apply_drag(std::optional<std::pair<float, float>>& stored, std::pair<float, float> drag,
                        std::pair<float, float> size) {
  if (drag.first == 0 && drag.second == 0) return;
  std::pair<float, float> moved{stored->first + drag.first, stored->second + drag.second};
  stored = rq::place_window(moved, reviewc_screen(), size.first, size.second);
}

void draw_review_window(ui::Context& ctx, AgentPanel& panel, const std::vector<rq::ReviewItem>& items) {
  rq::ReviewPanelState& st = panel.review;
  const ui::Rect screen = reviewc_screen();
  const auto size = reviewc_place(st.review_window_pos, rq::review_window_size(screen.width(), screen.height()));
  bool open = true;
  std::pair<float, float> drag{0, 0};
  std::optional<rq::ReviewTarget> selected;
  // The text after ### is the window's ImGui identity, so the title before it can change without
  // making a new window.
  if (ImGui::Begin("Review Queue###unified_review_queue", &open, kPlacedWindowFlags)) {
    bool keep = true;
    rq::draw_review_queue_body(ctx, rq::ReviewBodyIo{keep, drag, items, st.command_center_open, st.review_queue_open,
                                                     st.review_notice, st.review_show_all, size.second, selected,
                                                     true});
    if (!keep) st.review_queue_open = false;
  }
  // End is needed whether or not Begin returned true, so it stands outside the block.
  ImGui::End();
  if (!open) st.review_queue_open = false;
  reviewc_apply_drag(st.review_window_pos, drag, size);
  // The jump waits until the body is drawn and the window ended, because it changes the notice and
  // open flag the body was using.
  if (selected) {
    apply_review_jump(panel.review_parts(), *selected);
    ctx.request_repaint("review jump");
  }
}

// Follows the same steps as the review window: place, draw, close if either flag says so, then
// apply the drag. The host is made inside the block because it is needed only while the body
// draws.
void draw_command_center_window(ui::Context& ctx, AgentPanel& panel,
                                 const std::optional<std::filesystem::path>& workspace,
                                 const std::vector<rq::ReviewItem>& items) {
  rq::ReviewPanelState& st = panel.review;
  const ui::Rect screen = reviewc_screen();
  const auto size = reviewc_place(st.command_center_pos, rq::command_center_size(screen.width(), screen.height()));
  bool open = true;
  std::pair<float, float> drag{0, 0};
  if (ImGui::Begin("Agent Command Center###agent_traffic_cockpit", &open, kPlacedWindowFlags)) {
    bool keep = true;
    PanelCommandCenterHost host(panel);
    command_center::draw_command_center(ctx, host, workspace, keep, drag, size.second, items);
    if (!keep) st.command_center_open = false;
  }
  ImGui::End();
  if (!open) st.command_center_open = false;
  reviewc_apply_drag(st.command_center_pos, drag, size);
}

}  // namespace

// Lays the chips out from the right edge leftwards and returns the left edge of the last one
// drawn, so the caller knows where free space ends. Also draws whichever of the two windows is
// open.
float draw_title_bar_review_controls(ui::Context& ctx, AgentPanel& panel,
                                     const std::optional<std::filesystem::path>& workspace, float right, float row_y,
                                     float left_limit) {
  rq::ReviewPanelState& st = panel.review;
  // The Source Control request a jump left in the last frame.
  if (st.open_source_control) {
    // Cleared before the command is pushed, so one jump shows Source Control once.
    st.open_source_control = false;
    panel.commands->push(app::cmd::ShowSourceControl{});
  }
  float x = right;
  const std::vector<rq::ReviewItem> items = build_review_queue(panel.review_parts(), workspace, ctx.time());
  // Drawn before the chip, so a click on the chip opens the window in the next frame. The Command
  // Center is checked after its chip and opens in the same frame.
  if (st.review_queue_open) draw_review_window(ctx, panel, items);
  PanelDispatchHost dispatch_host(panel);
  draw_automation_approval(ctx, dispatch_host);
  const rq::TitleChip review = rq::review_chip(items);
  x -= rq::title_chip_width(review);
  ImGui::SetCursorScreenPos(ImVec2(x, row_y + 2));
  if (rq::draw_title_chip(ctx, "review_chip", review)) st.review_queue_open = true;
  // The Agent Command Center chip, left of the Review chip.
  const rq::CommandFigures figures = command_figures(panel.services, panel.shown());
  const rq::TitleChip traffic = rq::command_chip(figures);
  // The Review chip is drawn regardless of space, but this one must fit, with a gap of 6. With x
  // at 920 and a width of 120 it would start at 794: a left limit of 800 leaves it out and 920 is
  // returned.
  const float chip_left = x - rq::title_chip_width(traffic) - 6;
  if (chip_left >= left_limit) {
    x = chip_left;
    ImGui::SetCursorScreenPos(ImVec2(x, row_y + 2));
    if (command_center::draw_compact_traffic_card(ctx, "command_center_chip", traffic.label, traffic.color,
                                                  figures.pending_ask, widgets::kAmber, traffic.hover)) {
      st.command_center_open = true;
    }
  }
  // Depends on the flag and not on the chip, so an open window stays when the bar gets too narrow
  // for the chip. Campaign missions are refreshed first, so the window draws from the refreshed
  // state.
  if (st.command_center_open) {
    PanelCommandCenterHost host(panel);
    command_center::refresh_campaign_missions(host, workspace, ctx.time());
    draw_command_center_window(ctx, panel, workspace, items);
  }
  return x;
}

}  // namespace vessarin::agent_panel
