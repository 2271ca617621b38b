#include "agent/providers/anthropic_adapter.hpp"

#include <nlohmann/json.hpp>

#include "agent/providers/event_parsers.hpp"

namespace vessarin::agent::providers {
namespace {

Json ephemeral() {
  Json mark = Json::object();
  mark["type"] = "ephemeral";
  return mark;
}

Json text_block(const std::string& text) {
  Json block = Json::object();
  block["type"] = "text";
  block["text"] = text;
  return block;
}

// True when `last` is a user message that already carries tool results, so a
// following result joins it instead of starting a new message.
bool open_tool_result_message(const Json& last) {
  if (!last.is_object()) return false;
  auto role = last.find("role");
  if (role == last.end() || *role != "user") return false;
  auto content = last.find("content");
  if (content == last.end() || !content->is_array() || content->empty()) return false;
  const Json& first = content->front();
  if (!first.is_object()) return false;
  auto type = first.find("type");
  return type != first.end() && *type == "tool_result";
}

Json tool_input(const std::string& arguments) {
  json::ParseOptions options;
  options.reject_duplicate_keys = false;
  auto parsed = json::parse(arguments, options);
  return parsed ? std::move(parsed).value() : Json::object();
}

}  // namespace

std::optional<Json> anthropic_image_source(std::string_view url) {
  constexpr std::string_view kPrefix = "data:";
  if (!url.starts_with(kPrefix)) return std::nullopt;
  auto comma = url.find(',', kPrefix.size());
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = url.substr(kPrefix.size(), comma - kPrefix.size());
  std::string_view media_type = header.substr(0, header.find(';'));
  Json source = Json::object();
  source["type"] = "base64";
  source["media_type"] = media_type;
  source["data"] = url.substr(comma + 1);
  return source;
}

Json build_anthropic_messages(const Conversation& messages, const ImageAttachments& images) {
  Json out = Json::array();
  for (std::size_t index = 0; index < messages.size(); ++index) {
    const ChatMessage& message = messages[index];
    switch (message.role()) {
      case Role::System:
      case Role::Opaque:
        break;
      case Role::User: {
        Json blocks = Json::array();
        blocks.push_back(text_block(message.as<UserMessage>()->text));
        if (index == images.message_index && !images.urls.empty()) {
          for (const std::string& url : images.urls) {
            auto source = anthropic_image_source(url);
            if (!source) continue;  // web URLs and broken data URLs cannot be sent here
            Json block = Json::object();
            block["type"] = "image";
            block["source"] = std::move(*source);
            blocks.push_back(std::move(block));
          }
        }
        Json m = Json::object();
        m["role"] = "user";
        m["content"] = std::move(blocks);
        out.push_back(std::move(m));
        break;
      }
      case Role::Assistant: {
        const auto& a = *message.as<AssistantMessage>();
        Json blocks = Json::array();
        if (a.content && !a.content->empty()) blocks.push_back(text_block(*a.content));
        for (const ToolCall& call : a.tool_calls) {
          Json block = Json::object();
          block["type"] = "tool_use";
          block["id"] = call.id;
          block["name"] = call.name;
          block["input"] = tool_input(call.arguments);
          blocks.push_back(std::move(block));
        }
        if (blocks.empty()) blocks.push_back(text_block(std::string()));
        Json m = Json::object();
        m["role"] = "assistant";
        m["content"] = std::move(blocks);
        out.push_back(std::move(m));
        break;
      }
      case Role::Tool: {
        const auto& t = *message.as<ToolMessage>();
        Json block = Json::object();
        block["type"] = "tool_result";
        block["tool_use_id"] = t.tool_call_id;
        block["content"] = t.content;
        if (!out.empty() && open_tool_result_message(out.back())) {
          out.back()["content"].push_back(std::move(block));
        } else {
          Json m = Json::object();
          m["role"] = "user";
          m["content"] = Json::array({std::move(block)});
          out.push_back(std::move(m));
        }
        break;
      }
    }
  }
  return out;
}

std::string AnthropicMessagesAdapter::endpoint_url() const {
  return std::string(trim_trailing_slashes(cfg_.base_url)) + "/v1/messages";
}

RequestHeaders AnthropicMessagesAdapter::apply_headers(RequestHeaders headers) const {
  headers.set("x-api-key", cfg_.api_key);
  headers.set("anthropic-version", "2023-06-01");
  headers.set("Accept", "text/event-stream");
  return headers;
}

Json AnthropicMessagesAdapter::build_body(const Conversation& messages, const ImageAttachments& images,
                                          const Json& catalogue, const std::vector<Json>& extra_tools) const {
  Json body = Json::object();
  body["model"] = cfg_.model;
  body["max_tokens"] = cfg_.max_tokens;
  body["stream"] = true;
  std::string system;
  bool first = true;
  for (const ChatMessage& m : messages) {
    if (const auto* s = m.as<SystemMessage>()) {
      if (!first) system += "\n\n";
      system += s->text;
      first = false;
    }
  }
  if (!system.empty()) {
    Json block = text_block(system);
    block["cache_control"] = ephemeral();
    body["system"] = Json::array({std::move(block)});
  }
  body["messages"] = build_anthropic_messages(messages, images);
  Json tools = anthropic_tools(catalogue, extra_tools);
  if (!tools.empty() && tools.back().is_object()) tools.back()["cache_control"] = ephemeral();
  body["tools"] = std::move(tools);
  return body;
}

std::optional<StreamChunk> AnthropicMessagesAdapter::parse_event(std::string_view event_name,
                                                                 std::string_view data) const {
  return parse_anthropic_event(event_name, data);
}

}  // namespace vessarin::agent::providers
