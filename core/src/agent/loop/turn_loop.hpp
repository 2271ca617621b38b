// The turn loop: one agent run from its first model request to its end. Turn
// after turn it brings the conversation up to date, sends one request through
// the run's provider adapter (with retries), reads the streamed reply (with
// stall detection, stop and steering), and then hands the reply's tool calls to
// the tool phase or decides, in a fixed order, whether the run is finished.
// Every end goes through finish_run; the loop never fails towards its caller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "agent/loop/run_seams.hpp"
#include "agent/model/agent_log.hpp"
#include "agent/model/chat_message.hpp"
#include "agent/model/events.hpp"
#include "agent/model/provider_adapter.hpp"
#include "agent/model/run.hpp"
#include "agent/model/run_context.hpp"
#include "agent/model/run_outcome.hpp"
#include "util/time.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::agent::loop {

// The run's time limits. Every limit is measured on `clock`, so tests run the
// 90-second and 120-second limits in milliseconds with a fast clock; `tick_ms`
// is real time between two looks at the stop flag and the steering queue.
struct LoopTiming {
  const Clock* clock = nullptr;            // null: the system clock
  std::int64_t tick_ms = 200;
  std::int64_t header_timeout_ms = 90'000;  // no response headers
  std::int64_t stall_ms = 120'000;          // no data / no usable data while streaming
  std::int64_t connect_timeout_ms = 30'000;

  const Clock& clock_ref() const;
};

// Turn budgets when no explicit limit is given.
inline constexpr std::uint32_t kDelegatedTurnLimit = 18;
inline constexpr std::uint32_t kDefaultTurnLimit = 30;
inline constexpr std::uint32_t kLongTurnLimit = 200;

struct TurnLoopInput {
  std::string run_label = "main";
  std::shared_ptr<const ProviderAdapter> adapter;
  EventSink sink;
  AgentLog log{"00000000", std::nullopt, false, system_clock()};  // normally opened by the run entry
  Conversation conversation;  // the first request's messages
  ImageAttachments images;    // the prompt's images and their message index
  std::string prompt;         // the operator's prompt (empty for a sub-run)
  RunContext ctx;
  std::optional<std::uint32_t> max_turns;
  bool lead = true;
  RunSeams seams;
  LoopTiming timing;
};

// Runs the whole run and returns its outcome (also delivered as History and
// End events).
RunOutcome run_turn_loop(TurnLoopInput input);

// The turn budget of a run.
std::uint32_t turn_limit_for(std::optional<std::uint32_t> max_turns, bool delegated, bool auto_continue,
                             bool long_run);

// Automatic diagnostics are on unless the switch VESSARIN_AUTO_DIAGNOSTICS is off (env::flag).
bool auto_diagnostics_enabled();

// The texts the loop appends or shows (one place, so tests and the window agree).
inline constexpr std::string_view kSteeringPrefix = "[operator steering, mid-run] ";
inline constexpr std::string_view kReportPhasePrompt =
    "Research is finished. This is the reserved report-only phase: no tools are available. Using only evidence "
    "already gathered, return your concise report now: findings, file:line references when known, uncertainties and "
    "unfinished checks, and a recommendation. Do not plan further research or claim checks you did not perform.";

}  // namespace vessarin::agent::loop
