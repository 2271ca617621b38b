/*
 * Checks how a run is closed and how its waits give way to a stop. The closing tests hand a
 * conversation to finish_run or finish_run_hooks_denied, collect what reaches the event sink in a
 * Recorder, and compare the order of events with the returned RunOutcome. The waiting tests run
 * sleep_unless_cancelled on a ManualClock, so elapsed time is read from that clock and no real
 * time has to pass.
 */
#include "agent/loop/finish_run.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "util/time.hpp"

namespace vessarin::agent::loop {
namespace {

// The sink captures this Recorder's address, so the Recorder must stay in place and outlive the
// sinks it hands out. The vector has no lock, so it suits a sink called from one thread at a time.
struct Recorder {
  std::vector<AgentEvent> events;
  EventSink sink() {
    return EventSink([this](AgentEvent e) { events.push_back(std::move(e)); });
  }
};

TEST(HistorySnapshot, DropsSystemMessagesAndTheLoopsOwnPrompts) {
  // Five of the eight messages stay, in their order. The fourth begins with blanks and a newline
  // and is still dropped, so prompts are matched after leading whitespace; "Before we wrapped"
  // shares only its first letters with the prompt and stays.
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
  // Stderr is captured around this call alone, so the comparison also proves that run-end is the
  // one line written.
  RunOutcome outcome = finish_run(log, "main", rec.sink(), conversation, "yo", "cancelled");
  const std::string logged = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(logged, "[agent] 2023-11-14T22:13:20.000Z [run cafef00d] +0ms main run-end stop=cancelled\n");
  ASSERT_EQ(rec.events.size(), 2u);
  // The window gets the filtered snapshot, without the system message, while the outcome checked
  // below keeps the whole conversation.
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

// The given message comes back in the outcome, but no History event is sent for it.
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
  // A zero wait must still look at the flag: the answer turns from true to false though no time
  // passes in either call.
  EXPECT_FALSE(sleep_unless_cancelled(std::chrono::milliseconds(0), flag, clock));
}

TEST(SleepUnlessCancelled, SleepsTheWholeDurationInSlicesOfAtMost200ms) {
  ManualClock clock;
  CancelFlag flag;
  const auto start = clock.monotonic_ms();
  // 1050 is five slices of 200 ms and one of 50. A last slice that was not shortened would leave
  // the clock at 1200.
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

// A test clock on which a stop comes during the third sleep slice, as if the
// operator pressed Stop while the wait ran.
class StopInThirdSlice final : public Clock {
 public:
  // The flag comes in by value, so the test relies on copies of a CancelFlag sharing one state:
  // cancelling flag_ must be seen through the flag given to the wait.
  explicit StopInThirdSlice(CancelFlag flag) : flag_(std::move(flag)) {}
  std::int64_t now_ms() const override { return inner_.now_ms(); }
  std::int64_t monotonic_ms() const override { return inner_.monotonic_ms(); }
  void sleep_ms(std::int64_t ms) const override {
    inner_.sleep_ms(ms);
    // The stop is set after the inner clock has moved, so the third slice counts in full. The
    // counter is mutable because Clock::sleep_ms is const.
    if (++slices_ == 3) flag_.cancel();
  }

 private:
  CancelFlag flag_;
  ManualClock inner_{0, 0};
  mutable int slices_ = 0;
};

TEST(SleepUnlessCancelled, AStopDuringALongWaitIsSeenWithin200ms) {
  CancelFlag flag;
  StopInThirdSlice clock(flag);
  EXPECT_FALSE(sleep_unless_cancelled(std::chrono::seconds(10), flag, clock));
  // Three 200 ms slices: the stop came in the third and ended the wait there.
  EXPECT_EQ(clock.monotonic_ms(), 600);
}

}  // namespace
}  // namespace vessarin::agent::loop
