#include "agent/providers/route.hpp"

#include <nlohmann/json.hpp>

#include "credentials/accounts.hpp"
#include "credentials/codex_session.hpp"
#include "credentials/grok_session.hpp"
#include "credentials/provider_kinds.hpp"
#include "agent/providers/anthropic_adapter.hpp"
#include "agent/providers/chat_completions_adapter.hpp"
#include "agent/providers/responses_adapter.hpp"
#include "util/text.hpp"

namespace vessarin::agent::providers {

namespace {

using credentials::AccountMode;
using credentials::ProviderWire;


}  // namespace

std::unique_ptr<ProviderAdapter> build_api_route_adapter(const ApiRoute& route,
                                                         std::optional<std::string> conversation_id,
                                                         ReasoningEffort effort) {
  if (route.chat_completions) {
    ChatCompletionsConfig config;
    config.name = route.provider;
    config.base_url = route.base_url;
    config.api_key = route.api_key;
    config.model = route.model;
    config.conversation_id = std::move(conversation_id);
    config.effort = effort;
    return std::make_unique<ChatCompletionsAdapter>(std::move(config));
  }
  AnthropicConfig config;
  config.api_key = route.api_key;
  config.base_url = route.base_url;
  config.model = route.model;
  config.max_tokens = 8192;
  return std::make_unique<AnthropicMessagesAdapter>(std::move(config));
}

std::unique_ptr<ProviderAdapter> build_grok_sign_in_adapter(credentials::GrokSessions& sessions, std::string model,
                                                            std::optional<std::string> conversation_id,
                                                            ReasoningEffort effort) {
  GrokConfig config;
  if (auto session = sessions.current_grok_session()) config.access_token = session->access_token;
  config.model = std::move(model);
  config.conversation_id = std::move(conversation_id);
  config.effort = effort;
  return std::make_unique<GrokAdapter>(std::move(config), sessions);
}

Result<std::unique_ptr<ProviderAdapter>> build_codex_sign_in_adapter(credentials::CodexSessions& sessions,
                                                                     std::string model,
                                                                     std::optional<std::string> conversation_id,
                                                                     ReasoningEffort effort, std::string base_url) {
  auto session = sessions.ensure_codex_session();
  if (!session) return std::move(session).error();
  CodexResponsesConfig config;
  config.access_token = session->access_token;
  config.model = std::move(model);
  config.account_id = session->account_id;
  config.conversation_id = std::move(conversation_id);
  config.effort = effort;
  if (!base_url.empty()) config.base_url = std::move(base_url);
  return std::unique_ptr<ProviderAdapter>(std::make_unique<CodexResponsesAdapter>(std::move(config)));
}

Result<ApiRoute> api_route_for_kind(std::string_view kind_id, std::string_view base_url, std::string_view model,
                                    std::string api_key) {
  const credentials::ProviderKindInfo* kind = credentials::provider_kind_info(kind_id);
  if (kind == nullptr) return Error(ErrorKind::InvalidInput, "unknown provider kind: " + std::string(kind_id));
  ApiRoute route;
  route.provider = std::string(kind_id);
  route.model = std::string(model);
  route.api_key = std::move(api_key);
  switch (kind->wire) {
    case ProviderWire::AnthropicMessages:
      route.chat_completions = false;
      break;
    case ProviderWire::OpenAiCompatible:
    case ProviderWire::Grok:  // an xAI API key is served by the OpenAI-compatible endpoint
      route.chat_completions = true;
      break;
    case ProviderWire::ChatGptCodex:
    case ProviderWire::Copilot:
      return Error(ErrorKind::InvalidInput,
                   std::string(kind->display_name) + " is served by its sign-in, not by an API key or local server");
  }
  if (!text::is_blank_ascii(base_url)) {
    route.base_url = std::string(base_url);
  } else if (kind->default_base_url) {
    route.base_url = std::string(*kind->default_base_url);
  } else if (kind->wire == ProviderWire::Grok) {
    route.base_url = "https://api.x.ai/v1";
  } else if (kind->wire != ProviderWire::AnthropicMessages) {
    return Error(ErrorKind::InvalidInput, std::string(kind->display_name) + " needs a base URL");
  }
  return route;
}

Result<ApiRoute> api_route_for_account(const credentials::Account& account, std::string_view model,
                                       std::string api_key) {
  if (account.mode == AccountMode::Subscription) {
    return Error(ErrorKind::InvalidInput, "the account \"" + account.label + "\" is served by its sign-in");
  }
  if (account.needs_api_key() && text::is_blank_ascii(api_key)) {
    return Error(ErrorKind::InvalidInput, "no API key is stored for the account \"" + account.label + "\"");
  }
  return api_route_for_kind(account.provider, account.base_url.value_or(std::string()), model, std::move(api_key));
}

}  // namespace vessarin::agent::providers
