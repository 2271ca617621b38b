// The side bar's Missions view: two modes under a tab switch. Missions
// lists the board's missions (autonomy switch, search, counts, column
// chips, the archive clean-up, the list); Campaigns shows the live
// missions as a pulsing strip, then the campaigns filtered, searched and in
// priority order, the leftover worktrees, and the questions before a
// campaign is deleted or cancelled. It also hosts the mission detail
// window. The view writes nothing: what it asks for comes back in
// `MissionsViewOutput` and the board feature carries it out.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_tab.hpp"
#include "board_tab/blueprint_canvas.hpp"
#include "board_tab/campaign_list.hpp"
#include "board_tab/sidebar_pieces.hpp"
#include "ui/context.hpp"

namespace vessarin::board_tab {

// What the agent panel tells the view of the campaigns' live state.
struct CampaignActivity {
  std::optional<std::string> conductor_campaign;
  std::set<std::string, std::less<>> shipping;
  std::set<std::string, std::less<>> running_missions;
  // The campaigns whose abort has not answered yet.
  std::set<std::string, std::less<>> aborting;
};

// The campaign status chips, in status order.
inline constexpr std::size_t kCampaignStatusCount = 7;
// "planning", "ready", "paused", "review", "shipping", "done", "aborted".
std::string_view campaign_status_name(board::CampaignState state);
ui::Color32 campaign_status_chip_color(board::CampaignState state);

struct MissionsViewState {
  BoardSection section = BoardSection::Missions;
  // History (done, aborted) is opt-in.
  std::array<bool, kCampaignStatusCount> campaign_filter{true, true, true, true, true, false, false};
  std::string campaign_search;
  NewCampaignState new_campaign;
  std::optional<CampaignQuestion> pending_delete;
  std::optional<CampaignQuestion> pending_cancel;
  AutonomyWatch autonomy;
  // The Campaigns tab shows no review count (the window's setting that the
  // agent handles campaigns, as the activity bar's badge reads it).
  bool review_count_hidden = false;
};

struct MissionsViewOutput {
  std::optional<CampaignCardRequest> request;  // Delete and Cancel only after their question
  std::optional<board::BoardAction> action;
  std::vector<CampaignWrite> writes;
  std::optional<bool> autonomy_switch;  // the paused flag the switch was drawn with
  std::optional<board::CampaignWorktree> remove_worktree;
  std::optional<std::string> focus_campaign;
  bool animating = false;
};

// -- Rules -----------------------------------------------------------------
// The campaign's row: its missions' counts and whether it is driven now.
std::vector<CampaignRow> campaign_rows(const board::BoardTab& board, const CampaignActivity& activity);
// An empty query matches; else the query (lower-cased) in the title, goal,
// id, status name or stored status text; a campaign with blocked missions
// also matches any query found in "blocked".
bool campaign_row_matches(const CampaignRow& row, std::string_view query);
// The row's priority pair (lower first).
std::pair<int, int> campaign_priority(const CampaignRow& row);
// Rows through the status filter and the search, by priority, newest first,
// then title.
std::vector<CampaignRow> shown_campaign_rows(std::vector<CampaignRow> rows,
                                             const std::array<bool, kCampaignStatusCount>& filter,
                                             std::string_view search);
// The live strip's rows: running missions (not done or aborted), by title
// byte-wise.
std::vector<SwarmRow> live_mission_rows(const board::BoardTab& board, const CampaignActivity& activity);
// Missions not archived whose column is Done or Aborted.
std::size_t completed_mission_count(const board::BoardTab& board);
// The triangle wave of period 1.1 s, 0..1.
float campaign_pulse(double seconds);
// "Clean up {} completed".
std::string clean_up_label(std::size_t count);

// -- Drawing ---------------------------------------------------------------
// `avatars`: the agents' avatar textures the mission list's rows show (may
// be null: the rows show the placeholder disc).
MissionsViewOutput draw_missions_view(ui::Context& ctx, MissionsViewState& state,
                                      const std::optional<std::filesystem::path>& workspace, board::BoardTab* board,
                                      const CampaignActivity& activity, std::span<const RouteChoice> route_choices,
                                      const AgentAvatars* avatars = nullptr);

// The delete and cancel questions (drawn by the view while pending);
// the confirmed request.
std::optional<CampaignCardRequest> draw_delete_campaign_window(ui::Context& ctx,
                                                               std::optional<CampaignQuestion>& pending);
std::optional<CampaignCardRequest> draw_cancel_campaign_window(ui::Context& ctx,
                                                               std::optional<CampaignQuestion>& pending);

// The mission detail window while the board's `detail_open` names a loaded
// mission ("Mission / {column}"); closes itself when the mission is gone.
// "Show on board" is done here (true in `shown_on_board`); any other action
// is handed back.
std::optional<board::BoardAction> draw_mission_detail_window(ui::Context& ctx, board::BoardTab& board,
                                                             std::span<const RouteChoice> route_choices,
                                                             bool& shown_on_board);

}  // namespace vessarin::board_tab
