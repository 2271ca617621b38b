#include "ui/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vessarin::ui {
namespace {

using namespace std::chrono_literals;

TEST(Context, TheEarliestRepaintRequestWins) {
  Context ctx;
  EXPECT_FALSE(ctx.repaint_deadline());
  ctx.request_repaint_after(10s);
  const auto later = *ctx.repaint_deadline();
  ctx.request_repaint_after(1s);
  EXPECT_LT(*ctx.repaint_deadline(), later);
  ctx.request_repaint_after(5s);
  EXPECT_LT(*ctx.repaint_deadline(), later);
  ctx.request_repaint();
  EXPECT_LE(*ctx.repaint_deadline(), Context::Clock::now());
  EXPECT_TRUE(ctx.take_repaint_deadline());
  EXPECT_FALSE(ctx.repaint_deadline());
}

TEST(Context, CommandsKeepTheirOrderAreTakenOnceAndAskForAFrame) {
  Context ctx;
  ctx.send_viewport_command(ViewportCommand::inner_size(1280, 800));
  ASSERT_TRUE(ctx.repaint_deadline());
  EXPECT_LE(*ctx.repaint_deadline(), Context::Clock::now());
  ctx.send_viewport_command(ViewportCommand::screenshot());
  ctx.send_viewport_command(ViewportCommand::close_window());
  auto cmds = ctx.take_viewport_commands();
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0], ViewportCommand::inner_size(1280, 800));
  EXPECT_EQ(cmds[1], ViewportCommand::screenshot());
  EXPECT_EQ(cmds[2], ViewportCommand::close_window());
  EXPECT_TRUE(ctx.take_viewport_commands().empty());
}

TEST(Context, CopiesShareStateAndRequestsFromOtherThreadsWakeTheLoop) {
  Context ctx;
  std::atomic<int> wakes{0};
  ctx.set_waker([&] { ++wakes; });
  Context copy = ctx;
  std::thread t([copy] {
    copy.request_repaint();
    copy.send_viewport_command(ViewportCommand::maximize());
  });
  t.join();
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_TRUE(ctx.repaint_deadline());
  EXPECT_EQ(ctx.take_viewport_commands().size(), 1u);
  ctx.set_waker({});
  copy.request_repaint();
  EXPECT_EQ(wakes.load(), 2);
}

TEST(Context, FrameInputsHoldForOneFrame) {
  Context ctx;
  RgbaImage img;
  img.width = img.height = 1;
  img.pixels = {1, 2, 3, 255};
  ctx.begin_frame(1.5, img);
  EXPECT_EQ(ctx.time(), 1.5);
  EXPECT_EQ(ctx.frame_number(), 1u);
  ASSERT_NE(ctx.screenshot(), nullptr);
  ctx.begin_frame(1.6, std::nullopt);
  EXPECT_EQ(ctx.screenshot(), nullptr);
  EXPECT_EQ(ctx.frame_number(), 2u);
}

}  // namespace
}  // namespace vessarin::ui
