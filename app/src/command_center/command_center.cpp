/*
 * Builds and draws the live overview window and keeps its campaign missions fresh without reading
 * files during a frame. refresh_campaign_missions takes finished answers from a channel and posts
 * the next read to a thread pool; draw_command_center then uses the stored missions if they still
 * match the open workspace and campaign. Cards are rebuilt each frame by build_lane_cards, and a
 * click is remembered while drawing and applied by apply_card_action afterwards.
 * CommandCenterState links the two sides: a generation number marks outdated answers, and
 * job_running keeps a second read from starting.
 */
#include "command_center/command_center.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "command_center/traffic_details.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "brain/missions/mission_engine.hpp"
#include "chat_parts/run_services.hpp"
#include "review_queue/review_window.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/blocking_pool.hpp"
#include "util/overloaded.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::agent_panel::command_center {

namespace {

namespace rq = review_queue;
using brain::rpg::BoardColumn;

constexpr std::string_view kIntro =
    "Agent-first live view: click a session card to jump to that chat, or click a campaign worker to show its "
    "mission on the board. Starts still go through the normal admission gates; conflict and block reasons stay "
    "explicit.";

ui::TextFormat ccw_fmt(float size, ui::Color32 color) {
  return ui::TextFormat{size, ui::FontFamily::proportional(), color};
}

// Paints straight into the draw list, which does not move the ImGui cursor; the Dummy of the same
// height reserves the space so the next widget lands below the text.
void ccw_wrapped(std::string_view text, const ui::TextFormat& fmt) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ui::LayoutOptions opts;
  opts.wrap_width = width;
  const ui::Galley g = ui::layout_text(text, fmt, opts);
  ui::paint_galley(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), g);
  ImGui::Dummy(ImVec2(width, g.size.y));
}

void ccw_label(std::string_view text, const ui::TextFormat& fmt) {
  const ui::Galley g = ui::layout_text(text, fmt);
  ui::paint_galley(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), g);
  ImGui::Dummy(ImVec2(std::max(g.size.x, 1.0f), g.size.y));
}

// Posts one background read. The job captures copies of what it needs and never touches `host` or
// `st`, so its result reaches the panel only through the answers channel.
void start_missions_job(CommandCenterHost& host, CommandCenterState& st, const std::filesystem::path& workspace,
                        const std::string& campaign, double now) {
  // Stamped before the service check, so a panel without a mission service also waits out the
  // maximum age before it tries again.
  st.read_at = now;
  const PanelRunServices* svc = host.services().run_services.get();
  if (svc == nullptr || !svc->missions) return;
  BlockingPool& pool = svc->start.pool ? *svc->start.pool : BlockingPool::global();
  st.job_running = true;
  // The probe count is raised before posting, so it already covers a job still waiting in the
  // queue. It is lowered by the guard inside the job, or by the catch below if posting fails.
  svc->probes->begin();
  try {
    pool.post([workspace, campaign, missions = svc->missions, clock = svc->clock, probes = svc->probes,
               out = st.answers, generation = st.generation, ctx = host.services().ctx] {
      // Ends the probe on any way out of the job, exceptions included. Being declared before
      // `answer`, it is destroyed after it, so the probe stays open until the answer has been
      // sent.
      struct Ended {
        ProbeJobs& probes;
        ~Ended() { probes.end(); }
      } ended{*probes};
      CommandCenterState::Answer answer;
      // Carries the generation from the time of posting, which lets the receiver recognise an
      // answer for a project or campaign that has since changed.
      answer.generation = generation;
      answer.missions.workspace = workspace;
      answer.missions.campaign_id = campaign;
      try {
        const Clock& c = clock ? *clock : system_clock();
        for (brain::rpg::Quest& q : missions->load_quests(workspace)) {
          // The column must be worked out before the quest is moved into the row below.
          const BoardColumn column = q.board_column(c);
          answer.missions.missions.push_back(MissionRow{std::move(q), column});
        }
        // Runs after the rows are collected, so if this call throws, those rows are still sent,
        // with an empty candidate list.
        answer.missions.candidates = brain::missions::ready_campaign_missions(missions->store(), workspace, campaign);
      } catch (const std::exception&) {
        // A file that cannot be read gives no missions; the next read tries again.
      }
      // Sent after a failed read as well, because receiving the answer is what clears job_running;
      // without it no further read would start.
      if (out->send(std::move(answer))) ctx.request_repaint("command_center_missions");
    });
  } catch (...) {
    // The job never ran, so its guard cannot end the probe, and no answer will arrive to clear
    // job_running. Both are undone here before the exception goes on.
    svc->probes->end();
    st.job_running = false;
    throw;
  }
}

}  // namespace

