// A workspace's hooks.json arrives with a cloned repository: the document
// reader, the checks and the path matchers take arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hooks/hooks_config.hpp"

using namespace vessarin::hooks;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)parse_hook_event_spelling(input);
  auto config = parse_hooks_config(input);
  if (!config) {
    // Glob matching on the raw text: pattern from one half, path from the other.
    std::string pattern = normalize_path_matcher(input.substr(0, size / 2));
    std::string path(input.substr(size / 2));
    (void)path_glob_matches(pattern, path);
    (void)path_matcher_matches(pattern, path);
    return 0;
  }
  auto enabled = validate_hooks(config->hooks);
  if (!enabled) return 0;
  for (auto event : {HookEvent::SessionStart, HookEvent::PreToolUse, HookEvent::Stop}) {
    (void)count_matching_hooks(*enabled, event);
  }
  HookContext context = HookContext::for_event(HookEvent::PreToolUse);
  context.tool_name = "Edit";
  context.paths = {"src/main.cpp", "docs/a b/c.md"};
  for (const auto& hook : *enabled) {
    (void)hook_matches(hook, context);
    for (const auto& matcher : hook.paths) {
      std::string normal = normalize_path_matcher(matcher);
      for (const auto& path : context.paths) (void)path_matcher_matches(normal, path);
    }
  }
  return 0;
}
