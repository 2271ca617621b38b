// The settings pages' shared pieces in headless frames: the setting row's
// two layouts by the region's width, its label column's limit, a row
// without help text, the control running once, the two-way choice, and the
// page frame's heading.
#include "settings_pages/page_frame.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "support/headless_ui.hpp"

namespace vessarin::app::settings_pages {
namespace {

using app::testing::has_text;

constexpr std::string_view kLongHelp =
    "A help text long enough to wrap inside the label column at every width this test draws the row at, so that "
    "its lines end where the column does and never under the control.";

class PageFrameTest : public ::testing::Test {
 protected:
  // One frame of `draw` in a region exactly `width` points wide.
  static std::function<void(ui::Context&)> window(float width, std::function<void(ui::Context&)> draw) {
    return [width, draw = std::move(draw)](ui::Context& ctx) {
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 700));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      draw(ctx);
      ImGui::End();
      ImGui::PopStyleVar();
    };
  }
  void frame(float width, const std::function<void(ui::Context&)>& draw) { ui_.frame(window(width, draw)); }
  SettingRowLayout row(float width, std::optional<std::string_view> help) {
    SettingRowLayout layout;
    // Twice: the control's width is measured in the first frame.
    for (int i = 0; i < 2; ++i) {
      frame(width, [&](ui::Context& ctx) {
        bool ticked = false;
        (void)setting_row(ctx, "Label", help, [&] { return setting_checkbox(ctx, "box", ticked); }, &layout);
      });
    }
    return layout;
  }

  app::testing::HeadlessUi ui_{1200, 800, app::testing::vessarin_fonts()};
};

TEST_F(PageFrameTest, RowLayoutFollowsTheRegionsWidth) {
  struct Case {
    float width;
    bool wide;
    float label_limit;
  };
  for (const Case c : {Case{360, true, 208.8f}, Case{359, false, 0}, Case{250, false, 0}, Case{400, true, 232},
                       Case{1000, true, 580}}) {
    SCOPED_TRACE(c.width);
    const SettingRowLayout layout = row(c.width, kLongHelp);
    EXPECT_FLOAT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.wide, c.wide);
    if (c.wide) {
      EXPECT_NEAR(layout.label_limit, c.label_limit, 0.01);
      // The help text wraps inside the column; the control sits at the right
      // end, beside the label.
      EXPECT_LE(layout.label.x1, c.label_limit + 1.01f);
      EXPECT_GT(layout.label.width(), c.label_limit - 60);
      EXPECT_NEAR(layout.control.x1, c.width, 1.0f);
      EXPECT_LT(layout.control.y0, layout.label.y1);
    } else {
      // Stacked: the control 4 points below the label at the left edge.
      EXPECT_NEAR(layout.control.x0, 0, 1.0f);
      EXPECT_GE(layout.control.y0, layout.label.y1 + 4);
    }
  }
  EXPECT_FLOAT_EQ(setting_label_column_width(100), 160);
}

TEST_F(PageFrameTest, AShortLabelLeavesTheColumnNarrowAndTheControlAtTheEnd) {
  const SettingRowLayout layout = row(1000, std::nullopt);
  EXPECT_LT(layout.label.width(), 100);
  EXPECT_NEAR(layout.control.x1, 1000, 1.0f);
}

TEST_F(PageFrameTest, ARowWithoutHelpShowsOnlyItsLabel) {
  for (float width : {250.0f, 600.0f}) {
    SCOPED_TRACE(width);
    const SettingRowLayout bare = row(width, std::nullopt);
    const auto texts = ui_.texts();
    EXPECT_TRUE(has_text(texts, "Label"));
    // Strong text is drawn twice, a point apart; nothing else.
    for (const std::string& t : texts) EXPECT_EQ(t, "Label");
    const SettingRowLayout helped = row(width, "One line.");
    // The label alone: one line of text, no empty line under it.
    EXPECT_LT(bare.label.height(), helped.label.height());
    EXPECT_LT(bare.label.height(), 20);
  }
}

TEST_F(PageFrameTest, TheControlRunsOnceAndItsResultIsTheRows) {
  int runs = 0;
  frame(600, [&](ui::Context& ctx) {
    const int got = setting_row(ctx, "Label", std::nullopt, [&] {
      ++runs;
      return 41 + runs;
    });
    EXPECT_EQ(got, 42);
  });
  EXPECT_EQ(runs, 1);
}

TEST_F(PageFrameTest, TheTwoWayChoiceChangesOnlyToTheOtherValue) {
  enum class Pick { A, B };
  Pick value = Pick::A;
  int changes = 0;
  const auto draw = [&](ui::Context& ctx) {
    if (ui_segment_option<Pick>(ctx, "pick", value, {{{Pick::A, "Alpha"}, {Pick::B, "Beta"}}})) ++changes;
  };
  frame(600, draw);
  ASSERT_TRUE(ui_.click_word("Alpha", window(600, draw)));
  EXPECT_EQ(value, Pick::A);
  EXPECT_EQ(changes, 0);
  ASSERT_TRUE(ui_.click_word("Beta", window(600, draw)));
  EXPECT_EQ(value, Pick::B);
  EXPECT_EQ(changes, 1);
}

TEST_F(PageFrameTest, ThePageFrameDrawsItsHeadingUnlessTheresNone) {
  const auto page = [&](std::optional<std::string_view> heading) {
    frame(600, [&](ui::Context& ctx) {
      draw_page_frame(ctx, heading, [&] { section_frame(ctx, "Section", [] { ImGui::TextUnformatted("body"); }); });
    });
    return ui_.texts();
  };
  auto texts = page("General");
  EXPECT_TRUE(has_text(texts, "General"));
  EXPECT_TRUE(has_text(texts, "Section"));
  EXPECT_TRUE(has_text(texts, "body"));
  texts = page(std::nullopt);
  EXPECT_FALSE(has_text(texts, "General"));
  EXPECT_TRUE(has_text(texts, "body"));
}

}  // namespace
}  // namespace vessarin::app::settings_pages
