/*
 * Converts chat messages to and from two JSON forms, counts their characters, and reads and writes
 * token usage and effort names. The stored form is read leniently: an element that cannot be read
 * is dropped and the rest of the conversation survives. The event form is read strictly: a missing
 * or mistyped member turns the whole message into an error. Writers visit the message variant,
 * while readers choose the alternative from a role or variant key, so the name tables must keep
 * the variant's order. The functions share nothing but constant tables.
 */
#include "agent/model/chat_message.hpp"

#include <array>
#include <limits>
#include <utility>

#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::agent {
namespace {

// Indexed by Role, whose value is the index of the active body alternative. The order here, in
// Role and in ChatMessage::Body must agree: a ToolMessage has index 3, which is Role::Tool and
// gives "tool".
constexpr std::array<std::string_view, 5> kRoleNames = {"system", "user", "assistant", "tool", "opaque"};
// Same order as kRoleNames. message_from_event_json compares against these spellings as literals,
// so a changed name has to change there too.
constexpr std::array<std::string_view, 5> kEventVariantNames = {"System", "User", "Assistant", "Tool", "Opaque"};

// Stored tool calls: read only objects with a string "id" and "name"; the
// arguments default to the empty text; a string "caller" is kept.
std::optional<ToolCall> stored_tool_call(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const std::string* id = json::text_member(element, "id");
  const std::string* name = json::text_member(element, "name");
  if (id == nullptr || name == nullptr) return std::nullopt;
  ToolCall call{*id, *name, json::string_or(element, "arguments"), std::nullopt};
  if (const std::string* caller = json::text_member(element, "caller")) call.caller = *caller;
  return call;
}

// Where a tool call's caller goes: the stored form never carries it; the
// event form carries it when the provider gave one and otherwise writes null
// or leaves the key out, as its reader expects.
enum class CallerKey : std::uint8_t { Never, NullWhenAbsent, WhenPresent };

// With a caller "x", Never leaves the key out and the other two modes write "x". Without one,
// NullWhenAbsent writes null and WhenPresent leaves the key out.
Json tool_call_to_json(const ToolCall& call, CallerKey caller) {
  Json out = Json::object();
  out["id"] = call.id;
  out["name"] = call.name;
  out["arguments"] = call.arguments;
  if (call.caller && caller != CallerKey::Never) {
    out["caller"] = *call.caller;
  } else if (caller == CallerKey::NullWhenAbsent) {
    out["caller"] = nullptr;
  }
  return out;
}

Error bad_event(std::string what) { return Error(ErrorKind::InvalidData, "chat message: " + std::move(what)); }

constexpr std::string_view kRecord = "chat message";

}  // namespace

// The cast is not range-checked, so `role` must be one of the five enumerators.
std::string_view role_name(Role role) { return kRoleNames[static_cast<std::size_t>(role)]; }

// The pointer refers into this message, so it ends with the message or with a change of its body.
const std::string* ChatMessage::plain_text() const {
  if (const auto* s = as<SystemMessage>()) return &s->text;
  if (const auto* u = as<UserMessage>()) return &u->text;
  return nullptr;
}

Json message_to_stored(const ChatMessage& message) {
  Json out = Json::object();
  out["role"] = std::string(role_name(message.role()));
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, SystemMessage> || std::is_same_v<T, UserMessage>) {
          out["content"] = m.text;
        } else if constexpr (std::is_same_v<T, AssistantMessage>) {
          // Absent content is written as null, not as "", so that reading it back still tells a
          // reply without text from one with empty text.
          out["content"] = m.content ? Json(*m.content) : Json(nullptr);
          // An empty list leaves the key out; message_from_stored takes a missing "tool_calls" as
          // no calls.
          if (!m.tool_calls.empty()) {
            Json calls = Json::array();
            // The stored form never carries the caller: it only matters while
            // the reply that produced it is being executed.
            for (const ToolCall& call : m.tool_calls) calls.push_back(tool_call_to_json(call, CallerKey::Never));
            out["tool_calls"] = std::move(calls);
          }
        } else if constexpr (std::is_same_v<T, ToolMessage>) {
          out["tool_call_id"] = m.tool_call_id;
          out["content"] = m.content;
        } else {
          out["item"] = m.item;
        }
      },
      message.body);
  return out;
}

