// The Responses stream: text and reasoning arrive as deltas; a function call is
// never streamed piece by piece but taken whole from its finished output item.
#include <nlohmann/json.hpp>

#include "agent/providers/event_parsers.hpp"
#include "agent/providers/parser_fields.hpp"

namespace vessarin::agent::providers {
namespace {

std::optional<std::string> event_type(std::string_view event_name, const Json& data) {
  if (!event_name.empty() && event_name != "message") return std::string(event_name);
  return fields::text(&data, "type");
}

TokenUsage responses_usage(const Json* usage) {
  TokenUsage out;
  std::uint32_t input = fields::count(usage, "input_tokens");
  std::uint32_t cached = fields::count(fields::member(usage, "input_tokens_details"), "cached_tokens");
  out.prompt_tokens = input > cached ? input - cached : 0;
  out.completion_tokens = fields::count(usage, "output_tokens");
  out.total_tokens = fields::count(usage, "total_tokens");
  out.reasoning_tokens = fields::optional_count(fields::member(usage, "output_tokens_details"), "reasoning_tokens");
  out.cache_read_tokens = cached;
  return out;
}

std::string error_message(const Json& data, std::string_view raw) {
  if (auto m = fields::text(fields::member(data, "error"), "message")) return *m;
  if (auto m = fields::text(fields::member(fields::member(data, "response"), "error"), "message")) return *m;
  if (auto m = fields::text(&data, "message")) return *m;
  return std::string(raw);
}

std::optional<StreamChunk> output_item_done(const Json& data) {
  const Json* item = fields::member(data, "item");
  if (item == nullptr || !item->is_object()) return std::nullopt;
  auto type = fields::text(item, "type");
  if (!type) return std::nullopt;
  StreamChunk chunk;
  if (*type == "function_call") {
    ToolCallDelta piece;
    // A "call_id" member decides on its own, even when it is not a string;
    // only an item without one falls back to the item id.
    piece.id = fields::member(item, "call_id") != nullptr ? fields::text(item, "call_id") : fields::text(item, "id");
    piece.name = fields::text(item, "name");
    piece.arguments = fields::text(item, "arguments");
    piece.index = fields::count(&data, "output_index");
    chunk.tool_calls.push_back(std::move(piece));
    chunk.finish_reason = "tool_calls";
    chunk.item = *item;
    return chunk;
  }
  if (*type == "program" || *type == "program_output" || *type == "reasoning" || *type == "function_call_output") {
    chunk.item = *item;
    return chunk;
  }
  return std::nullopt;
}

}  // namespace

std::optional<StreamChunk> parse_responses_event(std::string_view event_name, std::string_view data_text) {
  const Json data = fields::parse_loose(data_text);
  auto type = event_type(event_name, data);
  if (!type) return std::nullopt;
  if (*type == "response.output_text.delta") {
    StreamChunk chunk;
    chunk.text = fields::text(&data, "delta");
    return chunk;
  }
  if (*type == "response.reasoning_text.delta" || *type == "response.reasoning_summary_text.delta") {
    StreamChunk chunk;
    chunk.reasoning = fields::text(&data, "delta");
    return chunk;
  }
  if (*type == "response.output_item.done") return output_item_done(data);
  if (*type == "response.completed") {
    StreamChunk chunk;
    chunk.finish_reason = "stop";
    if (const Json* usage = fields::member(fields::member(data, "response"), "usage")) {
      chunk.usage = responses_usage(usage);
    }
    return chunk;
  }
  if (*type == "error" || *type == "response.error" || *type == "response.failed") {
    StreamChunk chunk;
    chunk.text = "[codex error] " + error_message(data, data_text);
    chunk.finish_reason = "error";
    return chunk;
  }
  return std::nullopt;
}

}  // namespace vessarin::agent::providers
