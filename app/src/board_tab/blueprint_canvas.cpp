// The blueprint's geometry: lane frames from card positions, the hit tests
// for cards and collapse toggles, the zoom at the pointer, the fit, and the
// edge helpers. Nothing here draws.
#include "board_tab/blueprint_canvas.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "board/board_text.hpp"
#include "perf/perf_recorder.hpp"

namespace vessarin::board_tab {

using board::BoardColumn;
using board::CampaignState;
using brain::rpg::QuestStatus;

namespace {

// Canvas units added on each side of a lane's cards. Cards centred at (0, 0) and (300, 0) span x
// -98 to 398 and y -44 to 44, so their frame spans x -132 to 432 and y -96 to 96.
constexpr float kFrameGrowX = 34;
constexpr float kFrameGrowY = 52;
constexpr float kCollapsedHalfWidth = 132;
constexpr float kCollapsedHalfHeight = 100;
constexpr float kFitShare = 0.78f;

struct Tally {
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::uint64_t active = 0;
};

// Every column other than Done counts as active, so total is always done plus active.
void count(Tally& t, BoardColumn column) {
  ++t.total;
  if (column == BoardColumn::Done) {
    ++t.done;
  } else {
    ++t.active;
  }
}

ui::Rect card_bounds(board::CanvasPoint c) {
  return {c.x - kCardHalfWidth, c.y - kCardHalfHeight, c.x + kCardHalfWidth, c.y + kCardHalfHeight};
}

// The first rectangle becomes the bounds as it is. Starting from a zero rectangle instead would
// pull the canvas origin into every union.
void grow_to(std::optional<ui::Rect>& bounds, const ui::Rect& r) {
  if (!bounds) {
    bounds = r;
    return;
  }
  bounds->x0 = std::min(bounds->x0, r.x0);
  bounds->y0 = std::min(bounds->y0, r.y0);
  bounds->x1 = std::max(bounds->x1, r.x1);
  bounds->y1 = std::max(bounds->y1, r.y1);
}

// The IEEE total order of floats as an ordered integer key.
std::int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  // Flipping the lower 31 bits of a negative float reverses the order of its magnitudes, so larger
  // negatives get smaller keys. -0.0 becomes -1 and sorts just before +0.0, which is 0. NaNs get a
  // fixed place too, whereas a plain < on floats would break the ordering that std::stable_sort
  // requires.
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

// The title, status and live flag of a campaign's frame.
void fill_campaign(LaneFrame& f, const board::BoardTab& board, const std::string& id) {
  f.campaign_id = id;
  const auto it = std::find_if(board.campaigns.begin(), board.campaigns.end(),
                               [&](const board::Campaign& c) { return c.id == id; });
  if (it != board.campaigns.end()) {
    f.title = it->title;
    f.status = it->status;
  } else {
    // A campaign id that is not in the board's list still gets a usable frame: a shortened id as
    // title and the running status, which leaves the live flag to depend on its open cards.
    f.title = board::short_id(id);
    f.status = CampaignState::Running;
  }
  // A planned or paused campaign's missions are open (active) from the
  // start, with nothing at work: only a running campaign's open card means a
  // worker, so the frame names the stored status otherwise.
  f.live = f.status == CampaignState::Running && board.campaign_has_open_card(id);
}

}  // namespace

bool rects_meet(const ui::Rect& a, const ui::Rect& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// The canvas origin sits at the middle of the screen rectangle, shifted by the pan. Pan is in
// screen units and is not scaled by zoom: with centre 500, pan 20 and zoom 2, canvas x 10 lands at
// 540.
ui::Rect BlueprintCamera::to_screen(const ui::Rect& r) const {
  const float ox = centre_x() + pan_x;
  const float oy = centre_y() + pan_y;
  return {ox + zoom * r.x0, oy + zoom * r.y0, ox + zoom * r.x1, oy + zoom * r.y1};
}

ui::Rect BlueprintCamera::card_rect(board::CanvasPoint c) const {
  const float x = centre_x() + pan_x + zoom * c.x;
  const float y = centre_y() + pan_y + zoom * c.y;
  return {x - kCardHalfWidth * zoom, y - kCardHalfHeight * zoom, x + kCardHalfWidth * zoom,
          y + kCardHalfHeight * zoom};
}

// Inverse of the mapping in to_screen. Zoom must not be zero; zoom_at and fit_to keep it at
// kMinZoom or above.
board::CanvasPoint BlueprintCamera::to_canvas(float x, float y) const {
  return {(x - centre_x() - pan_x) / zoom, (y - centre_y() - pan_y) / zoom};
}

// A live campaign that is planned or paused is labelled "running", while the later states ignore
// the live flag. Aborted leaves the switch and shares the final return with any value outside the
// enum.
StatusBadge campaign_status_badge(CampaignState status, bool live) {
  constexpr ui::Color32 cyan = ui::Color32::rgb(0x5A, 0xD1, 0xE6);
  constexpr ui::Color32 gold = ui::Color32::rgb(0xD8, 0xA2, 0x00);
  switch (status) {
    case CampaignState::Planning:
      return live ? StatusBadge{"running", cyan} : StatusBadge{"planning", gold};
    case CampaignState::Running:
      return {live ? "running" : "ready", cyan};
    case CampaignState::Paused:
      return live ? StatusBadge{"running", cyan} : StatusBadge{"paused", ui::Color32::rgb(0xFF, 0xB4, 0x54)};
    case CampaignState::ReadyForReview:
      return {"review", ui::Color32::rgb(0x9D, 0x8C, 0xFF)};
    case CampaignState::Promoting:
      return {"shipping", gold};
    case CampaignState::Done:
      return {"done", ui::Color32::rgb(0x39, 0xD9, 0x8A)};
    case CampaignState::Aborted:
      break;
  }
  return {"aborted", ui::Color32::rgb(0xD0, 0x57, 0x57)};
}

std::unordered_set<std::string> open_card_ids(const board::BoardTab& board) {
  std::unordered_set<std::string> out;
  for (const board::Quest& m : board.missions) {
    if ((m.status == QuestStatus::Active || m.status == QuestStatus::Blocked) && board.card_positions.contains(m.id)) {
      out.insert(m.id);
    }
  }
  return out;
}

void rebuild_lane_frames(board::BoardTab& board, BlueprintState& state, const std::vector<std::size_t>& visible) {
  // While the flag is clear the old frames stay as they are, even if `visible` differs from the
  // last call. A change to positions, shown missions or collapsed campaigns therefore shows up
  // here only once geometry_dirty is set.
  if (!board.geometry_dirty) return;
  perf::PerfScope scope("board.blueprint.geometry");
  // Counts every mission of a campaign, shown or not, for the collapsed boxes; expanded frames
  // count only shown missions that have a position. The keys are views of the missions' own ids,
  // so board.missions must not change while this map is in use.
  std::unordered_map<std::string_view, Tally> campaign_totals;
  for (const board::Quest& m : board.missions) {
    if (m.campaign_id) count(campaign_totals[*m.campaign_id], board.column_of(m));
  }
  struct Lane {
    std::optional<ui::Rect> bounds;
    Tally tally;
  };
  std::map<std::string, Lane, std::less<>> lanes;  // byte order: the standalone lane first
  for (const std::size_t i : visible) {
    const board::Quest& m = board.missions[i];
    const auto pos = board.card_positions.find(m.id);
    if (pos == board.card_positions.end()) continue;
    Lane& lane = lanes[m.campaign_id.value_or(std::string())];
    grow_to(lane.bounds, card_bounds(pos->second));
    count(lane.tally, board.column_of(m));
  }
  std::vector<LaneFrame> frames;
  for (const auto& [key, lane] : lanes) {
    // A lane with a single placed card gets no frame.
    if (lane.tally.total <= 1 || !lane.bounds) continue;
    LaneFrame f;
    f.rect = {lane.bounds->x0 - kFrameGrowX, lane.bounds->y0 - kFrameGrowY, lane.bounds->x1 + kFrameGrowX,
              lane.bounds->y1 + kFrameGrowY};
    f.total = lane.tally.total;
    f.done = lane.tally.done;
    f.active = lane.tally.active;
    if (key.empty()) {
      f.title = "Standalone";
      f.standalone = true;
    } else {
      fill_campaign(f, board, key);
    }
    frames.push_back(std::move(f));
  }
  // Collapsed boxes in id order, so equal left edges come out the same way
  // every pass.
  std::vector<const std::string*> collapsed;
  for (const auto& [id, centre] : board.campaign_nodes) collapsed.push_back(&id);
  std::sort(collapsed.begin(), collapsed.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* id : collapsed) {
    const board::CanvasPoint c = board.campaign_nodes.at(*id);
    LaneFrame f;
    f.rect = {c.x - kCollapsedHalfWidth, c.y - kCollapsedHalfHeight, c.x + kCollapsedHalfWidth,
              c.y + kCollapsedHalfHeight};
    if (const auto t = campaign_totals.find(*id); t != campaign_totals.end()) {
      f.total = t->second.total;
      f.done = t->second.done;
      f.active = t->second.active;
    }
    fill_campaign(f, board, *id);
    f.collapsed = true;
    frames.push_back(std::move(f));
  }
  // The stable sort keeps the order built above for equal left edges: standalone lane, expanded
  // campaigns by id, then collapsed ones by id. hit_lane_toggle walks this list backwards, so the
  // order also decides which of two overlapping toggles wins.
  std::stable_sort(frames.begin(), frames.end(), [](const LaneFrame& a, const LaneFrame& b) {
    return total_order_key(a.rect.x0) < total_order_key(b.rect.x0);
  });
  state.lane_frames = std::move(frames);
  board.geometry_dirty = false;
}

std::optional<std::string> hit_card(const board::BoardTab& board, const std::vector<std::size_t>& visible,
                                    const BlueprintCamera& camera, float x, float y) {
  // Goes from the last entry of `visible` to the first, so where cards overlap the later one is
  // hit. Missions without a position are passed over, and the card's border counts as inside.
  for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
    const board::Quest& m = board.missions[*it];
    const auto pos = board.card_positions.find(m.id);
    if (pos == board.card_positions.end()) continue;
    const ui::Rect r = camera.card_rect(pos->second);
    if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) return m.id;
  }
  return std::nullopt;
}

