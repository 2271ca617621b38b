// One frame of the blueprint: the model's shown set, the pointer (zoom at
// the pointer, pan, card drag, clicks, the card menu), the fit and focus
// requests, then the painting. The board's records change only through the
// action the card menu returns.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <utility>

#include "board_tab/blueprint_canvas.hpp"
#include "board_tab/blueprint_paint.hpp"
#include "board_tab/mission_details.hpp"
#include "board_tab/mission_list.hpp"
#include "perf/perf_recorder.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::board_tab {

namespace {

// Used both to open the popup and to draw it; the two must match or the opened menu does not show.
constexpr const char* kMenuId = "blueprint_card_menu";

// Adds the text straight to the draw list, which does not move the layout, so the Dummy then
// reserves the row for the next line. The end pointer is passed because a string_view need not end
// in a null.
void centred_line(ImFont* font, float size, ui::Color32 color, std::string_view text, float left, float width) {
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(left + (width - extent.x) / 2, at.y), color.packed(),
                                      text.data(), text.data() + text.size());
  ImGui::Dummy(ImVec2(width, extent.y));
}

// An icon, a title and a hint, centred in the region.
void draw_empty_state(ui::Context& ctx, char32_t glyph, std::string_view title, std::string_view hint) {
  const ui::Visuals& v = ctx.visuals();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Icon, gap, title, gap and hint add up to 61, so a region 261 high starts the block 100 down. A
  // region lower than the block starts at its top.
  const float block = 22 + 8 + 15 + 4 + 12;
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + std::max(0.0f, (avail.y - block) / 2)));
  ImGui::BeginGroup();
  // A transparent stroke colour would make the icon invisible, so the selection background stands
  // in for it.
  const ui::Color32 accent = v.selection_stroke.color.is_transparent() ? v.selection_bg : v.selection_stroke.color;
  const std::string icon = widgets::glyph_text(glyph);
  centred_line(ui::font_with_glyph(ui::proportional_font(22), glyph, 22), 22, accent, icon, origin.x, avail.x);
  ImGui::Dummy(ImVec2(0, 8));
  centred_line(ui::proportional_font(15), 15, v.text_color(), title, origin.x, avail.x);
  ImGui::Dummy(ImVec2(0, 4));
  centred_line(ui::proportional_font(11.5f), 11.5f, v.weak_text_color(), hint, origin.x, avail.x);
  ImGui::EndGroup();
}

// Searches the shown missions only and returns null for others. The pointer leads into
// board.missions and holds only until that vector changes.
const board::Quest* mission_named(const board::BoardTab& board, const std::vector<std::size_t>& visible,
                                  std::string_view id) {
  for (const std::size_t i : visible) {
    if (board.missions[i].id == id) return &board.missions[i];
  }
  return nullptr;
}

// Equal counts alone are not enough: if a filter swaps one card for another, both sides may hold
// three, and the search for a missing id finds the difference. Positions themselves are not
// compared, so moving a card does not call for a new layout.
bool layout_stale(const board::BoardTab& board, const std::vector<std::size_t>& visible) {
  if (board.card_positions.size() != visible.size()) return true;
  return std::any_of(visible.begin(), visible.end(),
                     [&](std::size_t i) { return !board.card_positions.contains(board.missions[i].id); });
}

std::optional<std::array<float, 2>> pointer_of(const ui::Context& ctx) { return ctx.input().pointer.position; }

}  // namespace

