// The blueprint canvas of the mission board: every shown mission as a card
// at its layout position, campaign lanes framed behind them, dependencies as
// arrows, live missions pulsing. The board model stays UI-free; what only
// the canvas needs (camera, drag, lane frames, status flashes) is kept per
// project beside it in `BlueprintState`. This header holds the canvas's
// geometry (frames, hit tests, fit) and the frame entry `show_blueprint`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "board/board_tab.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/texture.hpp"

namespace vessarin::board_tab {

// A card is 196 by 88 canvas units around its centre.
inline constexpr float kCardHalfWidth = 98;
inline constexpr float kCardHalfHeight = 44;
inline constexpr float kMinZoom = 0.2f;
inline constexpr float kMaxZoom = 3.0f;
inline constexpr float kMaxFitZoom = 1.15f;
inline constexpr double kFlashSeconds = 1.6;

// "This campaign's missions are hidden — …": the gap is part of the text.
inline constexpr std::string_view kHiddenCampaignNotice =
    "This campaign's missions are hidden \u2014 enable the Done/Aborted                      filters to see them.";

// The box behind one lane's cards, or the box standing in for a collapsed
// campaign. The rectangle is in canvas units.
struct LaneFrame {
  std::string title;
  std::optional<std::string> campaign_id;  // none: the standalone lane
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::uint64_t active = 0;
  ui::Rect rect;
  bool standalone = false;
  bool collapsed = false;
  bool live = false;
  board::CampaignState status = board::CampaignState::Running;
};

// What the canvas keeps of one project between frames.
struct BlueprintState {
  float pan_x = 0;
  float pan_y = 0;
  float zoom = 1;
  std::optional<std::string> drag_card;
  bool panning = false;
  // A left drag is under way (from its start to the release).
  bool dragging = false;
  std::optional<std::string> context_card;
  std::vector<LaneFrame> lane_frames;
  std::unordered_map<std::string, brain::rpg::QuestStatus> last_status;
  std::unordered_map<std::string, double> status_flash;  // start, seconds of the UI clock
};

// Where the canvas sits and how it looks at the canvas plane.
struct BlueprintCamera {
  ui::Rect canvas;  // on screen
  float pan_x = 0;
  float pan_y = 0;
  float zoom = 1;
  float centre_x() const { return (canvas.x0 + canvas.x1) / 2; }
  float centre_y() const { return (canvas.y0 + canvas.y1) / 2; }
  // A canvas rectangle on screen.
  ui::Rect to_screen(const ui::Rect& r) const;
  // The card of a centre, on screen.
  ui::Rect card_rect(board::CanvasPoint centre) const;
  // The canvas point under a screen point.
  board::CanvasPoint to_canvas(float x, float y) const;
};

struct StatusBadge {
  std::string_view label;
  ui::Color32 color;
};
StatusBadge campaign_status_badge(board::CampaignState status, bool live);

// Ids of missions that are active or blocked and have a card.
std::unordered_set<std::string> open_card_ids(const board::BoardTab& board);

// The geometry pass: rebuilds the lane frames from the card positions of
// the shown missions, only while the board's geometry is dirty.
void rebuild_lane_frames(board::BoardTab& board, BlueprintState& state, const std::vector<std::size_t>& visible);

// The shown mission whose card is under the point, topmost (last drawn)
// first.
std::optional<std::string> hit_card(const board::BoardTab& board, const std::vector<std::size_t>& visible,
                                    const BlueprintCamera& camera, float x, float y);
// The campaign of the collapse toggle under the point.
std::optional<std::string> hit_lane_toggle(float x, float y, const BlueprintCamera& camera,
                                           const std::vector<LaneFrame>& frames);

// The zoom factor of a frame: `scroll_points` of vertical scroll (up is
// positive) times the toolkit's gesture factor; a gesture that is not a
// finite positive number counts as none.
float zoom_factor(float scroll_points, float gesture);
// Zooms by `factor` keeping the canvas point under the pointer in place.
void zoom_at(BlueprintCamera& camera, float factor, float pointer_x, float pointer_y);
// Zoom and pan that put the bounds (canvas units) in the middle of the
// canvas with a margin, at most kMaxFitZoom.
void fit_to(BlueprintCamera& camera, const ui::Rect& bounds);
// The union of the shown cards and the expanded lane frames; without a
// shown card, of all lane frames; none when there is nothing.
std::optional<ui::Rect> fit_bounds(const board::BoardTab& board, const std::vector<std::size_t>& visible,
                                   const std::vector<LaneFrame>& frames);

// Edge geometry: the point where the line from the rectangle's centre
// toward `q` leaves it; whether an edge between two cards may show in the
// clip rectangle.
struct CanvasVec {
  float x = 0;
  float y = 0;
};
CanvasVec rect_border_toward(const ui::Rect& r, CanvasVec q);
// Whether two rectangles meet (touching edges count).
bool rects_meet(const ui::Rect& a, const ui::Rect& b);
bool edge_may_be_visible(const ui::Rect& a, const ui::Rect& b, const ui::Rect& clip);

// The panel's avatar textures by agent id (may be null).
using AgentAvatars = std::map<std::string, ui::Texture, std::less<>>;

// One frame of the blueprint in the whole available region: the empty
// texts, pointer actions, fit and focus requests, then the painting. The
// action a card's menu chose, if any.
std::optional<board::BoardAction> show_blueprint(ui::Context& ctx, board::BoardTab& board, BlueprintState& state,
                                                 const AgentAvatars* avatars);

}  // namespace vessarin::board_tab
