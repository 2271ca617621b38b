// The mission board in the window: the centre view "Mission board" and the
// side bar's Missions view beside it (missions_view.hpp) with the mission
// detail window, the requests to show or select a board item from
// elsewhere (cmd::ShowBoardItem, cmd::SelectBoardItem), the side bar's
// writes (sidebar_pieces.hpp's `SidebarJobs`) and the board's rows of the
// performance panel's retained state. Campaign requests that need the
// agent panel (start, cancel, ship, launch, compose, open the report) go to
// the window as cmd::BoardAction.
// The centre view's blueprint canvas is `blueprint_canvas.hpp`; the Missions side bar's campaign cards,
// `campaign_list.hpp`.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board/board_tab.hpp"
#include "board_tab/mission_board.hpp"
#include "board_tab/mission_settings.hpp"
#include "window_api/app_command.hpp"
#include "board_tab/missions_view.hpp"
#include "board_tab/sidebar_pieces.hpp"
#include "window_api/feature.hpp"
#include "window_api/retained_state.hpp"

namespace vessarin::board_tab {

// What the board feature reads of the window and the engine.
// What the agent panel tells the board each frame.
class BoardPanelSide {
 public:
  virtual ~BoardPanelSide() = default;
  // What the panel drives and ships now.
  virtual CampaignActivity campaign_activity() const = 0;
  // The one mission or campaign the panel's views look at (a review jump
  // sets it), as the board item to show.
  virtual std::optional<app::cmd::ShowBoardItem> focus() const = 0;
  // The board model of an open project; null: the project has none (yet).
  virtual board::BoardTab* board_of(const std::filesystem::path& root) = 0;
  // The models each connected provider offers now, for the route picker.
  virtual std::vector<RouteChoice> route_choices() const = 0;
  // Adds a line to the shown chat (an error entry when `error`).
  virtual void chat_line(std::string text, bool error) = 0;
};

struct BoardFeatureParts {
  // The mission engine's services; none while there is no mission engine.
  std::function<std::optional<board::BoardServices>()> services;
  // The agent panel's avatar textures by agent id (the blueprint's cards
  // and the mission list's rows).
  const AgentAvatars* avatars = nullptr;
  // The agent panel's side; none: no boards, nothing live, no focus, no
  // routes, and no lines in a chat.
  std::shared_ptr<BoardPanelSide> panel;
};

class BoardFeature final : public app::Feature, public app::RetainedStateSource {
 public:
  BoardFeature(ui::Context ctx, app::CommandList& commands, const app::WindowFacts& window, BoardFeatureParts parts);

  std::string_view name() const override { return "mission board"; }
  void install(app::FeatureSetup& setup) override;
  void logic(ui::Context& ctx) override;
  void retained_state_rows(app::RetainedStateRows& rows) const override;

  // The active project's board; null without a workspace or a board.
  board::BoardTab* active_board() const;
  // Starts a rebuild of the active board when its files changed (another
  // view shows its missions); never waits.
  void refresh_active_board();
  void draw(ui::Context& ctx);
  // The side bar's Missions view and the mission detail window.
  void draw_side_bar(ui::Context& ctx);
  void draw_detail_window(ui::Context& ctx);
  void stop() override;

  // The side bar state of the active project (tests).
  MissionsViewState* side_bar_state();
  SidebarJobs& side_bar_jobs() { return jobs_; }

 private:
  std::optional<board::BoardServices> services() const;
  // What one frame of the side bar asked for.
  void carry_out(const MissionsViewOutput& out, board::BoardTab& board, const std::filesystem::path& workspace);

  ui::Context ctx_;
  app::CommandList& commands_;
  const app::WindowFacts& window_;
  BoardFeatureParts parts_;
  // Each project's blueprint camera, drag and flashes, beside its board.
  std::map<std::filesystem::path, BlueprintState> canvases_;
  // Each project's side bar modes, filters and questions.
  std::map<std::filesystem::path, MissionsViewState> side_bars_;
  SidebarJobs jobs_;
  // Campaigns whose approach was asked to be stored (once each).
  std::set<std::string, std::less<>> approach_asked_;
  std::uint64_t side_bar_frame_ = 0;
  // The panel's focus as last followed: a change shows that item.
  std::optional<app::cmd::ShowBoardItem> followed_focus_;
};

}  // namespace vessarin::board_tab
