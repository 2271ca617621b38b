// The animated switch: it starts at its target, travels linearly with the
// frame clock, asks for frames while it travels, and stands still when the
// clock does not move on or runs backwards.
#include "ui/animation.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vessarin::ui {
namespace {

TEST(AnimateBool, TravelsWithTheFrameClock) {
  Context ctx;
  const WidgetId id = text_id("switch");
  ctx.begin_frame(1.0, std::nullopt);
  EXPECT_FLOAT_EQ(animate_bool(ctx, id, true, 0.5f), 1.0f);  // a new switch starts where it points
  EXPECT_FALSE(ctx.repaint_requested());
  ctx.begin_frame(1.1, std::nullopt);
  EXPECT_NEAR(animate_bool(ctx, id, false, 0.5f), 0.8f, 1e-5);
  EXPECT_TRUE(ctx.repaint_requested());
  (void)ctx.take_repaint_deadline();
  ctx.begin_frame(1.05, std::nullopt);  // the clock ran backwards: no step
  EXPECT_NEAR(animate_bool(ctx, id, false, 0.5f), 0.8f, 1e-5);
  ctx.begin_frame(1.25, std::nullopt);
  EXPECT_NEAR(animate_bool(ctx, id, false, 0.5f), 0.4f, 1e-5);
  ctx.begin_frame(1.25, std::nullopt);
  EXPECT_NEAR(animate_bool(ctx, id, true, 0.5f), 0.4f, 1e-5);  // same time: turning back costs nothing yet
  ctx.begin_frame(9.0, std::nullopt);
  EXPECT_FLOAT_EQ(animate_bool(ctx, id, true, 0.5f), 1.0f);
  (void)ctx.take_repaint_deadline();
  ctx.begin_frame(9.5, std::nullopt);
  EXPECT_FLOAT_EQ(animate_bool(ctx, id, true, 0.5f), 1.0f);
  EXPECT_FALSE(ctx.repaint_requested());  // arrived: no more frames asked
  // No duration (or not a number) jumps.
  ctx.begin_frame(9.6, std::nullopt);
  EXPECT_FLOAT_EQ(animate_bool(ctx, id, false, 0), 0.0f);
  EXPECT_FLOAT_EQ(animate_bool(ctx, id, true, std::numeric_limits<float>::quiet_NaN()), 1.0f);
  // Another id is another switch.
  EXPECT_FLOAT_EQ(animate_bool(ctx, text_id("other"), false, 0.5f), 0.0f);
}

}  // namespace
}  // namespace vessarin::ui
