/*
 * Sorts each parsed server message by its method and id, then changes the server's record, writes
 * an answer back or sends an event to the editor. Replies are matched against the initialize id
 * first and against the pending requests second. The initialize reply settles the state that later
 * steps read: the token legend, the range and incremental flags, and the release of the outbox. A
 * pending entry is removed before its reply is routed, so a second reply with the same id finds
 * nothing. Results are turned into typed values by the readers, and the worker owns the record
 * changed here.
 */
#include "lsp/server_messages.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "lsp/file_uri.hpp"
#include "lsp/readers.hpp"

namespace vessarin::lsp {

namespace {

// More token type names than any server has; a longer list is cut here.
constexpr std::size_t kMaxLegendNames = 4096;

constexpr std::string_view kApplyEditRefusal = "Vessarin applies rename/codeAction replies after validation only";

// The event is queued before the repaint is asked for, so the frame that follows can find it. A
// missing channel or a failed send ends the call without a repaint.
void send_event(const LspEvents& events, const RepaintWaker& repaint, LspEvent event) {
  if (!events || !events->send(std::move(event))) return;
  if (repaint) repaint();
}

Json reply_head(std::int64_t id) {
  Json reply = Json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  return reply;
}

// Each branch fills in either a result or an error, so a server that waits for its answer gets one
// whatever it asked. The outcome of the write is ignored.
void answer_server_request(LanguageServer& server, std::int64_t id, const std::string& method) {
  Json reply = reply_head(id);
  if (method == "workspace/applyEdit") {
    Json result = Json::object();
    result["applied"] = false;
    result["failureReason"] = kApplyEditRefusal;
    reply["result"] = std::move(result);
  } else if (method == "workspace/configuration") {
    reply["result"] = Json::array();
  } else if (method == "workspace/workspaceFolders") {
    Json folder = Json::object();
    folder["uri"] = server.root_uri;
    folder["name"] = "root";
    reply["result"] = Json::array({std::move(folder)});
  } else if (method == "client/registerCapability" || method == "client/unregisterCapability" ||
             method == "window/workDoneProgress/create") {
    // A null result is the protocol's plain success for these three. Nothing about the
    // registration or the progress token is recorded.
    reply["result"] = nullptr;
  } else {
    Json error = Json::object();
    error["code"] = -32601;
    error["message"] = "method not found: " + method;
    reply["error"] = std::move(error);
  }
  (void)write_lsp_message(server, reply);
}

void deliver_diagnostics(LanguageServer& server, const Json& message, const LspEvents& events,
                         const RepaintWaker& repaint) {
  const Json* params = json::find_member(message, "params");
  if (params == nullptr || !params->is_object()) return;
  const std::string* uri = json::text_member(*params, "uri");
  if (uri == nullptr) return;
  std::optional<std::int32_t> version;
  if (const Json* v = json::find_member(*params, "version");
      v != nullptr && (v->is_number_integer() || v->is_number_unsigned())) {
    // The JSON library holds a parsed non-negative integer as unsigned, so the upper bound has to
    // be tested before the value is read as signed: 9223372036854775808 has no signed 64-bit form.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      // Outside the signed range: no version.
    } else {
      // Keeps the low 32 bits and reads them as signed: 7 stays 7, -1 stays -1, and 4294967297
      // becomes 1.
      version = static_cast<std::int32_t>(static_cast<std::uint32_t>(v->get<std::int64_t>() & 0xffffffff));
    }
  }
  std::vector<LspDiagnostic> list = read_published_diagnostics(json::find_member(*params, "diagnostics"), *uri);
  // A server may write the URI back encoded its own way: the document is
  // found by the file it names, and the event carries the URI it was opened
  // with, so the editor files it under its own key.
  auto document = server.documents.find(*uri);
  if (document == server.documents.end()) {
    document = std::find_if(server.documents.begin(), server.documents.end(),
                            [&](const auto& entry) { return same_document_uri(entry.first, *uri); });
  }
  if (document == server.documents.end()) return;
  // Diagnostics computed for an older text would point at the wrong places. With the document at
  // version 5, a list for version 4 is dropped, while one for version 5 or one without a version
  // goes on.
  if (version && *version < document->second.version) return;
  for (LspDiagnostic& diagnostic : list) diagnostic.uri = document->first;
  // An empty list is sent as well: in the protocol it says that the file's earlier diagnostics no
  // longer hold.
  send_event(events, repaint, event::Diagnostics{document->first, std::move(list), version});
}

// What the initialize reply says of semantic tokens: the legend's type
// names (a name that is not text keeps its number with no colour) and
// whether range requests are taken ("range": true or an options object).
void read_semantic_tokens_provider(LanguageServer& server, const Json& result) {
  // Both values are reset first, so each early return below leaves a server that offers nothing
  // rather than an old answer.
  server.semantic_token_legend.clear();
  server.semantic_tokens_range = false;
  const Json* capabilities = result.is_object() ? json::find_member(result, "capabilities") : nullptr;
  const Json* provider =
      capabilities != nullptr && capabilities->is_object() ? json::find_member(*capabilities, "semanticTokensProvider")
                                                           : nullptr;
  if (provider == nullptr || !provider->is_object()) return;
  if (const Json* range = json::find_member(*provider, "range")) {
    // Settled before the legend is looked at, so a provider without a usable legend can still
    // count as taking range requests.
    server.semantic_tokens_range = (range->is_boolean() && range->get<bool>()) || range->is_object();
  }
  const Json* legend = json::find_member(*provider, "legend");
  const Json* types = legend != nullptr && legend->is_object() ? json::find_member(*legend, "tokenTypes") : nullptr;
  if (types == nullptr || !types->is_array()) return;
  const std::size_t kept = std::min(types->size(), kMaxLegendNames);
  server.semantic_token_legend.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    const Json& name = (*types)[i];
    // Token types arrive as indexes into this list, so an unusable name must keep its place. From
    // "type", 5, "class" the list becomes "type", an empty name, "class", and index 2 still means
    // "class". A name longer than 64 bytes is blanked in the same way.
    server.semantic_token_legend.push_back(name.is_string() && name.get_ref<const std::string&>().size() <= 64
                                               ? name.get<std::string>()
                                               : std::string());
  }
}

