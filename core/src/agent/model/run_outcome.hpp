// How a run ends: what it returns to its starter and the table of stop reasons
// that the End event and the outcome carry. A run never fails towards its
// caller; every failure becomes one of these reasons (after an Error event
// where the failure needs explaining).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/model/chat_message.hpp"

namespace vessarin::agent {

struct RunOutcome {
  Conversation conversation;  // in its final state
  std::string final_text;     // the text the run reports as its answer; may be empty
  std::string stop_reason;
};

namespace stop_reason {
// Workspace hooks trust refused or not recordable: Error then End only, no
// run-end line and no History.
inline constexpr std::string_view kHooksDenied = "hooks-denied";
inline constexpr std::string_view kPromptBlocked = "prompt-blocked";  // a prompt hook blocked the prompt
inline constexpr std::string_view kPromptDenied = "prompt-denied";    // a hook-required approval declined
inline constexpr std::string_view kCancelled = "cancelled";           // the operator stopped the run
inline constexpr std::string_view kMaxTurnsReached = "max-turns-reached";
inline constexpr std::string_view kReportExhausted = "report-exhausted";  // a sub-run's report phase ran out
// The model could not be reached or its stream failed for good. A request is
// retried only while the attempts made are below the maximum, so the attempt
// that reaches the maximum ends the run (with five retries the sixth 429 ends
// it); the same rule holds for stream stalls.
inline constexpr std::string_view kNetworkError = "network-error";
inline constexpr std::string_view kHandedOff = "handed-off";    // a Handoff call succeeded
inline constexpr std::string_view kParkedOnBg = "parked-on-bg";  // the mission waits for a background job
inline constexpr std::string_view kLength = "length";            // output cap hit again after the wrap-up
inline constexpr std::string_view kStop = "stop";                // a sub-run answered with its report
inline constexpr std::string_view kEndTurn = "EndTurn";          // a normal end of the model's turn
inline constexpr std::string_view kNone = "none";                // a reply with neither text nor calls
inline constexpr std::string_view kClientError = "client-error";  // the run's HTTP client could not be built
}  // namespace stop_reason

// "http-" followed by the status of a provider error that is not retried.
std::string http_stop_reason(int status);

// The provider's words for a normal end ("stop", "end_turn", "unknown",
// compared exactly) become "EndTurn"; every other text is returned unchanged.
std::string normalize_stop_reason(std::string_view finish_reason);

// The stop reason of a reply that asks for no tool. A reply without a finish
// reason ends through normalize_stop_reason like any other: one that wrote
// text (or sent malformed calls) is treated as "unknown" and so ends as
// "EndTurn" (it finished, only the provider did not say so); one with nothing
// at all ends as "none".
std::string final_stop_reason(const std::optional<std::string>& finish_reason, std::string_view reply_text,
                              bool had_malformed_calls);

// The Error text after the model connection stalled for good; `last_issue` is
// the stream's last error text (kNoUsableOutput when there is none).
std::string stall_failure_message(std::string_view last_issue);
inline constexpr std::string_view kNoUsableOutput = "stream stalled: no usable model output";

}  // namespace vessarin::agent
