#include "agent/loop/finish_run.hpp"

#include <algorithm>

#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::loop {
namespace {

bool is_loop_prompt(const std::string& text) {
  const std::string_view t = text::trim_start(text);
  return t.starts_with("Before we wrap up") || t.starts_with("You are running the mission");
}

constexpr std::int64_t kCancelCheckSliceMs = 200;

}  // namespace

Conversation history_snapshot(const Conversation& conversation) {
  Conversation out;
  out.reserve(conversation.size());
  for (const ChatMessage& m : conversation) {
    if (m.role() == Role::System) continue;
    if (const auto* user = m.as<UserMessage>(); user != nullptr && is_loop_prompt(user->text)) continue;
    out.push_back(m);
  }
  return out;
}

RunOutcome finish_run(const AgentLog& log, std::string_view label, const EventSink& sink, Conversation conversation,
                      std::string final_text, std::string stop_reason) {
  append_agent_log(log, label, "run-end", "stop=" + stop_reason);
  sink(ev::History{history_snapshot(conversation)});
  sink(ev::End{stop_reason});
  return RunOutcome{std::move(conversation), std::move(final_text), std::move(stop_reason)};
}

RunOutcome finish_run_hooks_denied(const EventSink& sink, Conversation conversation, std::string error_message) {
  sink(ev::Error{std::move(error_message)});
  sink(ev::End{std::string(stop_reason::kHooksDenied)});
  return RunOutcome{std::move(conversation), std::string(), std::string(stop_reason::kHooksDenied)};
}

bool sleep_unless_cancelled(std::chrono::milliseconds duration, const CancelFlag& cancel, const Clock& clock) {
  const std::int64_t deadline = timefmt::saturating_add(clock.monotonic_ms(), std::max<std::int64_t>(0, duration.count()));
  for (;;) {
    if (cancel.is_cancelled()) return false;
    const std::int64_t now = clock.monotonic_ms();
    if (now >= deadline) return true;
    clock.sleep_ms(std::min(deadline - now, kCancelCheckSliceMs));
  }
}

}  // namespace vessarin::agent::loop
