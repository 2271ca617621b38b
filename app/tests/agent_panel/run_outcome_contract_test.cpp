// The run-end footer and the run outcome row agree: every stop reason a run
// can end with, worded as the footer words it ("completed · …" for a clean
// end, "stopped ({})" with the reason otherwise), reads "Prompt finished"
// only for a clean end. The footers come from the run end's own writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/model/run_outcome.hpp"
#include "chat_text/run_footer.hpp"
#include "chat_text/run_summary.hpp"

namespace vessarin::agent_panel::transcript {
namespace {

namespace sr = agent::stop_reason;
using vessarin::chat_text::RunOutcome;

bool is_clean_end(std::string_view reason) {
  return reason == sr::kEndTurn || reason == "completed" || reason == "idle" || reason == sr::kHandedOff ||
         reason == sr::kStop || reason.empty();
}

// The footer the run end writes for a run that stopped for `reason`.
std::string footer_text(std::string_view reason) {
  vessarin::chat_text::RunFooter footer;
  footer.stop_reason = std::string(reason);
  footer.duration_ms = 4200;
  footer.time = "3:42 PM";
  footer.model_label = "\uE0A1 Scout \u00b7 openai \u00b7 gpt-5";
  footer.tool_count = 7;
  return vessarin::chat_text::run_footer_text(footer);
}

TEST(RunOutcomeContract, OnlyCleanEndsReadPromptFinished) {
  const std::vector<std::string> reasons = {
      std::string(sr::kHooksDenied),     std::string(sr::kPromptBlocked), std::string(sr::kPromptDenied),
      std::string(sr::kCancelled),       std::string(sr::kMaxTurnsReached), std::string(sr::kReportExhausted),
      std::string(sr::kNetworkError),    std::string(sr::kHandedOff),     std::string(sr::kParkedOnBg),
      std::string(sr::kLength),          std::string(sr::kStop),          std::string(sr::kEndTurn),
      std::string(sr::kNone),            std::string(sr::kClientError),   agent::http_stop_reason(429),
      agent::http_stop_reason(500),      "not-signed-in",                 "completed",
      "idle",                            "",                              std::string(10 * 1024, 'x'),
      "Sign in to ChatGPT again",
  };
  for (const std::string& reason : reasons) {
    const std::string footer = footer_text(reason);
    const RunOutcome outcome = vessarin::chat_text::run_outcome_of_summary(footer);
    EXPECT_EQ(outcome == RunOutcome::Finished, is_clean_end(reason)) << reason;
    EXPECT_EQ(vessarin::chat_text::run_outcome_look(outcome).title == "Prompt finished", is_clean_end(reason))
        << reason;
  }
  // The colours the three words give.
  EXPECT_EQ(vessarin::chat_text::run_outcome_of_summary(footer_text("EndTurn")), RunOutcome::Finished);
  EXPECT_EQ(vessarin::chat_text::run_outcome_of_summary(footer_text("max-turns-reached")), RunOutcome::Ended);
  EXPECT_EQ(vessarin::chat_text::run_outcome_of_summary(footer_text("prompt-blocked")), RunOutcome::NeedsAttention);
  EXPECT_EQ(vessarin::chat_text::run_outcome_of_summary("failed · 2s"), RunOutcome::NeedsAttention);
}

}  // namespace
}  // namespace vessarin::agent_panel::transcript
