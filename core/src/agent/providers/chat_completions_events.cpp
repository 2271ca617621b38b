// The chat-completions stream (OpenAI-compatible servers and xAI): every line
// is one JSON object read into strict typed records, so a malformed line is
// dropped whole instead of yielding half-understood pieces.
#include <nlohmann/json.hpp>

#include <utility>

#include "agent/providers/event_parsers.hpp"

namespace vessarin::agent::providers {
namespace {

// Each reader takes one record of the line with the shared record reader
// (json::Record): a text or count that is missing or null is absent, and the
// first member of the wrong type makes the whole line unreadable.
using json::Record;

// The members the format lets be left out but never be null (the choices,
// the delta, the usage counts): missing gives nullptr, null reads as the
// wrong type.
Result<const Json*> never_null(const Record& r, std::string_view key, std::string_view expected) {
  if (r.json().find(key) == r.json().end()) return static_cast<const Json*>(nullptr);
  const Json* v = r.find(key);
  if (v == nullptr) return r.wrong(key, expected);
  return v;
}

Result<const Json*> list_if_present(const Record& r, std::string_view key) {
  auto v = never_null(r, key, "a list");
  if (v && *v != nullptr && !(*v)->is_array()) return r.wrong(key, "a list");
  return v;
}

Result<const Json*> object_if_present(const Record& r, std::string_view key) {
  auto v = never_null(r, key, "an object");
  if (v && *v != nullptr && !(*v)->is_object()) return r.wrong(key, "an object");
  return v;
}

// A count: missing is 0.
Status read_count(const Record& r, std::string_view key, std::uint32_t& out) {
  auto v = never_null(r, key, Record::expected<std::uint32_t>());
  if (!v) return std::move(v).error();
  if (*v == nullptr) return {};
  auto count = r.required<std::uint32_t>(key);
  if (!count) return std::move(count).error();
  out = *count;
  return {};
}

Status read_function(const Json& value, RawFunction& out) {
  auto r = Record::of(value, "function");
  if (!r) return std::move(r).error();
  auto name = r->optional<std::string>("name");
  if (!name) return std::move(name).error();
  auto arguments = r->optional<std::string>("arguments");
  if (!arguments) return std::move(arguments).error();
  out.name = std::move(*name);
  out.arguments = std::move(*arguments);
  return {};
}

Status read_tool_call(const Json& value, RawToolCallDelta& out) {
  auto r = Record::of(value, "tool call");
  if (!r) return std::move(r).error();
  auto index = r->optional<std::uint32_t>("index");
  if (!index) return std::move(index).error();
  auto id = r->optional<std::string>("id");
  if (!id) return std::move(id).error();
  out.index = *index;
  out.id = std::move(*id);
  if (const Json* f = r->find("function")) {
    out.function.emplace();
    return read_function(*f, *out.function);
  }
  return {};
}

Status read_delta(const Json& value, RawDelta& out) {
  auto r = Record::of(value, "delta");
  if (!r) return std::move(r).error();
  auto content = r->optional<std::string>("content");
  if (!content) return std::move(content).error();
  auto reasoning = r->optional<std::string>("reasoning_content");
  if (!reasoning) return std::move(reasoning).error();
  auto calls = r->optional_list("tool_calls");
  if (!calls) return std::move(calls).error();
  out.content = std::move(*content);
  out.reasoning_content = std::move(*reasoning);
  if (*calls != nullptr) {
    out.tool_calls.emplace();
    out.tool_calls->reserve((*calls)->size());
    for (const Json& call : **calls) {
      if (Status s = read_tool_call(call, out.tool_calls->emplace_back()); !s) return s;
    }
  }
  return {};
}

Status read_choice(const Json& value, RawChoice& out) {
  auto r = Record::of(value, "choice");
  if (!r) return std::move(r).error();
  auto delta = object_if_present(*r, "delta");
  if (!delta) return std::move(delta).error();
  if (*delta != nullptr) {
    if (Status s = read_delta(**delta, out.delta); !s) return s;
  }
  auto finish = r->optional<std::string>("finish_reason");
  if (!finish) return std::move(finish).error();
  out.finish_reason = std::move(*finish);
  return {};
}

Status read_usage(const Json& value, RawUsage& out) {
  auto r = Record::of(value, "usage");
  if (!r) return std::move(r).error();
  for (auto [key, slot] : {std::pair{"prompt_tokens", &out.prompt_tokens},
                           std::pair{"completion_tokens", &out.completion_tokens},
                           std::pair{"total_tokens", &out.total_tokens}}) {
    if (Status s = read_count(*r, key, *slot); !s) return s;
  }
  if (const Json* details = r->find("completion_tokens_details")) {
    auto d = Record::of(*details, "completion_tokens_details");
    if (!d) return std::move(d).error();
    auto reasoning = d->optional<std::uint32_t>("reasoning_tokens");
    if (!reasoning) return std::move(reasoning).error();
    out.completion_tokens_details.emplace();
    out.completion_tokens_details->reasoning_tokens = *reasoning;
  }
  return {};
}

Status read_chunk(const Json& value, RawChunk& out) {
  auto r = Record::of(value, "chat chunk");
  if (!r) return std::move(r).error();
  auto choices = list_if_present(*r, "choices");
  if (!choices) return std::move(choices).error();
  if (*choices != nullptr) {
    out.choices.reserve((*choices)->size());
    for (const Json& c : **choices) {
      if (Status s = read_choice(c, out.choices.emplace_back()); !s) return s;
    }
  }
  if (const Json* u = r->find("usage")) {
    out.usage.emplace();
    return read_usage(*u, *out.usage);
  }
  return {};
}

}  // namespace

Result<RawChunk> read_raw_chunk(std::string_view data) {
  // Strict: a member given twice makes the line unreadable, like a wrong type.
  auto parsed = json::parse(data);
  if (!parsed) return std::move(parsed).error();
  RawChunk chunk;
  if (Status s = read_chunk(*parsed, chunk); !s) return s.error();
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
