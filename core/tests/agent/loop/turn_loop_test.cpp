// Whole runs against the loopback script server: the normal end, every retry,
// stall, stop and steering path, and bad input from the server.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "loop_test_support.hpp"
#include "support/fake_context_upkeep.hpp"
#include "support/wait.hpp"

namespace vessarin::agent::loop::test {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedResponse;
using testing::sse_response;

// Without a limit the script server repeats a response for every request that follows. One use
// lets the next scripted response take over, which is how these tests stage a failure followed by
// a success.
ScriptedResponse once(ScriptedResponse r) {
  r.times = 1;
  return r;
}

ScriptedResponse status_response(int status, const std::string& body = "{\"error\":\"busy\"}") {
  return testing::json_response(status, body);
}

// Looks for a part of a line, since each log line opens with a time and an elapsed count that the
// tests do not spell out.
bool any_contains(const std::vector<std::string>& lines, const std::string& needle) {
  for (const auto& l : lines) {
    if (l.find(needle) != std::string::npos) return true;
  }
  return false;
}

// Once the server has the run's first request (whose header limit is then
// running), moves the run's clock on by `ms`.
std::jthread advance_after_first_request(RunSetup& s, std::int64_t ms) {
  // Moving the clock before the request is out would only shift the start of the limit, and it
  // would never run out. The thread uses s by reference, so the caller must hold the returned
  // jthread in a variable declared after s: it is then joined before s is destroyed.
  return std::jthread([&s, ms] {
    if (s.server.wait_for_requests(1, 60s)) s.clock->advance_ms(ms);
  });
}

bool any_notice(const Recorder& r, const std::string& needle) {
  for (const auto& n : r.all<ev::Notice>()) {
    if (n.text.find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(TurnLoop, HiEndsWithTextHistoryEndAndLogsEachStep) {
  RunSetup s;
  s.server.add(sse_response(cc_text("Hel") + cc_text("lo!") + cc_finish() + cc_done(), {7, 30}));
  RunOutcome outcome = s.run();

  EXPECT_EQ(outcome.stop_reason, "EndTurn");
  EXPECT_EQ(outcome.final_text, "Hello!");
  auto types = s.recorder.types();
  // Stops the test here if events are missing, since the index size() - 2 below would wrap around
  // on a shorter list.
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types[types.size() - 2], "History");
  EXPECT_EQ(types.back(), "End");
  EXPECT_EQ(s.recorder.text(), "Hello!");
  EXPECT_EQ(end_reason(s.recorder), "EndTurn");
  // Text comes before History.
  auto first_text = std::find(types.begin(), types.end(), "Text");
  // History stands at size - 2, so a smaller index means the text came earlier. If there were no
  // Text event, find would return the end and this check would fail as well.
  EXPECT_LT(first_text - types.begin(), static_cast<long>(types.size()) - 2);

  for (const char* tag : {"run-start", "turn", "http-ok", "stream-first", "stream-end", "run-end"}) {
    EXPECT_EQ(s.log_lines(tag).size(), 1u) << tag << "\n" << s.workspace.log_text();
  }
  EXPECT_TRUE(any_contains(s.log_lines("run-start"), "agent=tester provider=custom model=test-model"));
  // Turns are counted from 0, and the two messages are the system prompt and "hi".
  EXPECT_TRUE(any_contains(s.log_lines("turn"), "#0 msgs=2 tools_so_far=0"));
  EXPECT_TRUE(any_contains(s.log_lines("http-ok"), "status=200 in "));
  // Six characters are the joined "Hello!", so both text pieces were counted as one reply.
  EXPECT_TRUE(any_contains(s.log_lines("stream-end"), "chars=6 tool_calls=0 finish=stop"));
  EXPECT_TRUE(any_contains(s.log_lines("run-end"), "stop=EndTurn"));

  // The request carried the system prompt and the prompt.
  auto bodies = s.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["messages"][0]["role"], "system");
  EXPECT_EQ(bodies[0]["messages"][1]["content"], "hi");
  // The conversation ends with the reply.
  ASSERT_EQ(outcome.conversation.size(), 3u);
  EXPECT_EQ(outcome.conversation.back().as<AssistantMessage>()->content, "Hello!");
}

TEST(TurnLoop, RateLimitWithRetryAfterWaitsThenSucceeds) {
  RunSetup s;
  auto limited = once(status_response(429));
  limited.headers.emplace_back("retry-after", "7");
  s.server.add(limited);
  s.server.add(sse_response(cc_reply("ok")));
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "EndTurn");
  // The header's 7 seconds take the place of the 2000 ms default. The wait moves the stepped clock
  // at once, so the test does not really sleep for them.
  EXPECT_TRUE(any_contains(s.log_lines("http-retry"), "code=429 attempt=1 wait=7000ms"));
  EXPECT_TRUE(any_notice(s.recorder, "Rate limited by the provider — waiting 7s before retrying (1/5)."));
}

TEST(TurnLoop, UnreadableRetryHeadersFallBackToTheDoublingWait) {
  // A date, infinity, 2^64 and a lone "+": none is a delay, so the default 2 s applies.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT"},
           {"retry-after", "inf"},
           {"retry-after-ms", "18446744073709551616"},
           {"retry-after-ms", "+"}}) {
    // A fresh setup for each header value keeps server script, clock and log apart, so each run's
    // first retry is attempt 1 again.
    RunSetup s;
    auto limited = once(status_response(429));
    limited.headers.emplace_back(name, value);
    s.server.add(limited);
    s.server.add(sse_response(cc_reply("ok")));
    EXPECT_EQ(s.run().stop_reason, "EndTurn") << value;
    EXPECT_TRUE(any_contains(s.log_lines("http-retry"), "code=429 attempt=1 wait=2000ms")) << value;
    // The "Rate limited" notice names a wait the provider asked for; with an unreadable header
    // there is none to name, so it must not appear.
    EXPECT_FALSE(any_notice(s.recorder, "Rate limited")) << value;
  }
}

