/*
 * Drives ask_operator through the ways a question can end: refused before it is shown, decided
 * without a person, answered through the channel, timed out, or cancelled. A recorder collects the
 * emitted events, so an empty list proves that the question was never shown, while a shown one
 * must give AskUser and then AskResolved. Tests that answer or cancel do so from a second thread,
 * and only after AskUser appears, since ask_operator blocks its caller and discards answers left
 * from before. Timeouts run on a manual clock.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "tool_phase/ask_operator.hpp"
#include "support.hpp"
#include "support/wait.hpp"

namespace vessarin::tool_phase {
namespace {

using testing::attended_context;
using testing::Recorder;
using testing::TempDir;

Json q(const char* text) { return Json::parse(text); }

TEST(AskOperator, WithoutChannelIsUnavailable) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  // With no channel there is nobody to ask, so the call returns unanswered at once instead of
  // waiting for the timeout.
  ctx.operator_channel.reset();
  Recorder rec;
  EXPECT_EQ(ask_operator("a", q(R"({"question":"Go?"})"), ctx, rec.sink()),
            (AskOutcome{false, std::string(kAskUnavailableText)}));
  EXPECT_TRUE(rec.events().empty());
}

TEST(AskOperator, BlankQuestionIsRefused) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  Recorder rec;
  // A missing, blank or non-string question and arguments that are not an object all end in the
  // same refusal.
  for (const char* args : {R"({})", R"({"question":"   "})", R"({"question":5})", R"("text")"}) {
    EXPECT_EQ(ask_operator("a", q(args), ctx, rec.sink()).text, kAskMissingQuestionText) << args;
  }
}

TEST(AskOperator, FullAccessAnswersApprovalQuestionsItself) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  ctx.full_access = true;
  Recorder rec;
  // The outcome counts as answered but carries a fixed text; neither listed option is chosen.
  auto out = ask_operator("a", q(R"({"question":"Approve this?","options":["Deny","Allow once"]})"), ctx, rec.sink());
  EXPECT_EQ(out, (AskOutcome{true, std::string(kAskFullAccessText)}));
  EXPECT_TRUE(rec.events().empty());
}

TEST(AskOperator, UnattendedRunDecidesWithoutOperator) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path() / "worktree");
  // Working below a different project root is the only change from the attended setup, and it is
  // what makes the run count as unattended.
  ctx.project_root = dir.path();
  Recorder rec;
  // No recommendation is given, so the default would be index 0, "Yes". The process check has to
  // come before auto-selection, or the run would approve its own merge.
  auto process = ask_operator("a", q(R"({"question":"Should I merge to main?","options":["Yes","No"]})"), ctx, rec.sink());
  EXPECT_EQ(process, (AskOutcome{false, std::string(kAskProcessRefusedText)}));
  auto product = ask_operator("a", q(R"({"question":"Dark or light?","options":["Dark","Light"],"recommended":1})"),
                              ctx, rec.sink());
  EXPECT_EQ(product.text,
            "The operator answered: Light\n[auto-selected the recommended option \u2014 unattended campaign run; no "
            "operator standing by]");
  // An approval question is not refused here. The explicit null switches off the default index, so
  // the fallback text is used and "Deny" is not picked.
  auto approval = ask_operator("a", q(R"({"question":"Approve?","options":["Deny","Allow once"],"recommended":null})"),
                               ctx, rec.sink());
  EXPECT_TRUE(approval.answered);
  EXPECT_NE(approval.text.find("(proceed using your best judgment)"), std::string::npos);
  EXPECT_TRUE(rec.events().empty());
}

TEST(AskOperator, StaleAnswerInSlotIsDiscarded) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  ctx.operator_channel->put("Allow once");  // left from an earlier question
  ctx.ask_timeout_secs = 1;
  Recorder rec;
  ManualClock clock(0, 1);
  auto out = ask_operator("ask-1", q(R"({"question":"Pick","options":["Deny","Allow once"],"recommended":null})"), ctx,
                          rec.sink(), clock);
  // The timeout text proves that the old value was dropped before the wait began; otherwise the
  // answer would read "Allow once".
  EXPECT_EQ(out.text,
            "The operator answered: (proceed using your best judgment)\n[auto-selected the recommended option after 1s "
            "with no operator response]");
}

TEST(AskOperator, AnswerArrivesWhileWaiting) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  Recorder rec;
  // Waiting for AskUser matters: an answer put in earlier could be discarded as stale, and the
  // question would then stay open.
  std::thread answerer([&] {
    ::vessarin::testing::wait_until([&] { return !rec.of<agent::ev::AskUser>().empty(); });
    ctx.operator_channel->put("Blue");
  });
  auto out = ask_operator("ask-2", q(R"({"question":"Colour?","options":["Red","Blue"],"multi":true})"), ctx,
                          rec.sink());
  answerer.join();
  EXPECT_EQ(out, (AskOutcome{true, "The operator answered: Blue"}));
  const auto asks = rec.of<agent::ev::AskUser>();
  ASSERT_EQ(asks.size(), 1u);
  // The final 0u is the default recommendation, as the arguments name none. The operator's "Blue"
  // still wins over it.
  EXPECT_EQ(asks[0], (agent::ev::AskUser{"ask-2", "Colour?", {"Red", "Blue"}, true, 0u}));
  EXPECT_EQ(rec.types(), (std::vector<std::string>{"AskUser", "AskResolved"}));
}

TEST(AskOperator, TimeoutPicksTheRecommendedOption) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  ctx.ask_timeout_secs = 30;
  Recorder rec;
  ManualClock clock(0, 0);
  auto out = ask_operator("a", q(R"({"question":"Which?","options":["First","Second"]})"), ctx, rec.sink(), clock);
  EXPECT_EQ(out.text,
            "The operator answered: First\n[auto-selected the recommended option after 30s with no operator response]");
  // The wait advances in polling steps, so it may pass the 30000 ms deadline by up to one
  // kAskPollMs, but must not end before it.
  EXPECT_GE(clock.monotonic_ms(), 30000);
  EXPECT_LT(clock.monotonic_ms(), 30000 + kAskPollMs + 1);
}

TEST(AskOperator, StopEndsTheWait) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  Recorder rec;
  std::thread stopper([&] {
    ::vessarin::testing::wait_until([&] { return !rec.of<agent::ev::AskUser>().empty(); });
    ctx.cancel.cancel();
  });
  auto out = ask_operator("a", q(R"({"question":"Wait?"})"), ctx, rec.sink());
  stopper.join();
  EXPECT_EQ(out, (AskOutcome{false, std::string(kAskCancelledText)}));
  // AskResolved is emitted on cancellation too, so a question that was shown is also closed in the
  // event stream.
  EXPECT_EQ(rec.types(), (std::vector<std::string>{"AskUser", "AskResolved"}));
}

}  // namespace
}  // namespace vessarin::tool_phase
