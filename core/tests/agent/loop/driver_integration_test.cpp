// The headless driver as a real process against the loopback script server.
#include <gtest/gtest.h>

#include "driver_process.hpp"
#include "loop_test_support.hpp"

namespace vessarin::agent::loop::test {
namespace {

using namespace std::chrono_literals;

// The order matters to BadCommandLinesExitWithoutStarting, which overwrites index 3, the value
// after "--provider".
std::vector<std::string> base_args(const RunSetup& s) {
  return {"--workspace", s.workspace.path().string(), "--provider", "custom", "--base-url",
          s.server.base_url() + "/v1", "--model", "test-model"};
}

TEST(Driver, RunsOnePromptAndPrintsEveryEventAsAJsonLine) {
  RunSetup s;
  s.server.add(testing::sse_response(cc_reply("Hello from the script")));
  DriverRun run(base_args(s), "hi");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait(30s)) << run.stderr_text();
  EXPECT_EQ(run.exit_code(), 0);
  auto types = run.types();
  // Three lines are the least that can hold a Text followed by History and End, and the check
  // keeps the `size() - 2` index below in range.
  ASSERT_GE(types.size(), 3u) << run.stderr_text();
  auto text = std::find(types.begin(), types.end(), "Text");
  ASSERT_NE(text, types.end());
  // Text must come before the last two lines: with 5 lines its index has to be below 3.
  EXPECT_LT(text - types.begin(), static_cast<long>(types.size()) - 2);
  EXPECT_EQ(types[types.size() - 2], "History");
  EXPECT_EQ(types.back(), "End");
  EXPECT_EQ(run.events().back()["data"]["stop_reason"], "EndTurn");
  EXPECT_NE(s.workspace.log_text().find(" main run-end stop=EndTurn"), std::string::npos);
}

TEST(Driver, StopLineEndsTheRunAsCancelled) {
  RunSetup s;
  auto slow = testing::sse_response("");
  slow.pieces.clear();
  // Ten minutes of words: only the stop can end the run before the stream does.
  constexpr int kWords = 6000;
  for (int i = 0; i < kWords; ++i) slow.pieces.push_back(cc_text("word "));
  slow.piece_delay = 100ms;
  s.server.add(slow);
  DriverRun run(base_args(s), "talk for a long time");
  // Waiting for the first words makes sure the stop reaches a run that is already streaming.
  ASSERT_TRUE(run.wait_for_type("Text", 60s)) << run.stderr_text();
  run.send({{"stop", true}});
  // End is awaited apart from the process exit, so a failure shows whether the run or the shutdown
  // hung.
  ASSERT_TRUE(run.wait_for_type("End", 120s));
  ASSERT_TRUE(run.wait(60s));
  EXPECT_EQ(run.exit_code(), 0);
  const auto events = run.events();
  EXPECT_EQ(events.back()["data"]["stop_reason"], "cancelled");
  // The run ended while the reply was still streaming.
  const auto texts = std::count_if(events.begin(), events.end(), [](const auto& e) { return e["type"] == "Text"; });
  EXPECT_LT(texts, kWords);
}

TEST(Driver, SteerLineLandsInTheNextTurn) {
  RunSetup s;
  auto slow = testing::sse_response("");
  slow.pieces = {cc_text("thinking"), cc_reply("never")};
  // The pause between the two pieces leaves time to send the steer line after "thinking" has been
  // printed and while the first reply is still open.
  slow.piece_delay = 3000ms;
  // One use only, so the second request is answered with "steered".
  slow.times = 1;
  s.server.add(slow);
  s.server.add(testing::sse_response(cc_reply("steered")));
  DriverRun run(base_args(s), "start");
  ASSERT_TRUE(run.wait_for_type("Text", 20s)) << run.stderr_text();
  run.send({{"steer", "go left"}});
  ASSERT_TRUE(run.wait(30s));
  EXPECT_EQ(run.events().back()["data"]["stop_reason"], "EndTurn");
  auto requests = s.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The steering text must be in the second request, marked as coming from the operator.
  EXPECT_NE(requests[1].body.find("[operator steering, mid-run] go left"), std::string::npos);
}

// The two failures have different exit codes: 2 when required options are absent, 1 when the
// options are complete but the provider kind is unknown.
TEST(Driver, BadCommandLinesExitWithoutStarting) {
  RunSetup s;
  DriverRun missing({"--workspace", s.workspace.path().string()}, "hi");
  ASSERT_TRUE(missing.wait(10s));
  EXPECT_EQ(missing.exit_code(), 2);
  auto args = base_args(s);
  args[3] = "no-such-kind";
  DriverRun unknown(args, "hi");
  ASSERT_TRUE(unknown.wait(10s));
  EXPECT_EQ(unknown.exit_code(), 1);
  EXPECT_NE(unknown.stderr_text().find("unknown provider kind"), std::string::npos);
  // Checked after both attempts, so neither of them may have contacted the model server.
  EXPECT_EQ(s.server.request_count(), 0u);
}

}  // namespace
}  // namespace vessarin::agent::loop::test