TEST(TurnLoop, SixthRateLimitEndsTheRun) {
  RunSetup s;
  s.server.add(status_response(429, "{\"error\":\"slow down\"}"));
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "http-429");
  // One first attempt and five retries. The waits double from 2 s: 2, 4, 8, 16 and 32 s, which is
  // why the fifth retry below waits 32000 ms.
  EXPECT_EQ(s.server.request_count(), 6u);
  auto retries = s.log_lines("http-retry");
  ASSERT_EQ(retries.size(), 5u);
  EXPECT_TRUE(any_contains(retries, "attempt=5 wait=32000ms"));
  auto errors = s.recorder.all<ev::Error>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "HTTP 429: {\"error\":\"slow down\"}");
}

TEST(TurnLoop, ServerErrorsAreRetriedThreeTimesWithDoublingWaits) {
  {
    RunSetup s;
    auto busy = status_response(503);
    // Three failures use up exactly the three retries, so the fourth request is the last one
    // allowed and it succeeds. The waits double from 500 ms, a shorter start than the 2 s used
    // after a 429.
    busy.times = 3;
    s.server.add(busy);
    s.server.add(sse_response(cc_reply("fine")));
    EXPECT_EQ(s.run().stop_reason, "EndTurn");
    auto retries = s.log_lines("http-retry");
    ASSERT_EQ(retries.size(), 3u);
    EXPECT_TRUE(any_contains(retries, "code=503 attempt=1 wait=500ms"));
    EXPECT_TRUE(any_contains(retries, "code=503 attempt=2 wait=1000ms"));
    EXPECT_TRUE(any_contains(retries, "code=503 attempt=3 wait=2000ms"));
  }
  {
    RunSetup s;
    s.server.add(status_response(503));
    EXPECT_EQ(s.run().stop_reason, "http-503");
    // The first attempt plus three retries; the fourth 503 ends the run and writes the single
    // http-error line.
    EXPECT_EQ(s.server.request_count(), 4u);
    EXPECT_EQ(s.log_lines("http-error").size(), 1u);
  }
}

TEST(TurnLoop, SilenceBeforeHeadersTimesOutAndRetries) {
  RunSetup s;
  auto silent = once(sse_response(cc_reply("late")));
  silent.delay_before_headers = 120s;  // never in time: the run's 90 s pass first
  s.server.add(silent);
  s.server.add(sse_response(cc_reply("on time")));
  // 90 seconds on the run's clock reach the header limit exactly, while the server still holds its
  // answer back in real time. The thread is joined at the end of the test, before s goes.
  auto advancer = advance_after_first_request(s, 90'000);
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "EndTurn");
  EXPECT_EQ(outcome.final_text, "on time");
  EXPECT_TRUE(any_contains(s.log_lines("http-retry"), "attempt=1 wait=2000ms"));
  EXPECT_TRUE(any_notice(s.recorder, "No response from the model yet — waiting 2s before retrying (1/3)…"));
}

