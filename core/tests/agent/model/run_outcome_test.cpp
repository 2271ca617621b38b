/*
 * Pins the mapping from provider finish reasons to stop reasons, the fallback when a reply has
 * none, and the fixed HTTP and stall texts.
 */
#include "agent/model/run_outcome.hpp"

#include <gtest/gtest.h>

namespace vessarin::agent {
namespace {

// Matching is exact: wrong case, a leading space or an empty string passes through unchanged.
TEST(NormalizeStopReason, OnlyTheExactNormalWordsBecomeEndTurn) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"stop", "EndTurn"},   {"end_turn", "EndTurn"}, {"unknown", "EndTurn"}, {"length", "length"},
               {"", ""},              {"STOP", "STOP"},        {"tool_calls", "tool_calls"}, {" stop", " stop"}};
  for (const auto& c : cases) EXPECT_EQ(normalize_stop_reason(c.in), c.out) << c.in;
}

TEST(FinalStopReason, AReplyWithoutFinishReasonEndsThroughNormalisation) {
  EXPECT_EQ(final_stop_reason(std::string("length"), "", false), "length");
  EXPECT_EQ(final_stop_reason(std::string("end_turn"), "", false), "EndTurn");
  EXPECT_EQ(final_stop_reason(std::nullopt, "Here is the answer.", false), "EndTurn");
  // Blank text still ends the turn when the flag is true; with the flag false, as in the next
  // check, whitespace alone counts as no reply and gives "none".
  EXPECT_EQ(final_stop_reason(std::nullopt, "   ", true), "EndTurn");
  EXPECT_EQ(final_stop_reason(std::nullopt, " \n ", false), "none");
}

TEST(StopReasons, HttpAndStallTexts) {
  EXPECT_EQ(http_stop_reason(429), "http-429");
  EXPECT_EQ(stall_failure_message(kNoUsableOutput),
            "The model connection stalled after 3 attempts. Partial assistant text was kept; no partial tool calls "
            "were run. Check your connection and retry. Last issue: stream stalled: no usable model output");
}

}  // namespace
}  // namespace vessarin::agent
