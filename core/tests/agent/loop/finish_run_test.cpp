#include "agent/loop/finish_run.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "util/time.hpp"

namespace vessarin::agent::loop {
namespace {

struct Recorder {
  std::vector<AgentEvent> events;
  EventSink sink() {
    return EventSink([this](AgentEvent e) { events.push_back(std::move(e)); });
  }
};

TEST(HistorySnapshot, DropsSystemMessagesAndTheLoopsOwnPrompts) {
  const Conversation conversation = {
      ChatMessage::system("prompt"),
      ChatMessage::user("Fix it"),
      ChatMessage::assistant(std::string("done")),
      ChatMessage::user("  \nBefore we wrap up, reflect on this run."),
      ChatMessage::user("You are running the mission \"x\"."),
      ChatMessage::user("Before we wrapped"),  // not the closeout prompt
      ChatMessage::tool("c", "r"),
      ChatMessage::opaque(Json::object()),
  };
  const Conversation want = {ChatMessage::user("Fix it"), ChatMessage::assistant(std::string("done")),
                             ChatMessage::user("Before we wrapped"), ChatMessage::tool("c", "r"),
                             ChatMessage::opaque(Json::object())};
  EXPECT_EQ(history_snapshot(conversation), want);
}

TEST(FinishRun, LogsThenSendsHistoryThenEnd) {
  ManualClock clock(1'700'000'000'000);
  AgentLog log("cafef00d", std::nullopt, true, clock);
  Recorder rec;
  Conversation conversation = {ChatMessage::system("s"), ChatMessage::user("hi"), ChatMessage::assistant(std::string("yo"))};

  ::testing::internal::CaptureStderr();
  RunOutcome outcome = finish_run(log, "main", rec.sink(), conversation, "yo", "cancelled");
  const std::string logged = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(logged, "[agent] 2023-11-14T22:13:20.000Z [run cafef00d] +0ms main run-end stop=cancelled\n");
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(std::get<ev::History>(rec.events[0]).messages, history_snapshot(conversation));
  EXPECT_EQ(std::get<ev::End>(rec.events[1]).stop_reason, "cancelled");
  EXPECT_EQ(outcome.conversation, conversation);
  EXPECT_EQ(outcome.final_text, "yo");
  EXPECT_EQ(outcome.stop_reason, "cancelled");
}

TEST(FinishRun, AnEmptyFinalTextStillEndsTheRun) {
  AgentLog log("cafef00d", std::nullopt, false, system_clock());
  Recorder rec;
  RunOutcome outcome = finish_run(log, "delegate:Scout", rec.sink(), {}, "", "max-turns-reached");
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ev::History>(rec.events[0]));
  EXPECT_TRUE(std::holds_alternative<ev::End>(rec.events[1]));
  EXPECT_EQ(outcome.final_text, "");
}

TEST(FinishRunHooksDenied, ErrorThenEndWithoutHistory) {
  Recorder rec;
  RunOutcome outcome = finish_run_hooks_denied(rec.sink(), {ChatMessage::user("p")}, "Workspace hooks were not approved.");
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(std::get<ev::Error>(rec.events[0]).message, "Workspace hooks were not approved.");
  EXPECT_EQ(std::get<ev::End>(rec.events[1]).stop_reason, "hooks-denied");
  EXPECT_EQ(outcome.stop_reason, "hooks-denied");
  EXPECT_EQ(outcome.final_text, "");
  EXPECT_EQ(outcome.conversation.size(), 1u);
}

TEST(SleepUnlessCancelled, ZeroDuration) {
  ManualClock clock;
  CancelFlag flag;
  EXPECT_TRUE(sleep_unless_cancelled(std::chrono::milliseconds(0), flag, clock));
  flag.cancel();
  EXPECT_FALSE(sleep_unless_cancelled(std::chrono::milliseconds(0), flag, clock));
}

TEST(SleepUnlessCancelled, SleepsTheWholeDurationInSlicesOfAtMost200ms) {
  ManualClock clock;
  CancelFlag flag;
  const auto start = clock.monotonic_ms();
  EXPECT_TRUE(sleep_unless_cancelled(std::chrono::milliseconds(1050), flag, clock));
  EXPECT_EQ(clock.monotonic_ms() - start, 1050);
}

TEST(SleepUnlessCancelled, AlreadySetFlagReturnsWithoutSleeping) {
  ManualClock clock;
  CancelFlag flag;
  flag.cancel();
  const auto start = clock.monotonic_ms();
  EXPECT_FALSE(sleep_unless_cancelled(std::chrono::seconds(10), flag, clock));
  EXPECT_EQ(clock.monotonic_ms(), start);
}

TEST(SleepUnlessCancelled, AStopDuringALongWaitIsSeenWithin200ms) {
  CancelFlag flag;
  std::thread stopper([flag] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    flag.cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sleep_unless_cancelled(std::chrono::seconds(10), flag, system_clock()));
  const auto waited = std::chrono::steady_clock::now() - start;
  stopper.join();
  // 50 ms until the stop plus at most one 200 ms slice; generous margin for a
  // loaded machine, far below the 10 s the wait would otherwise take.
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
}

}  // namespace
}  // namespace vessarin::agent::loop