TEST(TurnLoop, HeaderTimeoutsAndStatusRetriesShareOneCounter) {
  RunSetup s;
  auto silent = once(sse_response(cc_reply("late")));
  silent.delay_before_headers = 120s;
  s.server.add(silent);
  s.server.add(status_response(500));
  auto advancer = advance_after_first_request(s, 90'000);
  RunOutcome outcome = s.run();
  // One time-out and two 500s use the three retries; the third 500 ends the run.
  EXPECT_EQ(outcome.stop_reason, "http-500");
  // The silent request and three 500s. With a counter for each kind, the 500s would have had three
  // retries of their own and the server would have seen five requests.
  EXPECT_EQ(s.server.request_count(), 4u);
}

TEST(TurnLoop, UnreachableServerIsRetriedAsATransientErrorThenEnds) {
  std::string url;
  {
    // The server takes a free port and gives it up at the end of this block, so the address is
    // well formed but nothing listens there any more.
    testing::ScriptServer gone;
    url = gone.base_url();
  }
  RunSetup s;
  providers::ChatCompletionsConfig config;
  config.name = "custom";
  config.base_url = url + "/v1";
  config.model = "m";
  s.args.adapter = std::make_shared<providers::ChatCompletionsAdapter>(config);
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "network-error");
  auto retries = s.log_lines("http-retry");
  // Connection failures have a schedule of their own: the first wait is 2 s like a 429's, but the
  // third is 10 s where doubling would give 8.
  ASSERT_EQ(retries.size(), 3u);
  EXPECT_TRUE(any_contains(retries, "attempt=1 wait=2000ms"));
  EXPECT_TRUE(any_contains(retries, "attempt=3 wait=10000ms"));
  EXPECT_TRUE(any_notice(s.recorder, "Connection blip — waiting 2s before retrying the request (1/3)…"));
  auto errors = s.recorder.all<ev::Error>();
  ASSERT_EQ(errors.size(), 1u);
  // Only the prefix is fixed; what follows is the network layer's own wording, which differs
  // between platforms.
  EXPECT_TRUE(errors[0].message.starts_with("network error: ")) << errors[0].message;
}

TEST(TurnLoop, MidStreamResetKeepsThePartialTextAndRetries) {
  RunSetup s;
  auto broken = once(sse_response(cc_text("partial answer")));
  // The connection is cut after text but before a finish reason or end marker, so the reply counts
  // as interrupted and not as complete.
  broken.close_after = true;
  s.server.add(broken);
  s.server.add(sse_response(cc_reply(" and the rest")));
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "EndTurn");
  EXPECT_EQ(s.log_lines("stream-error").size(), 1u) << s.workspace.log_text();
  // Here attempt=2 numbers the request about to be sent, whereas attempt=1 in an http-retry line
  // numbers the retry.
  EXPECT_TRUE(any_contains(s.log_lines("stream-stall-retry"), "attempt=2 wait=2000ms reason=stream interrupted: "));
  EXPECT_TRUE(any_notice(s.recorder, "Model connection interrupted — retrying request (attempt 2 of 3) — waiting 2s"));
  auto bodies = s.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  const Json& messages = bodies[1]["messages"];
  // The partial text goes back as the last message, so the model can carry on from it and words
  // the operator has already seen are not lost from the conversation.
  EXPECT_EQ(messages.back()["role"], "assistant");
  EXPECT_EQ(messages.back()["content"], "partial answer");
}

