// The chat-completions stream (OpenAI-compatible servers and xAI): every line
// is one JSON object read into strict typed records, so a malformed line is
// dropped whole instead of yielding half-understood pieces.
#include <nlohmann/json.hpp>

#include <limits>

#include "agent/providers/event_parsers.hpp"

namespace vessarin::agent::providers {
namespace {

// Reads members of one record. Every reader returns false on a member of the
// wrong type and leaves the reason in `error`.
struct Reader {
  std::string error;

  bool fail(std::string_view key, std::string_view expected) {
    error = "member \"" + std::string(key) + "\" is not " + std::string(expected);
    return false;
  }

  static const Json* find(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  }

  // Missing or null -> absent.
  bool optional_text(const Json& object, std::string_view key, std::optional<std::string>& out) {
    const Json* m = find(object, key);
    if (m == nullptr || m->is_null()) return true;
    if (!m->is_string()) return fail(key, "a string");
    out = m->get<std::string>();
    return true;
  }

  bool u32(const Json& value, std::string_view key, std::uint32_t& out) {
    if (value.is_number_unsigned()) {
      auto v = value.get<std::uint64_t>();
      if (v <= std::numeric_limits<std::uint32_t>::max()) {
        out = static_cast<std::uint32_t>(v);
        return true;
      }
    } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
               value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
      out = static_cast<std::uint32_t>(value.get<std::int64_t>());
      return true;
    }
    return fail(key, "an unsigned 32-bit integer");
  }

  // Missing or null -> absent.
  bool optional_u32(const Json& object, std::string_view key, std::optional<std::uint32_t>& out) {
    const Json* m = find(object, key);
    if (m == nullptr || m->is_null()) return true;
    std::uint32_t v = 0;
    if (!u32(*m, key, v)) return false;
    out = v;
    return true;
  }

  // Missing -> 0; null is a wrong type here.
  bool count(const Json& object, std::string_view key, std::uint32_t& out) {
    const Json* m = find(object, key);
    if (m == nullptr) return true;
    return u32(*m, key, out);
  }

  bool function(const Json& value, RawFunction& out) {
    if (!value.is_object()) return fail("function", "an object");
    return optional_text(value, "name", out.name) && optional_text(value, "arguments", out.arguments);
  }

  bool tool_call(const Json& value, RawToolCallDelta& out) {
    if (!value.is_object()) return fail("tool_calls", "a list of objects");
    if (!optional_u32(value, "index", out.index) || !optional_text(value, "id", out.id)) return false;
    const Json* f = find(value, "function");
    if (f != nullptr && !f->is_null()) {
      out.function.emplace();
      if (!function(*f, *out.function)) return false;
    }
    return true;
  }

  bool delta(const Json& value, RawDelta& out) {
    if (!value.is_object()) return fail("delta", "an object");
    if (!optional_text(value, "content", out.content) ||
        !optional_text(value, "reasoning_content", out.reasoning_content)) {
      return false;
    }
    const Json* calls = find(value, "tool_calls");
    if (calls != nullptr && !calls->is_null()) {
      if (!calls->is_array()) return fail("tool_calls", "a list");
      out.tool_calls.emplace();
      out.tool_calls->reserve(calls->size());
      for (const Json& call : *calls) {
        if (!tool_call(call, out.tool_calls->emplace_back())) return false;
      }
    }
    return true;
  }

  bool choice(const Json& value, RawChoice& out) {
    if (!value.is_object()) return fail("choices", "a list of objects");
    if (const Json* d = find(value, "delta")) {
      if (!delta(*d, out.delta)) return false;
    }
    return optional_text(value, "finish_reason", out.finish_reason);
  }

  bool usage(const Json& value, RawUsage& out) {
    if (!value.is_object()) return fail("usage", "an object");
    if (!count(value, "prompt_tokens", out.prompt_tokens) ||
        !count(value, "completion_tokens", out.completion_tokens) ||
        !count(value, "total_tokens", out.total_tokens)) {
      return false;
    }
    const Json* details = find(value, "completion_tokens_details");
    if (details != nullptr && !details->is_null()) {
      if (!details->is_object()) return fail("completion_tokens_details", "an object");
      out.completion_tokens_details.emplace();
      if (!optional_u32(*details, "reasoning_tokens", out.completion_tokens_details->reasoning_tokens)) return false;
    }
    return true;
  }

  bool chunk(const Json& value, RawChunk& out) {
    if (!value.is_object()) return fail("(line)", "an object");
    if (const Json* choices = find(value, "choices")) {
      if (!choices->is_array()) return fail("choices", "a list");
      out.choices.reserve(choices->size());
      for (const Json& c : *choices) {
        if (!choice(c, out.choices.emplace_back())) return false;
      }
    }
    const Json* u = find(value, "usage");
    if (u != nullptr && !u->is_null()) {
      out.usage.emplace();
      if (!usage(*u, *out.usage)) return false;
    }
    return true;
  }
};

}  // namespace

Result<RawChunk> read_raw_chunk(std::string_view data) {
  // Strict: a member given twice makes the line unreadable, like a wrong type.
  auto parsed = json::parse(data);
  if (!parsed) return std::move(parsed).error();
  RawChunk chunk;
  Reader reader;
  if (!reader.chunk(*parsed, chunk)) return Error(ErrorKind::InvalidData, reader.error);
  return chunk;
}

std::optional<StreamChunk> parse_chat_completions_event(std::string_view, std::string_view data) {
  if (is_done_marker(data)) return std::nullopt;
  auto raw = read_raw_chunk(data);
  if (!raw) return std::nullopt;
  StreamChunk out;
  std::string text, reasoning;
  for (RawChoice& choice : raw->choices) {
    if (choice.delta.content) text += *choice.delta.content;
    if (choice.delta.reasoning_content) reasoning += *choice.delta.reasoning_content;
    if (choice.finish_reason) out.finish_reason = std::move(choice.finish_reason);
    if (!choice.delta.tool_calls) continue;
    for (RawToolCallDelta& call : *choice.delta.tool_calls) {
      ToolCallDelta piece;
      piece.index = call.index;
      if (call.id && !call.id->empty()) piece.id = std::move(call.id);
      if (call.function) {
        if (call.function->name && !call.function->name->empty()) piece.name = std::move(call.function->name);
        piece.arguments = std::move(call.function->arguments);
      }
      out.tool_calls.push_back(std::move(piece));
    }
  }
  if (!text.empty()) out.text = std::move(text);
  if (!reasoning.empty()) out.reasoning = std::move(reasoning);
  if (raw->usage) {
    TokenUsage usage;
    usage.prompt_tokens = raw->usage->prompt_tokens;
    usage.completion_tokens = raw->usage->completion_tokens;
    usage.total_tokens = raw->usage->total_tokens;
    if (raw->usage->completion_tokens_details) {
      usage.reasoning_tokens = raw->usage->completion_tokens_details->reasoning_tokens;
    }
    out.usage = usage;
  }
  return out;
}

}  // namespace vessarin::agent::providers