// A server without range requests for semantic tokens gets none: those the
// editor asked for before the handshake ended leave the outbox unsent.
void drop_unoffered_requests(LanguageServer& server) {
  if (server.semantic_tokens_range) return;
  // The messages that stay keep their order, which matters because a document must be opened
  // before requests about it arrive.
  std::erase_if(server.outbox, [&](const Json& queued) {
    const std::string* method = json::text_member(queued, "method");
    if (method == nullptr || *method != "textDocument/semanticTokens/range") return false;
    if (const std::optional<std::int64_t> id = read_request_id(json::find_member(queued, "id"))) {
      // The request was numbered and recorded when it was queued. Left in the table, it would wait
      // for its deadline although the server never saw it.
      server.pending.erase(*id);
    }
    return true;
  });
}

// What the initialize reply says of document changes: incremental ones
// (TextDocumentSyncKind 2) given as the kind itself or as the "change" of
// the sync options; anything else keeps whole-text changes.
bool takes_incremental_changes(const Json& result) {
  const Json* capabilities = result.is_object() ? json::find_member(result, "capabilities") : nullptr;
  if (capabilities == nullptr || !capabilities->is_object()) return false;
  const Json* sync = json::find_member(*capabilities, "textDocumentSync");
  // Both forms end in the same test: a bare 2 and an object with "change" 2 give true, while 1, a
  // missing member or an object without "change" gives false.
  if (sync != nullptr && sync->is_object()) sync = json::find_member(*sync, "change");
  return sync != nullptr && sync->is_number_integer() && sync->get<std::int64_t>() == 2;
}