TEST(TurnLoop, KeepAlivesWithoutContentEndInAMeaningfulStall) {
  RunSetup s;
  auto pings = once(sse_response(""));
  pings.pieces.clear();
  // 300 events at one second each are well beyond the 120 s limit, so the stall must come while
  // the server still has events to send.
  for (int i = 0; i < 300; ++i) pings.pieces.push_back("event: ping\ndata: not json\n\n");
  s.server.add(pings);
  s.server.add(sse_response(cc_reply("awake")));
  // Each ignored event arrives one second after the one before: never silent,
  // yet nothing usable for 120 s from the 121st on.
  auto adapter = std::make_shared<ObservedAdapter>(s.args.adapter);
  adapter->on_event = [clock = s.clock.get()](const std::optional<StreamChunk>& chunk) {
    // An event without a chunk is one the adapter could not use. The hook runs on the run's own
    // thread, so the clock moves between two events and never in the middle of a read.
    if (!chunk) clock->advance_ms(1000);
  };
  s.args.adapter = adapter;
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "EndTurn");
  EXPECT_EQ(s.log_lines("stream-meaningful-stall").size(), 1u) << s.workspace.log_text();
  // Each event arrives one second after the last, so the limit on silence is never reached; only
  // the limit on usable content may fire.
  EXPECT_TRUE(s.log_lines("stream-stall").empty());
  // Ignored events are logged for the counts 1-5 and the powers of two.
  auto ignored = s.log_lines("stream-ignored");
  EXPECT_TRUE(any_contains(ignored, "event=ping count=5"));
  EXPECT_TRUE(any_contains(ignored, "event=ping count=8"));
  // The end of the line is compared because count=64 is a power of two and is allowed; a search
  // for "count=6" anywhere in the line would reject it.
  for (const auto& line : ignored) EXPECT_FALSE(line.ends_with("count=6") || line.ends_with("count=7")) << line;
}

// Counts the run thread's readings of its clock from the moment it is told
// to watch (on that thread): the test can tell when the run has read the time
// for what came after an event.
class CountingClock final : public Clock {
 public:
  // Holds the inner clock by reference, so that clock must outlive this one. Time is moved on the
  // inner clock, and this class only passes it through and counts.
  explicit CountingClock(const Clock& inner) : inner_(inner) {}
  std::int64_t now_ms() const override { return inner_.now_ms(); }
  std::int64_t monotonic_ms() const override {
    // Readings by other threads are passed on without being counted. Until watch_this_thread is
    // called the stored id stands for no thread, so nothing is counted at all.
    if (std::this_thread::get_id() == watched_.load()) reads_.fetch_add(1);
    return inner_.monotonic_ms();
  }
  void sleep_ms(std::int64_t ms) const override { inner_.sleep_ms(ms); }
  void watch_this_thread() {
    // The count is cleared before the id is set, so a reading counted under the new watch cannot
    // be wiped afterwards.
    reads_.store(0);
    watched_.store(std::this_thread::get_id());
  }
  std::int64_t reads() const { return reads_.load(); }

 private:
  const Clock& inner_;
  std::atomic<std::thread::id> watched_{};
  mutable std::atomic<std::int64_t> reads_{0};
};

