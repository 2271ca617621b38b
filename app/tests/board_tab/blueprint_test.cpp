// The blueprint canvas in headless frames and its geometry as tables: the
// empty texts, zoom at the pointer, drags, clicks and the card menu, fit and
// focus requests, lane frames and their texts, edge and card rules, the
// flash memory and the live repaint, and oversized or odd input.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "board_fixture.hpp"
#include "board_tab/blueprint_canvas.hpp"
#include "board_tab/blueprint_paint.hpp"
#include "board_tab/mission_board.hpp"
#include "board_tab/mission_details.hpp"
#include "board_tab/mission_list.hpp"
#include "ui/frame_report.hpp"

namespace vessarin::board_tab {
namespace {

namespace t = app::testing;
using board::BoardColumn;
using board::CampaignState;
using board_fixture::fill;
using board_fixture::in_window;
using board_fixture::quest;
using brain::rpg::QuestStatus;
using t::HeadlessUi;

// Completed missions suit tests that need a still canvas, since an open one pulses and asks for
// repaints. With no campaign given, `campaign_id` stays as the fixture set it.
board::Quest done_quest(std::string id, std::string campaign = {}) {
  board::Quest q = quest(std::move(id));
  q.status = QuestStatus::Completed;
  if (!campaign.empty()) q.campaign_id = std::move(campaign);
  return q;
}

// Defaults to Completed, so a campaign built from these has no open mission until a test passes or
// sets another status. That decides whether a running campaign's badge reads "ready" or "running".
board::Quest in_campaign(std::string id, std::string campaign, QuestStatus status = QuestStatus::Completed) {
  board::Quest q = quest(std::move(id), "Mission " + id);
  q.campaign_id = std::move(campaign);
  q.status = status;
  return q;
}

board::Campaign campaign(std::string id, std::string title, CampaignState status) {
  board::Campaign c;
  c.id = std::move(id);
  c.title = std::move(title);
  c.status = status;
  return c;
}

// The last frame's vertices whose colour passes `keep`, as points.
std::vector<ImVec2> vertices_where(const std::function<bool(ui::Color32)>& keep) {
  // Reads ImGui's draw data, which belongs to the frame drawn last, so a test must collect its
  // points before it draws another frame. Text and shapes share these lists, and both can match a
  // colour.
  std::vector<ImVec2> out;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      // Each vertex holds its colour packed in one integer. The shift brings a channel to the low
      // byte and the cast drops the channels above it, so this works with either channel order
      // ImGui is built for.
      const ui::Color32 c = ui::Color32::rgba(static_cast<std::uint8_t>(v.col >> IM_COL32_R_SHIFT),
                                              static_cast<std::uint8_t>(v.col >> IM_COL32_G_SHIFT),
                                              static_cast<std::uint8_t>(v.col >> IM_COL32_B_SHIFT),
                                              static_cast<std::uint8_t>(v.col >> IM_COL32_A_SHIFT));
      if (keep(c)) out.push_back(v.pos);
    }
  }
  return out;
}
// The match is exact, alpha included. The outer fringe that ImGui adds to smooth an edge is
// transparent, so it does not match an opaque colour, and the points found lie slightly inside the
// shape.
std::vector<ImVec2> vertices_of(ui::Color32 color) {
  return vertices_where([&](ui::Color32 c) { return c == color; });
}
ui::Rect bounds_of(const std::vector<ImVec2>& points) {
  // Starts inside out so that the first point sets all four sides. An empty list would return this
  // inverted rectangle, which is why the tests assert that they found points before they ask for
  // bounds.
  ui::Rect r{1e9f, 1e9f, -1e9f, -1e9f};
  for (const ImVec2& p : points) r = {std::min(r.x0, p.x), std::min(r.y0, p.y), std::max(r.x1, p.x), std::max(r.y1, p.y)};
  return r;
}

// The blueprint drawn in a full window, with where its canvas lay.
struct Canvas {
  // The window is larger than the canvas may be, so tests place the pointer relative to `rect` and
  // not to the window's corner.
  HeadlessUi h{1400, 900, t::vessarin_fonts()};
  board::BoardTab board;
  BlueprintState state;
  ui::Rect rect;
  std::optional<board::BoardAction> last;

  // The returned callback holds `this`, so the Canvas must stay where it is for as long as the
  // callback is in use. Clicks take it too, because they draw frames of their own.
  std::function<void(ui::Context&)> draw() {
    return in_window([this](ui::Context& ctx) {
      // Position and free space are read before the blueprint is drawn, as drawing moves ImGui's
      // cursor. Until a first frame has run, `rect` is not set and no screen position can be
      // worked out.
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ImVec2 avail = ImGui::GetContentRegionAvail();
      rect = {at.x, at.y, at.x + avail.x, at.y + avail.y};
      // Overwritten on each frame, so an action reported by one frame is lost once the next is
      // drawn. A test that clicks through several frames has to look at it inside the draw
      // callback.
      last = show_blueprint(ctx, board, state, nullptr);
    });
  }
  void frame() { h.frame(draw()); }
  // Built anew from the current state on each call. A camera kept in a variable does not follow a
  // later pan, zoom or layout.
  BlueprintCamera camera() const { return {rect, state.pan_x, state.pan_y, state.zoom}; }
  // Where a mission's card centre is on screen.
  ImVec2 card_centre(const std::string& id) const {
    // `at` throws for a mission that has no card, such as one hidden by a filter, so call this
    // just for missions laid out by an earlier frame.
    const ui::Rect r = camera().card_rect(board.card_positions.at(id));
    return ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
  }
  // Holds the zoom and pan still: a frame without a fit.
  void hold(float zoom, float pan_x = 0, float pan_y = 0) {
    // A standing fit request would let the next frame replace the zoom and pan set here, so it has
    // to be withdrawn along with them.
    board.fit_requested = false;
    state.zoom = zoom;
    state.pan_x = pan_x;
    state.pan_y = pan_y;
  }
};

TEST(Blueprint, EmptyBoardsShowTheirTextsAndAskNothing) {
  {
    Canvas c;
    c.frame();
    c.frame();
    EXPECT_TRUE(t::has_text(c.h.texts(), "No missions yet"));
    EXPECT_TRUE(t::has_text(c.h.texts(), "Broadcast one from the sidebar."));
    // `nullopt` means that the frame asked the board for nothing.
    EXPECT_EQ(c.last, std::nullopt);
  }
  {
    Canvas c;
    board::Quest q = quest("qst_x");
    q.status = QuestStatus::Failed;  // aborted, a column hidden by default
    // The board holds a mission but shows none, which must give a different text from a board with
    // no missions at all.
    fill(c.board, {q});
    c.frame();
    c.frame();
    EXPECT_TRUE(t::has_text(c.h.texts(), "No missions match"));
    EXPECT_TRUE(t::has_text(c.h.texts(), "Clear search or enable more status filters."));
    EXPECT_EQ(c.last, std::nullopt);
    // The layout places visible missions only, so a filtered one gets no position, not a hidden
    // one.
    EXPECT_TRUE(c.board.card_positions.empty());
  }
}

TEST(Blueprint, AWheelStepZoomsAtThePointerAndStopsAtTheLimits) {
  Canvas c;
  fill(c.board, {done_quest("qst_a"), done_quest("qst_b")});
  c.frame();
  // A pan other than zero makes the check stricter: zooming about the canvas origin instead of the
  // pointer would then move the point measured below.
  c.hold(1, 30, -20);
  const float px = c.rect.x0 + 300, py = c.rect.y0 + 200;
  c.h.move(px, py);
  c.frame();
  // The canvas point under the pointer before the zoom. The zoom must adjust the pan so that the
  // same point is still there afterwards.
  const board::CanvasPoint before = c.camera().to_canvas(px, py);
  c.h.wheel(1);  // one line: 100 points
  c.frame();
  // One wheel line multiplies the zoom by 1.15, so it goes from 1 to 1.15.
  EXPECT_NEAR(c.state.zoom, 1.15f, 1e-5);
  const board::CanvasPoint after = c.camera().to_canvas(px, py);
  EXPECT_NEAR(after.x, before.x, 1e-3);
  EXPECT_NEAR(after.y, before.y, 1e-3);
  EXPECT_FALSE(c.board.fit_requested);
  // Far more steps than needed: at 1.15 a step, seven more from here would give 1.15^8, about
  // 3.06, which is already past the limit of 3. The rest show that the zoom stays there.
  for (int i = 0; i < 30; ++i) {
    c.h.wheel(1);
    c.frame();
  }
  EXPECT_FLOAT_EQ(c.state.zoom, 3.0f);
  // The way from 3 down to 0.2 is a factor of 15, about twenty steps of 1.15, so sixty reach the
  // lower limit with many to spare.
  for (int i = 0; i < 60; ++i) {
    c.h.wheel(-1);
    c.frame();
  }
  EXPECT_FLOAT_EQ(c.state.zoom, 0.2f);
}