std::optional<ChatMessage> message_from_stored(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const std::string* role = json::text_member(element, "role");
  if (role == nullptr) return std::nullopt;
  if (*role == "system" || *role == "user") {
    const std::string* content = json::text_member(element, "content");
    if (content == nullptr) return std::nullopt;
    return *role == "system" ? ChatMessage::system(*content) : ChatMessage::user(*content);
  }
  if (*role == "assistant") {
    AssistantMessage m;
    // Null or mistyped content leaves the optional empty, and the message is still kept.
    if (const std::string* content = json::text_member(element, "content")) m.content = *content;
    auto calls = element.find("tool_calls");
    if (calls != element.end() && calls->is_array()) {
      for (const Json& c : *calls) {
        // A call without a string id or name is dropped on its own; the message and its other
        // calls stay.
        if (auto call = stored_tool_call(c)) m.tool_calls.push_back(std::move(*call));
      }
    }
    return ChatMessage{std::move(m)};
  }
  if (*role == "tool") {
    return ChatMessage::tool(json::string_or(element, "tool_call_id"),
                             json::string_or(element, "content"));
  }
  if (*role == "opaque") {
    auto item = element.find("item");
    // A missing item becomes JSON null instead of causing a skip, so the message keeps its place
    // in the conversation.
    return ChatMessage::opaque(item != element.end() ? *item : Json(nullptr));
  }
  return std::nullopt;
}

Json conversation_to_stored(const Conversation& messages) {
  Json out = Json::array();
  for (const ChatMessage& m : messages) out.push_back(message_to_stored(m));
  return out;
}

// The result can be shorter than the array: three elements with one unknown role give two
// messages. Positions in the array and in the result therefore need not match.
Conversation conversation_from_stored(const Json& array) {
  Conversation out;
  if (!array.is_array()) return out;
  out.reserve(array.size());
  for (const Json& element : array) {
    if (auto m = message_from_stored(element)) out.push_back(std::move(*m));
  }
  return out;
}

Json message_to_event_json(const ChatMessage& message, AbsentCaller absent_caller) {
  const CallerKey caller = absent_caller == AbsentCaller::Null ? CallerKey::NullWhenAbsent : CallerKey::WhenPresent;
  Json out = Json::object();
  const std::string key(kEventVariantNames[message.body.index()]);
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, SystemMessage> || std::is_same_v<T, UserMessage>) {
          out[key] = m.text;
        } else if constexpr (std::is_same_v<T, AssistantMessage>) {
          Json body = Json::object();
          body["content"] = m.content ? Json(*m.content) : Json(nullptr);
          // Unlike the stored form, the event form writes "tool_calls" even when the list is
          // empty.
          Json calls = Json::array();
          for (const ToolCall& call : m.tool_calls) calls.push_back(tool_call_to_json(call, caller));
          body["tool_calls"] = std::move(calls);
          out[key] = std::move(body);
        } else if constexpr (std::is_same_v<T, ToolMessage>) {
          Json body = Json::object();
          body["tool_call_id"] = m.tool_call_id;
          body["content"] = m.content;
          out[key] = std::move(body);
        } else {
          out[key] = m.item;
        }
      },
      message.body);
  return out;
}

Result<ChatMessage> message_from_event_json(const Json& value) {
  // The size check also makes the begin() calls below valid, since an empty object has no first
  // member.
  if (!value.is_object() || value.size() != 1) return bad_event("expected an object with one variant key");
  const std::string& key = value.begin().key();
  const Json& body = value.begin().value();
  if (key == "System" || key == "User") {
    if (!body.is_string()) return bad_event(key + " must carry a string");
    const std::string& text = body.get_ref<const std::string&>();
    return key == "System" ? ChatMessage::system(text) : ChatMessage::user(text);
  }
  if (key == "Assistant") {
    if (!body.is_object()) return bad_event("Assistant must carry an object");
    AssistantMessage m;
    auto record = json::Record::of(body, kRecord);
    if (!record) return std::move(record).error();
    auto content = record->optional<std::string>("content");
    if (!content) return std::move(content).error();
    m.content = std::move(*content);
    auto calls = record->optional_list("tool_calls");
    if (!calls) return std::move(calls).error();
    // The result holds a pointer to the list; a null pointer means there is none, and the message
    // keeps an empty call list.
    if (*calls != nullptr) {
      for (const Json& c : **calls) {
        if (!c.is_object()) return bad_event("a tool call must be an object");
        ToolCall call;
        // Failures collect in the reader, so the one ok() check after the last read covers all
        // members of this call.
        json::RecordReader r(c, kRecord);
        r.required("id", call.id);
        r.required("name", call.name);
        r.required("arguments", call.arguments);
        // A null caller and a missing one both read as absent, so the two forms
        // message_to_event_json can write give the same ToolCall. Any other value goes through the
        // same required text read as the id.
        if (auto caller = c.find("caller"); caller != c.end() && !caller->is_null()) {
          std::string text;
          r.required("caller", text);
          call.caller = std::move(text);
        }
        if (!r.ok()) return r.error();
        m.tool_calls.push_back(std::move(call));
      }
    }
    return ChatMessage{std::move(m)};
  }
  if (key == "Tool") {
    if (!body.is_object()) return bad_event("Tool must carry an object");
    json::RecordReader r(body, kRecord);
    std::string id, content;
    r.required("tool_call_id", id);
    r.required("content", content);
    if (!r.ok()) return r.error();
    return ChatMessage::tool(std::move(id), std::move(content));
  }
  // The body is taken as it is, whatever its JSON type; there is no shape to check.
  if (key == "Opaque") return ChatMessage::opaque(body);
  return bad_event("unknown variant \"" + key + "\"");
}

