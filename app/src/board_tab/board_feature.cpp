#include "board_tab/board_feature.hpp"

#include <utility>

#include "util/text.hpp"

namespace vessarin::board_tab {

using app::CentreView;
using app::CentreViewEntry;
using app::RetainedRow;
namespace cmd = app::cmd;

BoardFeature::BoardFeature(ui::Context ctx, app::CommandList& commands, const app::WindowFacts& window,
                           BoardFeatureParts parts)
    : ctx_(std::move(ctx)), commands_(commands), window_(window), parts_(std::move(parts)) {}

board::BoardTab* BoardFeature::active_board() const {
  const std::optional<std::filesystem::path>& workspace = window_.workspace();
  if (!workspace || !parts_.board_of) return nullptr;
  return parts_.board_of(*workspace);
}

void BoardFeature::install(app::FeatureSetup& setup) {
  // The icon font's Kanban glyph (git's branch glyph is Source Control's).
  setup.places.add(CentreViewEntry{CentreView::Board, "Mission board", kBoardIcon,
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
      } else {
        const std::optional<board::BoardServices> services = parts_.services ? parts_.services() : std::nullopt;
        board->focus_mission(services.value_or(board::BoardServices{}), window_.workspace(), show.id);
        // Shown on the blueprint, where its card is brought into view.
        board->kanban_mode = false;
      }
    }
    ctx_.request_repaint("board item shown");
  });
  // The board reads its files again and keeps the selection for the views
  // that show it.
  setup.handlers.on<cmd::SelectBoardItem>([this](const cmd::SelectBoardItem& select) {
    board::BoardTab* board = active_board();
    if (board == nullptr) return;
    if (const std::optional<board::BoardServices> services = parts_.services ? parts_.services() : std::nullopt) {
      board->reload(*services, *window_.workspace());
    }
    board->selected_mission = select.id;
    ctx_.request_repaint("board item selected");
  });
}

void BoardFeature::logic(ui::Context& ctx) {
  // A rebuild or an action runs as a job: the frames go on until it is
  // installed, so its result shows without the operator moving the mouse.
  board::BoardTab* board = active_board();
  if (board == nullptr) return;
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
