// The mission board in the window: the centre view "Mission board" (tied to
// the Missions side bar), the requests to show or select a board item from
// elsewhere (cmd::ShowBoardItem, cmd::SelectBoardItem) and the board's rows
// row of the performance panel's retained state.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "board/board_tab.hpp"
#include "board_tab/mission_board.hpp"
#include "board_tab/mission_settings.hpp"
#include "window_api/feature.hpp"
#include "window_api/retained_state.hpp"

namespace vessarin::board_tab {

// The board's activity bar item.
inline constexpr char32_t kBoardIcon = 0xEB54;

// What the board feature reads of the window and the engine.
struct BoardFeatureParts {
  // The board model of an open project; null: the project has none (yet).
  std::function<board::BoardTab*(const std::filesystem::path&)> board_of;
  // The mission engine's services; none while there is no mission engine.
  std::function<std::optional<board::BoardServices>()> services;
  // The models each connected provider offers now, for the route picker.
  std::function<std::vector<RouteChoice>()> route_choices;
  // The agent panel's avatar textures by agent id (the blueprint's cards).
  const AgentAvatars* avatars = nullptr;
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
  void draw(ui::Context& ctx);

 private:
  ui::Context ctx_;
  app::CommandList& commands_;
  const app::WindowFacts& window_;
  BoardFeatureParts parts_;
  // Each project's blueprint camera, drag and flashes, beside its board.
  std::map<std::filesystem::path, BlueprintState> canvases_;
};

}  // namespace vessarin::board_tab