TEST(Blueprint, ZoomFactorsAndOddGestures) {
  // The first argument is scrolling in points, the second a pinch factor. A hundred points alone
  // give 1.15.
  EXPECT_NEAR(zoom_factor(100, 1), 1.15f, 1e-6);
  // No scrolling counts as a factor of 1, so the pinch comes through unchanged.
  EXPECT_NEAR(zoom_factor(0, 2), 2.0f, 1e-6);
  EXPECT_NEAR(zoom_factor(0, NAN), 1.0f, 1e-6);  // a NaN pinch is ignored
  // A NaN in either argument yields the neutral factor 1, which keeps it out of the zoom.
  EXPECT_NEAR(zoom_factor(NAN, 1), 1.0f, 1e-6);
  BlueprintCamera cam{{0, 0, 800, 600}, 0, 0, 1};
  // The same guard is needed here for callers that bring their own factor. A NaN stored in the
  // camera would spread to each position computed from it and could not be zoomed away again.
  zoom_at(cam, NAN, 10, 10);
  EXPECT_FLOAT_EQ(cam.zoom, 1);
}

TEST(Blueprint, ACardDragMovesSelectsAndReshapesItsFrame) {
  Canvas c;
  fill(c.board, {in_campaign("qst_a", "qst_camp"), in_campaign("qst_b", "qst_camp")});
  c.frame();
  c.hold(1);
  c.frame();
  // Both missions share one campaign, so there is one frame around the two cards. The checks below
  // index it directly.
  ASSERT_EQ(c.state.lane_frames.size(), 1u);
  // A copy, because the drag rebuilds the frames and a reference could then show the new rectangle
  // or dangle.
  const ui::Rect frame_before = c.state.lane_frames[0].rect;
  const ImVec2 a = c.card_centre("qst_a");
  // The pointer rests on the card for a frame before the button goes down, as a real one would, so
  // the press starts with the card already under it.
  c.h.move(a.x, a.y);
  c.frame();
  c.h.press();
  c.frame();
  // Five moves of (-40, +30) end at (-200, +150). Going in steps lets the drag pass ImGui's click
  // threshold and then be followed over several frames.
  for (int i = 1; i <= 5; ++i) {
    c.h.move(a.x - 40.0f * static_cast<float>(i), a.y + 30.0f * static_cast<float>(i));
    c.frame();
  }
  EXPECT_EQ(c.state.drag_card, std::optional<std::string>("qst_a"));
  // One press starts one kind of drag: taking hold of a card must not pan the canvas as well.
  EXPECT_FALSE(c.state.panning);
  // The card was taken at its centre, so its centre must now lie under the pointer. At zoom 1 that
  // is 200 to the left and 150 down, with nothing lost to the drag threshold.
  const board::CanvasPoint expected = c.camera().to_canvas(a.x - 200, a.y + 150);
  EXPECT_NEAR(c.board.card_positions.at("qst_a").x, expected.x, 1e-3);
  EXPECT_NEAR(c.board.card_positions.at("qst_a").y, expected.y, 1e-3);
  EXPECT_EQ(c.board.selected_mission, std::optional<std::string>("qst_a"));
  // Checked before the release: the campaign's frame follows the card during the drag, not just at
  // its end.
  EXPECT_NE(c.state.lane_frames[0].rect, frame_before);
  // A fit now would move the view under the operator's hand and undo the sense of placing a card
  // by hand.
  EXPECT_FALSE(c.board.fit_requested);
  c.h.release();
  c.frame();
  EXPECT_EQ(c.state.drag_card, std::nullopt);
  EXPECT_FALSE(c.state.dragging);
}

TEST(Blueprint, AnEmptyDragPansAClickClearsAndARightClickOnEmptyOpensNoMenu) {
  Canvas c;
  fill(c.board, {done_quest("qst_a"), done_quest("qst_b")});
  c.frame();
  c.hold(1);
  c.board.selected_mission = "qst_a";
  const float x = c.rect.x0 + 20, y = c.rect.y0 + 20;  // no card there
  c.h.move(x, y);
  c.frame();
  c.h.press();
  c.frame();
  // Two moves, 80 right and 60 down in total from the press. The pan must equal the whole way,
  // including the part travelled before the press counted as a drag.
  c.h.move(x + 50, y + 40);
  c.frame();
  c.h.move(x + 80, y + 60);
  c.frame();
  c.h.release();
  c.frame();
  EXPECT_NEAR(c.state.pan_x, 80, 1e-3);
  EXPECT_NEAR(c.state.pan_y, 60, 1e-3);
  EXPECT_EQ(c.board.selected_mission, std::optional<std::string>("qst_a"));  // a drag is no click
  // The same place without movement is a click, and on empty canvas that clears the selection
  // which the drag above left alone.
  c.h.click(x + 10, y + 10, c.draw());
  EXPECT_EQ(c.board.selected_mission, std::nullopt);
  // A right click on a card selects it and opens its menu; on empty canvas
  // it closes that target.
  const ImVec2 b = c.card_centre("qst_b");
  // The card's centre was taken after the pan, so it already includes the shift of (80, 60).
  c.h.move(b.x, b.y);
  c.frame();
  // Button 1 is ImGui's right button.
  c.h.press(1);
  c.frame();
  c.h.release(1);
  c.frame();
  EXPECT_EQ(c.state.context_card, std::optional<std::string>("qst_b"));
  EXPECT_EQ(c.board.selected_mission, std::optional<std::string>("qst_b"));
  EXPECT_TRUE(t::has_text(c.h.texts(), "Details"));
  c.h.move(x + 10, y + 10);
  c.frame();
  c.h.press(1);
  c.frame();
  c.h.release(1);
  c.frame();
  // The texts are those of the last frame drawn, so one more frame is run to read the screen after
  // the menu has closed.
  c.frame();
  EXPECT_EQ(c.state.context_card, std::nullopt);
  EXPECT_FALSE(t::has_text(c.h.texts(), "Details"));
}

