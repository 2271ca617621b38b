// The seam dockables' frame-clock pieces on headless frames: the open
// animation and its restart, compact handles and their hot flag read a frame
// late, the press of a frame, the header buttons' texts and a resize grip.
#include "dockable_overlay/overlay_paint.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/headless_ui.hpp"

namespace vessarin::dockable_overlay {
namespace {

using app::testing::has_text;
using app::testing::HeadlessUi;

TEST(DockAnimation, RunsLinearlyOverTwentyTwoHundredthsAndRestartsFromZero) {
  HeadlessUi ui;
  float f = 0;
  int frames = 0;
  ui.frame([&](ui::Context& ctx) { f = animate_dock_transition(ctx, "anim", true, false); });
  EXPECT_FLOAT_EQ(f, 0);  // the first frame starts it
  while (f < 1 && frames < 100) {
    ui.frame([&](ui::Context& ctx) {
      f = animate_dock_transition(ctx, "anim", true, false);
      if (f > 0 && f < 1) {
        EXPECT_TRUE(ctx.repaint_requested());
      }
    });
    ++frames;
  }
  // 0.22 s at 60 frames a second.
  EXPECT_EQ(frames, 14);
  // Open, it stays at 1 and asks for nothing more.
  ui.frame([&](ui::Context& ctx) {
    (void)ctx.take_repaint_deadline();
    f = animate_dock_transition(ctx, "anim", true, false);
    EXPECT_FLOAT_EQ(f, 1);
    EXPECT_FALSE(ctx.repaint_requested());
  });
  // A restart is 0 at once, and the next frames animate from there.
  ui.frame([&](ui::Context& ctx) { f = animate_dock_transition(ctx, "anim", true, true); });
  EXPECT_FLOAT_EQ(f, 0);
  ui.frame([&](ui::Context& ctx) { f = animate_dock_transition(ctx, "anim", true, false); });
  EXPECT_NEAR(f, (1.0f / 60) / 0.22f, 1e-4);
  // Closing runs back down.
  ui.frame([&](ui::Context& ctx) { f = animate_dock_transition(ctx, "anim", false, false); });
  EXPECT_NEAR(f, 0, 1e-5);
}

TEST(HandleWidth, CompactOffNeverAnimatesAndReportsFactorOne) {
  HeadlessUi ui;
  const ui::WidgetId handle = ui::text_id("handle");
  for (int i = 0; i < 5; ++i) {
    ui.frame([&](ui::Context& ctx) {
      (void)ctx.take_repaint_deadline();
      const auto [w, factor] = dock_handle_width(ctx, handle, i % 2 == 0, false);
      EXPECT_FLOAT_EQ(w, 28);
      EXPECT_FLOAT_EQ(factor, 1);
      EXPECT_FALSE(ctx.repaint_requested());
    });
  }
}

TEST(HandleWidth, ACompactHandleWidensOneFrameAfterItsHotFlagIsSet) {
  HeadlessUi ui;
  const ui::WidgetId handle = ui::with_word(ui::text_id("handle"), "expand");
  std::vector<float> widths;
  for (int i = 0; i < 14; ++i) {
    ui.frame([&](ui::Context& ctx) {
      // Read before drawing, written after the interaction.
      const auto [w, factor] = dock_handle_width(ctx, handle, is_dock_handle_hot(ctx, handle), true);
      widths.push_back(w);
      set_dock_handle_hot(ctx, handle, true);
    });
  }
  EXPECT_FLOAT_EQ(widths[0], 14);  // the flag was not set yet
  EXPECT_GT(widths[1], 14);        // a frame later it widens
  EXPECT_GT(widths[2], widths[1]);
  EXPECT_FLOAT_EQ(widths.back(), 28);
  ui.frame([&](ui::Context& ctx) { EXPECT_TRUE(is_dock_handle_hot(ctx, handle)); });
  ui::Context fresh;
  EXPECT_FALSE(is_dock_handle_hot(fresh, handle));  // a missing flag reads false
}

TEST(PointerPress, IsThePositionOfAPressThisFrameOnly) {
  HeadlessUi ui;
  std::optional<Point> press;
  ui.move(120, 80);
  ui.frame([&](ui::Context& ctx) { press = pointer_press_position(ctx); });
  EXPECT_FALSE(press);
  ui.press();
  ui.frame([&](ui::Context& ctx) { press = pointer_press_position(ctx); });
  ASSERT_TRUE(press);
  EXPECT_EQ(*press, (Point{120, 80}));
  ui.frame([&](ui::Context& ctx) { press = pointer_press_position(ctx); });
  EXPECT_FALSE(press);  // still held: no new press
}

void in_window(ui::Context& ctx, const std::function<void()>& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(400, 300));
  ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
  (void)ctx;
  body();
  ImGui::End();
}

TEST(HeaderButtons, NameTheDockableAndReportWhatWasAsked) {
  struct Case {
    bool locked, attached;
    int button;  // 0 close, 1 lock, 2 dock
    const char* hover;
  };
  const Case cases[] = {
      {false, true, 0, "Close Debug"},
      {false, true, 1, "Lock open \u2014 keep Debug expanded when clicking away"},
      {true, true, 1, "Unlock \u2014 click outside Debug to dismiss"},
      {false, true, 2, "Undock Debug into a movable FAB"},
      {false, false, 2, "Dock Debug to the AI agent panel"},
  };
  for (const Case& c : cases) {
    HeadlessUi ui(800, 600, app::testing::vessarin_fonts());
    HeaderButtons got;
    const auto draw = [&](ui::Context& ctx) {
      in_window(ctx, [&] {
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        got = draw_dockable_header_buttons(ctx, "Debug", c.locked, c.attached);
      });
    };
    // Buttons of 22 points two apart, from x = 20.
    const float x = 20 + 11 + 24.0f * static_cast<float>(c.button);
    ui.move(x, 31);
    // The tooltip's window shows from its second frame (its first measures it).
    ui.frame(draw);
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_TRUE(has_text(ui.texts(), c.hover)) << c.hover << " among: " << testing::PrintToString(ui.texts());
    ui.press();
    ui.frame(draw);
    ui.release();
    ui.frame(draw);
    EXPECT_EQ(got.close, c.button == 0) << c.hover;
    EXPECT_EQ(got.lock_toggled, c.button == 1) << c.hover;
    EXPECT_EQ(got.attach, c.button == 2 ? std::optional<bool>(!c.attached) : std::nullopt) << c.hover;
  }
}

TEST(ResizeGrip, ReportsItsDragAndWhenTheDragEnds) {
  HeadlessUi ui;
  GripResponse r;
  const auto draw = [&](ui::Context& ctx) {
    r = resize_grip(ctx, "grip", Rect{100, 100, 300, 110}, ui::Cursor::ResizeVertical, "Drag to resize",
                    ui::Color32::rgb(60, 60, 60), ui::Color32::rgb(0, 200, 255), GripEdge::Top);
  };
  ui.move(200, 105);
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_TRUE(r.hovered);
  EXPECT_FALSE(r.dragged);
  ui.press();
  ui.frame(draw);
  ui.move(200, 95);
  ui.frame(draw);
  EXPECT_TRUE(r.dragged);
  EXPECT_FLOAT_EQ(r.dy, -10);
  ui.release();
  ui.frame(draw);
  EXPECT_TRUE(r.drag_ended);
  EXPECT_FALSE(r.dragged);
  ui.frame(draw);
  EXPECT_FALSE(r.drag_ended);
  // A grip that is not a number draws nothing and senses nothing.
  ui.frame([&](ui::Context& ctx) {
    r = resize_grip(ctx, "bad", Rect{NAN, 0, 10, 10}, ui::Cursor::ResizeVertical, "", {}, {}, GripEdge::Left);
  });
  EXPECT_FALSE(r.hovered);
}

}  // namespace
}  // namespace vessarin::dockable_overlay