std::string_view column_label(BoardColumn column) { return brain::rpg::board_column_display_name(column); }

// The shown chat comes first with an empty action, so clicking it does nothing. The other chats
// carry their position in project.channels, which apply_card_action uses to switch, while their
// titles count from 1.
std::vector<LaneCard> build_lane_cards(const LaneInputs& in) {
  std::vector<LaneCard> cards;
  cards.push_back(build_channel_card(in.stats, "Focused session", in.project.visible, std::monostate{}, in.now));
  for (std::size_t i = 0; i < in.project.channels.size(); ++i) {
    cards.push_back(build_channel_card(in.stats, "Fleet session " + std::to_string(i + 1), in.project.channels[i],
                                       FocusWorker{i}, in.now));
  }
  // Without a campaign, or before its missions have been read, the chat cards alone are returned.
  if (!in.campaign || in.missions == nullptr) return cards;
  std::set<std::string, std::less<>> merging;
  for (const WorktreeShipRequest& r : in.conductor.ship_requests) merging.insert(r.mission_id);
  for (const MissionRow& row : *in.missions) {
    const brain::rpg::Quest& m = row.mission;
    if (!m.campaign_id || *m.campaign_id != *in.campaign) continue;
    std::string status(column_label(row.column));
    Lane lane = Lane::Working;
    // The order of these tests decides the lane. A mission in flight is Working whatever its
    // column, and a pending merge comes before review: a mission in the Review column with a ship
    // request shows as Working with "pending merge-back". Missions matching none of the tests get
    // no card.
    if (in.conductor.missions_in_flight.contains(m.id)) {
      lane = Lane::Working;
    } else if (merging.contains(m.id)) {
      status = "pending merge-back";
    } else if (row.column == BoardColumn::Review) {
      lane = Lane::ReadyForReview;
    } else {
      continue;
    }
    cards.push_back(campaign_mission_card(in.project, in.roster, in.stats, m, lane, std::move(status), in.now));
  }
  return cards;
}

// The count covers the whole queue, and one urgent item is enough to change the colour: three
// items with one urgent give "3 need you" in amber.
std::optional<std::pair<std::string, ui::Color32>> need_you_chip(const std::vector<rq::ReviewItem>& items) {
  if (items.empty()) return std::nullopt;
  const bool urgent =
      std::any_of(items.begin(), items.end(), [](const rq::ReviewItem& i) { return rq::review_kind_urgent(i.kind); });
  return std::make_pair(std::to_string(items.size()) + " need you", urgent ? widgets::kAmber : widgets::kCyan);
}

// An available height of 600 gives 478, while 300 would give 178 and is raised to 240.
float lanes_area_height(float available) { return std::max(available - 122.0f, 240.0f); }

bool apply_card_action(CommandCenterHost& host, const CardAction& action, bool& open) {
  return std::visit(Overloaded{
                        [](const std::monostate&) { return false; },
                        [&](const FocusWorker& w) {
                          // The index is checked against the current channel list, so a card whose
                          // chat is gone is ignored rather than read out of range.
                          if (w.index >= host.shown().channels.size()) return false;
                          host.switch_to_chat(w.index);
                          return true;
                        },
                        [&](const ShowMission& m) {
                          host.commands().push(app::cmd::ShowBoardItem{false, m.id});
                          open = false;
                          return true;
                        },
                    },
                    action);
}