TEST(Blueprint, ADoubleClickOpensTheDetailsAndTheMenuChoosesTheFramesAction) {
  Canvas c;
  board::Quest review = quest("qst_r", "Review me");
  review.column = BoardColumn::Review;
  // The claim is created empty and given an expiry long past, which makes it stale. That is what
  // puts Resume into the menu checked below.
  review.claim = brain::rpg::MissionClaim{};
  review.claim->expires_at = "2000-01-01T00:00:00Z";
  fill(c.board, {review, done_quest("qst_b")});
  c.frame();
  c.hold(1);
  const ImVec2 r = c.card_centre("qst_r");
  // A single click selects and goes no further. The details must still be closed here, or the
  // double click below would prove nothing.
  c.h.click(r.x, r.y, c.draw());
  EXPECT_EQ(c.board.selected_mission, std::optional<std::string>("qst_r"));
  EXPECT_FALSE(c.board.detail_open);
  c.h.double_press();
  c.frame();
  c.h.release();
  c.frame();
  EXPECT_TRUE(c.board.detail_open);
  // A stale review claim's menu: Details, Resume, Mark Done, Abort.
  const std::vector<std::string> labels = mission_menu_labels(review, BoardColumn::Review, true);
  // The count is asserted first because the lines below index the labels. The first three are
  // searched for their words and may hold more text, while Abort must match in full.
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_NE(labels[0].find("Details"), std::string::npos);
  EXPECT_NE(labels[1].find("Resume"), std::string::npos);
  EXPECT_NE(labels[2].find("Mark Done"), std::string::npos);
  EXPECT_EQ(labels[3], "Abort");
  // Closed again so that the menu is tried on the board alone, without the details that the double
  // click opened.
  c.board.detail_open = false;
  c.h.move(r.x, r.y);
  c.frame();
  c.h.press(1);
  c.frame();
  c.h.release(1);
  c.frame();
  const std::vector<ImVec2> abort = c.h.word_centres("Abort");
  // Exactly one "Abort" on screen, so the click below can land on nothing but the menu's entry.
  ASSERT_EQ(abort.size(), 1u);
  std::optional<board::BoardAction> chosen;
  // The click runs several frames and `last` survives for just one of them. The wrapper therefore
  // looks after each frame and keeps the action when it appears, also checking that no other
  // action is reported.
  c.h.click(abort[0].x, abort[0].y, [&](ui::Context& ctx) {
    c.draw()(ctx);
    if (c.last) {
      EXPECT_EQ(*c.last, board::BoardAction(board::action::Abort{"qst_r"}));
      chosen = c.last;
    }
  });
  EXPECT_EQ(chosen, std::optional<board::BoardAction>(board::action::Abort{"qst_r"}));
}

TEST(Blueprint, AToggleCollapsesAndFitsKeepingTheSelection) {
  Canvas c;
  c.board.campaigns = {campaign("qst_camp", "Harbour", CampaignState::Running)};
  // Two missions give the campaign a frame, and the third stands alone, so a card remains on the
  // canvas once the campaign is collapsed.
  fill(c.board, {in_campaign("qst_a", "qst_camp"), in_campaign("qst_b", "qst_camp"), done_quest("qst_s")});
  c.frame();
  c.hold(1);
  c.board.selected_mission = "qst_s";
  c.frame();
  ASSERT_EQ(c.state.lane_frames.size(), 1u);
  // Lane frames are stored in canvas coordinates, while clicks and the toggle's hit test use the
  // screen.
  const ui::Rect s = c.camera().to_screen(c.state.lane_frames[0].rect);
  // At zoom 1 the point aimed at is 24 right of the frame's corner (7 + 4 + 13) and 21 below it (7
  // + 14).
  const float i = 7, h = 14;
  const float tx = s.x0 + i + 4 + 13, ty = s.y0 + i + h;
  // Confirms the aim before the click. If the toggle moves, the test stops here instead of
  // reporting a collapse that did not happen.
  ASSERT_EQ(hit_lane_toggle(tx, ty, c.camera(), c.state.lane_frames), std::optional<std::string>("qst_camp"));
  c.h.click(tx, ty, c.draw());
  EXPECT_TRUE(c.board.is_campaign_collapsed("qst_camp"));
  EXPECT_TRUE(c.board.fit_requested);
  // A click on empty canvas would have cleared the selection, so the toggle must take the click
  // for itself.
  EXPECT_EQ(c.board.selected_mission, std::optional<std::string>("qst_s"));
  // A collapsed campaign is placed through its own node, since its cards are no longer laid out,
  // and it keeps a frame from which it can be opened again.
  EXPECT_TRUE(c.board.campaign_nodes.contains("qst_camp"));
  ASSERT_EQ(c.state.lane_frames.size(), 1u);
  EXPECT_TRUE(c.state.lane_frames[0].collapsed);
  // A fit does not enlarge past 1.15, although the wheel can go up to 3.
  EXPECT_LE(c.state.zoom, 1.15f);
}

TEST(Blueprint, AReloadRefitsOnlyWhileAskedAndASearchChangeRefits) {
  Canvas c;
  fill(c.board, {done_quest("qst_a"), done_quest("qst_b")});
  // The request stands until the operator moves the view. It is not used up by one frame, so later
  // changes of the board are fitted as well.
  c.board.fit_requested = true;
  c.frame();
  const float fitted = c.state.zoom;
  // A mission added by a reload while the fit holds is fitted in.
  std::vector<board::Quest> more = c.board.missions;
  for (int k = 0; k < 8; ++k) more.push_back(done_quest("qst_m" + std::to_string(k)));
  fill(c.board, more);
  // Called by hand because filling the board is not a layout: this is the step that gives the new
  // missions their cards.
  c.board.layout_blueprint();
  c.frame();
  // Ten cards need more room than two, so the same canvas must show them smaller.
  EXPECT_LT(c.state.zoom, fitted);
  // After the operator zoomed, a reload moves nothing ...
  c.h.move(c.rect.x0 + 100, c.rect.y0 + 100);
  c.frame();
  // The wheel withdraws the fit request, which is what makes the next layout leave zoom and pan as
  // they are.
  c.h.wheel(1);
  c.frame();
  const float zoomed = c.state.zoom;
  const float pan = c.state.pan_x;
  more.push_back(done_quest("qst_late"));
  fill(c.board, more);
  c.board.layout_blueprint();
  c.frame();
  EXPECT_FLOAT_EQ(c.state.zoom, zoomed);
  EXPECT_FLOAT_EQ(c.state.pan_x, pan);
  // ... while a search change re-lays out and fits again.
  c.board.search = "nothing like it";
  // One mission is renamed to match the search, so exactly one card must remain. No layout call
  // follows: the frame has to notice the changed search by itself.
  c.board.missions[0].name = "nothing like it";
  c.frame();
  EXPECT_TRUE(c.board.fit_requested);
  EXPECT_EQ(c.board.card_positions.size(), 1u);
}

TEST(Blueprint, CampaignAndCardFocus) {
  Canvas c;
  c.board.campaigns = {campaign("qst_two", "Two", CampaignState::Running),
                       campaign("qst_one", "One", CampaignState::Running),
                       campaign("qst_gone", "Gone", CampaignState::Done)};
  // Aborted missions are hidden by default, so this campaign exists but has no card to focus.
  board::Quest hidden = in_campaign("qst_h", "qst_gone", QuestStatus::Failed);
  fill(c.board, {in_campaign("qst_a", "qst_two"), in_campaign("qst_b", "qst_two"), in_campaign("qst_c", "qst_one"),
                 done_quest("qst_s"), hidden});
  c.frame();
  c.hold(0.5f, 10, 10);
  // A frame is fitted.
  c.board.pending_campaign_focus = "qst_two";
  c.frame();
  // A focus is served once and then cleared. Left in place it would pull the view back on each
  // frame.
  EXPECT_FALSE(c.board.pending_campaign_focus);
  EXPECT_LE(c.state.zoom, 1.15f);
  const auto frame = std::find_if(c.state.lane_frames.begin(), c.state.lane_frames.end(),
                                  [](const LaneFrame& f) { return f.campaign_id == "qst_two"; });
  ASSERT_NE(frame, c.state.lane_frames.end());
  // With no pan the canvas origin lies in the middle of the view, so a point is centred by panning
  // by minus zoom times its position. Here the point is the middle of the frame.
  EXPECT_NEAR(c.state.pan_x, -c.state.zoom * (frame->rect.x0 + frame->rect.x1) / 2, 1e-3);
  // A lone card is centred at the current zoom.
  c.hold(0.7f, 10, 10);
  c.board.pending_campaign_focus = "qst_one";
  c.frame();
  const board::CanvasPoint q = c.board.card_positions.at("qst_c");
  // A campaign with one card has no frame to fit, and a fit around a single card would enlarge it,
  // so the zoom stays at 0.7 and just the pan changes.
  EXPECT_FLOAT_EQ(c.state.zoom, 0.7f);
  EXPECT_NEAR(c.state.pan_x, -0.7f * q.x, 1e-3);
  EXPECT_NEAR(c.state.pan_y, -0.7f * q.y, 1e-3);
  // No shown mission: the notice, the view stays.
  c.hold(0.7f, 5, 6);
  c.board.pending_campaign_focus = "qst_gone";
  c.frame();
  EXPECT_EQ(c.board.notice, std::optional<std::string>(kHiddenCampaignNotice));
  EXPECT_NE(std::string(kHiddenCampaignNotice).find("Done/Aborted" + std::string(22, ' ') + "filters"),
            std::string::npos);
  // The pan still has the values set above: a focus that finds nothing must not move the view.
  EXPECT_FLOAT_EQ(c.state.pan_x, 5);
  EXPECT_FLOAT_EQ(c.state.pan_y, 6);
  // A card focus centres the card; one without a card asks for a fit.
  c.board.pending_card_focus = "qst_s";
  c.frame();
  const board::CanvasPoint s = c.board.card_positions.at("qst_s");
  EXPECT_NEAR(c.state.pan_x, -0.7f * s.x, 1e-3);
  EXPECT_FALSE(c.board.fit_requested);
  c.board.pending_card_focus = "qst_h";
  c.frame();
  // The mission is on the board but filtered out, so there is no position to centre. Showing the
  // whole board is the fallback.
  EXPECT_TRUE(c.board.fit_requested);
}

