/*
 * Builds the Responses request for a conversation: URL, headers and JSON body. In build_body the
 * system texts are joined into one instructions string, while the other messages become input
 * items in conversation order. build_responses_input ends by pairing calls with outputs, so that a
 * call with an id does not go out unanswered. Streamed events take the way back through
 * parse_event to the shared parser.
 */
#include "agent/providers/responses_adapter.hpp"

#include <nlohmann/json.hpp>

#include <unordered_map>
#include <unordered_set>

#include "agent/providers/event_parsers.hpp"
#include "agent/providers/model_rules.hpp"
#include "util/json.hpp"

namespace vessarin::agent::providers {
namespace {

bool has_type(const Json& item, std::string_view type) {
  const std::string* t = json::text_member(item, "type");
  return t != nullptr && *t == type;
}

// Gives "" when there is no system message. The flag, rather than a test for empty text, decides
// on the separator, so an empty first text still counts: "" and "B" give two line breaks and then
// "B".
Json join_system_texts(const Conversation& messages) {
  std::string joined;
  bool first = true;
  for (const ChatMessage& m : messages) {
    if (const auto* s = m.as<SystemMessage>()) {
      if (!first) joined += "\n\n";
      joined += s->text;
      first = false;
    }
  }
  return joined;
}

Json text_part(const char* type, const std::string& text) {
  Json part = Json::object();
  part["type"] = type;
  part["text"] = text;
  return part;
}

}  // namespace

std::optional<std::string> responses_effort(std::string_view model, ReasoningEffort effort) {
  switch (effort) {
    case ReasoningEffort::Auto:
      return std::nullopt;
    case ReasoningEffort::Ultra:
      // Ultra goes out under another name, "max"; for a model that does not support it, no effort
      // is sent at all. The efforts under default go out by name without a check of the model.
      if (model_supports_max_effort(model)) return "max";
      return std::nullopt;
    default:
      return std::string(reasoning_effort_name(effort));
  }
}

// Makes the output's caller match its call: copied when the call has one, removed when it has
// none, so no stale caller remains.
void copy_tool_caller(const Json& call_item, Json& output_item) {
  if (!output_item.is_object()) return;
  if (call_item.is_object()) {
    if (auto it = call_item.find("caller"); it != call_item.end()) {
      output_item["caller"] = *it;
      return;
    }
  }
  output_item.erase("caller");
}

// Collects calls and answered ids first, then completes the existing outputs, then appends the
// lacking ones. With calls A and B and an output for A, one output for B is added at the end.
void pair_calls_with_outputs(Json& items) {
  // Call id -> position of the (last) call item with that id, in first-seen order.
  std::unordered_map<std::string, std::size_t> calls;
  std::vector<std::string> order;
  std::unordered_set<std::string> answered;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& item = items[i];
    if (has_type(item, "function_call")) {
      if (const std::string* id = json::text_member(item, "call_id")) {
        // A repeated id keeps its first place in order but points to its latest item, so one
        // output is added per id, with the caller of the last call.
        auto [it, fresh] = calls.try_emplace(*id, i);
        if (fresh) {
          order.push_back(*id);
        } else {
          it->second = i;
        }
      }
    } else if (has_type(item, "function_call_output")) {
      if (const std::string* id = json::text_member(item, "call_id")) answered.insert(*id);
    }
  }
  // Outputs already present take the caller of their call, unless they carry
  // one of their own.
  for (Json& item : items) {
    if (!has_type(item, "function_call_output") || item.contains("caller")) continue;
    const std::string* id = json::text_member(item, "call_id");
    if (id == nullptr) continue;
    if (auto it = calls.find(*id); it != calls.end()) copy_tool_caller(items[it->second], item);
  }
  // A call without a result (the run stopped before it finished) still needs
  // an output, or the backend rejects the whole request.
  for (const std::string& id : order) {
    if (answered.count(id) != 0) continue;
    Json output = Json::object();
    output["type"] = "function_call_output";
    output["call_id"] = id;
    output["output"] = "(no output recorded)";
    // The caller is copied before push_back, which may move the array's items. For the same reason
    // calls holds positions, not pointers; they stay right because items are only appended.
    copy_tool_caller(items[calls[id]], output);
    items.push_back(std::move(output));
  }
}

