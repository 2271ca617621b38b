/*
 * Parses the text of a model route into a tagged ModelRoute, checks it against the offered
 * choices, and works out how many missions may run at once. Parsing reports bad text as a value of
 * kind Invalid, so route_is_available can take raw text, parse it itself and answer false for it.
 * The concurrency limit is independent of routes and uses the strict number parser defined here.
 */
#include "agent/run_start/model_route.hpp"

#include <algorithm>
#include <limits>

#include "tool_phase/delegation.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::agent::run_start {

namespace {

ModelRoute invalid_route(std::string_view trimmed, std::string message) {
  ModelRoute out;
  out.kind = ModelRoute::Kind::Invalid;
  out.text = std::string(trimmed);
  out.message = std::move(message);
  return out;
}

std::optional<RouteKind> provider_word(std::string_view word) {
  const std::string w = text::to_lower_ascii(word);
  if (w == "grok" || w == "xai") return RouteKind::Grok;
  if (w == "codex" || w == "openai" || w == "chatgpt" || w == "gpt") return RouteKind::Codex;
  if (w == "copilot" || w == "github") return RouteKind::Copilot;
  return std::nullopt;
}

// Digits only after one optional '+', no overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap unnoticed. With value
    // 1844674407370955161 a digit 5 still fits and gives the 64-bit maximum, while a digit 6
    // lowers the bound to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

ModelRoute parse_agent_model_route(std::string_view raw) {
  const std::string_view t = text::trim(raw);
  if (t.empty()) return {};
  if (t.starts_with("account:")) {
    const std::string_view rest = t.substr(8);
    // The first colon after the prefix ends the id, so a model may hold colons but an id cannot:
    // "account:a1:x:y" gives id "a1" and model "x:y".
    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view id = text::trim(rest.substr(0, colon));
      const std::string_view model = text::trim(rest.substr(colon + 1));
      if (id.empty() || model.empty()) return invalid_route(t, std::string(kAccountRouteMessage));
      ModelRoute out;
      out.kind = ModelRoute::Kind::AccountModel;
      out.account_id = std::string(id);
      out.model = std::string(model);
      return out;
    }
    // "account:{id}" alone falls through and fails as an unknown provider.
  }
  const std::size_t colon = t.find(':');
  // Without a colon, find returns npos and substr takes the whole text, so a bare "grok" is looked
  // up as it stands and leaves the model unset.
  const std::optional<RouteKind> provider = provider_word(text::trim(t.substr(0, colon)));
  if (!provider) return invalid_route(t, std::string(kUnknownRouteMessage));
  ModelRoute out;
  out.kind = ModelRoute::Kind::Provider;
  out.provider = *provider;
  if (colon != std::string_view::npos) {
    const std::string_view model = text::trim(t.substr(colon + 1));
    if (model.empty()) {
      return invalid_route(t, std::string(route_kind_name(*provider)) + " bindings need a model after ':'");
    }
    out.model = std::string(model);
  }
  return out;
}

bool route_is_available(std::string_view route, const std::vector<ModelChoice>& choices) {
  const ModelRoute parsed = parse_agent_model_route(route);
  switch (parsed.kind) {
    case ModelRoute::Kind::Inherit:
      return true;
    case ModelRoute::Kind::Provider: {
      if (!parsed.model) return true;
      const std::string_view name = route_kind_name(parsed.provider);
      return std::any_of(choices.begin(), choices.end(), [&](const ModelChoice& c) {
        // The key comparison works only while route_kind_name spells a provider as
        // available_models_for_route spells its key; aliases were already folded by provider_word.
        return c.subscription && c.key == name && c.model == *parsed.model;
      });
    }
    case ModelRoute::Kind::AccountModel:
      return std::any_of(choices.begin(), choices.end(), [&](const ModelChoice& c) {
        return !c.subscription && c.key == parsed.account_id && c.model == *parsed.model;
      });
    case ModelRoute::Kind::Invalid:
      break;
  }
  return false;
}

std::size_t mission_concurrency_limit(std::uint64_t setting, const std::optional<std::string>& env_value,
                                      std::size_t cap) {
  std::uint64_t limit = std::max<std::uint64_t>(setting, 1);
  if (env_value) {
    if (const auto v = parse_unsigned(text::trim(*env_value)); v && *v > 0) limit = *v;
  }
  // The minimum is taken in 64 bits before narrowing, and a cap of 0 counts as 1, so the result is
  // at least 1. Setting 4 with env_value "8" and cap 6 gives 6; with "0" or "abc" the setting
  // stands and gives 4.
  return static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::max<std::size_t>(cap, 1)));
}

std::size_t mission_concurrency_limit(std::uint64_t setting) {
  return mission_concurrency_limit(setting, env::text(kMissionConcurrencyVariable), tool_phase::parallelism_cap());
}

}  // namespace vessarin::agent::run_start