TEST(Blueprint, LaneFramesFromCardPositions) {
  board::BoardTab board;
  board.campaigns = {campaign("qst_lone", "Lone", CampaignState::Running),
                     campaign("qst_pair", "Pair", CampaignState::Running)};
  fill(board, {in_campaign("qst_1", "qst_lone"), in_campaign("qst_2", "qst_pair"), in_campaign("qst_3", "qst_pair"),
               done_quest("qst_s1"), done_quest("qst_s2"),
               in_campaign("qst_4", "qst_unknown_abcdefgh", QuestStatus::Active)});
  // Added after the fill, straight to the list, so this campaign has one active and one completed
  // mission, and the board has no entry for the campaign itself.
  board.missions.push_back(in_campaign("qst_5", "qst_unknown_abcdefgh"));
  std::vector<std::size_t> visible;
  // Visible missions are given as indexes into `missions`, so any change of that list makes these
  // stale.
  for (std::size_t i = 0; i < board.missions.size(); ++i) visible.push_back(i);
  // Positions are set by hand instead of by the layout, so that each frame's rectangle can be
  // worked out below. The left edges run -600, 0, 500 and 900.
  board.card_positions = {{"qst_1", {0, 0}},     {"qst_2", {500, 0}},  {"qst_3", {500, 200}}, {"qst_s1", {-600, 0}},
                          {"qst_s2", {-600, 116}}, {"qst_4", {900, 0}}, {"qst_5", {900, 116}}};
  board.geometry_dirty = true;
  BlueprintState state;
  rebuild_lane_frames(board, state, visible);
  // The rebuild clears the flag itself. Were it left set, the frames would be computed anew on
  // each pass.
  EXPECT_FALSE(board.geometry_dirty);
  ASSERT_EQ(state.lane_frames.size(), 3u);  // the lone card has none
  // Frames come out ordered by their left edge, hence standalone at -600, the pair at 500 and the
  // unknown campaign at 900.
  const LaneFrame& standalone = state.lane_frames[0];
  EXPECT_EQ(standalone.title, "Standalone");
  EXPECT_TRUE(standalone.standalone);
  EXPECT_FALSE(standalone.campaign_id);
  EXPECT_EQ(frame_tint(standalone).base, kStandaloneGrey);
  EXPECT_FLOAT_EQ(frame_tint(standalone).intensity, 0.6f);
  const LaneFrame& pair = state.lane_frames[1];
  EXPECT_EQ(pair.title, "Pair");
  // A card reaches 98 to each side of its centre and 44 up and down, and the frame adds 34 at the
  // sides and 52 above and below. For centres (500, 0) and (500, 200) that is x from 368 to 632
  // and y from -96 to 296.
  EXPECT_EQ(pair.rect, (ui::Rect{500 - 98 - 34, -44 - 52, 500 + 98 + 34, 200 + 44 + 52}));
  const LaneFrame& unknown = state.lane_frames[2];
  // With no campaign entry to take a title from, the frame shows the first ten characters of the
  // id.
  EXPECT_EQ(unknown.title, "qst_unknow");
  // An unknown campaign counts as Running, so its badge depends on its missions: one open mission
  // is enough to make it live.
  EXPECT_EQ(unknown.status, CampaignState::Running);
  EXPECT_EQ(campaign_status_badge(unknown.status, unknown.live).label, "running");  // its missions are active
  // The standalone frame never has a toggle.
  BlueprintCamera cam{{0, 0, 1400, 900}, 700, 0, 1};
  const ui::Rect s = cam.to_screen(standalone.rect);
  // The point lies at the same offset from the corner as a campaign's toggle would, so the miss is
  // due to the frame's kind and not to the aim.
  EXPECT_EQ(hit_lane_toggle(s.x0 + 7 + 4 + 13, s.y0 + 7 + 14, cam, state.lane_frames), std::nullopt);
  // A pass does nothing unless the geometry is dirty.
  board.card_positions["qst_3"] = {500, 900};
  rebuild_lane_frames(board, state, visible);
  EXPECT_EQ(state.lane_frames[1].rect, pair.rect);
}

TEST(Blueprint, BadgesAndTints) {
  struct Case {
    CampaignState status;
    bool live;
    std::string_view label;
  };
  // Live missions turn Planning, Running and Paused into "running". Review and done keep their own
  // label even when live is set, and Running without live missions reads "ready".
  for (const Case& k : std::vector<Case>{{CampaignState::Planning, false, "planning"},
                                         {CampaignState::Planning, true, "running"},
                                         {CampaignState::Running, false, "ready"},
                                         {CampaignState::Running, true, "running"},
                                         {CampaignState::Paused, true, "running"},
                                         {CampaignState::ReadyForReview, true, "review"},
                                         {CampaignState::Promoting, false, "shipping"},
                                         {CampaignState::Done, true, "done"},
                                         {CampaignState::Aborted, false, "aborted"}}) {
    EXPECT_EQ(campaign_status_badge(k.status, k.live).label, k.label);
  }
  EXPECT_EQ(campaign_status_badge(CampaignState::Running, false).color, ui::Color32::rgb(0x5A, 0xD1, 0xE6));
  LaneFrame done;
  done.status = CampaignState::Done;
  // A finished campaign is drawn fainter than the standalone frame, 0.45 against 0.6.
  EXPECT_FLOAT_EQ(frame_tint(done).intensity, 0.45f);
}

// A planned or paused campaign's missions are open before anything works on
// them: its frame keeps the stored status, as the campaign list does.
TEST(Blueprint, APlannedOrPausedCampaignWithOpenMissionsIsNotShownRunning) {
  for (const auto& [status, label] : std::vector<std::pair<CampaignState, std::string_view>>{
           {CampaignState::Planning, "planning"}, {CampaignState::Paused, "paused"}}) {
    board::BoardTab board;
    board.campaigns = {campaign("qst_c", "C", status)};
    fill(board, {in_campaign("qst_1", "qst_c"), in_campaign("qst_2", "qst_c")});
    // The missions are opened after the fill and before the layout, so the campaign does have open
    // cards when its frame is built.
    for (board::Quest& m : board.missions) m.status = QuestStatus::Active;
    board.layout_blueprint();
    BlueprintState state;
    rebuild_lane_frames(board, state, board.visible_missions());
    ASSERT_EQ(state.lane_frames.size(), 1u);
    EXPECT_TRUE(board.campaign_has_open_card("qst_c"));
    // Planning with the live flag set would read "running", as the badge table shows. The frame
    // must therefore leave the flag off for a planned or paused campaign, even though an open card
    // is there.
    EXPECT_EQ(campaign_status_badge(state.lane_frames[0].status, state.lane_frames[0].live).label, label);
    EXPECT_EQ(expanded_subtitle(state.lane_frames[0]), "2 missions \u00b7 " + std::string(label));
  }
}

