// Which models can be chosen right now and the route list a run receives:
// the sign-in routes first (Grok, Codex, GitHub Copilot), then every usable
// account's models, from facts the caller gathered (sign-ins, fetched lists,
// the GitHub login, the accounts). Also whether any model connection exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/connected_route.hpp"
#include "credentials/accounts.hpp"

namespace vessarin::agent::run_start {

struct ModelChoice {
  std::string key;    // "grok", "codex", "copilot", or an account id
  std::string group;  // "Grok", "Codex", "GitHub Copilot", or the account's label
  std::string model;
  bool subscription = false;
  bool operator==(const ModelChoice&) const = default;
};

struct ModelOfferFacts {
  bool grok_signed_in = false;
  std::vector<std::string> grok_models;  // fetched; empty: the built-in list
  bool codex_signed_in = false;
  std::vector<std::string> codex_models;  // fetched; empty: the built-in list
  std::optional<std::string> github_login;
  std::vector<std::string> copilot_models;  // fetched
  std::vector<credentials::Account> usable_accounts;  // enabled, with credentials, in file order
};

// The built-in Grok list used before any was fetched.
std::vector<std::string> builtin_grok_offer();

std::vector<ModelChoice> available_models_for_route(const ModelOfferFacts& facts);

// A Grok or Codex sign-in, a GitHub login, or a usable account.
bool has_model_connection(const ModelOfferFacts& facts);

// The run's route list: "{key}:{model}" for sign-in choices and
// "account:{id}:{model}" for accounts; effort control for Grok reasoning
// models and Codex; the account's mode as cost class (sign-ins 0; an account
// that is not found 1).
std::vector<ConnectedRoute> route_options(const std::vector<ModelChoice>& choices,
                                          const std::vector<credentials::Account>& accounts);

}  // namespace vessarin::agent::run_start
