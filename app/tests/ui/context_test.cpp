/*
 * Drives the ui Context without a window, with the test playing the event loop. Requests from any
 * copy set a repaint deadline, take_due_repaints() takes those that are due, and begin_frame()
 * then publishes their causes along with the frame's inputs. Work queued for a frame's start waits
 * until run_frame_start_work(). Copies share one state, which is how the worker threads reach it;
 * the tests join those threads before they check any counts.
 */
#include "ui/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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
  // The request for 5 s comes after the one for 1 s and must not push the deadline back, so it
  // still lies before the first one at 10 s.
  EXPECT_LT(*ctx.repaint_deadline(), later);
  ctx.request_repaint();
  EXPECT_LE(*ctx.repaint_deadline(), Context::Clock::now());
  // Taking the deadline also clears it, so one request does not cause frame after frame.
  EXPECT_TRUE(ctx.take_repaint_deadline());
  EXPECT_FALSE(ctx.repaint_deadline());
}

TEST(Context, CommandsKeepTheirOrderAreTakenOnceAndAskForAFrame) {
  Context ctx;
  ctx.send_viewport_command(ViewportCommand::inner_size(1280, 800));
  ASSERT_TRUE(ctx.repaint_deadline());
  // A command sets a deadline that is already due; a sleeping loop would otherwise leave the
  // command waiting until something else woke it.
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
  // The waker runs on the thread that makes the request, so the counter it touches has to be
  // atomic.
  ctx.set_waker([&] { ++wakes; });
  Context copy = ctx;
  std::thread t([copy] {
    copy.request_repaint();
    copy.send_viewport_command(ViewportCommand::maximize());
  });
  t.join();
  // The repaint request and the command wake the loop once each.
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_TRUE(ctx.repaint_deadline());
  EXPECT_EQ(ctx.take_viewport_commands().size(), 1u);
  // Clearing the waker through one copy silences them all: the request still goes in through the
  // other copy, but the count stays at 2.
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
  // The screenshot belongs to the frame it was passed to. The pointer must not be kept, since the
  // next frame without an image returns null.
  EXPECT_EQ(ctx.screenshot(), nullptr);
  EXPECT_EQ(ctx.frame_number(), 2u);
}

}  // namespace
}  // namespace vessarin::ui