TEST(TurnLoop, DoneFollowedByAnOpenSocketStallsWithNoData) {
  RunSetup s;
  auto lingering = once(sse_response(""));
  // The first piece is a full reply with its end marker; the second is a server-sent comment that
  // is due only after 120 s of real time. It keeps the socket open, so the run must leave by its
  // own limit and not because the server closed.
  lingering.pieces = {cc_text("first") + cc_finish() + cc_done(), ": still here\n\n"};
  lingering.piece_delay = 120s;  // the socket stays silent past the run's limit
  s.server.add(lingering);
  s.server.add(sse_response(cc_reply("second")));
  // Once the first reply is in (its end marker read at the time it came), the
  // clock moves on in 120 s steps until the run sends its next request. A step
  // taken between the finish event and the end marker would make the marker
  // the last data and the finish the last content, a stall of the other kind.
  // The steps are taken under the same lock as the run's count of requests,
  // so none lands on the next request's limits.
  CountingClock counted(*s.clock);
  s.args.timing.clock = &counted;
  auto adapter = std::make_shared<ObservedAdapter>(s.args.adapter);
  auto mu = std::make_shared<std::mutex>();
  auto requests = std::make_shared<int>(0);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // The adapter calls this before the request's time limits are taken. While the advancer holds
  // the lock to move the clock, the run waits here, so the next request's limits start from the
  // moved time.
  adapter->on_request = [mu, requests] {
    std::lock_guard lock(*mu);
    ++*requests;
  };
  adapter->on_event = [&counted, finished](const std::optional<StreamChunk>& chunk) {
    // Only the first finish chunk starts the watch. The second reply has one too, and without this
    // test it would reset the count and move the watch again.
    if (chunk && chunk->finish_reason && !finished->load()) {
      counted.watch_this_thread();
      finished->store(true);
    }
  };
  s.args.adapter = adapter;
  // Declared after s, counted and the adapter's shared state, so it is joined before what it uses
  // by reference is destroyed. The mutex, counter and flag are shared pointers because the
  // adapter's hooks hold them as well.
  std::jthread advancer([&s, &counted, mu, requests, finished](std::stop_token stop) {
    // The end marker's reading, and one more (a wait's tick) to be sure of it.
    ::vessarin::testing::wait_until(
        [&] { return stop.stop_requested() || (finished->load() && counted.reads() >= 2); });
    const auto next_request_sent = [&] {
      std::lock_guard lock(*mu);
      return *requests >= 2;
    };
    while (!stop.stop_requested()) {
      {
        std::lock_guard lock(*mu);
        // The count is read under the same lock as the step that follows. Once the second request
        // is counted no further step is taken, so that request cannot time out by the test's own
        // doing.
        if (*requests >= 2) return;
        s.clock->advance_ms(120'000);
      }
      // One step, then a moment for the run to read the clock before the next.
      ::vessarin::testing::wait_until(next_request_sent, 20ms);
    }
  });
  RunOutcome outcome = s.run();
  // If the run ended without a second request, the stepping loop would otherwise go on until the
  // thread is destroyed.
  advancer.request_stop();
  EXPECT_EQ(outcome.stop_reason, "EndTurn");
  // The limit is named, however many steps the run took to read the clock.
  EXPECT_TRUE(any_contains(s.log_lines("stream-stall"), "no data for 120s")) << s.workspace.log_text();
  EXPECT_TRUE(s.log_lines("stream-meaningful-stall").empty());
  // The end marker is neither parsed nor counted as ignored.
  EXPECT_TRUE(s.log_lines("stream-ignored").empty());
}

TEST(TurnLoop, ThirdStallInARunEndsItWithTheStallMessage) {
  RunSetup s;
  auto empty = sse_response(cc_text("  "));  // blank text and no finish reason: unusable
  s.server.add(empty);
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "network-error");
  // One attempt and two retries: the same unusable reply is served each time, and the third stall
  // ends the run.
  EXPECT_EQ(s.server.request_count(), 3u);
  auto errors = s.recorder.all<ev::Error>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message,
            "The model connection stalled after 3 attempts. Partial assistant text was kept; no partial tool calls "
            "were run. Check your connection and retry. Last issue: stream ended with no finish_reason and empty "
            "text or incomplete tool JSON");
}

TEST(TurnLoop, TruncatedToolCallWithoutFinishIsRetriedAsAStall) {
  RunSetup s;
  // The arguments break off inside a string, {"path": "a, and no finish reason follows. Running
  // such a call would mean guessing the rest, so the whole reply is asked for again.
  const Json call = {{"choices", Json::array({{{"index", 0},
                                               {"delta",
                                                {{"tool_calls", Json::array({{{"index", 0},
                                                                              {"id", "call_1"},
                                                                              {"function",
                                                                               {{"name", "Read"},
                                                                                {"arguments", "{\"path\": \"a"}}}}})}}}}})}};
  s.server.add(once(sse_response(cc_line(call))));
  s.server.add(sse_response(cc_reply("done")));
  std::atomic<int> tool_phases{0};
  // Takes the place of the real tool phase only to count its calls; the count must stay at zero,
  // since the cut-off call may not be run.
  s.args.seams.tool_phase.run_tool_phase = [&](ToolPhaseRequest&) {
    ++tool_phases;
    return ToolPhaseDecision{};
  };
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "EndTurn");
  EXPECT_EQ(tool_phases.load(), 0);
  EXPECT_TRUE(any_contains(s.log_lines("stream-stall-retry"), "reason=stream ended with no finish_reason"));
}