TEST(Blueprint, ReadyTurnsRunningOnceAMissionIsOpen) {
  board::BoardTab board;
  board.campaigns = {campaign("qst_c", "C", CampaignState::Running)};
  fill(board, {in_campaign("qst_1", "qst_c"), in_campaign("qst_2", "qst_c")});
  board.layout_blueprint();
  BlueprintState state;
  rebuild_lane_frames(board, state, board.visible_missions());
  ASSERT_EQ(state.lane_frames.size(), 1u);
  EXPECT_EQ(campaign_status_badge(state.lane_frames[0].status, state.lane_frames[0].live).label, "ready");
  board.missions[0].status = QuestStatus::Active;
  // The frame keeps the live flag from its last rebuild, so a changed status reaches the badge
  // only after the geometry is marked dirty.
  board.geometry_dirty = true;
  rebuild_lane_frames(board, state, board.visible_missions());
  EXPECT_EQ(campaign_status_badge(state.lane_frames[0].status, state.lane_frames[0].live).label, "running");
}

TEST(Blueprint, CollapsedSummariesAndEqualEdgesKeepOrder) {
  LaneFrame f;
  f.status = CampaignState::Running;
  f.total = 12;
  f.done = 5;
  f.active = 7;
  // The live flag is left at its default, so Running reads "ready" here although `active` is 7:
  // the label goes by the flag, not by the counts.
  EXPECT_EQ(collapsed_summary(f), "ready campaign - 12 missions hidden");
  EXPECT_EQ(collapsed_counts(f), "5 done / 7 active");
  EXPECT_EQ(expanded_subtitle(f), "12 missions \u00b7 ready \u00b7 5 done / 7 active");
  LaneFrame empty;
  EXPECT_EQ(collapsed_counts(empty), "no missions");
  f.active = 0;
  // A share of zero is left out together with its slash, so no "5 done / 0 active" appears.
  EXPECT_EQ(collapsed_counts(f), "5 done");
  f.done = 0;
  f.active = 3;
  EXPECT_EQ(collapsed_counts(f), "3 active");
  // Frames of step 4 come before collapsed ones at the same left edge.
  board::BoardTab board;
  board.campaigns = {campaign("qst_b", "B", CampaignState::Running), campaign("qst_z", "Z", CampaignState::Running)};
  fill(board, {in_campaign("qst_1", "qst_b"), in_campaign("qst_2", "qst_b")});
  board.card_positions = {{"qst_1", {0, 0}}, {"qst_2", {0, 116}}};
  // A collapsed node reaches 132 to each side of its centre. A centre of 0 puts its left edge at
  // -132, and the expanded frame starts at 0 - 98 - 34, also -132.
  board.campaign_nodes = {{"qst_z", {-98 - 34 + 132, 0}}};  // same left edge as the expanded frame
  board.geometry_dirty = true;
  BlueprintState state;
  // Both indexes belong to the expanded campaign. The other one has no missions at all and gets
  // its frame from its node alone.
  rebuild_lane_frames(board, state, {0, 1});
  ASSERT_EQ(state.lane_frames.size(), 2u);
  EXPECT_FLOAT_EQ(state.lane_frames[0].rect.x0, state.lane_frames[1].rect.x0);
  // With equal left edges the sort must keep the order in which the frames were added. An unstable
  // sort could swap them from one rebuild to the next.
  EXPECT_FALSE(state.lane_frames[0].collapsed);
  EXPECT_TRUE(state.lane_frames[1].collapsed);
  EXPECT_EQ(state.lane_frames[1].total, 0u);
}

TEST(Blueprint, ZoomThresholdsOfFramesAndCards) {
  Canvas c;
  c.board.campaigns = {campaign("qst_c", "Harbour works", CampaignState::Running),
                       campaign("qst_k", "Closed lane", CampaignState::Running)};
  board::Quest a = in_campaign("qst_1", "qst_c");
  a.name = "Dredge the channel";
  fill(c.board, {a, in_campaign("qst_2", "qst_c"), in_campaign("qst_3", "qst_k"), in_campaign("qst_4", "qst_k")});
  // Collapsed through the map before the first frame, so that one layout covers both an expanded
  // and a collapsed lane.
  c.board.collapsed_campaigns["qst_k"] = true;
  c.frame();
  c.hold(0.3f);
  c.frame();
  c.frame();
  EXPECT_FALSE(t::has_text(c.h.texts(), "Harbour"));
  EXPECT_FALSE(t::has_text(c.h.texts(), "Dredge"));
  // Searches the corner of each frame in steps of 2 points, as the toggle's size at this zoom is
  // not taken for granted. When titles are too small to draw, the toggle must not react either.
  for (const LaneFrame& f : c.state.lane_frames) {
    const ui::Rect s = c.camera().to_screen(f.rect);
    for (float y = s.y0; y < s.y0 + 40; y += 2) {
      for (float x = s.x0; x < s.x0 + 60; x += 2) EXPECT_EQ(hit_lane_toggle(x, y, c.camera(), c.state.lane_frames), std::nullopt);
    }
  }
  c.hold(0.4f);
  c.frame();
  c.frame();
  EXPECT_TRUE(t::has_text(c.h.texts(), "Harbour"));
  EXPECT_TRUE(t::has_text(c.h.texts(), "Closed"));  // the collapsed title
  EXPECT_FALSE(t::has_text(c.h.texts(), "missions hidden"));
  EXPECT_FALSE(t::has_text(c.h.texts(), "Dredge"));  // no card texts below 0.42
  // At 0.5 both remaining texts are back: the summary of the collapsed lane and the names on the
  // cards.
  c.hold(0.5f);
  c.frame();
  c.frame();
  EXPECT_TRUE(t::has_text(c.h.texts(), "missions hidden"));
  EXPECT_TRUE(t::has_text(c.h.texts(), "Dredge"));
}

TEST(Blueprint, EdgeLooksFlashesAndBorders) {
  struct Case {
    std::optional<QuestStatus> status;
    float width;
    ui::Color32 color;
    bool satisfied;
  };
  // A completed dependency is drawn thick and counts as satisfied, failed and blocked ones are
  // red, and the rest are thin and dim. A missing status is treated like an active one and never
  // as satisfied.
  for (const Case& k : std::vector<Case>{
           {QuestStatus::Completed, 2.5f, kBlueprintCyan, true},
           {QuestStatus::Failed, 2.0f, kBlueprintRed, false},
           {QuestStatus::Blocked, 2.0f, kBlueprintRed, false},
           {QuestStatus::Active, 1.5f, ui::scale_color(kBlueprintCyan, 0.3f), false},
           {std::nullopt, 1.5f, ui::scale_color(kBlueprintCyan, 0.3f), false},
       }) {
    const EdgeLook look = dependency_edge_look(k.status);
    EXPECT_FLOAT_EQ(look.width, k.width);
    EXPECT_EQ(look.color, k.color);
    EXPECT_EQ(look.satisfied, k.satisfied);
  }
  const ui::Color32 accent = ui::Color32::rgb(0xFF, 0xB4, 0x54);
  // Two strengths of the same flash, one on each side of the level at which a flash still outranks
  // the selection.
  const CardFlash strong{0.8f, ui::Color32::rgb(0x4A, 0xC7, 0x6B)};
  const CardFlash faded{0.15f, ui::Color32::rgb(0x4A, 0xC7, 0x6B)};
  EXPECT_EQ(card_border(true, strong, true, accent), (ui::Stroke{2.5f, kBlueprintCyan}));  // open wins
  // Not open but selected: the strong flash gives a width of 2.5, so it comes before the
  // selection, whose border is 2.0.
  EXPECT_FLOAT_EQ(card_border(false, strong, true, accent).width, 2.5f);
  // At 0.15 the flash has faded too far to decide the border, so the white of the selection shows.
  EXPECT_EQ(card_border(false, faded, true, accent), (ui::Stroke{2.0f, ui::Color32::rgb(255, 255, 255)}));
  EXPECT_EQ(card_border(false, std::nullopt, false, accent), (ui::Stroke{1.5f, accent}));
  // The status memory: no flash on first sight, one on a change, gone after 1.6 s.
  board::BoardTab board;
  fill(board, {quest("qst_a")});
  BlueprintState state;
  // The last argument is the time in seconds. The first call merely records the statuses,
  // otherwise each card would flash when the board is opened.
  note_statuses(board, state, 10);
  EXPECT_TRUE(state.status_flash.empty());
  board.missions[0].status = QuestStatus::Completed;
  note_statuses(board, state, 11);
  // What is stored is the time at which the flash began, so its age can be worked out on later
  // frames.
  EXPECT_EQ(state.status_flash.at("qst_a"), 11);
  // 1.5 seconds after the change. The status is the same as last time, so the call must neither
  // restart the flash nor drop it yet.
  note_statuses(board, state, 12.5);
  EXPECT_TRUE(state.status_flash.contains("qst_a"));
  // 1.7 seconds after the change, past the limit, and the entry is removed so that the map does
  // not keep growing.
  note_statuses(board, state, 12.7);
  EXPECT_FALSE(state.status_flash.contains("qst_a"));
}

