// The model route a mission, its campaign or an agent names for a run: the
// route text's parsed form, whether the panel can reach that route now (over
// the model choices it offers), and how many isolated missions may run at
// once. All pure or read-only, for the run start, the conductor and the
// traffic views alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/run_start/model_offer.hpp"
#include "agent/run_start/run_admission.hpp"

namespace vessarin::agent::run_start {

inline constexpr std::string_view kAccountRouteMessage = "account bindings need both an account id and model";
inline constexpr std::string_view kUnknownRouteMessage =
    "use grok[:model], codex[:model], copilot[:model], or account:<id>:<model>";
inline constexpr std::string_view kRouteNotConnected = "the provider, account, or model is not connected";
inline constexpr std::string_view kMissionConcurrencyVariable = "VESSARIN_MISSION_CONCURRENCY";

struct ModelRoute {
  enum class Kind : std::uint8_t { Inherit = 0, Provider = 1, AccountModel = 2, Invalid = 3 };
  Kind kind = Kind::Inherit;
  RouteKind provider = RouteKind::Grok;  // Provider
  std::optional<std::string> model;      // Provider: optional; AccountModel: always set
  std::string account_id;                // AccountModel
  std::string text;                      // Invalid: the trimmed route text
  std::string message;                   // Invalid: why it cannot be used
  bool operator==(const ModelRoute&) const = default;
};

// "grok[:model]" (also "xai"), "codex[:model]" (also "openai", "chatgpt",
// "gpt"), "copilot[:model]" (also "github"), provider words in any ASCII
// case; "account:<id>:<model>" with the prefix exactly so. An empty or
// blank text inherits (so does no text: pass ""). Never fails: a bad text is Invalid with the reason.
ModelRoute parse_agent_model_route(std::string_view text);

// Inherit and a provider without model are always available; a route that
// names a model is available when a choice of its kind (a sign-in route for
// a provider, an account otherwise) offers exactly that model.
bool route_is_available(std::string_view route, const std::vector<ModelChoice>& choices);

// How many isolated missions may run at once: the setting (0 counts as 1),
// replaced by a whole number above 0 in `env_value` ("+" allowed, nothing
// else), capped at `cap`.
std::size_t mission_concurrency_limit(std::uint64_t setting, const std::optional<std::string>& env_value,
                                      std::size_t cap);
// The same with VESSARIN_MISSION_CONCURRENCY and this machine's parallelism cap.
std::size_t mission_concurrency_limit(std::uint64_t setting);

}  // namespace vessarin::agent::run_start