// Answers are taken first, even with no workspace or campaign, so a finished job is always
// acknowledged and job_running cannot stay set after the campaign ends.
void refresh_campaign_missions(CommandCenterHost& host, const std::optional<std::filesystem::path>& workspace, double now) {
  CommandCenterState& st = host.state();
  while (std::optional<CommandCenterState::Answer> answer = st.answers->try_recv()) {
    st.job_running = false;
    // An outdated answer still clears job_running above, which frees the way for a read of the
    // current campaign, but its missions are dropped.
    if (answer->generation != st.generation) continue;
    st.missions = std::move(answer->missions);
  }
  const std::optional<std::string>& campaign = host.services().conductor.conductor_campaign;
  if (!workspace || !campaign) return;
  if (st.missions && (st.missions->workspace != *workspace || st.missions->campaign_id != *campaign)) {
    // Another project or campaign: what was read is not shown, and an answer
    // on its way for the old one is ignored.
    st.missions.reset();
    // Clearing the time lets the new campaign be read without waiting out the maximum age. If an
    // old job is still running, the read starts once its answer has arrived.
    st.read_at.reset();
    ++st.generation;
  }
  if (st.job_running) return;
  // Age is counted from the start of the last read, not its end. A read started at 10.0 blocks the
  // next one until 10.75.
  if (st.read_at && now - *st.read_at < kMissionsMaxAge) return;
  start_missions_job(host, st, *workspace, *campaign, now);
}

