/*
 * Asks the provider's compact endpoint to condense a conversation that is over budget, then puts
 * the returned item in place of the middle turns. try_native_compaction drives it: it decides
 * whether a request is due, sends the conversation, extracts the item with find_compaction_item,
 * saves the history and splices with apply_compaction_item. Failures along the way are reported as
 * Fallback with the messages unchanged, so local compaction can still work on them.
 */
#include "agent/context/native_compaction.hpp"

#include <nlohmann/json.hpp>

#include "agent/context/call_groups.hpp"
#include "agent/context/compaction.hpp"
#include "agent/context/size_estimate.hpp"
#include "agent/providers/http_stream.hpp"
#include "agent/providers/responses_adapter.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::agent::context {

namespace {

// The compact endpoint summarises the whole conversation, which can take a
// while; a silent server must still not hold the run for ever.
constexpr std::int64_t kCompactHeaderTimeoutMs = 180'000;
constexpr std::int64_t kCompactStallTimeoutMs = 120'000;
// 64 MiB; the body is gathered in memory before it is parsed, so this also bounds the memory it
// takes.
constexpr std::size_t kCompactMaxBodyBytes = 64u << 20;

std::optional<Json> first_item_in(const Json& array) {
  for (const Json& element : array) {
    if (is_compaction_item(element)) return element;
  }
  return std::nullopt;
}

// Gathers the body and never stops the transfer itself; the limits set on the request do that.
class CollectBody final : public providers::HttpStreamHandler {
 public:
  bool on_data(std::string_view bytes) override {
    body.append(bytes);
    return true;
  }
  std::string body;
};

bool has_opaque(const Conversation& conversation) {
  for (const ChatMessage& m : conversation) {
    if (m.role() == Role::Opaque) return true;
  }
  return false;
}

void log_line(const NativeCompactionRequest& r, std::string_view detail) {
  if (r.log) r.log("provider-compact", detail);
}

}  // namespace

// Searches a single array, the first present of "output", "input" and the reply itself; an
// "output" array without an item does not lead on to "input". The reply as a whole is tried last.
// Each contains() check must precede its lookup, because operator[] on a const Json requires the
// key to exist.
std::optional<Json> find_compaction_item(const Json& reply) {
  const Json* searched = nullptr;
  if (reply.is_object() && reply.contains("output") && reply["output"].is_array()) {
    searched = &reply["output"];
  } else if (reply.is_object() && reply.contains("input") && reply["input"].is_array()) {
    searched = &reply["input"];
  } else if (reply.is_array()) {
    searched = &reply;
  }
  if (searched != nullptr) {
    if (auto found = first_item_in(*searched)) return found;
  }
  if (is_compaction_item(reply)) return reply;
  return std::nullopt;
}

// Returns false before touching anything when the item is of the wrong kind or no middle group can
// be replaced. For a middle of 2 up to but excluding 10, messages 3 to 9 are erased and slot 2
// takes the item, so the conversation shrinks by seven.
bool apply_compaction_item(Conversation& conversation, const Json& item) {
  if (!is_compaction_item(item)) return false;
  if (conversation.size() < kKeptHead + kKeptTail + 1) return false;
  const CallGroups::Range middle = CallGroups(conversation).middle();
  if (middle.empty()) return false;
  // The first middle slot is kept for the item, so middle.begin is still a valid index after the
  // erase.
  const auto first = conversation.begin() + static_cast<std::ptrdiff_t>(middle.begin);
  conversation.erase(first + 1, conversation.begin() + static_cast<std::ptrdiff_t>(middle.end));
  conversation[middle.begin] = ChatMessage::opaque(item);
  return true;
}

NativeCompaction try_native_compaction(NativeCompactionRequest& r) {
  if (r.adapter.name() != "codex" || !r.window_known || r.window_tokens == 0) return NativeCompaction::NotNeeded;
  // The name alone does not prove the type, and the calls below need the concrete adapter.
  const auto* codex = dynamic_cast<const providers::CodexResponsesAdapter*>(&r.adapter);
  if (codex == nullptr) return NativeCompaction::NotNeeded;
  const std::uint64_t budget = compaction_budget_tokens(r.window_tokens, r.reserve_tokens);
  const std::uint64_t estimate = estimate_message_chars(r.conversation) / 4;
  // With a budget of 240000 tokens, 960003 characters still fit and 960004 do not. A conversation
  // that already holds an opaque message is left alone, so a spliced item is not compacted again
  // by this route while it remains.
  if (estimate <= budget || has_opaque(r.conversation)) return NativeCompaction::NotNeeded;

  providers::HttpStreamRequest http;
  http.url = codex->compact_url();
  const RequestHeaders headers = codex->apply_headers(RequestHeaders{});
  if (headers.error()) {
    log_line(r, "network fallback to maybe_compact: " + *headers.error());
    return NativeCompaction::Fallback;
  }
  http.headers = providers::header_list(headers);
  http.body = json::dump_compact(codex->request_model_and_input(codex->model(), r.conversation));
  http.header_timeout_ms = kCompactHeaderTimeoutMs;
  http.stall_timeout_ms = kCompactStallTimeoutMs;
  http.max_body_bytes = kCompactMaxBodyBytes;
  http.cancel = r.cancel;
  CollectBody collected;
  const providers::HttpStreamResult result = providers::perform_http_stream(http, collected);

  // The checks run from the outside in: a response head, a success status, a complete body, and
  // only then the JSON.
  if (!result.head) {
    log_line(r, "network fallback to maybe_compact: " +
                    (result.error.empty() ? std::string("no response") : result.error));
    return NativeCompaction::Fallback;
  }
  if (!result.head->success()) {
    log_line(r, "status=" + std::to_string(result.head->status) + " fallback to maybe_compact");
    return NativeCompaction::Fallback;
  }
  // A success status does not mean the whole body arrived; a transfer that broke off is rejected
  // before parsing.
  if (result.end != providers::HttpStreamEnd::Complete) {
    log_line(r, "network fallback to maybe_compact: " + result.error);
    return NativeCompaction::Fallback;
  }
  Result<Json> reply = json::parse(collected.body);
  if (!reply) {
    log_line(r, "bad json fallback to maybe_compact: " + reply.error().message);
    return NativeCompaction::Fallback;
  }
  std::optional<Json> item = find_compaction_item(*reply);
  if (!item) {
    log_line(r, "no compaction item; fallback to maybe_compact");
    return NativeCompaction::Fallback;
  }
  // Only a splice that can happen writes a history file, and it is written
  // before the messages are replaced.
  if (r.conversation.size() < kKeptHead + kKeptTail + 1 || CallGroups(r.conversation).middle().empty()) {
    return NativeCompaction::Fallback;
  }
  (void)write_compaction_history(r.workspace_root, r.conversation, r.clock != nullptr ? *r.clock : system_clock());
  // The splice goes ahead even when no history file could be written, since that result is
  // discarded.
  if (!apply_compaction_item(r.conversation, *item)) return NativeCompaction::Fallback;
  log_line(r, "native compact applied");
  return NativeCompaction::Applied;
}

}  // namespace vessarin::agent::context
