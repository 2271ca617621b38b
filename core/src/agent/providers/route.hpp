// The one route builder: what serves a run (an account's kind, base URL, model
// and key, or a sign-in) turned into the run's provider adapter.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/model/chat_message.hpp"
#include "agent/model/provider_adapter.hpp"
#include "util/result.hpp"

namespace vessarin::credentials {
struct Account;
class CodexSessions;
class GrokSessions;
}

namespace vessarin::agent::providers {

// A run served by an API key or a local server.
struct ApiRoute {
  std::string provider;  // the account's provider kind id (also the adapter's name)
  std::string base_url;
  std::string api_key;   // empty for keyless local servers
  std::string model;
  bool chat_completions = true;  // OpenAI-compatible endpoint; false: Anthropic Messages
};

// The adapter of an API route: Chat Completions with the route's name, base
// URL, key and model, no extra headers, the conversation id and the effort; or
// Anthropic Messages with an output-token limit of 8192.
std::unique_ptr<ProviderAdapter> build_api_route_adapter(const ApiRoute& route,
                                                         std::optional<std::string> conversation_id,
                                                         ReasoningEffort effort);

// The adapter of a run served by the xAI Grok sign-in: the xAI API with the
// session stored in `sessions` (the engine's; it must outlive the adapter),
// which the adapter refreshes before a request and after a 401.
std::unique_ptr<ProviderAdapter> build_grok_sign_in_adapter(credentials::GrokSessions& sessions, std::string model,
                                                            std::optional<std::string> conversation_id,
                                                            ReasoningEffort effort);

// The end reason of a run whose subscription sign-in is missing or unusable.
inline constexpr std::string_view kNotSignedInStopReason = "not-signed-in";

// The adapter of a run served by the ChatGPT sign-in. The stored session is
// made usable first (refreshed and stored again when less than a minute of
// it remains); an error is the text the run ends with as not signed in.
// `base_url` empty: the ChatGPT backend's Codex base.
Result<std::unique_ptr<ProviderAdapter>> build_codex_sign_in_adapter(credentials::CodexSessions& sessions,
                                                                     std::string model,
                                                                     std::optional<std::string> conversation_id,
                                                                     ReasoningEffort effort,
                                                                     std::string base_url = {});

// The route of a provider kind (by id) with an explicit base URL (empty: the
// kind's default), model and key. Fails for an unknown kind, for a kind that
// is served only by a sign-in, and when no base URL is known.
Result<ApiRoute> api_route_for_kind(std::string_view kind_id, std::string_view base_url, std::string_view model,
                                    std::string api_key);

// The route of an API-key or local account; the key is read by the caller
// from the secret store (empty for keyless local servers).
Result<ApiRoute> api_route_for_account(const credentials::Account& account, std::string_view model,
                                       std::string api_key);

}  // namespace vessarin::agent::providers
