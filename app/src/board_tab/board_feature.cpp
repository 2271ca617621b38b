#include "board_tab/board_feature.hpp"

#include <utility>

#include "brain/missions/campaign_scheduling.hpp"
#include "brain/missions/mission_engine.hpp"
#include "settings/settings.hpp"
#include "ui/icons.hpp"
#include "util/text.hpp"
#include "window_api/view_ids.hpp"

namespace vessarin::board_tab {

using app::CentreView;
using app::CentreViewEntry;
using app::RetainedRow;
using app::SideBarViewEntry;
using app::SidebarView;
namespace cmd = app::cmd;

BoardFeature::BoardFeature(ui::Context ctx, app::CommandList& commands, const app::WindowFacts& window,
                           BoardFeatureParts parts)
    : ctx_(std::move(ctx)), commands_(commands), window_(window), parts_(std::move(parts)) {}

board::BoardTab* BoardFeature::active_board() const {
  const std::optional<std::filesystem::path>& workspace = window_.workspace();
  if (!workspace || !parts_.panel) return nullptr;
  return parts_.panel->board_of(*workspace);
}

std::optional<board::BoardServices> BoardFeature::services() const {
  return parts_.services ? parts_.services() : std::nullopt;
}

MissionsViewState* BoardFeature::side_bar_state() {
  const std::optional<std::filesystem::path>& workspace = window_.workspace();
  if (!workspace) return nullptr;
  return &side_bars_[*workspace];
}

void BoardFeature::install(app::FeatureSetup& setup) {
  setup.places.add(SideBarViewEntry{SidebarView::Missions, "Missions", app::activity_item_icon(SidebarView::Missions),
                                    [this](ui::Context& ctx, const app::ViewFrame&) { draw_side_bar(ctx); }, {}});
  setup.places.add_detail_window(app::WindowEntry{"mission_detail", "Mission", {},
                                                  [this] {
                                                    const board::BoardTab* board = active_board();
                                                    return board != nullptr && board->detail_open;
                                                  },
                                                  [this](ui::Context& ctx) { draw_detail_window(ctx); }});
  // The icon font's Kanban glyph (git's branch glyph is Source Control's).
  setup.places.add(CentreViewEntry{CentreView::Board, "Mission board", ui::code_point(ui::Icon::Kanban),
                                   [this](ui::Context& ctx, const app::ViewFrame&) { draw(ctx); }, {}});
  setup.places.add_retained_state(this);
  // The centre shows the board (bringing the Missions side bar along); a
  // campaign is expanded and brought into view, a mission selected with its
  // details asked open.
  setup.handlers.on<cmd::ShowBoardItem>([this](const cmd::ShowBoardItem& show) {
    commands_.push(cmd::ShowCentreView{CentreView::Board});
    if (board::BoardTab* board = active_board()) {
      if (show.campaign) {
        board->focus_campaign(show.id);
        // The side bar shows it among the campaigns.
        if (MissionsViewState* side = side_bar_state()) side->section = BoardSection::Campaigns;
        commands_.push(cmd::ShowSideBarView{SidebarView::Missions});
      } else {
        const std::optional<board::BoardServices> services = parts_.services ? parts_.services() : std::nullopt;
        board->focus_mission(services.value_or(board::BoardServices{}), window_.workspace(), show.id);
        // Shown on the blueprint, where its card is brought into view.
        board->kanban_mode = false;
      }
    }
    ctx_.request_repaint("board item shown");
  });
  // The board reads its files again, keeps the selection for the views
  // that show it and brings the mission's card into view.
  setup.handlers.on<cmd::SelectBoardItem>([this](const cmd::SelectBoardItem& select) {
    board::BoardTab* board = active_board();
    if (board == nullptr) return;
    if (const std::optional<board::BoardServices> services = parts_.services ? parts_.services() : std::nullopt) {
      board->reload(*services, *window_.workspace());
    }
    board->selected_mission = select.id;
    // As a click on its list row does: the blueprint brings its card into view.
    board->pending_card_focus = select.id;
    ctx_.request_repaint("board item selected");
  });
}

void BoardFeature::logic(ui::Context& ctx) {
  // A rebuild or an action runs as a job: the frames go on until it is
  // installed, so its result shows without the operator moving the mouse.
  board::BoardTab* board = active_board();
  // A side bar write's outcome lands on the board it was asked from while
  // that project is active; otherwise only its rebuild is lost, which the
  // next stamp check makes up for.
  // The panel's focus changing shows its mission (selected and focused) or
  // its campaign (the Campaigns mode, focused), as "Show on board" does.
  if (parts_.panel) {
    std::optional<app::cmd::ShowBoardItem> focus = parts_.panel->focus();
    if (focus != followed_focus_) {
      followed_focus_ = focus;
      if (focus) commands_.push(*focus);
    }
  }
  if (jobs_.poll(board)) ctx.request_repaint("board side bar write");
  // A deletion's outcome is told in the shown chat, not on the board.
  for (SidebarChatLine& line : jobs_.take_chat_lines()) {
    if (parts_.panel) parts_.panel->chat_line(std::move(line.text), line.error);
  }
  if (jobs_.busy()) ctx.request_repaint_after(std::chrono::milliseconds(50), "board side bar job");
  if (board == nullptr) return;
  // The details' Resume leaves its mission here; the agent side resumes it.
  if (board->resume_request) {
    commands_.push(app::cmd::ResumeMission{std::move(*board->resume_request)});
    board->resume_request.reset();
  }
  if (board->poll()) ctx.request_repaint("board installed");
  if (board->busy()) ctx.request_repaint_after(std::chrono::milliseconds(50), "board job");
}

void BoardFeature::draw(ui::Context& ctx) {
  BoardDrawParts parts;
  if (parts_.services) parts.services = parts_.services();
  if (const std::optional<std::filesystem::path>& workspace = window_.workspace()) {
    parts.blueprint = &canvases_[*workspace];
  }
  parts.avatars = parts_.avatars;
  const std::optional<board::BoardAction> shown = draw_mission_board(ctx, window_.workspace(), active_board(), parts);
  if (shown) commands_.push(cmd::ShowCentreView{CentreView::Board});
}

void BoardFeature::stop() { jobs_.wait_idle(nullptr); }

void BoardFeature::refresh_active_board() {
  const std::optional<std::filesystem::path>& workspace = window_.workspace();
  board::BoardTab* board = active_board();
  const std::optional<board::BoardServices> svc = services();
  if (workspace && board != nullptr && svc) (void)board->refresh_if_changed(*svc, *workspace);
}

void BoardFeature::draw_side_bar(ui::Context& ctx) {
  const std::optional<std::filesystem::path>& workspace = window_.workspace();
  board::BoardTab* board = active_board();
  // The centre shows the board beside this view when the view comes up.
  if (side_bar_frame_ + 1 != ctx.frame_number() && window_.centre_view() != CentreView::Board) {
    commands_.push(cmd::ShowCentreView{CentreView::Board});
  }
  side_bar_frame_ = ctx.frame_number();
  const std::optional<board::BoardServices> svc = services();
  if (workspace && board != nullptr && svc) (void)board->refresh_if_changed(*svc, *workspace);
  const std::vector<RouteChoice> routes = parts_.panel ? parts_.panel->route_choices() : std::vector<RouteChoice>{};
  const CampaignActivity activity = parts_.panel ? parts_.panel->campaign_activity() : CampaignActivity{};
  MissionsViewState fallback;
  MissionsViewState& state = workspace ? side_bars_[*workspace] : fallback;
  state.review_count_hidden = window_.settings().agent_handles_campaigns;
  const MissionsViewOutput out = draw_missions_view(ctx, state, workspace, board, activity, routes, parts_.avatars);
  if (workspace && board != nullptr) carry_out(out, *board, *workspace);
}

void BoardFeature::draw_detail_window(ui::Context& ctx) {
  board::BoardTab* board = active_board();
  if (board == nullptr) return;
  const std::vector<RouteChoice> routes = parts_.panel ? parts_.panel->route_choices() : std::vector<RouteChoice>{};
  bool shown_on_board = false;
  const std::optional<board::BoardAction> action = draw_mission_detail_window(ctx, *board, routes, shown_on_board);
  if (shown_on_board) {
    commands_.push(cmd::ShowCentreView{CentreView::Board});
    commands_.push(cmd::ShowSideBarView{SidebarView::Missions});
  }
  // Without a workspace (or a mission engine) the card's other actions have
  // nowhere to go.
  const std::optional<std::filesystem::path>& workspace = window_.workspace();
  const std::optional<board::BoardServices> svc = services();
  if (action && workspace && svc) board->apply_action(*svc, *workspace, action);
}

void BoardFeature::carry_out(const MissionsViewOutput& out, board::BoardTab& board,
                             const std::filesystem::path& workspace) {
  const std::optional<board::BoardServices> svc = services();
  if (out.focus_campaign) {
    board.focus_campaign(*out.focus_campaign);
    commands_.push(cmd::ShowCentreView{CentreView::Board});
  }
  if (out.action && svc) board.apply_action(*svc, workspace, out.action);
  // What writes needs the mission engine's stores; without one it is not offered a job.
  std::shared_ptr<brain::missions::MissionEngine> engine = svc ? svc->engine : nullptr;
  if (out.autonomy_switch && engine) {
    const bool drawn_paused = *out.autonomy_switch;
    jobs_.run([engine, workspace, drawn_paused] {
      (void)write_autonomy_switch(workspace, drawn_paused, engine->store());
      return SidebarOutcome{std::nullopt, std::nullopt, true};
    });
  } else if (out.autonomy_switch) {
    board.loaded_workspace.reset();
  }
  if (out.remove_worktree) {
    const board::CampaignWorktree worktree = *out.remove_worktree;
    jobs_.run([workspace, worktree] { return remove_leftover_worktree(workspace, worktree); });
  }
  for (const CampaignWrite& write : out.writes) {
    if (!engine) break;
    if (write.kind == CampaignWrite::Kind::Approach) {
      if (!approach_asked_.insert(write.campaign_id).second) continue;
      const auto approach = write.isolated ? brain::campaign::CampaignApproach::Isolated
                                           : brain::campaign::CampaignApproach::Serial;
      jobs_.run([engine, workspace, id = write.campaign_id, approach] {
        auto stored = brain::missions::lock_campaign_approach(engine->store(), workspace, id, approach);
        // The card shows what it found either way; a failure is not the
        // operator's to act on.
        (void)stored;
        return SidebarOutcome{std::nullopt, std::nullopt, true};
      });
    } else {
      jobs_.run([engine, workspace, id = write.campaign_id, route = write.route] {
        const Status set = brain::missions::set_campaign_model_route(engine->store(), workspace, id, route);
        SidebarOutcome outcome;
        if (!set) outcome.error = set.error().message;
        return outcome;
      });
    }
  }
  if (!out.request) return;
  const CampaignCardRequest& request = *out.request;
  switch (request.kind) {
    case CampaignRequestKind::Delete:
      if (!engine) return;
      jobs_.run([engine, workspace, id = request.payload] {
        return delete_campaign_from_board(engine->store(), workspace, id);
      });
      return;
    case CampaignRequestKind::Start:
      commands_.push(cmd::BoardAction{app::BoardRequestKind::Launch, request.payload});
      return;
    case CampaignRequestKind::Cancel:
      commands_.push(cmd::BoardAction{app::BoardRequestKind::Abort, request.payload});
      return;
    case CampaignRequestKind::OpenReport:
      commands_.push(cmd::BoardAction{app::BoardRequestKind::OpenArtifact, request.payload});
      return;
    case CampaignRequestKind::LaunchTest:
      commands_.push(cmd::BoardAction{app::BoardRequestKind::LaunchTest, request.payload});
      return;
    case CampaignRequestKind::Finish:
      commands_.push(cmd::BoardAction{app::BoardRequestKind::Ship, request.payload});
      return;
    case CampaignRequestKind::ComposePrompt:
      commands_.push(cmd::BoardAction{app::BoardRequestKind::Compose, request.payload});
      return;
  }
}

void BoardFeature::retained_state_rows(app::RetainedStateRows& rows) const {
  const board::BoardTab* board = active_board();
  if (board == nullptr) return;
  std::size_t avatars = 0;
  if (parts_.avatars != nullptr) {
    for (const auto& [id, agent] : board->agents) avatars += parts_.avatars->contains(id) ? 1 : 0;
  }
  rows.set(RetainedRow::BoardCampaigns,
           "board campaigns " + std::to_string(board->campaigns.size()) + " quests " +
               std::to_string(board->visible_mission_count()) + "/" + std::to_string(board->missions.size()) +
               " pos " + std::to_string(board->card_positions.size()) + " containers " +
               std::to_string(board->campaign_nodes.size()) + " avatars " + std::to_string(avatars) + " wts " +
               std::to_string(board->campaign_worktrees.size()));
  // The blueprint's live cards and running flashes, once it has been drawn.
  const auto canvas = canvases_.find(*window_.workspace());
  if (canvas == canvases_.end()) return;
  rows.set(RetainedRow::BoardLive, "board live/flashes " + std::to_string(open_card_ids(*board).size()) + "/" +
                                       std::to_string(canvas->second.status_flash.size()));
}

}  // namespace vessarin::board_tab
