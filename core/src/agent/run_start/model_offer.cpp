/*
 * Turns sign-in facts into a flat list of model choices, and that list into the route strings and
 * cost classes a run receives. available_models_for_route does the first step and marks each
 * choice as subscription or account; route_options relies on that mark to pick the route's shape
 * and to read the key as a provider word or an account id. The functions keep no state, so a
 * result reflects just the arguments passed in.
 */
#include "agent/run_start/model_offer.hpp"

#include "agent/providers/model_rules.hpp"

namespace vessarin::agent::run_start {

std::vector<std::string> builtin_grok_offer() {
  return {"grok-4.6",         "grok-build",        "grok-4.5",
          "grok-composer-2.5-fast", "grok-4.20-0309", "grok-4.20-0309-reasoning",
          "grok-4.20-0309-non-reasoning", "grok-4.3", "grok-4", "grok-build-0.1"};
}

std::vector<std::string> builtin_codex_offer() {
  return {"gpt-6-astra", "gpt-5.6-sol", "gpt-5.6-terra", "gpt-5.6-luna", "gpt-5.3-codex-spark"};
}

std::vector<ModelChoice> available_models_for_route(const ModelOfferFacts& facts) {
  std::vector<ModelChoice> out;
  if (facts.grok_signed_in) {
    // The conditional mixes a returned vector with the fetched one, so it yields a temporary,
    // which the range-for keeps alive for the whole loop.
    for (const std::string& m : facts.grok_models.empty() ? builtin_grok_offer() : facts.grok_models) {
      out.push_back({"grok", "Grok", m, true});
    }
  }
  if (facts.codex_signed_in) {
    for (const std::string& m : facts.codex_models.empty() ? builtin_codex_offer() : facts.codex_models) {
      // The filter covers the fetched list and the built-in one, so an unsupported name is dropped
      // whichever list supplied it.
      if (providers::is_codex_unsupported_model(m)) continue;
      out.push_back({"codex", "Codex", m, true});
    }
  }
  if (facts.github_login) {
    // Copilot has no built-in list to fall back on: a login with nothing fetched adds no choices,
    // though has_model_connection still reports true.
    for (const std::string& m : facts.copilot_models) out.push_back({"copilot", "GitHub Copilot", m, true});
  }
  for (const credentials::Account& a : facts.usable_accounts) {
    if (!a.models.empty()) {
      for (const std::string& m : a.models) out.push_back({a.id, a.label, m, false});
    } else if (a.default_model) {
      out.push_back({a.id, a.label, *a.default_model, false});
    }
  }
  return out;
}

bool has_model_connection(const ModelOfferFacts& facts) {
  return facts.grok_signed_in || facts.codex_signed_in || facts.github_login.has_value() ||
         !facts.usable_accounts.empty();
}

std::vector<ConnectedRoute> route_options(const std::vector<ModelChoice>& choices,
                                          const std::vector<credentials::Account>& accounts) {
  std::vector<ConnectedRoute> out;
  for (const ModelChoice& c : choices) {
    ConnectedRoute r;
    if (c.subscription) {
      r.route = c.key + ":" + c.model;
      r.reasoning_effort_control = c.key == "codex" || (c.key == "grok" && providers::grok_model_is_reasoning(c.model));
      r.cost_class = 0;
    } else {
      r.route = "account:" + c.key + ":" + c.model;
      r.cost_class = 1;
      for (const credentials::Account& a : accounts) {
        if (a.id == c.key) r.cost_class = static_cast<std::uint8_t>(a.mode);
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::string sign_in_display_name(const std::optional<std::string>& first, const std::optional<std::string>& second) {
  if (first) return *first;
  if (second) return *second;
  return "Signed in";
}

bool github_recheck_due(bool recheck_pending, bool login_known, std::optional<std::int64_t> checked_at_ms,
                        std::int64_t now_ms) {
  if (!recheck_pending || login_known) return false;
  // Integer division drops the fraction: 1999 ms gives 1 and is not due, 2000 ms gives 2 and is.
  return !checked_at_ms || (now_ms - *checked_at_ms) / 1000 >= 2;
}

}  // namespace vessarin::agent::run_start
