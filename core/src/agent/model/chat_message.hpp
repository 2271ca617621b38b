// The conversation model every agent run shares, independent of the model
// service: chat messages, tool calls, token usage and the reasoning effort, with
// the two JSON forms a message has outside the process (the stored form of a
// saved chat session and the event form sent to paired phones).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::agent {

// One tool call of a model reply. `arguments` is the JSON argument text exactly
// as the model streamed it (never parsed here, so a malformed call can be shown
// back to the model as it was sent). `caller` is the provider's caller object as
// compact JSON, present only when the provider reported one.
struct ToolCall {
  std::string id;
  std::string name;
  std::string arguments;
  std::optional<std::string> caller;

  bool operator==(const ToolCall&) const = default;
};

struct SystemMessage {
  std::string text;
  bool operator==(const SystemMessage&) const = default;
};

struct UserMessage {
  std::string text;
  bool operator==(const UserMessage&) const = default;
};

// One model reply; `content` is absent when the reply was tool calls only.
struct AssistantMessage {
  std::optional<std::string> content;
  std::vector<ToolCall> tool_calls;
  bool operator==(const AssistantMessage&) const = default;
};

// The result of one tool call, answering the ToolCall with `tool_call_id`.
// A Tool message is only meaningful after the Assistant message that holds its
// call: anything that removes messages from a conversation removes a call and
// all of its results together.
struct ToolMessage {
  std::string tool_call_id;
  std::string content;
  bool operator==(const ToolMessage&) const = default;
};

// A provider item kept verbatim (for example a provider-side compaction item,
// which must be sent back unchanged).
struct OpaqueMessage {
  Json item;
  bool operator==(const OpaqueMessage&) const = default;
};

enum class Role : std::uint8_t { System, User, Assistant, Tool, Opaque };

// "system", "user", "assistant", "tool", "opaque".
std::string_view role_name(Role role);

struct ChatMessage {
  using Body = std::variant<SystemMessage, UserMessage, AssistantMessage, ToolMessage, OpaqueMessage>;
  Body body;

  static ChatMessage system(std::string text) { return {SystemMessage{std::move(text)}}; }
  static ChatMessage user(std::string text) { return {UserMessage{std::move(text)}}; }
  static ChatMessage assistant(std::optional<std::string> content, std::vector<ToolCall> calls = {}) {
    return {AssistantMessage{std::move(content), std::move(calls)}};
  }
  static ChatMessage tool(std::string tool_call_id, std::string content) {
    return {ToolMessage{std::move(tool_call_id), std::move(content)}};
  }
  static ChatMessage opaque(Json item) { return {OpaqueMessage{std::move(item)}}; }

  Role role() const { return static_cast<Role>(body.index()); }
  template <typename T>
  const T* as() const {
    return std::get_if<T>(&body);
  }
  template <typename T>
  T* as() {
    return std::get_if<T>(&body);
  }
  // The text of a System or User message; nullptr for the other roles.
  const std::string* plain_text() const;

  bool operator==(const ChatMessage&) const = default;
};

using Conversation = std::vector<ChatMessage>;

// Stored form (a saved session's "apiMessages"): one object keyed by "role".
Json message_to_stored(const ChatMessage& message);
// Reads one stored element; nullopt for an element that must be skipped (not an
// object, no string "role", an unknown role, or a system/user element without a
// string "content"). Other missing or mistyped members take their defaults.
std::optional<ChatMessage> message_from_stored(const Json& element);
Json conversation_to_stored(const Conversation& messages);
// Skips unreadable elements and keeps the rest; a non-array gives no messages.
Conversation conversation_from_stored(const Json& array);

// How the event form writes a tool call that has no caller: as null (the
// window's and the driver's form) or without the key (the phone's form).
enum class AbsentCaller : std::uint8_t { Null, Omitted };

// Event form (inside agent events): {"System": text}, ...; an assistant's
// tool calls carry "caller" (null when absent, or left out).
Json message_to_event_json(const ChatMessage& message, AbsentCaller absent_caller = AbsentCaller::Null);
Result<ChatMessage> message_from_event_json(const Json& value);

// Character counts (Unicode scalar values) used by token estimates: the
// message's content, plus each call's name and arguments for an assistant
// message, and the compact JSON text for an opaque item.
std::size_t message_char_count(const ChatMessage& message);
std::size_t conversation_char_count(const Conversation& messages);

// Usage report of one model reply. All counts are unsigned 32-bit.
struct TokenUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t total_tokens = 0;
  std::optional<std::uint32_t> reasoning_tokens;  // written as null when absent
  std::uint32_t cache_read_tokens = 0;
  std::uint32_t cache_creation_tokens = 0;

  bool operator==(const TokenUsage&) const = default;
};

Json token_usage_to_json(const TokenUsage& usage);
Result<TokenUsage> token_usage_from_json(const Json& value);

// Reasoning effort of a request. Auto means the model's default applies and no
// effort field is sent at all.
enum class ReasoningEffort : std::uint8_t { Auto, None, Minimal, Low, Medium, High, XHigh, Ultra };

// "auto", "none", "minimal", "low", "medium", "high", "xhigh", "ultra": the
// names the program writes.
std::string_view reasoning_effort_name(ReasoningEffort effort);
// The one reader of effort names (stored choices, the effort picker, planned
// missions): the text trimmed and ASCII lower-cased is a canonical name or an
// alias ("min", "light", "med", "extra-high", "extra high", "extra_high").
// Nothing for any other text, the empty one included ("none" is a level).
std::optional<ReasoningEffort> parse_reasoning_effort(std::string_view name);

}  // namespace vessarin::agent