std::optional<std::string> hit_lane_toggle(float x, float y, const BlueprintCamera& camera,
                                           const std::vector<LaneFrame>& frames) {
  const float zoom = camera.zoom;
  if (zoom < 0.34f || frames.empty()) return std::nullopt;
  // These sizes are in screen units and follow the zoom only within their clamps, so the toggle
  // stays usable at far and near zooms. At zoom 1 they are 14, 7, 8 and 25.
  const float h = std::clamp(zoom * 14, 11.0f, 17.0f);
  const float inset = std::clamp(zoom * 7, 4.0f, 9.0f);
  const float k = std::clamp(zoom * 8, 5.0f, 10.0f);
  const float cap = std::clamp(zoom * 25, 15.0f, 30.0f);
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (it->standalone || !it->campaign_id) continue;
    const ui::Rect s = camera.to_screen(it->rect);
    ui::Rect band;
    if (!it->collapsed) {
      band = {s.x0 + inset, s.y0 + inset, s.x1 - inset, s.y0 + inset + 2 * h};
    } else {
      // The band is the header strip of the collapsed box, at most `cap` or 42% of the inner
      // height, less 2 at top and bottom. At zoom 1 the box is 200 high, so the strip is min(25,
      // 77.28) - 4 = 21 high.
      band = {s.x0 + k + 3, s.y0 + k + 2, s.x1 - k - 3, s.y0 + k + std::min(cap, 0.42f * (s.y1 - k - (s.y0 + k))) - 2};
    }
    // An expanded band is at least 22 high and can fail only on width. A collapsed one reaches 20
    // high from about zoom 0.96, so below that its toggle cannot be hit.
    if (band.width() < 40 || band.height() < 20) continue;
    const float g = std::clamp(band.height(), 20.0f, 26.0f);
    const float left = band.x0 + 4;
    const float top = band.y0 + (band.height() - g) / 2;
    // The target is a square of side `g`, centred vertically in the band, with 3 extra units on
    // every side to make it easier to hit.
    if (x >= left - 3 && x <= left + g + 3 && y >= top - 3 && y <= top + g + 3) return it->campaign_id;
  }
  return std::nullopt;
}

