// The Missions side bar's campaign list: one card per campaign, grouped by
// where it stands in its lifecycle, with its progress, live state, goal,
// default model route, integration line and the actions its status allows;
// the pieces of the delete and cancel questions; and the "Plan a new
// campaign" window. Nothing here writes or acts: a card's click becomes a
// `CampaignCardRequest`, a route or approach change a `CampaignWrite`, and
// the host carries them out after drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board_tab.hpp"
#include "board_tab/mission_settings.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::board_tab {

struct CampaignRow {
  board::Campaign campaign;
  std::size_t done = 0;
  std::size_t total = 0;
  std::size_t blocked = 0;
  bool driving = false;
};

// What a card asks the window to do; the numbers are the kinds' order.
enum class CampaignRequestKind : std::uint8_t {
  Start = 0,
  Cancel = 1,
  OpenReport = 2,  // `payload` is the report artifact's id
  LaunchTest = 3,
  Finish = 4,
  Delete = 5,  // raised by the delete question, not by a card
  ComposePrompt = 6,  // `payload` is the prompt
};
struct CampaignCardRequest {
  CampaignRequestKind kind = CampaignRequestKind::Start;
  std::string payload;  // the campaign id, unless the kind says otherwise
  bool operator==(const CampaignCardRequest&) const = default;
};

enum class CampaignAction : std::uint8_t { ViewReport, Launch, Finish, Cancel, Start, Resume, Delete };

// A write a card asks for: the default route (none: inherit), or the
// approach the card found for a campaign that had none.
struct CampaignWrite {
  enum class Kind : std::uint8_t { ModelRoute, Approach } kind = Kind::ModelRoute;
  std::string campaign_id;
  std::optional<std::string> route;
  bool isolated = false;
  bool operator==(const CampaignWrite&) const = default;
};

// An id and title the delete or cancel question is about.
struct CampaignQuestion {
  std::string id;
  std::string title;
  bool operator==(const CampaignQuestion&) const = default;
};

// What the list reads each frame.
struct CampaignListInput {
  std::set<std::string, std::less<>> shipping_ids;
  // The campaigns whose abort runs: their Cancel waits for its answer.
  std::set<std::string, std::less<>> aborting_ids;
  float pulse = 0;
  // The repository's worktree paths (the integration worktree is found
  // among them).
  std::vector<std::string> worktree_paths;
  std::span<const RouteChoice> route_choices;
};

// What the list writes; owned by the side bar.
struct CampaignListState {
  std::optional<std::size_t> last_group;
  bool any_driving = false;
  std::optional<std::string> focus_campaign;
  std::optional<CampaignCardRequest> request;
  std::optional<CampaignQuestion> pending_delete;
  std::optional<CampaignQuestion> pending_cancel;
  std::vector<CampaignWrite> writes;
};

// -- Rules -----------------------------------------------------------------
// 0 "Driving now", 1 "Needs attention", 2 "Ready to run", 3 "Ready for
// review", 4 "Completed history", 5 "Abandoned".
std::size_t campaign_group(const CampaignRow& row);
std::string_view campaign_group_header(std::size_t group);
ui::Color32 campaign_group_color(std::size_t group);
bool campaign_is_shipping(const CampaignRow& row, const std::set<std::string, std::less<>>& shipping_ids);
bool campaign_can_start(const CampaignRow& row);
std::vector<CampaignAction> campaign_actions(const CampaignRow& row);
// Icon-only labels below this inner width.
inline constexpr float kCompactCardWidth = 220;
// The button text: wide ("{glyph}  Start") or compact (the glyph).
std::string campaign_action_label(CampaignAction action, bool compact, bool merges, bool shipping);
std::string_view campaign_action_tooltip(CampaignAction action, bool merges, bool shipping);
// The card's height before drawing: for list layout without measuring.
float campaign_card_height_estimate(const CampaignRow& row, bool shipping, bool merges, float inner_width);
// The integration worktree of the campaign among `paths`: one ending in
// "/campaign-{id}".
bool has_integration_worktree(std::string_view campaign_id, const std::vector<std::string>& paths);
// The title or goal cut for a width: max(floor, width / per_char)
// characters, ".." when cut.
std::string cut_for_width(std::string_view text, float width, float per_char, std::size_t floor);

// -- Drawing ---------------------------------------------------------------
// The list, `width` points wide.
void draw_campaign_list(ui::Context& ctx, const std::vector<CampaignRow>& rows, const CampaignListInput& input,
                        CampaignListState& state, float width);

// The delete question's danger header and its two buttons: true from the
// buttons when "Delete campaign" was clicked; `cancel` set when "Cancel" was.
void draw_delete_campaign_header(ui::Context& ctx, ui::Color32 danger);
bool draw_delete_campaign_buttons(ui::Context& ctx, ui::Color32 danger, bool& cancel);
// The cancel question's header and buttons ("Cancel campaign", "Keep
// running").
void draw_cancel_campaign_header(ui::Context& ctx, ui::Color32 danger);
bool draw_cancel_campaign_buttons(ui::Context& ctx, ui::Color32 danger, bool& keep);

// -- The new campaign window ----------------------------------------------
struct NewCampaignState {
  bool open = false;
  std::string title;
  std::string goal;
};
inline constexpr std::string_view kNewCampaignWindowId = "new_campaign_modal";
// "Plan a campaign{ titled "…"} for this goal: {goal}. Decompose it …".
std::string new_campaign_prompt(std::string_view title, std::string_view goal);
// "+  Plan a campaign"; true when clicked.
bool draw_plan_campaign_button(ui::Context& ctx);
// The window while open; the ComposePrompt request on "Plan it".
std::optional<CampaignCardRequest> draw_new_campaign_window(ui::Context& ctx, NewCampaignState& state);

}  // namespace vessarin::board_tab
