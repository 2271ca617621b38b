// Regions in headless frames: sizes, ranges, remembered and overridden
// sizes, the drag edge, a region asked twice, tiny windows.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include "support/headless_ui.hpp"
#include "ui/regions.hpp"

namespace vessarin::app::testing {
namespace {

// Draws panels in simulated frames and compares the rectangles, sizes and flags they return with
// expected numbers. Each panel takes its strip from the space left by the ones asked before it, so
// the order of calls within a frame decides the layout, and the central panel comes last to take
// the rest. A panel's size is kept between frames under its name; the tests change it through
// set_remembered_size or by dragging with a simulated pointer. Pointer changes made on the harness
// are followed by a frame, since the panels react to them only while they are drawn.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// With an inverted range the lower bound is the answer: 50 in 120..100 gives 120. A NaN value
// gives the lower bound, and a NaN bound does not limit at all, so 500 with a NaN upper bound
// stays 500.
TEST(ClampLowerWins, TableOfRanges) {
  struct Case {
    float v, lo, hi, out;
  };
  const Case cases[] = {
      {50, 10, 100, 50},   {5, 10, 100, 10},     {500, 10, 100, 100}, {50, 120, 100, 120},
      {500, 120, 100, 120}, {kNaN, 10, 100, 10}, {50, kNaN, 100, 50}, {500, 10, kNaN, 500},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(ui::clamp_lower_wins(c.v, c.lo, c.hi), c.out) << c.v << " " << c.lo << " " << c.hi;
}

// The side bar and agent panel of the main window frame, on a window `w` wide.
struct Shell {
  ui::PanelResponse activity, side, agent, top, bottom;
  ui::Rect centre;
  // The two bars are asked first and so span the full width; the side panels then share the height
  // between them. The responses stay in the members for the test to read after the frame.
  void draw(ui::Context& ctx) {
    top = ui::Panel::top("title_strip").exact_size(36).show(ctx, [] {});
    bottom = ui::Panel::bottom("status_bar").exact_size(26).show(ctx, [] {});
    activity = ui::Panel::left("activity_bar").exact_size(46).show(ctx, [] {});
    const float avail = ui::available_width(ctx);
    // Holds back 360 points for what comes after the side bar. On a 1200 wide window 1154 are left
    // here, and 794 is cut to 520.
    const float side_max = ui::clamp_lower_wins(avail - 360, 120, 520);
    side = ui::Panel::left("side_bar").default_size(300).size_range(std::min(120.0f, side_max), side_max).resizable(true).show(ctx, [] {
      ImGui::TextUnformatted("side");
    });
    // Measured again because the side bar has taken its share: 1154 - 300 = 854 gives a maximum of
    // 494, so the default of 400 fits.
    const float avail2 = ui::available_width(ctx);
    const float agent_max = ui::clamp_lower_wins(avail2 - 360, 380, 1000);
    agent = ui::Panel::right("agent_panel").default_size(400).size_range(380, agent_max).resizable(true).show(ctx, [] {});
    centre = ui::CentralPanel{}.show(ctx, [] { ImGui::TextUnformatted("centre"); });
  }
};

TEST(Regions, PanelsTakeTheirSidesAndTheCentreTheRest) {
  HeadlessUi h(1200, 800);
  Shell s;
  h.frame([&](ui::Context& ctx) { s.draw(ctx); });
  EXPECT_EQ(s.top.rect, (ui::Rect{0, 0, 1200, 36}));
  EXPECT_EQ(s.bottom.rect, (ui::Rect{0, 774, 1200, 800}));
  EXPECT_EQ(s.activity.rect, (ui::Rect{0, 36, 46, 774}));
  EXPECT_EQ(s.side.rect, (ui::Rect{46, 36, 346, 774}));
  EXPECT_FLOAT_EQ(s.side.available_before, 1200 - 46);
  EXPECT_EQ(s.agent.rect, (ui::Rect{800, 36, 1200, 774}));
  EXPECT_EQ(s.centre, (ui::Rect{346, 36, 800, 774}));
  EXPECT_EQ(ui::remembered_size(h.ctx(), "side_bar"), std::optional<float>(300));
}

TEST(Regions, OnANarrowWindowTheRangesCollapseToTheirLowerBounds) {
  HeadlessUi h(500, 300);
  Shell s;
  h.frame([&](ui::Context& ctx) { s.draw(ctx); });
  EXPECT_FLOAT_EQ(s.side.size, 120);   // 454 - 360 = 94: max clamps up to 120
  // After the activity bar and the side bar 334 points are left; 334 - 360 = -26 is raised to 380.
  EXPECT_FLOAT_EQ(s.agent.size, 380);  // more than is left: the lower bound wins
  // A 100 x 100 window still lays out; the centre may be empty.
  HeadlessUi tiny(100, 100);
  Shell t;
  tiny.frame([&](ui::Context& ctx) { t.draw(ctx); });
  EXPECT_FLOAT_EQ(t.side.size, 120);
  EXPECT_LE(t.centre.width(), 0);
  EXPECT_LE(t.side.rect.x1, 100);  // inside the window, though its size is 120
}

TEST(Regions, BadSizesTakeTheDefault) {
  HeadlessUi h(800, 600);
  // Five different names, because a name asked twice in one frame would not be laid out again.
  ui::PanelResponse a, b, c, d, e;
  h.frame([&](ui::Context& ctx) {
    // The exact size of 0 is refused, and the usable default of 150 beside it applies. The other
    // four have no usable size and end at the built-in constants, which differ for side panels and
    // bars.
    a = ui::Panel::left("a").exact_size(0).default_size(150).show(ctx, {});
    b = ui::Panel::left("b").exact_size(-4).show(ctx, {});
    c = ui::Panel::left("c").default_size(kNaN).show(ctx, {});
    d = ui::Panel::top("d").exact_size(kNaN).show(ctx, {});
    e = ui::Panel::right("e").default_size(-1).size_range(kNaN, kNaN).show(ctx, {});
  });
  EXPECT_FLOAT_EQ(a.size, 150);
  EXPECT_FLOAT_EQ(b.size, ui::kDefaultSidePanelWidth);
  EXPECT_FLOAT_EQ(c.size, ui::kDefaultSidePanelWidth);
  EXPECT_FLOAT_EQ(d.size, ui::kDefaultBarHeight);
  EXPECT_FLOAT_EQ(e.size, ui::kDefaultSidePanelWidth);
  // A remembered size that is not a number is not stored.
  ui::set_remembered_size(h.ctx(), "c", kNaN);
  // The size stored by the frame above is still there after the refused write.
  EXPECT_EQ(ui::remembered_size(h.ctx(), "c"), std::optional<float>(ui::kDefaultSidePanelWidth));
}

TEST(Regions, TheCallerOverridesTheRememberedSizeWithinTheRange) {
  HeadlessUi h(1200, 800);
  ui::PanelResponse r;
  auto draw = [&](ui::Context& ctx) {
    r = ui::Panel::right("agent_panel").default_size(400).size_range(380, 700).resizable(true).show(ctx, {});
  };
  h.frame(draw);
  EXPECT_FLOAT_EQ(r.size, 400);
  ui::set_remembered_size(h.ctx(), "agent_panel", 550);
  h.frame(draw);
  EXPECT_FLOAT_EQ(r.size, 550);
  // The range is applied when the panel is next drawn, so a stored 5000 comes out as 700.
  ui::set_remembered_size(h.ctx(), "agent_panel", 5000);
  h.frame(draw);
  EXPECT_FLOAT_EQ(r.size, 700);
}

TEST(Regions, ASecondRequestInOneFrameTakesNoSpaceAndDrawsNothing) {
  HeadlessUi h(800, 600);
  ui::PanelResponse first, second;
  int drawn = 0;
  float after = 0;
  h.frame([&](ui::Context& ctx) {
    first = ui::Panel::left("twice").exact_size(100).show(ctx, [&] { ++drawn; });
    // The repeat reports the rectangle of the first request but runs no contents; the width left
    // stays 800 - 100 = 700.
    second = ui::Panel::left("twice").exact_size(100).show(ctx, [&] { ++drawn; });
    after = ui::available_width(ctx);
  });
  EXPECT_TRUE(first.shown);
  EXPECT_FALSE(second.shown);
  EXPECT_EQ(second.rect, first.rect);
  EXPECT_EQ(drawn, 1);
  EXPECT_FLOAT_EQ(after, 700);
}

TEST(Regions, DraggingTheEdgeResizesWithinTheRangeAndTheSizeSurvives) {
  HeadlessUi h(1000, 600);
  ui::PanelResponse r;
  auto draw = [&](ui::Context& ctx) {
    r = ui::Panel::left("side_bar").default_size(300).size_range(120, 520).resizable(true).show(ctx, [] {});
    ui::CentralPanel{}.show(ctx, {});
  };
  h.frame(draw);
  // Press on the drag edge (the panel's last points), drag right by 100.
  h.move(298, 300);
  // A frame with the pointer resting on the edge comes before the press, so that the edge can be
  // seen as hovered when the button goes down.
  h.frame(draw);
  h.press();
  h.frame(draw);
  EXPECT_TRUE(r.resizing);
  h.move(398, 300);
  h.frame(draw);
  h.frame(draw);
  // The edge goes to the pointer itself: grabbed at 298 and moved by 100 it gives 398, not 300 +
  // 100.
  EXPECT_FLOAT_EQ(r.size, 398);
  h.move(900, 300);  // past the range: held at its maximum
  h.frame(draw);
  h.frame(draw);
  EXPECT_FLOAT_EQ(r.size, 520);
  h.release();
  h.frame(draw);
  EXPECT_TRUE(r.resize_ended);
  // The end of a resize is reported in the frame of the release and is gone in later ones, while
  // the size stays.
  for (int i = 0; i < 3; ++i) h.frame(draw);
  EXPECT_FLOAT_EQ(r.size, 520);
  EXPECT_FALSE(r.resize_ended);
  EXPECT_EQ(ui::remembered_size(h.ctx(), "side_bar"), std::optional<float>(520));
}

}  // namespace
}  // namespace vessarin::app::testing

namespace vessarin::app::testing {
namespace {

// As the probe draws them: inside another full-window toolkit window.
TEST(Regions, TheDragEdgeWorksWhenPanelsAreAskedInsideAnotherWindow) {
  HeadlessUi h(1000, 700);
  ui::PanelResponse r;
  auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 700));
    // NoMove keeps a drag from moving the host, and NoBringToFrontOnFocus keeps a press from
    // raising it above other windows.
    ImGui::Begin("host", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::InvisibleButton("strip", ImVec2(1000, 28));
    ImGui::BeginGroup();
    // Starts the regions below the 28 point strip instead of at the top of the window.
    ui::begin_regions(ctx, ui::Rect{0, 28, 1000, 700});
    r = ui::Panel::left("side_bar").default_size(300).size_range(120, 520).resizable(true).show(ctx, [] {
      ImGui::TextUnformatted("Side bar");
    });
    ui::CentralPanel{}.show(ctx, {});
    ImGui::EndGroup();
    ImGui::End();
  };
  h.frame(draw);
  h.move(298, 300);
  h.frame(draw);
  h.press();
  h.frame(draw);
  h.move(418, 300);
  h.frame(draw);
  h.frame(draw);
  EXPECT_FLOAT_EQ(r.size, 418);
  h.release();
  h.frame(draw);
}

}  // namespace
}  // namespace vessarin::app::testing