TEST(TurnLoop, ToolCallsGoToTheToolPhaseAndTheirResultsToTheNextRequest) {
  RunSetup s;
  const Json call = {{"choices", Json::array({{{"index", 0},
                                               {"delta",
                                                {{"tool_calls", Json::array({{{"index", 0},
                                                                              {"id", "call_1"},
                                                                              {"function",
                                                                               {{"name", "Echo"},
                                                                                {"arguments", "{\"x\": 1}"}}}}})}}}}})}};
  s.server.add(once(sse_response(cc_line(call) + cc_finish("tool_calls") + cc_done())));
  s.server.add(sse_response(cc_reply("all done")));
  // Stands in for the real tool phase and keeps its part of the bargain: it counts the work and
  // adds one tool message for each call, under that call's own id. The provider matches results to
  // calls by this id.
  s.args.seams.tool_phase.run_tool_phase = [](ToolPhaseRequest& req) {
    ++req.run.tools_so_far;
    for (const ToolCall& c : req.calls) req.conversation.push_back(ChatMessage::tool(c.id, "echo " + c.arguments));
    return ToolPhaseDecision{};
  };
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "EndTurn");
  auto bodies = s.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  const Json& last = bodies[1]["messages"].back();
  EXPECT_EQ(last["role"], "tool");
  EXPECT_EQ(last["tool_call_id"], "call_1");
  EXPECT_EQ(last["content"], "echo {\"x\": 1}");
  // Turn #1 is the second turn. Its four messages are the system prompt, "hi", the assistant's
  // call and the tool result.
  EXPECT_TRUE(any_contains(s.log_lines("turn"), "#1 msgs=4 tools_so_far=1"));
}

TEST(TurnLoop, PromptTooLongWithNothingToCompactEndsAtOnce) {
  RunSetup s;
  // The odd capitals show that the wording is matched in any letter case.
  s.server.add(status_response(400, "{\"error\":{\"message\":\"Prompt is TOO long: 300000 tokens\"}}"));
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "http-400");
  // With elided=0 the prompt is as long as before and a second request would meet the same
  // refusal, so none is sent.
  EXPECT_EQ(s.server.request_count(), 1u);
  EXPECT_TRUE(any_contains(s.log_lines("overflow-compact"), "code=400 forced_window=96000 elided=0 attempt=1"));
}

TEST(TurnLoop, PromptTooLongIsCompactedTwiceThenEnds) {
  RunSetup s;
  s.server.add(status_response(400, "prompt is too long"));
  std::vector<std::uint64_t> windows;
  // The fake reports four messages removed on each call, so compaction always seems to help and
  // only the limit on attempts can end the run.
  s.args.seams.context = std::make_shared<testing::FakeContextUpkeep>(
      [&](Conversation&, std::uint64_t window, std::uint64_t, const std::filesystem::path&) {
        windows.push_back(window);
        return std::size_t{4};
      });
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "http-400");
  EXPECT_EQ(s.server.request_count(), 3u);
  // The second attempt uses a smaller window than the first, 64000 after 96000. The three requests
  // are the original and one after each compaction; the third refusal ends the run without
  // another.
  EXPECT_EQ(windows, (std::vector<std::uint64_t>{96000, 64000}));
  EXPECT_TRUE(any_notice(s.recorder, "The provider rejected the request as too large — compacted 4 older message(s) "
                                     "and retrying."));
}

TEST(TurnLoop, StopEndsTheRunAsCancelledWhileTheReplyStillStreams) {
  RunSetup s;
  s.args.timing.tick_ms = 200;
  // Ten minutes of words: only the stop can end the run before the stream does.
  constexpr int kWords = 6000;
  auto slow = sse_response("");
  slow.pieces.clear();
  // 6000 words at 100 ms apart make 600 seconds.
  for (int i = 0; i < kWords; ++i) slow.pieces.push_back(cc_text("word "));
  slow.piece_delay = 100ms;
  s.server.add(slow);
  // Copied before s.args is moved away. Both copies share one state, so cancelling this one stops
  // the run.
  CancelFlag cancel = s.args.ctx.cancel;
  std::atomic<int> texts{0};
  std::atomic<int> texts_after_end{0};
  std::atomic<bool> ended{false};
  // Because the sink is the test's own, start_agent_run is called directly below: RunSetup::run
  // would put the recorder's sink in its place.
  s.args.sink = EventSink([&](AgentEvent e) {
    if (std::holds_alternative<ev::Text>(e)) {
      if (ended) ++texts_after_end;
      // Only the first text triggers the stop. It is set from inside the sink, while the stream is
      // still being read.
      if (texts++ == 0) cancel.cancel();
    }
    if (std::holds_alternative<ev::End>(e)) {
      ended = true;
      EXPECT_EQ(std::get<ev::End>(e).stop_reason, "cancelled");
    }
  });
  RunOutcome outcome = start_agent_run(std::move(s.args));
  EXPECT_EQ(outcome.stop_reason, "cancelled");
  EXPECT_TRUE(ended);
  EXPECT_GT(texts.load(), 0);
  // Fewer texts than words prove that the stop cut the stream short, and the zero below proves
  // that no text was sent once End was out.
  EXPECT_LT(texts.load(), kWords);
  EXPECT_EQ(texts_after_end.load(), 0);
}

