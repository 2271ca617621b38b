// The Anthropic Messages stream: content blocks open, receive deltas and close;
// the stop reason and the usage of the whole reply come with "message_delta".
#include <nlohmann/json.hpp>

#include "agent/providers/event_parsers.hpp"
#include "agent/providers/parser_fields.hpp"

namespace vessarin::agent::providers {
namespace {

std::optional<std::string> event_type(std::string_view event_name, const Json& data) {
  if (!event_name.empty() && event_name != "message") return std::string(event_name);
  return fields::text(&data, "type");
}

std::string finish_reason_of(const Json* delta) {
  auto reason = fields::text(delta, "stop_reason");
  if (!reason || *reason == "end_turn" || *reason == "stop_sequence") return "stop";
  if (*reason == "tool_use") return "tool_calls";
  if (*reason == "max_tokens") return "length";
  return *reason;
}

TokenUsage anthropic_usage(const Json* usage) {
  TokenUsage out;
  out.prompt_tokens = fields::count(usage, "input_tokens");
  out.completion_tokens = fields::count(usage, "output_tokens");
  out.cache_read_tokens = fields::count(usage, "cache_read_input_tokens");
  out.cache_creation_tokens = fields::count(usage, "cache_creation_input_tokens");
  // Saturating: four counts near the 32-bit limit must not wrap to a small total.
  out.total_tokens = fields::saturating_add(
      fields::saturating_add(out.prompt_tokens, out.completion_tokens),
      fields::saturating_add(out.cache_read_tokens, out.cache_creation_tokens));
  return out;
}

std::optional<StreamChunk> block_start(const Json& data) {
  const Json* block = fields::member(data, "content_block");
  if (fields::text(block, "type") != "tool_use") return std::nullopt;
  ToolCallDelta piece;
  piece.id = fields::text(block, "id");
  piece.name = fields::text(block, "name");
  piece.arguments = std::string();
  piece.index = fields::count(&data, "index");
  StreamChunk chunk;
  chunk.tool_calls.push_back(std::move(piece));
  return chunk;
}

std::optional<StreamChunk> block_delta(const Json& data) {
  const Json* delta = fields::member(data, "delta");
  auto type = fields::text(delta, "type");
  if (!type) return std::nullopt;
  StreamChunk chunk;
  if (*type == "text_delta") {
    chunk.text = fields::text(delta, "text");
  } else if (*type == "thinking_delta") {
    chunk.reasoning = fields::text(delta, "thinking");
  } else if (*type == "input_json_delta") {
    ToolCallDelta piece;
    piece.arguments = fields::text(delta, "partial_json");
    piece.index = fields::count(&data, "index");
    chunk.tool_calls.push_back(std::move(piece));
  } else {
    return std::nullopt;
  }
  return chunk;
}

}  // namespace

std::optional<StreamChunk> parse_anthropic_event(std::string_view event_name, std::string_view data_text) {
  const Json data = fields::parse_loose(data_text);
  auto type = event_type(event_name, data);
  if (!type) return std::nullopt;
  if (*type == "content_block_start") return block_start(data);
  if (*type == "content_block_delta") return block_delta(data);
  if (*type == "message_delta") {
    StreamChunk chunk;
    chunk.finish_reason = finish_reason_of(fields::member(data, "delta"));
    if (const Json* usage = fields::member(data, "usage")) chunk.usage = anthropic_usage(usage);
    return chunk;
  }
  if (*type == "error") {
    StreamChunk chunk;
    auto message = fields::text(fields::member(data, "error"), "message");
    chunk.text = "[anthropic error] " + (message ? *message : std::string(data_text));
    chunk.finish_reason = "error";
    return chunk;
  }
  return std::nullopt;
}

}  // namespace vessarin::agent::providers