// Works on local copies of the camera and the selection and writes them back at the end, so the
// early returns for an empty board leave the stored view alone. Layout and lane frames come before
// the pointer tests that read them, and fit and focus come after, so their camera is the one
// painted.
std::optional<board::BoardAction> show_blueprint(ui::Context& ctx, board::BoardTab& board, BlueprintState& state,
                                                 const AgentAvatars* avatars) {
  perf::PerfScope whole("board.blueprint");
  std::vector<std::size_t> visible;
  {
    perf::PerfScope model("board.blueprint.model");
    visible = board.visible_missions();
  }
  // Tested before the shown set, which is empty in this case too; the order picks the right
  // message.
  if (board.missions.empty()) {
    draw_empty_state(ctx, ui::code_point(ui::Icon::Broadcast), "No missions yet", "Broadcast one from the sidebar.");
    return std::nullopt;
  }
  if (visible.empty()) {
    draw_empty_state(ctx, ui::code_point(ui::Icon::MagnifyingGlass), "No missions match",
                     "Clear search or enable more status filters.");
    return std::nullopt;
  }

  // The canvas: the whole region, sensing clicks and drags.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Dear ImGui does not accept an invisible button of zero size, so a collapsed region still gets
  // one pixel.
  const ImVec2 avail(std::max(ImGui::GetContentRegionAvail().x, 1.0f), std::max(ImGui::GetContentRegionAvail().y, 1.0f));
  ImGui::InvisibleButton("blueprint_canvas", avail, ImGuiButtonFlags_MouseButtonLeft);
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  const bool deactivated = ImGui::IsItemDeactivated();
  const ImGuiIO& io = ImGui::GetIO();
  // A stored zoom that is zero, negative, infinite or NaN is replaced by 1, as later steps scale
  // by it.
  BlueprintCamera camera{{origin.x, origin.y, origin.x + avail.x, origin.y + avail.y}, state.pan_x, state.pan_y,
                         state.zoom > 0 && std::isfinite(state.zoom) ? state.zoom : 1.0f};
  std::optional<std::string> selection = board.selected_mission;
  std::optional<board::BoardAction> result;
  const std::optional<std::array<float, 2>> pointer = pointer_of(ctx);

  // Layout check.
  if (layout_stale(board, visible)) {
    board.layout_blueprint();
    board.fit_requested = true;
  }

  // Zoom at the pointer. The toolkit reports no pinch or zoom gesture of its
  // own, so the gesture factor is 1 and the wheel does the zooming.
  if (hovered) {
    const float f = zoom_factor(ctx.input().scroll_y * ctx.wheel_line_scroll_speed(), 1.0f);
    // A factor of 1 means no scrolling. A real zoom drops the pending fit, which would otherwise
    // replace it further down in this same frame.
    if (std::fabs(f - 1) > 0.0001f && pointer) {
      zoom_at(camera, f, (*pointer)[0], (*pointer)[1]);
      board.fit_requested = false;
    }
  }

  rebuild_lane_frames(board, state, visible);

  // Drag start, drag and drag end.
  bool changed = false;
  bool drag_ended = false;
  if (active && !state.dragging && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    // Tests where the button went down, not where the pointer is now: a drag is reported only
    // after some movement, by which time the pointer may have left the card.
    const ImVec2 press = io.MouseClickedPos[0];
    state.dragging = true;
    state.drag_card = hit_card(board, visible, camera, press.x, press.y);
    state.panning = !state.drag_card;
    if (state.drag_card) selection = state.drag_card;
    board.fit_requested = false;
  }
  if (state.dragging && io.MouseDown[0]) {
    if (state.panning) {
      camera.pan_x += io.MouseDelta.x;
      camera.pan_y += io.MouseDelta.y;
    } else if (state.drag_card && pointer) {
      // The card's position becomes the pointer's canvas point; no offset from the press is kept.
      board.card_positions[*state.drag_card] = camera.to_canvas((*pointer)[0], (*pointer)[1]);
      board.geometry_dirty = true;
      changed = true;
    }
  }
  if (state.dragging && !io.MouseDown[0]) {
    state.dragging = false;
    state.drag_card.reset();
    state.panning = false;
    // state.dragging is already cleared here, so this flag is what stops the same release from
    // counting as a click below.
    drag_ended = true;
  }

  // Primary click (on the release of a press that did not drag): a collapse
  // toggle first, else the selection becomes the card under it. The second
  // press of a double click selects and opens the details.
  if (deactivated && io.MouseReleased[0] && !drag_ended) {
    const ImVec2 press = io.MouseClickedPos[0];
    if (const std::optional<std::string> toggle = hit_lane_toggle(press.x, press.y, camera, state.lane_frames)) {
      // The right side of an assignment is evaluated first, so the old state is read before
      // operator[] can insert a default entry for the campaign.
      board.collapsed_campaigns[*toggle] = !board.is_campaign_collapsed(*toggle);
      board.layout_blueprint();
      board.fit_requested = true;
      changed = true;
    } else {
      selection = hit_card(board, visible, camera, press.x, press.y);
    }
  }
  // Toggles are left out so that two quick clicks on one do not also select a card and open its
  // details.
  if (hovered && ctx.input().pointer.double_clicked[0] && pointer &&
      !hit_lane_toggle((*pointer)[0], (*pointer)[1], camera, state.lane_frames)) {
    selection = hit_card(board, visible, camera, (*pointer)[0], (*pointer)[1]);
    if (selection) board.detail_open = true;
  }

  // Secondary click: the card's menu (none on empty canvas).
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) && io.MouseClicked[1]) {
    const ImVec2 press = io.MouseClickedPos[1];
    state.context_card = hit_card(board, visible, camera, press.x, press.y);
    if (state.context_card) {
      selection = state.context_card;
      ImGui::OpenPopup(kMenuId);
    }
  }
  // The card is remembered across frames because a popup must be submitted in each frame to stay
  // open. If its mission is no longer shown, no menu is drawn.
  if (state.context_card) {
    if (const board::Quest* m = mission_named(board, visible, *state.context_card)) {
      const MissionMenuChoice choice =
          mission_context_menu(ctx, kMenuId, *m, board.column_of(*m), has_stale_claim(*m, board.clock()));
      if (choice.action) result = choice.action;
      if (choice.details) {
        selection = m->id;
        board.detail_open = true;
      }
    }
  }

  // A dragged card sets this as well, since its lane frame has to be rebuilt from the new position
  // before fit, focus and painting read the frames.
  if (changed) {
    // A toggle re-laid out: the shown set changed with it.
    visible = board.visible_missions();
    rebuild_lane_frames(board, state, visible);
  }

  // Fit, while asked for.
  if (board.fit_requested) {
    if (const std::optional<ui::Rect> bounds = fit_bounds(board, visible, state.lane_frames)) fit_to(camera, *bounds);
  }
  // Campaign focus.
  if (const std::optional<std::string> campaign = std::exchange(board.pending_campaign_focus, std::nullopt)) {
    const auto frame = std::find_if(state.lane_frames.begin(), state.lane_frames.end(),
                                    [&](const LaneFrame& f) { return f.campaign_id == *campaign; });
    if (frame != state.lane_frames.end()) {
      fit_to(camera, frame->rect);
      board.fit_requested = false;
    } else {
      const auto first = std::find_if(visible.begin(), visible.end(),
                                      [&](std::size_t i) { return board.missions[i].campaign_id == *campaign; });
      if (first != visible.end()) {
        board.pending_card_focus = board.missions[*first].id;
      } else {
        board.notice = std::string(kHiddenCampaignNotice);
      }
    }
  }
  // Card focus.
  if (const std::optional<std::string> card = std::exchange(board.pending_card_focus, std::nullopt)) {
    if (const auto pos = board.card_positions.find(*card); pos != board.card_positions.end()) {
      // Cancels the card's scaled position, which brings it to the canvas centre at the present
      // zoom: at zoom 0.5 a card at x 300 needs a pan of -150.
      camera.pan_x = -camera.zoom * pos->second.x;
      camera.pan_y = -camera.zoom * pos->second.y;
      board.fit_requested = false;
    } else {
      board.fit_requested = true;
    }
  }

  // Paint.
  {
    perf::PerfScope paint("board.blueprint.paint");
    const ui::Painter painter = ui::Painter::window();
    // Keeps lines and rings that reach past the canvas off the neighbouring panels. The matching
    // pop must follow the last layer.
    painter.list()->PushClipRect(ImVec2(camera.canvas.x0, camera.canvas.y0), ImVec2(camera.canvas.x1, camera.canvas.y1),
                                 true);
    paint_background(painter, camera);
    std::optional<std::string> hovered_toggle;
    if (hovered && pointer) {
      // Tested again with the final camera, so the highlight matches the frames as they are
      // painted now, after zoom, fit or focus.
      hovered_toggle = hit_lane_toggle((*pointer)[0], (*pointer)[1], camera, state.lane_frames);
      if (hovered_toggle) ui::set_cursor(ui::Cursor::PointingHand);
    }
    paint_lane_frames(painter, camera, state.lane_frames, hovered_toggle);
    const double now = ctx.time();
    // Runs before paint_cards so that a status change flashes in the frame that first sees it.
    note_statuses(board, state, now);
    const std::unordered_set<std::string> open = open_card_ids(board);
    const BlueprintPaint in{board, state, visible, camera, selection, open, avatars, now};
    const bool flowing = paint_edges(painter, in);
    const bool animating = paint_cards(painter, in);
    painter.list()->PopClipRect();
    if (flowing || animating) {
      perf::PerfRecorder::global().record_count("blueprint.live");
      const bool focused = ctx.viewport().focused.value_or(true);
      // While something moves, asks for about 20 frames a second with focus and 8 without. With
      // nothing moving no request is made, and the animation costs nothing.
      ctx.request_repaint_after(std::chrono::milliseconds(focused ? 50 : 125), "blueprint.live");
    }
  }

  state.pan_x = camera.pan_x;
  state.pan_y = camera.pan_y;
  state.zoom = camera.zoom;
  board.selected_mission = selection;
  return result;
}

}  // namespace vessarin::board_tab
