// The one interface behind which each model service's wire protocol is hidden:
// a run builds one ProviderAdapter for its provider family and asks it for the
// endpoint, headers and request body, and hands every server-sent event of the
// reply back to it. Also here: what one parsed stream event yields
// (StreamChunk, ToolCallDelta), the per-family reshaping of tool definitions and
// the chat-completions message array that two families share.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::agent {

// One piece of one streamed tool call; the ToolCallAccumulator joins them.
struct ToolCallDelta {
  std::optional<std::uint32_t> index;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> arguments;  // a fragment of the argument text

  bool operator==(const ToolCallDelta&) const = default;
};

// What one server-sent event contributed to a reply. Fields are independent.
struct StreamChunk {
  std::vector<ToolCallDelta> tool_calls;
  std::optional<std::string> text;
  std::optional<std::string> reasoning;
  std::optional<std::string> finish_reason;  // the last one seen in a reply wins
  std::optional<Json> item;                  // an output item returned whole
  std::optional<TokenUsage> usage;

  // Counts as model activity for stall detection: anything but a bare item.
  bool is_meaningful() const {
    return text || reasoning || !tool_calls.empty() || finish_reason || usage;
  }
  bool operator==(const StreamChunk&) const = default;
};

// The headers of a request under construction. A value that cannot be sent
// (control characters, line breaks) is not added; the first such problem is
// kept and reported when the request is sent. The problem text names the
// header only, never its value, because values are usually credentials.
class RequestHeaders {
 public:
  void set(std::string name, std::string value);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  std::optional<std::string> find(std::string_view name) const;  // name compared without case
  const std::optional<std::string>& error() const { return error_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::optional<std::string> error_;
};

// Images attached to one message of a request (normally data URLs). They are
// used only when the message at `message_index` is a User message.
struct ImageAttachments {
  std::vector<std::string> urls;
  std::size_t message_index = 0;
};

class ProviderAdapter {
 public:
  virtual ~ProviderAdapter() = default;

  // The family's short id: "codex", "anthropic", "grok", or the configured
  // provider name for Chat Completions.
  virtual std::string name() const = 0;
  // The model id; may be empty (the Anthropic adapter).
  virtual std::string model() const = 0;
  // The full URL the request is POSTed to.
  virtual std::string endpoint_url() const = 0;
  // Adds the family's authentication and protocol headers.
  virtual RequestHeaders apply_headers(RequestHeaders headers) const = 0;
  // The complete request body. `catalogue` is the built-in tool catalogue (a
  // JSON value, normally an array) and `extra_tools` the MCP and extension
  // definitions. Never fails on content.
  virtual Json build_body(const Conversation& messages, const ImageAttachments& images, const Json& catalogue,
                          const std::vector<Json>& extra_tools) const = 0;
  // One server-sent event to a chunk; nullopt for events to ignore or data
  // that cannot be read.
  virtual std::optional<StreamChunk> parse_event(std::string_view event_name, std::string_view data) const = 0;

  // Sign-in steps of families whose credential can go stale during a run; a
  // family with a fixed key keeps the defaults.
  //
  // Before each request: makes sure the credential `apply_headers` will use
  // is current. An error's text ends the run. Default: nothing to check.
  virtual Status prepare_request() const { return {}; }
  // After the provider answered HTTP 401, at most once per turn: true when
  // the credential was renewed and the request should be sent again; false
  // when the family cannot renew it (the 401 ends the run as any HTTP error
  // does); an error's text ends the run. Default: false.
  virtual Result<bool> refresh_after_unauthorized() const { return false; }
  // True for the end-of-stream marker; the same test for every family.
  bool is_done(std::string_view data) const;
};

// True when `data`, trimmed of white space at both ends, is exactly "[DONE]".
bool is_done_marker(std::string_view data);

// Tool reshaping per family. Each returns the value for the body's "tools".
// Chat Completions and Grok: the catalogue unchanged, extras appended when it
// is an array; nothing is inspected or dropped.
Json chat_completions_tools(const Json& catalogue, const std::vector<Json>& extra_tools);
// Responses: {"type": "function", "name", "description", "parameters"} per
// entry whose "function" is an object with a "name" member; others dropped.
std::optional<Json> to_responses_tool(const Json& entry);
Json responses_tools(const Json& catalogue, const std::vector<Json>& extra_tools);
// Anthropic: {"name", "description", "input_schema"} per entry that has a
// "function" member (missing members become null); others dropped.
std::optional<Json> to_anthropic_tool(const Json& entry);
Json anthropic_tools(const Json& catalogue, const std::vector<Json>& extra_tools);

// The chat-completions "messages" array (Chat Completions and Grok). The
// images replace the "content" of their message with text and image parts.
Json build_chat_messages(const Conversation& messages, const ImageAttachments& images);

// Removes "tools", "tool_choice" and "parallel_tool_calls" from a request body
// that must not offer tools; a body that is not an object is left alone.
void strip_tool_fields(Json& body);

// True exactly for an object whose "type" is the string "compaction".
bool is_compaction_item(const Json& value);

// The base URL with every trailing slash removed.
std::string_view trim_trailing_slashes(std::string_view url);

}  // namespace vessarin::agent