float zoom_factor(float scroll_points, float gesture) {
  const float z = std::isfinite(gesture) && gesture > 0 ? gesture : 1.0f;
  const float s = std::isfinite(scroll_points) ? scroll_points : 0.0f;
  // A scroll of 100 points gives 1.15, and with a gesture of 1.2 the result is 1.38. A large
  // downward scroll can take the result to zero or below, which zoom_at ignores.
  return z * (1 + 0.0015f * s);
}

void zoom_at(BlueprintCamera& camera, float factor, float pointer_x, float pointer_y) {
  if (!std::isfinite(factor) || factor <= 0) return;
  const float old_zoom = camera.zoom;
  const float new_zoom = std::clamp(old_zoom * factor, kMinZoom, kMaxZoom);
  const float dx = pointer_x - camera.centre_x();
  const float dy = pointer_y - camera.centre_y();
  // Dividing by the old zoom gives the canvas point under the pointer, and the new pan puts that
  // point back there. With the pointer 100 right of the centre, pan 20 and zoom 1 to 2, the point
  // is 80 and the pan becomes 100 - 160 = -60. The clamped zoom is used, so at a zoom limit the
  // view does not drift.
  camera.pan_x = dx - (dx - camera.pan_x) / old_zoom * new_zoom;
  camera.pan_y = dy - (dy - camera.pan_y) / old_zoom * new_zoom;
  camera.zoom = new_zoom;
}

