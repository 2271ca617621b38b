// Which models can be chosen right now and the route list a run receives:
// the sign-in routes first (Grok, Codex, GitHub Copilot), then every usable
// account's models, from facts the caller gathered (sign-ins, fetched lists,
// the GitHub login, the accounts). Also whether any model connection exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/model/connected_route.hpp"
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
// The built-in ChatGPT (Codex) list, in its order: used at start and again
// after a ChatGPT sign-out.
std::vector<std::string> builtin_codex_offer();

std::vector<ModelChoice> available_models_for_route(const ModelOfferFacts& facts);

// A Grok or Codex sign-in, a GitHub login, or a usable account.
bool has_model_connection(const ModelOfferFacts& facts);

// The run's route list: "{key}:{model}" for sign-in choices and
// "account:{id}:{model}" for accounts; effort control for Grok reasoning
// models and Codex; the account's mode as cost class (sign-ins 0; an account
// that is not found 1).
std::vector<ConnectedRoute> route_options(const std::vector<ModelChoice>& choices,
                                          const std::vector<credentials::Account>& accounts);

// The sign-ins as the panel's header and the window's status area show them.
struct SignInStatus {
  std::optional<std::string> grok;  // display name; none when not signed in
  bool grok_expired = false;
  std::optional<std::string> codex;
  std::optional<std::string> github_login;
  bool github_cli_installed = false;
  std::optional<std::string> signing_in;  // "grok", "codex" or "copilot" while a sign-in runs
  std::optional<std::string> status_line;
  bool operator==(const SignInStatus&) const = default;
};

// A session's display name: the first identity text present, else "Signed in".
std::string sign_in_display_name(const std::optional<std::string>& first, const std::optional<std::string>& second);

// Whether the GitHub state is read again for the status: a recheck is
// pending, no login is known, and the last read is none or 2 whole seconds old.
bool github_recheck_due(bool recheck_pending, bool login_known, std::optional<std::int64_t> checked_at_ms,
                        std::int64_t now_ms);

}  // namespace vessarin::agent::run_start
