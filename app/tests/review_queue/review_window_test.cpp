// The review window's body in headless frames: the 500-row cap and its
// button, virtual rows, the one-shot notice, rows without related ids, the
// empty state, and the title bar's drag area.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "review_queue/review_window.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::review_queue {
namespace {

using app::testing::has_text;
using app::testing::HeadlessUi;

// Each test keeps its state in a Body, changes the fields it cares about, draws one or more frames
// through HeadlessUi, and then checks the drawn texts and the counts returned in drawn. Since that
// state outlives a frame, a button press, a used-up notice or a selected row shows up in the same
// fields afterwards. Items are numbered from zero, so ids and targets are distinct and a test can
// tell which row was hit.
std::vector<ReviewItem> many(std::size_t n) {
  std::vector<ReviewItem> out;
  for (std::size_t i = 0; i < n; ++i) {
    ReviewItem it;
    it.kind = ReviewKind::Merge;
    it.id = "merge:" + std::to_string(i);
    it.title = "Item " + std::to_string(i);
    it.source = "worktree";
    it.target = target::Mission{std::to_string(i)};
    out.push_back(std::move(it));
  }
  return out;
}

struct Body {
  bool close = true;
  std::pair<float, float> drag{0, 0};
  std::vector<ReviewItem> items;
  bool cc_open = false;
  bool rq_open = true;
  std::optional<std::string> notice;
  bool show_all = false;
  std::optional<ReviewTarget> selected;
  ReviewBodyDrawn drawn;
  float height = 560;

  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(520, height));
    // The position is fixed and NoMove set, so a drag on the body's own bar reports a distance in
    // drag without shifting the window. The pointer coordinates used by the tests therefore stay
    // valid from frame to frame.
    ImGui::Begin("review_body_test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
    drawn = draw_review_queue_body(ctx, ReviewBodyIo{close, drag, items, cc_open, rq_open, notice, show_all, height,
                                                     selected});
    ImGui::End();
  }
  // The returned function holds a pointer to this Body, so the Body must stay alive and in place
  // while frames are drawn with it.
  std::function<void(ui::Context&)> fn() {
    return [this](ui::Context& ctx) { draw(ctx); };
  }
};

TEST(ReviewWindowBody, FiveHundredRowsHaveNoButtonAndTheFiveHundredAndFirstHas) {
  HeadlessUi ui(1000, 800, app::testing::vessarin_fonts());
  Body body;
  body.items = many(500);
  ui.frame(body.fn());
  EXPECT_EQ(body.drawn.listed, 500u);
  EXPECT_FALSE(body.drawn.show_more);
  EXPECT_TRUE(has_text(ui.texts(), "500 pending"));

  body.items = many(501);
  ui.frame(body.fn());
  EXPECT_EQ(body.drawn.listed, 500u);
  EXPECT_TRUE(body.drawn.show_more);
  EXPECT_TRUE(has_text(ui.texts(), "Show 1 more"));
  ASSERT_TRUE(ui.click_word("Show", body.fn()));
  EXPECT_TRUE(body.show_all);
  // One more frame is drawn with show_all set, so drawn describes the full list, not a frame from
  // during the click.
  ui.frame(body.fn());
  EXPECT_EQ(body.drawn.listed, 501u);
  EXPECT_FALSE(body.drawn.show_more);
}

TEST(ReviewWindowBody, TenThousandItemsDrawOnlyTheRowsInView) {
  HeadlessUi ui(1000, 800, app::testing::vessarin_fonts());
  Body body;
  body.items = many(10'000);
  body.show_all = true;
  ui.frame(body.fn());
  EXPECT_EQ(body.drawn.listed, 10'000u);
  // The lower bound keeps the test from passing when no row is drawn at all.
  EXPECT_GT(body.drawn.drawn_rows, 0u);
  EXPECT_LT(body.drawn.drawn_rows, 12u);
}

TEST(ReviewWindowBody, TheNoticeIsShownOnce) {
  HeadlessUi ui(1000, 800, app::testing::vessarin_fonts());
  Body body;
  body.items = many(1);
  body.notice = std::string(kGoneNotice);
  ui.frame(body.fn());
  EXPECT_TRUE(body.drawn.notice_shown);
  // Drawing the notice empties the optional, which is why the second frame has nothing to show.
  EXPECT_FALSE(body.notice);
  EXPECT_TRUE(has_text(ui.texts(), "That item is no longer available"));
  ui.frame(body.fn());
  EXPECT_FALSE(body.drawn.notice_shown);
  EXPECT_FALSE(has_text(ui.texts(), "That item is no longer available"));
}

TEST(ReviewWindowBody, RelatedIdsMakeAThirdLine) {
  HeadlessUi ui(1000, 800, app::testing::vessarin_fonts());
  Body body;
  body.items = many(1);
  ui.frame(body.fn());
  EXPECT_FALSE(has_text(ui.texts(), "mission "));
  body.items[0].related_mission = "mission_2024_0f3a9c1d77";
  body.items[0].related_campaign = "qst_1";
  ui.frame(body.fn());
  // The mission id is cut to an ellipsis and eight characters of its last part: 0f3a9c1d77 becomes
  // 0f3a9c1d. The short campaign id stays whole.
  EXPECT_TRUE(has_text(ui.texts(), "mission \u20260f3a9c1d \u00b7 campaign qst_1"));
}

TEST(ReviewWindowBody, EmptyStateAndAClickedRow) {
  HeadlessUi ui(1000, 800, app::testing::vessarin_fonts());
  Body body;
  ui.frame(body.fn());
  EXPECT_TRUE(has_text(ui.texts(), "0 pending"));
  EXPECT_TRUE(has_text(ui.texts(), "Inbox clear"));
  body.items = many(2);
  ui.frame(body.fn());
  ASSERT_TRUE(ui.click_word("Item", body.fn(), true));
  ASSERT_TRUE(body.selected);
  // Both rows contain the word Item; target 1 proves that the click landed on the second.
  EXPECT_EQ(*body.selected, ReviewTarget(target::Mission{"1"}));
}

TEST(ReviewWindowBody, TheBarDragsExceptItsLastFortyPoints) {
  HeadlessUi ui(1000, 800, app::testing::vessarin_fonts());
  Body body;
  const auto drag_from = [&](float x) {
    std::pair<float, float> total{0, 0};
    ui.move(x, 14);
    ui.frame(body.fn());
    ui.press();
    ui.frame(body.fn());
    for (int i = 1; i <= 3; ++i) {
      ui.move(x + 10 * i, 14 + 5 * i);
      ui.frame(body.fn());
      // Each frame's drag is added up, so it has to be that frame's movement, not the distance
      // since the press.
      total.first += body.drag.first;
      total.second += body.drag.second;
    }
    ui.release();
    ui.frame(body.fn());
    return total;
  };
  const auto moved = drag_from(100);
  EXPECT_GT(moved.first, 0);
  EXPECT_GT(moved.second, 0);
  // The bar is as wide as the body (520 less the window's padding); its
  // last 40 points hold the close button.
  const float bar_right = 520 - ImGui::GetStyle().WindowPadding.x;
  // The press lands 10 points inside the excluded strip. With a padding of 8, for example, the bar
  // ends at 512, the strip starts at 472 and the press is at 482.
  const auto still = drag_from(bar_right - 30);
  EXPECT_EQ(still, std::make_pair(0.0f, 0.0f));
}

}  // namespace
}  // namespace vessarin::review_queue