CommandCenterDrawn draw_command_center(ui::Context& ctx, CommandCenterHost& host,
                                       const std::optional<std::filesystem::path>& workspace, bool& open,
                                       std::pair<float, float>& drag, float available_height,
                                       const std::vector<rq::ReviewItem>& items) {
  const ui::Visuals& v = ctx.visuals();
  CommandCenterDrawn drawn;
  // Reset on each call, so a drag from an earlier frame does not keep moving the window.
  drag = {0, 0};
  const ui::TitleBarResponse bar = rq::draw_draggable_modal_titlebar(ctx, "Agent Command Center", open);
  if (bar.dragging) drag = {bar.drag_delta.x, bar.drag_delta.y};

  const ProjectSession& project = host.shown();
  // Taken once and used for both the summary chips and the traffic details, so the two agree
  // within a frame.
  const agent::run_start::TrafficSnapshot snap = admission_snapshot(host.services(), project, project.visible);
  const std::optional<std::string>& campaign = host.services().conductor.conductor_campaign;
  const CampaignMissions* read = nullptr;
  CommandCenterState& st = host.state();
  // The stored missions may belong to a workspace or campaign no longer current, for example when
  // the campaign ended and nothing reset them. `read` stays null in that case, and the lanes fall
  // back to chat cards.
  if (workspace && campaign && st.missions && st.missions->workspace == *workspace &&
      st.missions->campaign_id == *campaign) {
    read = &*st.missions;
  }

  // Summary chips.
  drawn.need_you = need_you_chip(items);
  {
    ui::Row row(ctx, ui::text_id("command_center_summary"), ui::RowLayout::Wrapping, 6);
    row.item([&] { widgets::accent_chip(ctx, "main-tree writer", widgets::kCyan); });
    row.item([&] {
      widgets::accent_chip(ctx, std::to_string(snap.writers) + "/" + std::to_string(snap.writer_limit) + " active",
                           widgets::kCyan);
    });
    row.item([&] {
      widgets::accent_chip(
          ctx, std::to_string(snap.worktrees) + "/" + std::to_string(snap.worktree_limit) + " isolated slots",
          widgets::kCyan);
    });
    row.item([&] { widgets::accent_chip(ctx, std::to_string(snap.pending_merges) + " pending merges", widgets::kAmber); });
    if (drawn.need_you) row.item([&] { widgets::accent_chip(ctx, drawn.need_you->first, drawn.need_you->second); });
    row.finish();
  }
  ccw_wrapped(kIntro, ccw_fmt(widgets::small_text_size(), v.weak_text_color()));
  ImGui::Separator();

  const double now = host.clock_s();
  // LaneInputs holds references and pointers into the host and its state, so it is meant for this
  // frame only.
  LaneInputs lanes{project, host.services().roster, host.agent_stats(), host.services().conductor, campaign,
                   read ? &read->missions : nullptr, now};
  drawn.cards = build_lane_cards(lanes);
  // A running card's time moves on with the clock.
  if (std::any_of(drawn.cards.begin(), drawn.cards.end(), [](const LaneCard& c) { return c.elapsed.has_value(); })) {
    // Repaints twice a second while a card shows elapsed time; without such a card this window
    // asks for no timed repaint.
    ctx.request_repaint_after(std::chrono::milliseconds(500), "command center elapsed");
  }
  // The click is held back until drawing is done, because acting on it can switch chats or close
  // the window while `project` and the cards are still in use.
  std::optional<CardAction> clicked;
  const float area_h = lanes_area_height(available_height);
  ImGui::BeginChild("command_center_lanes", ImVec2(0, std::min(area_h, std::max(ImGui::GetContentRegionAvail().y, area_h))),
                    false);
  ccw_label("Agents right now", ccw_fmt(14, widgets::strong_text_color(v)));
  const std::optional<rq::PanelFocus>& focus = host.focus();
  for (const Lane lane : kLanes) {
    const std::size_t count = static_cast<std::size_t>(
        std::count_if(drawn.cards.begin(), drawn.cards.end(), [&](const LaneCard& c) { return c.lane == lane; }));
    // Lanes without cards are skipped together with their heading.
    if (count == 0) continue;
    const ui::Color32 colour = lane_color(lane);
    ImGui::Dummy(ImVec2(1, 4));
    {
      const ImVec2 p = ImGui::GetCursorScreenPos();
      ui::Painter::window().circle_filled(ImVec2(p.x + 5, p.y + 8), 3.5f, colour);
      ImGui::SetCursorScreenPos(ImVec2(p.x + 14, p.y));
      ccw_label(std::string(lane_heading(lane)) + " (" + std::to_string(count) + ")",
                ccw_fmt(widgets::small_text_size(), colour));
    }
    for (std::size_t i = 0; i < drawn.cards.size(); ++i) {
      const LaneCard& card = drawn.cards[i];
      if (card.lane != lane) continue;
      // The id uses the position in the full card list, not in the lane, so cards in different
      // lanes never share one.
      if (draw_lane_card(ctx, host.agent_avatars(), card, colour, "lane_card_" + std::to_string(i))) clicked = card.action;
      // The panel's focus (a review jump) brings its mission's card into view once.
      if (focus && focus->kind == rq::PanelFocus::Kind::Mission && card.mission_id == focus->id &&
          st.scrolled_focus != focus) {
        // The focus is recorded only once its card has been drawn. A focus set before the missions
        // are read therefore still scrolls when the card appears, and afterwards the user can
        // scroll freely.
        ImGui::SetScrollHereY(0.0f);
        st.scrolled_focus = focus;
      }
    }
  }
  ImGui::Separator();
  // ImGui takes the id from the part after ###, so the header stays open or closed even if its
  // visible text changes.
  const std::string traffic_header = ui::icon_text(ui::Icon::TrendDown) + " Traffic details###agent_traffic_details";
  drawn.traffic_open = ImGui::CollapsingHeader(traffic_header.c_str());
  if (drawn.traffic_open) {
    TrafficInputs in{project, snap, workspace, campaign, read ? &read->candidates : nullptr, widgets::kAmber};
    draw_traffic_details(ctx, host.services(), in);
  }
  // The shown chat's error comes first, then those of the other chats in list order; equal
  // messages are not merged, so error_lines counts chats with an error, not distinct texts.
  std::vector<std::string> errors;
  if (project.visible.report.last_error) errors.push_back(*project.visible.report.last_error);
  for (const ChatChannel& c : project.channels) {
    if (c.report.last_error) errors.push_back(*c.report.last_error);
  }
  if (!errors.empty()) {
    ImGui::Separator();
    ccw_label("Run errors / block reasons", ccw_fmt(14, widgets::kRed));
    for (const std::string& e : errors) ccw_wrapped(e, ccw_fmt(13, v.text_color()));
    drawn.error_lines = errors.size();
  }
  ImGui::EndChild();
  // Runs after EndChild, with the layout closed. The repaint is requested only when the action
  // changed something, so clicking the shown chat's card costs nothing.
  if (clicked && apply_card_action(host, *clicked, open)) {
    ctx.request_repaint("command center click");
  }
  return drawn;
}

}  // namespace vessarin::agent_panel::command_center