TEST(TurnLoop, SteeringDuringTheStreamRestartsTheTurnWithTheOperatorsWords) {
  RunSetup s;
  auto slow = once(sse_response(""));
  // The pieces come 300 ms apart, which leaves the run time to notice the steering after the first
  // one. If it did not, "never" would finish the turn and no second request would be made.
  slow.pieces = {cc_text("thinking about it"), cc_text(" more"), cc_reply("never")};
  slow.piece_delay = 300ms;
  s.server.add(slow);
  s.server.add(sse_response(cc_reply("going left")));
  auto steering = s.args.ctx.steering;
  auto steered = std::make_shared<std::atomic<bool>>(false);
  s.args.sink = EventSink([steering, steered, rec = s.recorder.sink()](AgentEvent e) {
    // exchange(true) lets only the first text push the steering; later texts, including those of
    // the restarted turn, pass straight on to the recorder.
    if (std::holds_alternative<ev::Text>(e) && !steered->exchange(true)) steering->push("  go left  ");
    rec(std::move(e));
  });
  // Only the arguments are moved out. s itself stays alive for the whole run, since the server,
  // the clock and the workspace are still used through it.
  auto args = std::move(s.args);
  RunOutcome outcome = start_agent_run(std::move(args));
  EXPECT_EQ(outcome.stop_reason, "EndTurn");
  EXPECT_TRUE(any_contains(s.log_lines("steer-interrupt"), "restarting turn with operator steer"));
  auto bodies = s.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  const Json& messages = bodies[1]["messages"];
  EXPECT_EQ(messages[messages.size() - 2]["content"], "thinking about it");
  // The operator's words are trimmed and marked as steering, and they come after the partial
  // reply, so the model reads them as the latest instruction.
  EXPECT_EQ(messages.back()["content"], "[operator steering, mid-run] go left");
}

TEST(TurnLoop, SteeringBeforeHeadersAbandonsTheRequest) {
  RunSetup s;
  auto slow = once(sse_response(cc_reply("late")));
  slow.delay_before_headers = 500ms;
  s.server.add(slow);
  s.server.add(sse_response(cc_reply("steered")));
  auto steering = s.args.ctx.steering;
  std::thread steerer([&] {
    // Waiting until the request has reached the server places the steering inside the 500 ms
    // before the headers. Pushed earlier, it could be taken up before the request was sent, which
    // is another path.
    s.server.wait_for_requests(1, 5s);
    steering->push("change course");
  });
  RunOutcome outcome = s.run();
  steerer.join();
  EXPECT_EQ(outcome.stop_reason, "EndTurn");
  EXPECT_EQ(outcome.final_text, "steered");
  EXPECT_TRUE(any_contains(s.log_lines("steer-interrupt"), "operator steered before the model responded"));
  // An abandoned request is the operator's choice and not a failure, so no Error event may be
  // shown for it.
  EXPECT_TRUE(s.recorder.all<ev::Error>().empty());
}

TEST(TurnLoop, UnreadableErrorBodyCountsAsEmpty) {
  RunSetup s;
  ScriptedResponse cut;
  cut.status = 418;
  cut.pieces = {"{\"error\": \"tea"};
  // A chunked body needs a closing chunk. The connection is cut before it comes, so reading the
  // body fails, and the fragment that did arrive must not show up in the message.
  cut.chunked = true;
  cut.close_after = true;
  s.server.add(cut);
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "http-418");
  auto errors = s.recorder.all<ev::Error>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "HTTP 418: ");
}

TEST(TurnLoop, ProviderErrorEventsEndAsNetworkErrorWithAReadableMessage) {
  RunSetup s;
  // The error arrives inside a stream that began with a good status, so it is handled as a broken
  // stream: the request is retried, and the stall message after three attempts is what the
  // operator sees.
  s.server.add(sse_response(cc_line({{"error", {{"message", "overloaded"}, {"type", "server_error"}}}})));
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "network-error");
  auto errors = s.recorder.all<ev::Error>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].message.starts_with("The model connection stalled after 3 attempts."));
}