TEST(Blueprint, HitCardTakesTheTopmostCardAndCountsItsEdges) {
  board::BoardTab board;
  fill(board, {quest("qst_under"), quest("qst_over"), quest("qst_far")});
  board.card_positions = {{"qst_under", {0, 0}}, {"qst_over", {50, 20}}, {"qst_far", {1000, 0}}};
  // No pan and zoom 1 put the canvas origin at (400, 300), the middle of this view.
  const BlueprintCamera cam{{0, 0, 800, 600}, 0, 0, 1};
  const std::vector<std::size_t> all{0, 1, 2};
  // The first card covers x 302 to 498 and y 256 to 344, the second x 352 to 548 and y 276 to 364.
  // The point lies in both, and the later one in the visible list wins.
  EXPECT_EQ(hit_card(board, all, cam, 420, 310), std::optional<std::string>("qst_over"));  // both cover it
  // The edge belongs to the card: 302 hits, while 301 in the next check misses.
  EXPECT_EQ(hit_card(board, all, cam, 400 - 98, 300), std::optional<std::string>("qst_under"));  // the left edge
  EXPECT_EQ(hit_card(board, all, cam, 400 - 99, 300), std::nullopt);
  EXPECT_EQ(hit_card(board, {0}, cam, 420, 310), std::optional<std::string>("qst_under"));  // only shown ones count
}

TEST(Blueprint, EdgeGeometry) {
  const ui::Rect r{0, 0, 200, 100};
  // The line starts at the rectangle's centre, (100, 50), and ends where it leaves through the
  // border. Going right that is (200, 50).
  const CanvasVec right = rect_border_toward(r, {400, 50});
  EXPECT_FLOAT_EQ(right.x, 200);
  EXPECT_FLOAT_EQ(right.y, 50);
  const CanvasVec below = rect_border_toward(r, {100, 300});
  EXPECT_FLOAT_EQ(below.y, 100);
  // The target is the centre itself, so there is no direction to follow. The centre is returned,
  // where scaling by the distance would divide by zero.
  const CanvasVec same = rect_border_toward(r, {100, 50});
  EXPECT_FLOAT_EQ(same.x, 100);
  const ui::Rect clip{0, 0, 100, 100};
  // Both cards lie outside the view, one on each side, yet the line between them crosses it.
  // Testing the cards alone would drop a visible edge.
  EXPECT_TRUE(edge_may_be_visible({-300, 40, -250, 60}, {250, 40, 300, 60}, clip));  // the span crosses
  // Both cards are left of the view, so the box spanning them ends at x = -250 and cannot touch
  // it.
  EXPECT_FALSE(edge_may_be_visible({-300, -300, -250, -250}, {-300, 250, -250, 300}, clip));
}

TEST(Blueprint, CardRowsAndTheLiveRepaint) {
  Canvas c;
  board::Quest m = quest("qst_a", "Checklist card");
  m.status = QuestStatus::Completed;
  // An agent that cannot be found gets no row, which moves the rows below it up. The position
  // check further down relies on that.
  m.assigned_agent = "agt_gone";  // not on the roster
  m.todos.resize(3);
  for (auto& todo : m.todos) todo.status = brain::rpg::TodoStatus::Done;
  // Spaces alone count as no next action, so the card must not show an empty "next:" line.
  m.next_action = "   ";
  fill(c.board, {m, done_quest("qst_b")});
  c.frame();
  c.hold(1);
  c.frame();
  (void)c.h.ctx().take_repaint_deadline();
  // The deadline was taken just before, so one found after this frame must have been asked for by
  // this frame.
  c.frame();
  EXPECT_TRUE(t::has_text(c.h.texts(), "3/3"));
  EXPECT_FALSE(t::has_text(c.h.texts(), "next:"));
  EXPECT_FALSE(c.h.ctx().repaint_deadline()) << "nothing animates";
  // The checklist sits right under the header band (no agent row).
  const std::vector<ImVec2> figure = c.h.word_centres("3/3");
  ASSERT_FALSE(figure.empty());
  const ImVec2 centre = c.card_centre("qst_a");
  // The card's top is 44 above its centre. The figure's middle must lie less than 40 below that
  // top (22 + 4 + 14), which leaves no room for another row in between.
  EXPECT_LT(figure[0].y, centre.y - 44 + 22 + 4 + 14);
  // An open card pulses: a repaint is asked for.
  c.board.missions[1].status = QuestStatus::Active;
  c.frame();
  EXPECT_TRUE(c.h.ctx().repaint_deadline());
}

TEST(Blueprint, ACollapsedLanesBarShowsItsDoneAndActiveShares) {
  Canvas c;
  c.board.campaigns = {campaign("qst_c", "Twelve", CampaignState::Running),
                       campaign("qst_o", "Other", CampaignState::Running)};
  std::vector<board::Quest> lane;
  for (int k = 0; k < 12; ++k) {
    // Missions 0 to 4 are completed and 5 to 11 active, which gives the 5 and 7 of the text and of
    // the bar.
    lane.push_back(in_campaign("qst_" + std::to_string(k), "qst_c", k < 5 ? QuestStatus::Completed : QuestStatus::Active));
  }
  // A shown card elsewhere, so the canvas is not empty.
  lane.push_back(in_campaign("qst_shown", "qst_o"));
  fill(c.board, std::move(lane));
  c.board.collapsed_campaigns["qst_c"] = true;
  // The fit brings the collapsed lane into view, large enough for its bar.
  c.frame();
  c.frame();
  c.frame();
  // Small zooms leave out a lane's finer parts. Checked first, so that a bar missing further down
  // is not simply the result of a view too small.
  ASSERT_GE(c.state.zoom, 0.46f);
  EXPECT_TRUE(t::has_text(c.h.texts(), "5 done / 7 active"));
  const auto frame = std::find_if(c.state.lane_frames.begin(), c.state.lane_frames.end(),
                                  [](const LaneFrame& f) { return f.collapsed; });
  ASSERT_NE(frame, c.state.lane_frames.end());
  // The same green and amber may be used on cards and badges too, so points are taken from the
  // lane's own panel only.
  const ui::Rect panel = c.camera().to_screen(frame->rect);
  const auto in_panel = [&](ui::Color32 colour) {
    std::vector<ImVec2> out;
    for (const ImVec2& p : vertices_of(colour)) {
      if (p.x >= panel.x0 && p.x <= panel.x1 && p.y >= panel.y0 && p.y <= panel.y1) out.push_back(p);
    }
    return out;
  };
  // The track, the done share in green, then the active share in amber at 85 %.
  const std::vector<ImVec2> track_points = in_panel(ui::Color32::rgb(0x22, 0x2C, 0x36));
  const std::vector<ImVec2> done_points = in_panel(ui::Color32::rgb(0x39, 0xD9, 0x8A));
  const std::vector<ImVec2> active_points = in_panel(ui::scale_color(ui::Color32::rgb(0xFF, 0xB4, 0x54), 0.85f));
  ASSERT_FALSE(track_points.empty());
  ASSERT_FALSE(done_points.empty());
  ASSERT_FALSE(active_points.empty());
  const ui::Rect track = bounds_of(track_points);
  const ui::Rect done = bounds_of(done_points);
  const ui::Rect active = bounds_of(active_points);
  // One mission is a twelfth of the bar, more than 2.3 points on a bar over 28 wide. The tolerance
  // of 1.5 below can therefore not hide a share that is off by one mission.
  ASSERT_GT(track.width(), 28);
  // Filled shapes keep their inner vertices half a point inside the edge.
  EXPECT_NEAR(done.x0, track.x0, 1.01f);
  EXPECT_NEAR(done.width(), track.width() * 5 / 12, 1.5f);
  // The active share starts where the done share ends. On a bar 120 wide, done would take 50 and
  // active the remaining 70.
  EXPECT_NEAR(active.x0, track.x0 + track.width() * 5 / 12, 1.01f);
  EXPECT_NEAR(active.width(), track.width() * 7 / 12, 1.5f);
  EXPECT_NEAR(active.x1, track.x1, 1.01f) << "the two shares fill the bar";
  EXPECT_NEAR(done.y0, track.y0, 1.01f);
  EXPECT_NEAR(active.y1, track.y1, 1.01f);
}

