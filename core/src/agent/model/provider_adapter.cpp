#include "agent/model/provider_adapter.hpp"

#include "util/text.hpp"

namespace vessarin::agent {
namespace {

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// Visible characters, blanks, tabs and bytes of multi-byte characters; no
// control characters, so a value can never split a header line.
bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\t') continue;
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

Json member_or_null(const Json& object, const char* key) {
  const Json* member = json::find_member(object, key);
  return member != nullptr ? *member : Json(nullptr);
}

void append_reshaped(Json& out, const Json& catalogue, const std::vector<Json>& extra_tools,
                     std::optional<Json> (*reshape)(const Json&)) {
  if (catalogue.is_array()) {
    for (const Json& entry : catalogue) {
      if (auto t = reshape(entry)) out.push_back(std::move(*t));
    }
  }
  for (const Json& entry : extra_tools) {
    if (auto t = reshape(entry)) out.push_back(std::move(*t));
  }
}

bool images_apply(const Conversation& messages, const ImageAttachments& images) {
  return !images.urls.empty() && images.message_index < messages.size() &&
         messages[images.message_index].role() == Role::User;
}

}  // namespace

void RequestHeaders::set(std::string name, std::string value) {
  if (!valid_header_name(name) || !valid_header_value(value)) {
    if (!error_) error_ = "invalid value for request header \"" + text::lossy_utf8(name) + "\"";
    return;
  }
  for (auto& entry : entries_) {
    if (text::equals_ignore_ascii_case(entry.first, name)) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> RequestHeaders::find(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (text::equals_ignore_ascii_case(entry.first, name)) return entry.second;
  }
  return std::nullopt;
}

bool ProviderAdapter::is_done(std::string_view data) const { return is_done_marker(data); }

bool is_done_marker(std::string_view data) { return text::trim(data) == "[DONE]"; }

Json chat_completions_tools(const Json& catalogue, const std::vector<Json>& extra_tools) {
  Json out = catalogue;
  if (out.is_array()) {
    for (const Json& entry : extra_tools) out.push_back(entry);
  }
  return out;
}

std::optional<Json> to_responses_tool(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto function = entry.find("function");
  if (function == entry.end() || !function->is_object() || !function->contains("name")) return std::nullopt;
  Json out = Json::object();
  out["type"] = "function";
  out["name"] = (*function)["name"];
  out["description"] = member_or_null(*function, "description");
  out["parameters"] = member_or_null(*function, "parameters");
  return out;
}

Json responses_tools(const Json& catalogue, const std::vector<Json>& extra_tools) {
  Json out = Json::array();
  append_reshaped(out, catalogue, extra_tools, &to_responses_tool);
  return out;
}

std::optional<Json> to_anthropic_tool(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto function = entry.find("function");
  if (function == entry.end()) return std::nullopt;
  // A "function" member that is not an object still yields a tool, with every
  // member null; lookups inside a non-object find nothing.
  static const Json kEmpty = Json::object();
  const Json& f = function->is_object() ? *function : kEmpty;
  Json out = Json::object();
  out["name"] = member_or_null(f, "name");
  out["description"] = member_or_null(f, "description");
  out["input_schema"] = member_or_null(f, "parameters");
  return out;
}

Json anthropic_tools(const Json& catalogue, const std::vector<Json>& extra_tools) {
  Json out = Json::array();
  append_reshaped(out, catalogue, extra_tools, &to_anthropic_tool);
  return out;
}

Json build_chat_messages(const Conversation& messages, const ImageAttachments& images) {
  Json out = Json::array();
  for (const ChatMessage& message : messages) {
    Json element;
    std::visit(
        [&](const auto& m) {
          using T = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<T, SystemMessage> || std::is_same_v<T, UserMessage>) {
            element = Json::object();
            element["role"] = std::is_same_v<T, SystemMessage> ? "system" : "user";
            element["content"] = m.text;
          } else if constexpr (std::is_same_v<T, AssistantMessage>) {
            element = Json::object();
            element["role"] = "assistant";
            element["content"] = m.content ? Json(*m.content) : Json(nullptr);
            if (!m.tool_calls.empty()) {
              Json calls = Json::array();
              for (const ToolCall& call : m.tool_calls) {
                Json function = Json::object();
                function["name"] = call.name;
                function["arguments"] = call.arguments;
                Json c = Json::object();
                c["id"] = call.id;
                c["type"] = "function";
                c["function"] = std::move(function);
                calls.push_back(std::move(c));
              }
              element["tool_calls"] = std::move(calls);
            }
          } else if constexpr (std::is_same_v<T, ToolMessage>) {
            element = Json::object();
            element["role"] = "tool";
            element["tool_call_id"] = m.tool_call_id;
            element["content"] = m.content;
          } else {
            element = m.item;
          }
        },
        message.body);
    out.push_back(std::move(element));
  }
  if (images_apply(messages, images)) {
    Json parts = Json::array();
    Json text_part = Json::object();
    text_part["type"] = "text";
    text_part["text"] = messages[images.message_index].as<UserMessage>()->text;
    parts.push_back(std::move(text_part));
    for (const std::string& url : images.urls) {
      Json image_url = Json::object();
      image_url["url"] = url;
      image_url["detail"] = "high";
      Json part = Json::object();
      part["type"] = "image_url";
      part["image_url"] = std::move(image_url);
      parts.push_back(std::move(part));
    }
    out[images.message_index]["content"] = std::move(parts);
  }
  return out;
}

void strip_tool_fields(Json& body) {
  if (!body.is_object()) return;
  body.erase("tools");
  body.erase("tool_choice");
  body.erase("parallel_tool_calls");
}

bool is_compaction_item(const Json& value) {
  if (!value.is_object()) return false;
  auto type = value.find("type");
  return type != value.end() && type->is_string() && type->get_ref<const std::string&>() == "compaction";
}

std::string_view trim_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

}  // namespace vessarin::agent