namespace vessarin::ui {
namespace {

using namespace std::chrono_literals;

TEST(ContextRepaintCauses, ARequestRecordsItsCallersFileAndLineAndReason) {
  Context ctx;
  // The request must stay on the very next line, or the expected line number is wrong.
  const int line = __LINE__ + 1;
  ctx.request_repaint("worker done");
  // Causes reach repaint_causes() in two steps: this call takes the due requests, and
  // begin_frame() makes their causes those of the new frame.
  ASSERT_TRUE(ctx.take_due_repaints(Context::Clock::now()));
  ctx.begin_frame(0.0, std::nullopt);
  ASSERT_EQ(ctx.repaint_causes().size(), 1u);
  const RepaintCause& c = ctx.repaint_causes()[0];
  EXPECT_NE(std::string(c.file).find("context_test.cpp"), std::string::npos) << c.file;
  EXPECT_EQ(c.line, static_cast<std::uint32_t>(line));
  EXPECT_EQ(c.text(), std::string(c.file) + ":" + std::to_string(line) + " worker done");
  // The next frame has no causes unless asked again.
  ctx.begin_frame(0.1, std::nullopt);
  EXPECT_TRUE(ctx.repaint_causes().empty());
}

TEST(ContextRepaintCauses, EightThreadsAtOnceMakeOneFrameWithOneMergedCause) {
  Context ctx;
  std::atomic<int> wakes{0};
  ctx.set_waker([&] { ++wakes; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([ctx] { ctx.request_repaint("burst"); });
  for (auto& t : threads) t.join();
  // Wakes are not merged, so eight requests wake the loop eight times. Their causes share file,
  // line and reason and become one.
  EXPECT_EQ(wakes.load(), 8);
  EXPECT_TRUE(ctx.repaint_requested());
  EXPECT_TRUE(ctx.take_due_repaints(Context::Clock::now()));
  EXPECT_FALSE(ctx.take_due_repaints(Context::Clock::now()));  // one frame meets them all
  EXPECT_FALSE(ctx.repaint_requested());
  ctx.begin_frame(0.0, std::nullopt);
  ASSERT_EQ(ctx.repaint_causes().size(), 1u);
  EXPECT_EQ(std::string(ctx.repaint_causes()[0].reason), "burst");
}

TEST(ContextRepaintCauses, ManyDistinctCausesAreBoundedAndCounted) {
  // Requests get a bare pointer to the text, so the strings are static and outlive the threads and
  // the context.
  static const std::vector<std::string> reasons = [] {
    std::vector<std::string> r;
    for (int i = 0; i < 100; ++i) r.push_back("reason " + std::to_string(i));
    return r;
  }();
  Context ctx;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([ctx, t] {
      // Thread t takes reasons t, t + 8, t + 16 and so on, so each of the 100 is requested exactly
      // once and no two causes merge.
      for (int i = t; i < 100; i += 8) ctx.request_repaint(reasons[i].c_str());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(ctx.take_due_repaints(Context::Clock::now()));
  ctx.begin_frame(0.0, std::nullopt);
  EXPECT_EQ(ctx.repaint_causes().size(), Context::kMaxRepaintCauses);
  // Causes beyond the bound are counted instead of stored: those kept and those dropped add up to
  // 100.
  EXPECT_EQ(ctx.repaint_causes().size() + ctx.repaint_causes_dropped(), 100u);
  EXPECT_FALSE(ctx.repaint_requested());
}

TEST(ContextRepaintCauses, ALaterRequestOutlivesAnEarlierFrame) {
  Context ctx;
  ctx.request_repaint_after(1h, "later");
  ctx.request_repaint("now");
  // Only the request that is due is taken. The one an hour away keeps its deadline and cause for a
  // later frame.
  EXPECT_TRUE(ctx.take_due_repaints(Context::Clock::now()));
  ctx.begin_frame(0.0, std::nullopt);
  ASSERT_EQ(ctx.repaint_causes().size(), 1u);
  EXPECT_EQ(std::string(ctx.repaint_causes()[0].reason), "now");
  EXPECT_TRUE(ctx.repaint_requested());
  ASSERT_TRUE(ctx.repaint_deadline());
  EXPECT_GT(*ctx.repaint_deadline(), Context::Clock::now() + 59min);
  // The time is an argument, so the test can pass one two hours ahead instead of waiting.
  EXPECT_TRUE(ctx.take_due_repaints(Context::Clock::now() + 2h));
  ctx.begin_frame(1.0, std::nullopt);
  ASSERT_EQ(ctx.repaint_causes().size(), 1u);
  EXPECT_EQ(std::string(ctx.repaint_causes()[0].reason), "later");
}

TEST(ContextRepaintCauses, RequestsAfterTheWindowClosedDoNothing) {
  Context ctx;
  std::atomic<int> wakes{0};
  std::atomic<int> ran{0};
  ctx.set_waker([&] { ++wakes; });
  ctx.queue_frame_start([&] { ++ran; });
  // Closing also discards work that is already queued, so it cannot run against a window that is
  // gone. Neither the earlier nor the later callback runs.
  ctx.close();
  ctx.request_repaint();
  ctx.request_repaint_after(10ms);
  ctx.send_viewport_command(ViewportCommand::maximize());
  ctx.queue_frame_start([&] { ++ran; });
  EXPECT_EQ(wakes.load(), 1);  // the work queued before the close
  EXPECT_FALSE(ctx.repaint_requested());
  EXPECT_TRUE(ctx.take_viewport_commands().empty());
  ctx.run_frame_start_work();
  EXPECT_EQ(ran.load(), 0);
}

TEST(ContextFrame, WorkFromOtherThreadsRunsInOrderAtTheNextFrameStart) {
  Context ctx;
  std::vector<int> order;
  std::thread t([ctx, &order] {
    ctx.queue_frame_start([&order] { order.push_back(1); });
    ctx.queue_frame_start([&order] { order.push_back(2); });
  });
  t.join();
  EXPECT_TRUE(order.empty());
  // Queuing work asks for a frame as well; an idle loop would otherwise not reach the work.
  EXPECT_TRUE(ctx.repaint_requested());
  ctx.run_frame_start_work();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // Running the work empties the queue, so a second run adds nothing.
  ctx.run_frame_start_work();
  EXPECT_EQ(order.size(), 2u);
}

TEST(ContextFrame, FactsPassNumberAndFrameDelta) {
  Context ctx;
  FrameFacts f;
  f.time = 2.0;
  f.viewport.focused = true;
  f.viewport.inner_rect = Rect{10, 20, 110, 120};
  ctx.begin_frame(f);
  // The first frame has no earlier time to measure from, so its delta is 0 instead of the clock's
  // 2.0.
  EXPECT_EQ(ctx.frame_delta(), 0.0);
  EXPECT_EQ(ctx.pass_number(), 1u);
  EXPECT_EQ(ctx.viewport().focused, std::optional<bool>(true));
  EXPECT_EQ(ctx.viewport().inner_rect->width(), 100);
  f.time = 2.25;
  // Each frame's facts replace the last ones as a whole, so a focus that is no longer reported
  // becomes unknown and does not stay true.
  f.viewport = {};
  ctx.begin_frame(f);
  EXPECT_DOUBLE_EQ(ctx.frame_delta(), 0.25);
  EXPECT_EQ(ctx.pass_number(), 2u);
  EXPECT_EQ(ctx.frame_number(), 2u);
  EXPECT_FALSE(ctx.viewport().focused);
}

TEST(ContextFrame, AChordIsConsumedOnceAndOnlyWithItsExactModifiers) {
  Context ctx;
  FrameFacts f;
  f.input.keys = {{Key::S, Mods::ctrl_shift()}, {Key::A, Mods::alt_only()}};
  ctx.begin_frame(f);
  // A chord with other modifiers does not match and leaves the press in place, so the exact chord
  // below can still take it.
  EXPECT_FALSE(ctx.consume_key(Key::S, Mods::ctrl_only()));
  EXPECT_TRUE(ctx.consume_key(Key::S, Mods::ctrl_shift()));
  EXPECT_FALSE(ctx.consume_key(Key::S, Mods::ctrl_shift()));
  EXPECT_TRUE(ctx.consume_key(Key::A, Mods::alt_only()));
  ctx.begin_frame(f);  // a new frame's presses are new
  EXPECT_TRUE(ctx.consume_key(Key::S, Mods::ctrl_shift()));
}

TEST(ContextFrame, ChordTexts) {
  struct Case {
    KeyPress press;
    const char* text;
  };
  // Modifiers are written in lower case in a fixed order before the key's name. The fourth flag is
  // super, and Num7 appears as a bare 7.
  const Case cases[] = {
      {{Key::S, Mods::ctrl_shift()}, "ctrl+shift+S"},
      {{Key::A, Mods::alt_only()}, "alt+A"},
      {{Key::Enter, {}}, "Enter"},
      {{Key::Grave, Mods::ctrl_only()}, "ctrl+Grave"},
      {{Key::F12, {false, false, false, true}}, "super+F12"},
      {{Key::Num7, {}}, "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(chord_text(c.press), c.text);
}

TEST(ContextFrame, PressesInARunPairUpIntoDoubleClicks) {
  // A bar double-clicked twice in quick succession at one point of the
  // window makes a run of four: the second and the fourth press each end one.
  struct Case {
    int clicks;
    bool ends;
  };
  // The even counts from 2 up end a double click. Zero is even too but means no click, so it must
  // give false.
  const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, false}, {4, true}, {5, false}, {6, true}, {255, false}};
  for (const auto& c : cases) EXPECT_EQ(ends_double_click(c.clicks), c.ends) << c.clicks;
}

}  // namespace
}  // namespace vessarin::ui