TEST(Blueprint, AFullChecklistReadsInGreen) {
  Canvas c;
  board::Quest m = quest("qst_a", "Checklist card");
  m.todos.resize(3);
  for (auto& todo : m.todos) todo.status = brain::rpg::TodoStatus::Done;
  board::Quest partial = quest("qst_b", "Half card");
  partial.todos.resize(3);
  // One of three is done. The other two keep the default status, which must not count as done.
  partial.todos[0].status = brain::rpg::TodoStatus::Done;
  fill(c.board, {m, partial});
  c.frame();
  c.hold(1);
  c.frame();
  c.frame();
  const auto figure_box = [&](std::string_view figure) -> std::optional<ui::Rect> {
    for (const ui::DrawnText& d : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
      const std::size_t at = d.text.find(figure);
      // The first run of text that holds the figure decides, so each card needs a figure that
      // appears nowhere else.
      if (at == std::string::npos) continue;
      // The figure's word among the run's words.
      std::size_t k = 0;
      // Counts the words that end before the figure. In "Build 3/3" the figure starts at 6 and one
      // word ends before it, so k is 1.
      for (std::size_t i = 0; i < at; ++i) k += d.text[i] != ' ' && (i + 1 == at || d.text[i + 1] == ' ') ? 1 : 0;
      // `words` holds a left and a right x for each word, so word 1 has its sides at indexes 2 and
      // 3. Top and bottom come from the whole run.
      if (2 * k + 1 < d.words.size()) return ui::Rect{d.words[2 * k], d.rect.y0, d.words[2 * k + 1], d.rect.y1};
    }
    return std::nullopt;
  };
  const auto colours_in = [&](const ui::Rect& box, ui::Color32 colour) {
    std::size_t n = 0;
    // Each comparison adds 0 or 1. Only the figure's box is searched, because both colours can
    // appear elsewhere on the card.
    for (const ImVec2& p : vertices_of(colour)) n += p.x >= box.x0 && p.x <= box.x1 && p.y >= box.y0 && p.y <= box.y1;
    return n;
  };
  const ui::Color32 green = ui::Color32::rgb(0x39, 0xD9, 0x8A);
  const ui::Color32 grey = ui::Color32::rgb(0x9F, 0xB0, 0xAA);
  const std::optional<ui::Rect> full = figure_box("3/3");
  const std::optional<ui::Rect> half = figure_box("1/3");
  ASSERT_TRUE(full.has_value());
  ASSERT_TRUE(half.has_value());
  EXPECT_GT(colours_in(*full, green), 0u) << "3 of 3 done reads in green";
  // The absence of grey matters as well: green alone could come from a figure drawn in two
  // colours.
  EXPECT_EQ(colours_in(*full, grey), 0u);
  EXPECT_GT(colours_in(*half, grey), 0u) << "1 of 3 keeps the agent name's grey";
  EXPECT_EQ(colours_in(*half, green), 0u);
}

TEST(Blueprint, ASatisfiedDependencyFlowsAndAChildsArrowEndsAtItsParent) {
  Canvas c;
  board::Quest dep = quest("qst_dep", "Dependency");
  dep.status = QuestStatus::Completed;
  board::Quest open = quest("qst_open", "Open work");
  // The flow needs both ends: a completed dependency and a mission still open that waits for it.
  open.status = QuestStatus::Active;
  open.depends_on = {"qst_dep"};
  board::Quest parent = quest("qst_parent", "Parent");
  parent.status = QuestStatus::Completed;
  board::Quest child = quest("qst_child", "Child");
  child.status = QuestStatus::Completed;
  child.parent_mission = "qst_parent";
  fill(c.board, {dep, open, parent, child});
  c.frame();
  c.hold(1);
  // Place the cards apart: the dependency above the open mission, the
  // parent left of its child.
  c.board.card_positions = {{"qst_dep", {-300, -150}}, {"qst_open", {-300, 150}}, {"qst_parent", {200, 0}},
                            {"qst_child", {500, 0}}};
  // Positions written by hand do not rebuild anything by themselves, so the flag has to be set.
  c.board.geometry_dirty = true;
  c.frame();
  c.frame();
  const BlueprintCamera cam = c.camera();
  // Gives the screen point where the line between two card centres leaves the first card. Edges
  // should start and end at these points, so the test computes them with the same function.
  const auto border = [&](const std::string& from, const std::string& toward) {
    const ImVec2 other = c.card_centre(toward);
    const CanvasVec v = rect_border_toward(cam.card_rect(c.board.card_positions.at(from)), {other.x, other.y});
    return ImVec2(v.x, v.y);
  };
  // The flow dot: radius 2, in the flow colour at some brightness (all its
  // channels scaled alike), on the segment from the dependency to the open mission.
  const std::vector<ImVec2> dot = vertices_where([](ui::Color32 k) {
    // Brightness scales alpha along with the colour, so the channels are compared with alpha: at
    // 255 they are 168, 240 and 255, at 100 about 65, 94 and 100. Small differences are rounding.
    // Very low alpha is left out, because there nearly any dark colour would fit.
    return k.a > 20 && std::abs(k.b - k.a) <= 1 && std::abs(k.r - k.a * 0xA8 / 255) <= 2 && std::abs(k.g - k.a * 0xF0 / 255) <= 2;
  });
  ASSERT_FALSE(dot.empty()) << "no flow dot";
  const ui::Rect d = bounds_of(dot);
  // The dot is 4 across, and its matching vertices lie half a point inside on either side, which
  // leaves 3.
  EXPECT_NEAR(d.width(), 3, 1.2f) << "a radius-2 dot (inner vertices half a point in)";
  EXPECT_NEAR(d.height(), 3, 1.2f);
  const ImVec2 a = border("qst_dep", "qst_open");
  const ImVec2 b = border("qst_open", "qst_dep");
  const ImVec2 centre((d.x0 + d.x1) / 2, (d.y0 + d.y1) / 2);
  // Both cards have the same x, so the edge is vertical and the dot must keep that x wherever it
  // is on its way.
  EXPECT_NEAR(centre.x, a.x, 1.0f) << "on the edge";
  // The dot moves with time, so its height is only bounded: between the dependency's lower border
  // and the open mission's upper one.
  EXPECT_GE(centre.y, a.y - 1);
  EXPECT_LE(centre.y, b.y + 1);
  EXPECT_TRUE(c.h.ctx().repaint_deadline()) << "the flow animates";
  // The child's arrow: violet, from the child's border to the parent's,
  // the arrow head's tip on the parent's border.
  const std::vector<ImVec2> violet = vertices_of(kParentViolet);
  ASSERT_FALSE(violet.empty()) << "no parent arrow";
  const ImVec2 tip = border("qst_parent", "qst_child");
  const ImVec2 tail = border("qst_child", "qst_parent");
  const ui::Rect arrow = bounds_of(violet);
  // The parent is on the left, so the arrow's leftmost point is its tip. On the canvas it runs
  // from 402 (500 - 98) to 298 (200 + 98).
  EXPECT_NEAR(arrow.x0, tip.x, 1.5f) << "it ends at the parent's border";
  EXPECT_NEAR(arrow.x1, tail.x, 1.5f) << "it starts at the child's border";
  const ui::Rect parent_card = cam.card_rect(c.board.card_positions.at("qst_parent"));
  for (const ImVec2& p : violet) EXPECT_GE(p.x, parent_card.x1 - 1.5f) << "nothing inside the parent's card";
}

