#include "agent/providers/chat_completions_adapter.hpp"

#include <nlohmann/json.hpp>

#include "credentials/grok_session.hpp"
#include "agent/providers/event_parsers.hpp"
#include "agent/providers/model_rules.hpp"
#include "util/text.hpp"

namespace vessarin::agent::providers {
namespace {

bool has_conversation_id(const std::optional<std::string>& id) { return id && !id->empty(); }


}  // namespace

bool is_xai_host(std::string_view base_url) {
  std::string url = text::to_lower_ascii(text::trim(base_url));
  return url.find("x.ai") != std::string::npos || url.find("api.x.ai") != std::string::npos;
}

std::string_view token_limit_key(std::string_view model) {
  std::string id = text::to_lower_ascii(text::trim(model));
  bool o_series = text::char_count(id) >= 2 && (id.starts_with("o1") || id.starts_with("o3") || id.starts_with("o4"));
  if (o_series || id.find("gpt-5") != std::string::npos) return "max_completion_tokens";
  return "max_tokens";
}

void insert_token_limit(Json& body, std::string_view model) {
  body[std::string(token_limit_key(model))] = kChatCompletionsMaxTokens;
}

std::string ChatCompletionsAdapter::endpoint_url() const {
  return std::string(trim_trailing_slashes(cfg_.base_url)) + "/chat/completions";
}

RequestHeaders ChatCompletionsAdapter::apply_headers(RequestHeaders headers) const {
  // A key of blanks means "no key" (a keyless local server); a real key is
  // sent exactly as the operator entered it.
  if (!text::trim(cfg_.api_key).empty()) headers.set("Authorization", "Bearer " + cfg_.api_key);
  if (has_conversation_id(cfg_.conversation_id) && is_xai_host(cfg_.base_url)) {
    headers.set("x-grok-conv-id", *cfg_.conversation_id);
  }
  for (const auto& [name, value] : cfg_.extra_headers) headers.set(name, value);
  return headers;
}

Json ChatCompletionsAdapter::build_body(const Conversation& messages, const ImageAttachments& images,
                                        const Json& catalogue, const std::vector<Json>& extra_tools) const {
  Json body = Json::object();
  body["model"] = cfg_.model;
  body["stream"] = true;
  body["tools"] = chat_completions_tools(catalogue, extra_tools);
  body["messages"] = build_chat_messages(messages, images);
  insert_token_limit(body, cfg_.model);
  if (cfg_.effort != ReasoningEffort::Auto && cfg_.effort != ReasoningEffort::Ultra &&
      model_supports_effort(cfg_.model, cfg_.effort)) {
    body["reasoning_effort"] = reasoning_effort_name(cfg_.effort);
  }
  // xAI hosts take the conversation id as a header instead.
  if (has_conversation_id(cfg_.conversation_id) && !is_xai_host(cfg_.base_url)) {
    body["prompt_cache_key"] = *cfg_.conversation_id;
  }
  return body;
}

std::optional<StreamChunk> ChatCompletionsAdapter::parse_event(std::string_view event_name,
                                                               std::string_view data) const {
  return parse_chat_completions_event(event_name, data);
}

GrokAdapter::GrokAdapter(GrokConfig config, credentials::GrokSessions& sessions)
    : cfg_(std::move(config)), sessions_(sessions) {}

RequestHeaders GrokAdapter::apply_headers(RequestHeaders headers) const {
  std::optional<credentials::GrokSession> stored = sessions_.current_grok_session();
  const std::string& token = stored && !stored->access_token.empty() ? stored->access_token : cfg_.access_token;
  headers.set("Authorization", "Bearer " + token);
  if (has_conversation_id(cfg_.conversation_id)) headers.set("x-grok-conv-id", *cfg_.conversation_id);
  return headers;
}

Json GrokAdapter::build_body(const Conversation& messages, const ImageAttachments& images, const Json& catalogue,
                             const std::vector<Json>& extra_tools) const {
  // The token limit and the effort follow the model actually sent, so after
  // an image swap they are decided for the replacement.
  std::string model = grok_model_for_images(cfg_.model, !images.urls.empty()).model;
  Json body = Json::object();
  body["model"] = model;
  body["stream"] = true;
  body["tools"] = chat_completions_tools(catalogue, extra_tools);
  body["messages"] = build_chat_messages(messages, images);
  insert_token_limit(body, model);
  bool effort_kind = cfg_.effort == ReasoningEffort::Low || cfg_.effort == ReasoningEffort::Medium ||
                     cfg_.effort == ReasoningEffort::High;
  if (effort_kind && grok_model_is_reasoning(model)) body["reasoning_effort"] = reasoning_effort_name(cfg_.effort);
  return body;
}

std::optional<StreamChunk> GrokAdapter::parse_event(std::string_view event_name, std::string_view data) const {
  return parse_chat_completions_event(event_name, data);
}

Status GrokAdapter::prepare_request() const {
  auto session = sessions_.ensure_grok_session();
  if (!session) return std::move(session).error();
  return {};
}

Result<bool> GrokAdapter::refresh_after_unauthorized() const {
  if (auto refreshed = sessions_.refresh_after_unauthorized(); !refreshed) return refreshed.error();
  return true;
}

}  // namespace vessarin::agent::providers