TEST(TurnLoop, TenMegabyteEventIsReadWhole) {
  RunSetup s;
  const std::string big(10 * 1024 * 1024, 'x');
  s.server.add(sse_response(cc_reply(big), {1000, 5'000'000}));
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "EndTurn");
  // 10 * 1024 * 1024 is 10,485,760 bytes in a single event. Comparing the sizes is enough to catch
  // a cut, and a failure does not print the whole text.
  EXPECT_EQ(outcome.final_text.size(), big.size());
}

TEST(TurnLoop, ZeroTurnLimitEndsBeforeAnyRequest) {
  RunSetup s;
  // An explicit zero differs from an unset limit: the loop ends before its first turn, so the
  // server must see nothing.
  s.args.max_turns = 0;
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "max-turns-reached");
  EXPECT_EQ(s.server.request_count(), 0u);
  EXPECT_FALSE(s.recorder.saw_text());
}

TEST(TurnLoop, StopBeforeTheFirstTurnEndsCancelled) {
  RunSetup s;
  // The flag is set before the run starts, so it must be looked at before the first request and
  // not only while waiting.
  s.args.ctx.cancel.cancel();
  EXPECT_EQ(s.run().stop_reason, "cancelled");
  EXPECT_EQ(s.server.request_count(), 0u);
}

TEST(TurnLoop, OutputCapAsksForAWrapUpThenEndsWithLength) {
  RunSetup s;
  s.server.add(once(sse_response(cc_reply("cut off", "length"))));
  s.server.add(sse_response(cc_reply("wrapped up")));
  RunOutcome outcome = s.run();
  // The second reply finishes normally, yet the run still reports "length", so the caller learns
  // that the output was cut. The two requests are the capped reply and the wrap-up; no further one
  // follows.
  EXPECT_EQ(outcome.stop_reason, "length");
  EXPECT_TRUE(any_notice(s.recorder, "Output hit the token cap"));
  EXPECT_EQ(s.server.request_count(), 2u);
}

TEST(TurnLoop, EditedRunGetsTheReflectionPromptOnce) {
  RunSetup s;
  const Json call = {{"choices", Json::array({{{"index", 0},
                                               {"delta",
                                                {{"tool_calls", Json::array({{{"index", 0},
                                                                              {"id", "c1"},
                                                                              {"function",
                                                                               {{"name", "Write"},
                                                                                {"arguments", "{}"}}}}})}}}}})}};
  s.server.add(once(sse_response(cc_line(call) + cc_finish("tool_calls"))));
  s.server.add(once(sse_response(cc_reply("edited the file"))));
  s.server.add(sse_response(cc_reply("lesson recorded")));
  s.args.seams.tool_phase.run_tool_phase = [](ToolPhaseRequest& req) {
    ++req.run.tools_so_far;
    req.run.edits_made = true;
    for (const ToolCall& c : req.calls) req.conversation.push_back(ChatMessage::tool(c.id, "ok"));
    return ToolPhaseDecision{};
  };
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "EndTurn");
  auto bodies = s.bodies();
  // The tool call, the reply after it and the reflection. A second reflection prompt would show up
  // here as a fourth request.
  ASSERT_EQ(bodies.size(), 3u);
  const std::string last_user = bodies[2]["messages"].back()["content"];
  EXPECT_TRUE(last_user.starts_with("Before we wrap up, reflect on this run.")) << last_user;
  // The window's history leaves the reflection prompt out.
  auto history = s.recorder.all<ev::History>();
  ASSERT_EQ(history.size(), 1u);
  std::vector<std::string> replies;
  for (const auto& m : history[0].messages) {
    if (const auto* u = m.as<UserMessage>()) { EXPECT_FALSE(u->text.starts_with("Before we wrap up")); }
    // An assistant message that only carries a tool call has no text, so it is passed over and
    // just the two written replies are compared.
    if (const auto* a = m.as<AssistantMessage>(); a && a->content && !a->content->empty()) replies.push_back(*a->content);
  }
  // The two turns' replies read as two paragraphs, never as one sentence;
  // the model's own messages stay as written.
  EXPECT_EQ(s.recorder.text(), "edited the file\n\nlesson recorded");
  EXPECT_EQ(replies, (std::vector<std::string>{"edited the file", "lesson recorded"}));
}

}  // namespace
}  // namespace vessarin::agent::loop::test
