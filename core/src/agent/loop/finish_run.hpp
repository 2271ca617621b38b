// The common last step of every run, and the wait between retries that gives
// up as soon as the operator stops the run.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "agent/model/agent_log.hpp"
#include "agent/model/chat_message.hpp"
#include "agent/model/events.hpp"
#include "agent/model/run_outcome.hpp"
#include "util/cancel.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::agent::loop {

// The conversation as the window keeps it: every message in order except
// System messages and the loop's own closeout and mission prompts (User
// messages that, ignoring leading white space, begin with "Before we wrap up"
// or "You are running the mission").
Conversation history_snapshot(const Conversation& conversation);

// In this order: the "run-end" log line "stop=<reason>" under `label`, a
// History event, an End event; then the outcome of the three inputs. History
// always precedes End, so the window has the final conversation when it sees
// the run end.
RunOutcome finish_run(const AgentLog& log, std::string_view label, const EventSink& sink, Conversation conversation,
                      std::string final_text, std::string stop_reason);

// The one end that does not go through finish_run: the workspace hooks trust
// was refused. Error with `error_message`, then End "hooks-denied"; no log line
// and no History. The outcome keeps the conversation and an empty final text.
RunOutcome finish_run_hooks_denied(const EventSink& sink, Conversation conversation, std::string error_message);

// Waits `duration` on `clock` in slices of at most 200 ms. Returns true when
// the whole duration elapsed, false as soon as `cancel` is seen set (a flag
// already set returns false without sleeping).
bool sleep_unless_cancelled(std::chrono::milliseconds duration, const CancelFlag& cancel, const Clock& clock);

}  // namespace vessarin::agent::loop
