// The fixed points of a run at which the operator's hooks run.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vessarin::agent {

enum class HookEvent : std::uint8_t {
  SessionStart,
  UserPromptSubmitted,
  PreToolUse,
  PostToolUse,
  RunFinished,
  PreMissionComplete,
  Stop,
};

// The canonical name, e.g. "PreToolUse".
std::string_view hook_event_name(HookEvent event);
std::optional<HookEvent> parse_hook_event(std::string_view name);

// The name a Hook status event carries: the Stop stage is reported as
// RunFinished, since both hooks run at the same point and the window shows one
// stage for them.
std::string_view hook_status_event_name(HookEvent event);

}  // namespace vessarin::agent