// Ids and callers are left out of the count. A reply with content "ok" and one call named "ls"
// with arguments "{}" counts 2 + 2 + 2 = 6.
std::size_t message_char_count(const ChatMessage& message) {
  return std::visit(
      [](const auto& m) -> std::size_t {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, SystemMessage> || std::is_same_v<T, UserMessage>) {
          return text::char_count(m.text);
        } else if constexpr (std::is_same_v<T, AssistantMessage>) {
          std::size_t n = m.content ? text::char_count(*m.content) : 0;
          for (const ToolCall& call : m.tool_calls) {
            n += text::char_count(call.name) + text::char_count(call.arguments);
          }
          return n;
        } else if constexpr (std::is_same_v<T, ToolMessage>) {
          return text::char_count(m.content);
        } else {
          return text::char_count(json::dump_compact(m.item));
        }
      },
      message.body);
}

std::size_t conversation_char_count(const Conversation& messages) {
  std::size_t n = 0;
  for (const ChatMessage& m : messages) n += message_char_count(m);
  return n;
}

Json token_usage_to_json(const TokenUsage& usage) {
  Json out = Json::object();
  out["prompt_tokens"] = usage.prompt_tokens;
  out["completion_tokens"] = usage.completion_tokens;
  out["total_tokens"] = usage.total_tokens;
  out["reasoning_tokens"] = usage.reasoning_tokens ? Json(*usage.reasoning_tokens) : Json(nullptr);
  out["cache_read_tokens"] = usage.cache_read_tokens;
  out["cache_creation_tokens"] = usage.cache_creation_tokens;
  return out;
}

Result<TokenUsage> token_usage_from_json(const Json& value) {
  json::RecordReader r(value, "usage");
  TokenUsage u;
  // These five share one field type, which lets the braced list deduce a single pair type. The
  // optional reasoning count does not fit in it and is read separately.
  for (auto [key, field] : {std::pair{"prompt_tokens", &u.prompt_tokens},
                            std::pair{"completion_tokens", &u.completion_tokens},
                            std::pair{"total_tokens", &u.total_tokens},
                            std::pair{"cache_read_tokens", &u.cache_read_tokens},
                            std::pair{"cache_creation_tokens", &u.cache_creation_tokens}}) {
    r.required(key, *field);
  }
  r.optional("reasoning_tokens", u.reasoning_tokens);
  if (!r.ok()) return r.error();
  return u;
}

namespace {
// Indexed by ReasoningEffort; parse_reasoning_effort also casts an index back to the enum, so the
// order must match in both directions.
constexpr std::array<std::string_view, 8> kEffortNames = {"auto", "none",  "minimal", "low",
                                                          "medium", "high", "xhigh",   "ultra"};
}

std::string_view reasoning_effort_name(ReasoningEffort effort) {
  return kEffortNames[static_cast<std::size_t>(effort)];
}

namespace {
// Other names people give a level, besides the canonical ones.
constexpr std::pair<std::string_view, ReasoningEffort> kEffortAliases[] = {
    {"min", ReasoningEffort::Minimal},          {"light", ReasoningEffort::Low},
    {"med", ReasoningEffort::Medium},           {"extra-high", ReasoningEffort::XHigh},
    {"extra high", ReasoningEffort::XHigh},     {"extra_high", ReasoningEffort::XHigh}};
}  // namespace

// Canonical names are tried before aliases. " Extra-High " becomes "extra-high", matches no
// canonical name, and is then found as the alias for XHigh.
std::optional<ReasoningEffort> parse_reasoning_effort(std::string_view name) {
  const std::string key = text::to_lower_ascii(text::trim(name));
  for (std::size_t i = 0; i < kEffortNames.size(); ++i) {
    if (kEffortNames[i] == key) return static_cast<ReasoningEffort>(i);
  }
  for (const auto& [alias, effort] : kEffortAliases) {
    if (alias == key) return effort;
  }
  return std::nullopt;
}

}  // namespace vessarin::agent