void fit_to(BlueprintCamera& camera, const ui::Rect& bounds) {
  // At least one unit each way, so empty bounds do not divide by zero.
  const float w = std::max(bounds.width(), 1.0f);
  const float h = std::max(bounds.height(), 1.0f);
  // The tighter side decides. A 1000 by 800 canvas and bounds of 2000 by 400 give min(0.39, 1.56)
  // = 0.39.
  float z = std::min(camera.canvas.width() * kFitShare / w, camera.canvas.height() * kFitShare / h);
  if (!std::isfinite(z)) z = kMaxFitZoom;
  camera.zoom = std::clamp(z, kMinZoom, kMaxFitZoom);
  // The negated, scaled middle of the bounds cancels their offset from the origin, so zoom has to
  // be set first. Bounds from 0 to 2000 at zoom 0.39 give a pan of -390.
  camera.pan_x = -camera.zoom * (bounds.x0 + bounds.x1) / 2;
  camera.pan_y = -camera.zoom * (bounds.y0 + bounds.y1) / 2;
}

std::optional<ui::Rect> fit_bounds(const board::BoardTab& board, const std::vector<std::size_t>& visible,
                                   const std::vector<LaneFrame>& frames) {
  std::optional<ui::Rect> bounds;
  for (const std::size_t i : visible) {
    const auto pos = board.card_positions.find(board.missions[i].id);
    if (pos != board.card_positions.end()) grow_to(bounds, card_bounds(pos->second));
  }
  // Recorded before the frames are added, because from then on `bounds` no longer tells whether a
  // card was found.
  const bool any_card = bounds.has_value();
  for (const LaneFrame& f : frames) {
    if (!any_card || !f.collapsed) grow_to(bounds, f.rect);
  }
  return bounds;
}

CanvasVec rect_border_toward(const ui::Rect& r, CanvasVec q) {
  const CanvasVec c{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
  const float dx = q.x - c.x;
  const float dy = q.y - c.y;
  // With `q` practically at the centre there is no direction to follow, so the centre itself is
  // returned.
  if (std::fabs(dx) < 0.001f && std::fabs(dy) < 0.001f) return c;
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float tx = std::fabs(dx) < 0.001f ? inf : r.width() / 2 / std::fabs(dx);
  const float ty = std::fabs(dy) < 0.001f ? inf : r.height() / 2 / std::fabs(dy);
  // tx and ty are the multiples of the direction that reach the vertical and horizontal sides, and
  // the smaller is met first. For a card centred at the origin and `q` at (200, 50) they are 0.49
  // and 0.88, giving the point (98, 24.5). An axis with almost no movement is infinite and never
  // chosen.
  const float t = std::min(tx, ty);
  return {c.x + t * dx, c.y + t * dy};
}

bool edge_may_be_visible(const ui::Rect& a, const ui::Rect& b, const ui::Rect& clip) {
  if (rects_meet(a, clip) || rects_meet(b, clip)) return true;
  const float ax = (a.x0 + a.x1) / 2, ay = (a.y0 + a.y1) / 2;
  const float bx = (b.x0 + b.x1) / 2, by = (b.y0 + b.y1) / 2;
  // The box around the line between the two centres, widened by 8 on each side. It can meet the
  // clip when the line itself does not, so true means only that the edge may show.
  const ui::Rect span{std::min(ax, bx) - 8, std::min(ay, by) - 8, std::max(ax, bx) + 8, std::max(ay, by) + 8};
  return rects_meet(span, clip);
}

}  // namespace vessarin::board_tab