// The order matters here: the capabilities are read first, the outbox is then filtered by them,
// "initialized" is written, and only then do the held messages follow, as the protocol expects
// that notice before them.
void finish_handshake(LanguageServer& server, const Json& result) {
  server.initialized = true;
  server.server_name.reset();
  server.server_version.reset();
  if (result.is_object()) {
    if (const Json* info = json::find_member(result, "serverInfo"); info != nullptr && info->is_object()) {
      server.server_name = json::text_if(*info, "name");
      server.server_version = json::text_if(*info, "version");
    }
  }
  read_semantic_tokens_provider(server, result);
  server.incremental_sync = takes_incremental_changes(result);
  drop_unoffered_requests(server);
  Json initialized = Json::object();
  initialized["jsonrpc"] = "2.0";
  initialized["method"] = "initialized";
  initialized["params"] = Json::object();
  (void)write_lsp_message(server, initialized);
  // The queue is emptied in one step and written in order. The didOpen messages put in at spawn
  // therefore go out ahead of what was queued after them.
  std::vector<Json> outbox = std::exchange(server.outbox, {});
  for (const Json& queued : outbox) (void)write_lsp_message(server, queued);
}

// The event outlives the borrowed message, so it gets its own shared, read-only copy. A missing
// result gives a null pointer, but a result that is JSON null gives a pointer to a null value.
JsonValue copy_of(const Json* result) {
  if (result == nullptr) return nullptr;
  return std::make_shared<const Json>(*result);
}

void route_reply(const LanguageServer& server, const PendingEntry& entry, const Json& message,
                 const LspEvents& events, const RepaintWaker& repaint) {
  const Json* error = json::find_member(message, "error");
  const Json* raw_result = json::find_member(message, "result");
  // An error reads like a reply without a result: the readers give their
  // empty answers.
  const Json* result = error != nullptr ? nullptr : raw_result;
  // A reply carries only its id, so the URI, token, generation and version come from the entry
  // recorded when the request was sent.
  event::ReplyFields fields{entry.uri, entry.request_token, entry.generation, entry.version};
  if (auto navigation = navigation_kind_of(entry.kind)) {
    event::Navigation reply{fields, *navigation, {}, {}};
    switch (*navigation) {
      case NavigationKind::DocumentSymbols:
        // Nested document symbols name no file of their own, so the reader is given the URI of the
        // request.
        reply.locations = read_symbol_list(result, entry.uri);
        break;
      case NavigationKind::WorkspaceSymbols:
        reply.locations = read_symbol_list(result, "");
        break;
      case NavigationKind::FoldingRanges:
        reply.folding_ranges = read_folding_ranges(result);
        break;
      default:
        reply.locations = read_location_list(result);
        break;
    }
    send_event(events, repaint, std::move(reply));
    return;
  }
  switch (entry.kind) {
    case PendingKind::Completion: {
      LspCompletionList list = read_completion_response(result);
      send_event(events, repaint, event::Completion{fields, std::move(list.items), list.is_incomplete, false});
      return;
    }
    case PendingKind::CompletionResolve: {
      std::vector<LspCompletionItem> items;
      // Without a readable item the event still goes out with an empty list, so the request is
      // answered. The closing true marks a resolved item, where a completion list passes false.
      if (auto item = read_completion_item(result)) items.push_back(std::move(*item));
      send_event(events, repaint, event::Completion{fields, std::move(items), false, true});
      return;
    }
    case PendingKind::Hover:
      send_event(events, repaint, event::Hover{fields, read_hover(result)});
      return;
    case PendingKind::SignatureHelp:
      send_event(events, repaint, event::SignatureHelp{fields, read_signature_help(result)});
      return;
    case PendingKind::Rename:
      send_event(events, repaint, event::Rename{fields, copy_of(result)});
      return;
    case PendingKind::CodeAction:
      send_event(events, repaint, event::CodeActions{fields, read_code_actions(result)});
      return;
    case PendingKind::Formatting: {
      // Three outcomes stay apart: an error leaves this unset, a missing or null result gives an
      // empty list, meaning nothing to change, and anything else is what the reader makes of it.
      // The raw result is used because the other pointer is null in the first two cases alike.
      std::optional<std::vector<LspTextEdit>> edits;
      if (error == nullptr) {
        if (raw_result == nullptr || raw_result->is_null()) {
          edits.emplace();
        } else {
          edits = read_text_edits(raw_result);
        }
      }
      send_event(events, repaint, event::Formatting{fields, std::move(edits)});
      return;
    }
    case PendingKind::SemanticTokens:
      // The token types in the result are numbers, so the legend needed to name them travels with
      // it.
      send_event(events, repaint, event::SemanticTokens{fields, copy_of(result), server.semantic_token_legend});
      return;
    case PendingKind::InlayHints:
      send_event(events, repaint, event::InlayHints{fields, copy_of(result)});
      return;
    default:
      return;
  }
}

