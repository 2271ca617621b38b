#include "agent/model/turn_helpers.hpp"

#include <limits>

#include "platform/paths.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent {

std::vector<std::string> drain_steering(const std::shared_ptr<SteeringQueue>& queue) {
  std::vector<std::string> out;
  if (!queue) return out;
  for (std::string& text : queue->take_all()) {
    std::string_view trimmed = text::trim(text);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

bool steering_pending(const std::shared_ptr<SteeringQueue>& queue) {
  if (!queue) return false;
  return queue->any_of([](const std::string& text) { return !text::trim(text).empty(); });
}

std::vector<AgentEvent> drain_side_slots(const RunContext& ctx) {
  std::vector<AgentEvent> out;
  if (ctx.image_outbox) {
    for (const Json& image : ctx.image_outbox->take_all()) out.emplace_back(image_event_from_record(image));
  }
  if (ctx.open_workspace_request) {
    if (auto r = ctx.open_workspace_request->take()) {
      out.emplace_back(ev::OpenWorkspace{r->is_object() ? json::string_or(*r, "path") : std::string()});
    }
  }
  if (ctx.dispatch_request) {
    if (auto r = ctx.dispatch_request->take()) {
      if (r->is_object()) out.emplace_back(ev::Dispatch{json::string_or(*r, "specialist"), json::string_or(*r, "task")});
    }
  }
  return out;
}

bool is_within_5s_after(std::uint64_t moment_ms, const Clock& clock) {
  const std::int64_t wall = clock.now_ms();
  const std::uint64_t now = wall < 0 ? 0 : static_cast<std::uint64_t>(wall);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t limit = moment_ms > kMax - 5000 ? kMax : moment_ms + 5000;
  return now < limit;
}

void emit_hook_event(const EventSink& sink, HookEvent event, std::string_view status, std::string message) {
  sink(ev::Hook{std::string(hook_status_event_name(event)), std::string(status), std::move(message)});
}

void emit_hook_skipped(const EventSink& sink, HookEvent event, std::string message) {
  emit_hook_event(sink, event, "skipped", std::move(message));
}

std::optional<std::filesystem::path> config_file_path(std::string_view file_name) {
  std::filesystem::path dir = platform::user_config_dir();
  if (dir.empty()) return std::nullopt;
  return dir / std::filesystem::path(file_name);
}

}  // namespace vessarin::agent