Json build_responses_input(const Conversation& messages, const ImageAttachments& images) {
  Json items = Json::array();
  for (std::size_t index = 0; index < messages.size(); ++index) {
    const ChatMessage& message = messages[index];
    switch (message.role()) {
      case Role::System:
        break;
      case Role::User: {
        Json content = Json::array();
        content.push_back(text_part("input_text", message.as<UserMessage>()->text));
        // The index counts all messages of the conversation, system ones included, and takes
        // effect only when it falls on a user message.
        if (index == images.message_index && !images.urls.empty()) {
          for (const std::string& url : images.urls) {
            Json part = Json::object();
            part["type"] = "input_image";
            part["image_url"] = url;
            content.push_back(std::move(part));
          }
        }
        Json item = Json::object();
        item["type"] = "message";
        item["role"] = "user";
        item["content"] = std::move(content);
        items.push_back(std::move(item));
        break;
      }
      case Role::Assistant: {
        const auto& a = *message.as<AssistantMessage>();
        // Text goes before the calls of the same message. Absent content makes no text item, but a
        // present, empty string still makes one.
        if (a.content) {
          Json content = Json::array();
          content.push_back(text_part("output_text", *a.content));
          Json item = Json::object();
          item["type"] = "message";
          item["role"] = "assistant";
          item["content"] = std::move(content);
          items.push_back(std::move(item));
        }
        for (const ToolCall& call : a.tool_calls) {
          Json item = Json::object();
          item["type"] = "function_call";
          item["call_id"] = call.id;
          item["name"] = call.name;
          item["arguments"] = call.arguments;
          items.push_back(std::move(item));
        }
        break;
      }
      case Role::Tool: {
        const auto& t = *message.as<ToolMessage>();
        Json item = Json::object();
        item["type"] = "function_call_output";
        item["call_id"] = t.tool_call_id;
        item["output"] = t.content;
        items.push_back(std::move(item));
        break;
      }
      case Role::Opaque:
        // Passed on as stored. If the item is a call or an output, the pairing below sees it too,
        // and only such items can bring a caller, since those built above set none.
        items.push_back(message.as<OpaqueMessage>()->item);
        break;
    }
  }
  // Must come last: run earlier, it would add an output for a call whose real one is still to
  // follow.
  pair_calls_with_outputs(items);
  return items;
}

std::string CodexResponsesAdapter::endpoint_url() const {
  // Slashes at the end of the base are cut, so a base ending in "/v1/" gives "/v1/responses"
  // without a double slash.
  return std::string(trim_trailing_slashes(cfg_.base_url)) + "/responses";
}

std::string CodexResponsesAdapter::compact_url() const {
  return std::string(trim_trailing_slashes(cfg_.base_url)) + "/responses/compact";
}

RequestHeaders CodexResponsesAdapter::apply_headers(RequestHeaders headers) const {
  headers.set("Authorization", "Bearer " + cfg_.access_token);
  headers.set("OpenAI-Beta", "responses=experimental");
  headers.set("originator", "codex_cli_rs");
  headers.set("Accept", "text/event-stream");
  if (cfg_.account_id) headers.set("chatgpt-account-id", *cfg_.account_id);
  return headers;
}

Json CodexResponsesAdapter::build_body(const Conversation& messages, const ImageAttachments& images,
                                       const Json& catalogue, const std::vector<Json>& extra_tools) const {
  Json body = Json::object();
  body["model"] = cfg_.model;
  body["stream"] = true;
  body["store"] = false;
  body["instructions"] = join_system_texts(messages);
  body["input"] = build_responses_input(messages, images);
  body["tools"] = responses_tools(catalogue, extra_tools);
  // An absent or empty conversation id leaves out both the cache key and the compaction setting.
  if (cfg_.conversation_id && !cfg_.conversation_id->empty()) {
    body["prompt_cache_key"] = *cfg_.conversation_id;
    Json compaction = Json::object();
    compaction["type"] = "compaction";
    body["context_management"] = Json::array({compaction});
  }
  if (auto effort = responses_effort(cfg_.model, cfg_.effort)) {
    Json reasoning = Json::object();
    reasoning["effort"] = *effort;
    body["reasoning"] = std::move(reasoning);
  }
  return body;
}

std::optional<StreamChunk> CodexResponsesAdapter::parse_event(std::string_view event_name,
                                                              std::string_view data) const {
  return parse_responses_event(event_name, data);
}

// The body holds the model and input alone. System texts do not appear in it, since
// build_responses_input skips them and no instructions are set.
Json CodexResponsesAdapter::request_model_and_input(std::string_view model, const Conversation& messages) const {
  Json body = Json::object();
  body["model"] = model;
  body["input"] = build_responses_input(messages, ImageAttachments{});
  return body;
}

}  // namespace vessarin::agent::providers