TEST(Blueprint, OddInputDrawsWithoutFault) {
  Canvas c;
  // The window's renderer takes draw lists past 65,536 vertices.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  std::vector<board::Quest> many;
  // Spread over seven campaigns, with each mission depending on the one before it. That is a chain
  // of 4999 links, which a layout following dependencies by recursion would feel, and each also
  // names a mission that does not exist.
  for (int k = 0; k < 5000; ++k) {
    board::Quest q = in_campaign("qst_" + std::to_string(k), "qst_c" + std::to_string(k % 7),
                                 k % 3 == 0 ? QuestStatus::Active : QuestStatus::Completed);
    if (k > 0) q.depends_on = {"qst_" + std::to_string(k - 1), "qst_missing"};
    many.push_back(std::move(q));
  }
  fill(c.board, std::move(many));
  c.frame();
  c.frame();
  EXPECT_EQ(c.board.card_positions.size(), 5000u);
  // The cards need not all fit in view: the zoom stops at its lower limit instead of going on
  // towards zero.
  EXPECT_GE(c.state.zoom, 0.2f);
  // Every card on one point: one frame around it, a fit that stays finite.
  for (auto& [id, pos] : c.board.card_positions) pos = {0, 0};
  c.board.geometry_dirty = true;
  c.board.fit_requested = true;
  c.frame();
  EXPECT_TRUE(std::isfinite(c.state.zoom));
  EXPECT_TRUE(std::isfinite(c.state.pan_x));
  // A zero-size bound fits at the fit's top zoom.
  BlueprintCamera cam{{0, 0, 800, 600}, 0, 0, 1};
  // A bound without width or height would mean a division by zero when the zoom is computed, so
  // the fit falls back to its largest zoom.
  fit_to(cam, ui::Rect{5, 5, 5, 5});
  EXPECT_FLOAT_EQ(cam.zoom, 1.15f);
  // The point (5, 5) is centred: minus 1.15 times 5 is -5.75.
  EXPECT_FLOAT_EQ(cam.pan_x, -1.15f * 5);
}

TEST(Blueprint, TheBoardsToolbarSwitchesViewsAndFits) {
  HeadlessUi h(1400, 900, t::vessarin_fonts());
  board::BoardTab board;
  BlueprintState state;
  fill(board, {done_quest("qst_a", "qst_c"), done_quest("qst_b", "qst_c")});
  BoardDrawParts parts;
  parts.blueprint = &state;
  const std::filesystem::path ws = "/nowhere";
  const auto draw = in_window([&](ui::Context& ctx) { (void)draw_mission_board(ctx, ws, &board, parts); });
  // Drawn twice so that the clicks below aim at a toolbar that has settled into its place.
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(t::has_text(h.texts(), "Blueprint"));
  EXPECT_TRUE(t::has_text(h.texts(), "Kanban"));
  EXPECT_TRUE(t::has_text(h.texts(), "Fit"));
  EXPECT_FALSE(board.card_positions.empty());
  // The new board may have a fit pending already. Cleared here, so that the flag seen after the
  // click comes from the button.
  board.fit_requested = false;
  const std::vector<ImVec2> fit = h.word_centres("Fit");
  ASSERT_EQ(fit.size(), 1u);
  h.click(fit[0].x, fit[0].y, draw);
  EXPECT_TRUE(board.fit_requested);
  const std::vector<ImVec2> kanban = h.word_centres("Kanban");
  ASSERT_EQ(kanban.size(), 1u);
  h.click(kanban[0].x, kanban[0].y, draw);
  EXPECT_TRUE(board.kanban_mode);
  h.frame(draw);
  // Fit belongs to the blueprint, so the button goes away with it, and the board shows its columns
  // with their counts.
  EXPECT_FALSE(t::has_text(h.texts(), "Fit"));
  EXPECT_TRUE(t::has_text(h.texts(), "Done (2)"));
}

TEST(Blueprint, TheToolbarWrapsInANarrowCentreKeepingItsOrder) {
  // The toolbar's items as drawn: the box of each one's word (the frame
  // report reads a row of items as one run of words).
  const std::vector<std::string> items = {"Mission", "Blueprint", "Kanban", "shown", "Fit", "Reload"};
  const auto boxes = [&] {
    std::vector<ui::Rect> out;
    for (const std::string& item : items) {
      std::optional<ui::Rect> box;
      for (const ui::DrawnText& d : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
        std::size_t k = 0;
        // Walks the run word by word. Extra spaces are skipped without raising k, because k must
        // match the word pairs in `words`.
        for (std::size_t at = 0; at < d.text.size() && !box;) {
          // At the last word `find` returns `npos`, and the minimum turns that into the end of the
          // text.
          const std::size_t end = std::min(d.text.find(' ', at), d.text.size());
          if (end == at) {
            ++at;
            continue;
          }
          if (d.text.substr(at, end - at) == item && 2 * k + 1 < d.words.size()) {
            box = ui::Rect{d.words[2 * k], d.rect.y0, d.words[2 * k + 1], d.rect.y1};
          }
          ++k;
          at = end;
        }
        if (box) break;
      }
      // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
      // lambda that returns one.
      EXPECT_TRUE(box.has_value()) << item;
      // A missing item still adds an empty box, which keeps the boxes in step with `items` for the
      // indexes used below.
      out.push_back(box.value_or(ui::Rect{}));
    }
    return out;
  };
  for (const float width : {1400.0f, 300.0f}) {
    SCOPED_TRACE(width);
    HeadlessUi h(width, 600, t::vessarin_fonts());
    board::BoardTab board;
    BlueprintState state;
    fill(board, {done_quest("qst_a", "qst_c"), done_quest("qst_b", "qst_c")});
    // Matches the path that is drawn, so the board counts as loaded and the click on Reload has
    // something to clear.
    board.loaded_workspace = "/nowhere";
    BoardDrawParts parts;
    parts.blueprint = &state;
    const std::filesystem::path ws = "/nowhere";
    const auto draw = in_window([&](ui::Context& ctx) { (void)draw_mission_board(ctx, ws, &board, parts); }, width, 600);
    h.frame(draw);
    h.frame(draw);
    const std::vector<ui::Rect> r = boxes();
    float rows = 1;
    for (std::size_t i = 0; i < r.size(); ++i) {
      EXPECT_GE(r[i].x0, 0) << items[i];
      EXPECT_LE(r[i].x1, width) << items[i] << " is cut";
      if (i == 0) continue;
      // Reading order: later on the same row, or on a lower row.
      const bool same_row = std::fabs(r[i].y0 - r[i - 1].y0) < 4 && std::fabs(r[i].y1 - r[i - 1].y1) < 4;
      if (same_row) {
        EXPECT_GT(r[i].x0, r[i - 1].x1) << items[i];
      } else {
        // A wrapped item must start below the whole of the one before it, or the two rows would
        // overlap.
        EXPECT_GE(r[i].y0, r[i - 1].y1) << items[i];
        ++rows;
      }
    }
    // Checks both directions: the narrow window must wrap, and the wide one must not.
    EXPECT_EQ(rows > 1, width < 400) << "one row when it fits, wrapped when it does not";
    // Reload is in reach: a click on it asks for a rebuild.
    ASSERT_TRUE(h.click_word("Reload", draw));
    EXPECT_FALSE(board.loaded_workspace.has_value());
    // Cleared after the Reload click, as frames drawn since then may have asked for a fit on their
    // own.
    board.fit_requested = false;
    ASSERT_TRUE(h.click_word("Fit", draw));
    EXPECT_TRUE(board.fit_requested);
  }
}

}  // namespace
}  // namespace vessarin::board_tab
