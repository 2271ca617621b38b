// Small operations the turn loop (and a delegated sub-run's loop) call at
// fixed points: operator steering, the side slots tools fill, hook status
// events, a freshness test and the per-user configuration file path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/events.hpp"
#include "agent/model/hook_event.hpp"
#include "agent/model/run_context.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::agent {

// Empties the steering queue and returns its texts trimmed, without those that
// trim to nothing, in arrival order. No queue: nothing.
std::vector<std::string> drain_steering(const std::shared_ptr<SteeringQueue>& queue);

// Whether the queue holds a text that does not trim to nothing; takes nothing.
bool steering_pending(const std::shared_ptr<SteeringQueue>& queue);

// Empties the run's side slots into events, in this order: every image of the
// outbox (Image), an open-workspace request, a dispatch card. Absent slots
// give nothing. (Requests for the window do not pass through the run: the
// app-control tools post them on the window's own channel.)
std::vector<AgentEvent> drain_side_slots(const RunContext& ctx);

// True while the clock's wall time is less than `moment_ms` + 5000 (the sum
// saturates); wall times before the epoch count as 0.
bool is_within_5s_after(std::uint64_t moment_ms, const Clock& clock);

// One Hook status event: the canonical name of `event` (the Stop stage is
// reported as RunFinished), a status ("ran", "failed", "blocked" or
// "skipped") and a message.
void emit_hook_event(const EventSink& sink, HookEvent event, std::string_view status, std::string message);
void emit_hook_skipped(const EventSink& sink, HookEvent event, std::string message);

// <per-user configuration folder>/<file_name>; nullopt when that folder
// cannot be determined.
std::optional<std::filesystem::path> config_file_path(std::string_view file_name);

}  // namespace vessarin::agent
