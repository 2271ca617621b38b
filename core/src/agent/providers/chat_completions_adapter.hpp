// The OpenAI-compatible chat-completions protocol, in two adapters:
// ChatCompletionsAdapter for accounts with a base URL and an optional key
// (hosted services, keyless local servers, xAI API keys) and GrokAdapter for
// the xAI Grok sign-in at the fixed xAI API. Both send the shared message array
// and tool list; they differ in authentication, in how the conversation id
// travels, in the effort rule, and in Grok's model swap for image prompts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/model/provider_adapter.hpp"

namespace vessarin::credentials {
class GrokSessions;
}

namespace vessarin::agent::providers {

// The xAI API's chat-completions endpoint, used by the Grok sign-in.
inline constexpr std::string_view kXaiChatCompletionsUrl = "https://api.x.ai/v1/chat/completions";
// The output-token limit every chat-completions request carries.
inline constexpr std::uint32_t kChatCompletionsMaxTokens = 16384;

// True when the base URL points at xAI (its domain name or its API host).
bool is_xai_host(std::string_view base_url);

// "max_completion_tokens" for o-series and GPT-5 ids, else "max_tokens".
std::string_view token_limit_key(std::string_view model);
// Adds the token-limit member chosen for `model` to `body`.
void insert_token_limit(Json& body, std::string_view model);

struct ChatCompletionsConfig {
  std::string name;
  std::string base_url;
  std::string api_key;  // empty for keyless local servers
  std::string model;
  std::vector<std::pair<std::string, std::string>> extra_headers;
  std::optional<std::string> conversation_id;  // empty counts as none
  ReasoningEffort effort = ReasoningEffort::Auto;
};

class ChatCompletionsAdapter final : public ProviderAdapter {
 public:
  explicit ChatCompletionsAdapter(ChatCompletionsConfig config) : cfg_(std::move(config)) {}

  std::string name() const override { return cfg_.name; }
  std::string model() const override { return cfg_.model; }
  std::string endpoint_url() const override;
  RequestHeaders apply_headers(RequestHeaders headers) const override;
  Json build_body(const Conversation& messages, const ImageAttachments& images, const Json& catalogue,
                  const std::vector<Json>& extra_tools) const override;
  std::optional<StreamChunk> parse_event(std::string_view event_name, std::string_view data) const override;

 private:
  ChatCompletionsConfig cfg_;
};

struct GrokConfig {
  std::string access_token;  // the sign-in's token when the run started
  std::string model;
  std::optional<std::string> conversation_id;
  ReasoningEffort effort = ReasoningEffort::Auto;
  std::string endpoint_url = std::string(kXaiChatCompletionsUrl);  // tests point this at a loopback server
};

class GrokAdapter final : public ProviderAdapter {
 public:
  // The stored sign-in of `sessions` (which must outlive the adapter) is asked
  // on every request, so a token refreshed during the run is used by the next
  // request; `config.access_token` stands in while nothing is stored.
  GrokAdapter(GrokConfig config, credentials::GrokSessions& sessions);

  std::string name() const override { return "grok"; }
  std::string model() const override { return cfg_.model; }
  std::string endpoint_url() const override { return cfg_.endpoint_url; }
  RequestHeaders apply_headers(RequestHeaders headers) const override;
  Json build_body(const Conversation& messages, const ImageAttachments& images, const Json& catalogue,
                  const std::vector<Json>& extra_tools) const override;
  std::optional<StreamChunk> parse_event(std::string_view event_name, std::string_view data) const override;
  // The stored session, refreshed first when it expires within a minute.
  Status prepare_request() const override;
  // A 401 refreshes the stored session once; see GrokSessions.
  Result<bool> refresh_after_unauthorized() const override;

 private:
  GrokConfig cfg_;
  credentials::GrokSessions& sessions_;
};

}  // namespace vessarin::agent::providers
