// The three stream event parsers, one per wire family. Each turns one
// server-sent event (its name and data text) into at most one StreamChunk;
// none keeps state between events and none fails: whatever it cannot use
// yields no chunk or an empty field. The adapters' parse_event forward here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/provider_adapter.hpp"
#include "util/result.hpp"

namespace vessarin::agent::providers {

// Responses (ChatGPT/Codex): text and reasoning deltas, whole function calls
// from finished output items, "[codex error] ..." for error events.
std::optional<StreamChunk> parse_responses_event(std::string_view event_name, std::string_view data);

// Anthropic Messages: text, thinking and tool-input deltas, the stop reason and
// usage of "message_delta", "[anthropic error] ..." for error events.
std::optional<StreamChunk> parse_anthropic_event(std::string_view event_name, std::string_view data);

// Chat Completions and Grok: one line read into the typed records below. The
// event name is not used; "[DONE]" and unreadable lines give no chunk.
std::optional<StreamChunk> parse_chat_completions_event(std::string_view event_name, std::string_view data);

// The typed records one chat-completions stream line is read into. Unknown
// members are ignored; a known member of the wrong type, or any member given
// twice, makes the whole line unreadable.
struct RawFunction {
  std::optional<std::string> name;
  std::optional<std::string> arguments;
};
struct RawToolCallDelta {
  std::optional<std::uint32_t> index;
  std::optional<std::string> id;
  std::optional<RawFunction> function;
};
struct RawDelta {
  std::optional<std::string> content;
  std::optional<std::string> reasoning_content;
  std::optional<std::vector<RawToolCallDelta>> tool_calls;
};
struct RawChoice {
  RawDelta delta;
  std::optional<std::string> finish_reason;
};
struct RawUsageDetails {
  std::optional<std::uint32_t> reasoning_tokens;
};
struct RawUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t total_tokens = 0;
  std::optional<RawUsageDetails> completion_tokens_details;
};
struct RawChunk {
  std::vector<RawChoice> choices;
  std::optional<RawUsage> usage;
};

// Reads one line; the error names the member that could not be read.
Result<RawChunk> read_raw_chunk(std::string_view data);

}  // namespace vessarin::agent::providers
