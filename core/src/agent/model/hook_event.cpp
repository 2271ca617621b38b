#include "agent/model/hook_event.hpp"

#include <array>

namespace vessarin::agent {
namespace {
constexpr std::array<std::string_view, 7> kHookEventNames = {
    "SessionStart", "UserPromptSubmitted", "PreToolUse", "PostToolUse", "RunFinished", "PreMissionComplete", "Stop"};
}

std::string_view hook_event_name(HookEvent event) { return kHookEventNames[static_cast<std::size_t>(event)]; }

std::optional<HookEvent> parse_hook_event(std::string_view name) {
  for (std::size_t i = 0; i < kHookEventNames.size(); ++i) {
    if (kHookEventNames[i] == name) return static_cast<HookEvent>(i);
  }
  return std::nullopt;
}

std::string_view hook_status_event_name(HookEvent event) {
  return hook_event_name(event == HookEvent::Stop ? HookEvent::RunFinished : event);
}

}  // namespace vessarin::agent