void handle_reply(LanguageServer& server, std::int64_t id, const Json& message, const LspEvents& events,
                  const RepaintWaker& repaint) {
  if (id == server.initialize_request_id) {
    if (json::find_member(message, "error") != nullptr) {
      // The reader then reports the end, and the worker counts the key failed.
      server.kill();
      return;
    }
    if (const Json* result = json::find_member(message, "result")) {
      finish_handshake(server, *result);
      return;
    }
  }
  auto it = server.pending.find(id);
  if (it == server.pending.end()) return;  // late: timed out or cancelled
  // Moved out before the erase, which destroys the stored entry, because routing still needs its
  // URI and token.
  const PendingEntry entry = std::move(it->second);
  server.pending.erase(it);
  // An entry recorded under another generation of the server is dropped without an event.
  if (entry.generation != server.generation) return;
  route_reply(server, entry, message, events, repaint);
}

}  // namespace

std::optional<std::int64_t> read_request_id(const Json* id) {
  if (id == nullptr) return std::nullopt;
  if (id->is_number_unsigned()) {
    const auto value = id->get<std::uint64_t>();
    if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (id->is_number_integer()) return id->get<std::int64_t>();
  if (!id->is_string()) return std::nullopt;
  const std::string& text = id->get_ref<const std::string&>();
  std::string_view digits(text);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Rejects an empty text and a lone sign.
  if (digits.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range is the wider one.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests for overflow before multiplying, as signed overflow is undefined. At
    // -922337203685477580 a next digit of 8 just reaches the minimum and passes; for 9 the bound
    // is -922337203685477579, so the text is rejected.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart: "-9223372036854775808" is accepted, but the same
  // digits without the minus are not.
  if (value == kMin) return std::nullopt;
  return -value;
}

// A method without a usable id is a notification, and only diagnostics are acted on. A method with
// an id is a request, unless a result or error is present, in which case it is handled as a reply.
// An id without a method is a reply too.
void handle_server_message(LanguageServer& server, const Json& message, const LspEvents& events,
                           const RepaintWaker& repaint) {
  if (!message.is_object()) return;
  const std::optional<std::int64_t> id = read_request_id(json::find_member(message, "id"));
  if (const std::string* method = json::text_member(message, "method")) {
    if (*method == "textDocument/publishDiagnostics") {
      deliver_diagnostics(server, message, events, repaint);
      return;
    }
    if (!id) return;
    if (json::find_member(message, "result") == nullptr && json::find_member(message, "error") == nullptr) {
      answer_server_request(server, *id, *method);
      return;
    }
  } else if (!id) {
    return;
  }
  handle_reply(server, *id, message, events, repaint);
}

}  // namespace vessarin::lsp
