/*
 * Turns editor commands into JSON-RPC messages for a language server, sends them, and keeps track
 * of the requests still waiting for a reply. A request_plan overload builds the method and params,
 * and send_request gives the plan an id, records it in server.pending and passes the message to
 * send_to_server. Until the server is initialized, messages wait in its outbox; afterwards they
 * are written directly. Entries leave server.pending here by being cancelled, when a newer request
 * of the same kind supersedes them, or by expiring in expire_pending_requests, which also drops
 * servers that never finished initializing.
 */
#include "lsp/requests.hpp"

#include <nlohmann/json.hpp>

#include <utility>

#include "lsp/text_change.hpp"
#include "util/time.hpp"

namespace vessarin::lsp {

namespace {

Json text_document(const std::string& uri) {
  Json document = Json::object();
  document["uri"] = uri;
  return document;
}

// The numbers go out as given, with no conversion, so callers must already count characters in
// UTF-16 code units, as LspRange does.
Json position(std::uint32_t line, std::uint32_t character) {
  Json at = Json::object();
  at["line"] = line;
  at["character"] = character;
  return at;
}

Json range_of(const LspRange& range) {
  Json out = Json::object();
  out["start"] = position(range.start_line, range.start_character);
  out["end"] = position(range.end_line, range.end_character);
  return out;
}

// "textDocument" then "position": the head of most requests.
Json at_position(const std::string& uri, std::uint32_t line, std::uint32_t character) {
  Json params = Json::object();
  params["textDocument"] = text_document(uri);
  params["position"] = position(line, character);
  return params;
}

Json document_only(const std::string& uri) {
  Json params = Json::object();
  params["textDocument"] = text_document(uri);
  return params;
}

// Shared by the three formatting methods, which all take the same "options" object.
Json formatting_options(const command::Format& command) {
  Json options = Json::object();
  options["tabSize"] = command.tab_size;
  options["insertSpaces"] = command.insert_spaces;
  return options;
}

// The switch has no default, so a compiler can warn when a new NavigationKind lacks a method; the
// return after it covers only a value outside the enum.
std::string_view navigation_method(NavigationKind kind) {
  switch (kind) {
    case NavigationKind::Definition: return "textDocument/definition";
    case NavigationKind::TypeDefinition: return "textDocument/typeDefinition";
    case NavigationKind::Implementation: return "textDocument/implementation";
    case NavigationKind::References: return "textDocument/references";
    case NavigationKind::DocumentSymbols: return "textDocument/documentSymbol";
    case NavigationKind::WorkspaceSymbols: return "workspace/symbol";
    case NavigationKind::FoldingRanges: return "textDocument/foldingRange";
  }
  return "textDocument/definition";
}

// A code action or formatting request waits on its answer (a menu, a save):
// it gets an empty one. What a view asks once per text version is told that
// no answer came, or the view would go without it until the text changed
// (a server still reading its project answers its first requests late).
// The rest (hover, completion, navigation the operator asked for) just go:
// the operator asks again.
bool answered_when_late(PendingKind kind) {
  switch (kind) {
    case PendingKind::CodeAction:
    case PendingKind::Formatting:
    case PendingKind::SemanticTokens:
    case PendingKind::InlayHints:
    case PendingKind::FoldingRanges:
    case PendingKind::DocumentSymbols:
      return true;
    default:
      return false;
  }
}

}  // namespace

RequestPlan request_plan(const command::Completion& command) {
  Json params = at_position(command.uri, command.line, command.character);
  Json context = Json::object();
  // The trigger character is added only when there is one; the key is left out rather than sent as
  // null.
  context["triggerKind"] = command.trigger_kind;
  if (command.trigger_character) context["triggerCharacter"] = *command.trigger_character;
  params["context"] = std::move(context);
  // Several completions may be in flight: each reply carries its own token.
  return RequestPlan{PendingKind::Completion, "textDocument/completion", std::move(params), true, false};
}

// The item goes back whole, as the server sent it, because its data may be what the server needs
// to find the details. It names no document and supersedes no earlier request; without an item the
// params are a JSON null.
RequestPlan request_plan(const command::ResolveCompletion& command) {
  Json params = command.item ? *command.item : Json();
  return RequestPlan{PendingKind::CompletionResolve, "completionItem/resolve", std::move(params), false, false};
}

RequestPlan request_plan(const command::Hover& command) {
  return RequestPlan{PendingKind::Hover, "textDocument/hover", at_position(command.uri, command.line, command.character)};
}

RequestPlan request_plan(const command::SignatureHelp& command) {
  Json params = at_position(command.uri, command.line, command.character);
  Json context = Json::object();
  // Every signature request is presented as a fresh one, even when the signature help is already
  // on screen.
  context["isRetrigger"] = false;
  context["triggerKind"] = command.trigger_kind;
  if (command.trigger_character) context["triggerCharacter"] = *command.trigger_character;
  params["context"] = std::move(context);
  return RequestPlan{PendingKind::SignatureHelp, "textDocument/signatureHelp", std::move(params)};
}

RequestPlan request_plan(const command::Navigate& command) {
  // The plan starts with null params, and each case below must fill them in.
  RequestPlan plan{pending_kind_of(command.kind), navigation_method(command.kind), Json()};
  switch (command.kind) {
    case NavigationKind::DocumentSymbols:
    case NavigationKind::FoldingRanges: plan.params = document_only(command.uri); break;
    // A workspace search is about the whole project: it sends only the query and is the one
    // navigation kind here that clears needs_document.
    case NavigationKind::WorkspaceSymbols:
      plan.params = Json::object();
      plan.params["query"] = command.query;
      plan.needs_document = false;
      break;
    case NavigationKind::References: {
      plan.params = at_position(command.uri, command.line, command.character);
      Json context = Json::object();
      // Asks the server to list the declaration along with the uses.
      context["includeDeclaration"] = true;
      plan.params["context"] = std::move(context);
      break;
    }
    default: plan.params = at_position(command.uri, command.line, command.character); break;
  }
  return plan;
}

RequestPlan request_plan(const command::Rename& command) {
  Json params = at_position(command.uri, command.line, command.character);
  params["newName"] = command.new_name;
  return RequestPlan{PendingKind::Rename, "textDocument/rename", std::move(params)};
}

RequestPlan request_plan(const command::CodeActions& command) {
  Json params = document_only(command.uri);
  params["range"] = range_of(LspRange{command.line, command.character, command.line, command.character});
  Json context = Json::object();
  Json diagnostics = Json::array();
  // Diagnostics go back in the JSON form they are held in, in the same order; a null pointer
  // becomes a JSON null, so the array keeps its length.
  for (const JsonValue& diagnostic : command.diagnostics) diagnostics.push_back(diagnostic ? *diagnostic : Json());
  context["diagnostics"] = std::move(diagnostics);
  Json only = Json::array();
  for (const std::string& kind : command.only) only.push_back(kind);
  context["only"] = std::move(only);  // present even when empty
  params["context"] = std::move(context);
  return RequestPlan{PendingKind::CodeAction, "textDocument/codeAction", std::move(params)};
}

// Picks one of three methods. A typed character comes first, even if a range is set as well; then
// a range; otherwise the whole document is formatted. All three share PendingKind::Formatting, so
// an expired one is answered in the same way whichever method it used.
RequestPlan request_plan(const command::Format& command) {
  if (command.typed_character) {
    Json params = at_position(command.uri, command.line, command.character);
    params["ch"] = *command.typed_character;
    params["options"] = formatting_options(command);
    return RequestPlan{PendingKind::Formatting, "textDocument/onTypeFormatting", std::move(params)};
  }
  Json params = document_only(command.uri);
  if (command.range) {
    params["range"] = range_of(*command.range);
    params["options"] = formatting_options(command);
    return RequestPlan{PendingKind::Formatting, "textDocument/rangeFormatting", std::move(params)};
  }
  params["options"] = formatting_options(command);
  return RequestPlan{PendingKind::Formatting, "textDocument/formatting", std::move(params)};
}

// One command serves two features that differ only in method and pending kind: semantic_tokens
// chooses between tokens and inlay hints for the same range.
RequestPlan request_plan(const command::RangeRequest& command) {
  Json params = document_only(command.uri);
  params["range"] = range_of(command.range);
  if (command.semantic_tokens) {
    return RequestPlan{PendingKind::SemanticTokens, "textDocument/semanticTokens/range", std::move(params)};
  }
  return RequestPlan{PendingKind::InlayHints, "textDocument/inlayHint", std::move(params)};
}

// Messages for a server that is not yet initialized are appended to the outbox, which keeps them
// in the order they were sent. Queueing counts as activity too, so last_activity_ms moves in both
// cases.
void send_to_server(LanguageServer& server, Json message, const Clock& clock) {
  server.last_activity_ms = clock.monotonic_ms();
  if (!server.initialized) {
    server.outbox.push_back(std::move(message));
    return;
  }
  // A server that stopped reading is killed by the write; its reader then
  // reports the exit, which is where a dead server is dealt with.
  (void)write_lsp_message(server, message);
}

// Sends the full new text. Before initialization it has to be a Json message, since that is what
// the outbox holds; afterwards a finished frame is written directly, without passing through
// send_to_server, so the activity time is set here.
void send_document_change(LanguageServer& server, const std::string& uri, std::int32_t version, std::string_view text,
                          const Clock& clock) {
  if (!server.initialized) {
    send_to_server(server, did_change_message(uri, version, text), clock);
    return;
  }
  server.last_activity_ms = clock.monotonic_ms();
  (void)write_lsp_frame(server, did_change_frame(uri, version, text));
}

void send_document_edit(LanguageServer& server, const std::string& uri, std::int32_t version, std::string_view before,
                        std::string_view after, const Clock& clock) {
  // The full text is the fallback when the server does not take ranges, and also before
  // initialization, when its sync mode is not settled yet. `before` is not used then.
  if (!server.initialized || !server.incremental_sync) {
    send_document_change(server, uri, version, after, clock);
    return;
  }
  server.last_activity_ms = clock.monotonic_ms();
  // `before` must be the text the server holds now, because the range is applied to that text.
  // Only the changed slice of `after` is sent: with after_from 2 and after_to 3, "abXcd" sends
  // just "X".
  const TextChange change = text_change(before, after);
  const std::string_view text = after.substr(change.after_from, change.after_to - change.after_from);
  (void)write_lsp_frame(server, did_change_range_frame(uri, version, change.range, text));
}

std::int64_t send_request(LanguageServer& server, const RequestTarget& target, RequestPlan plan,
                           std::chrono::milliseconds request_timeout, const Clock& clock) {
  // Must come before the new entry is recorded, or the request would cancel itself. Matching is by
  // kind alone, so a pending hover in another document is cancelled as well.
  if (plan.supersedes) cancel_pending_requests(server, plan.kind, clock);
  const auto id = static_cast<std::int64_t>(server.next_request_id++);
  PendingEntry entry;
  entry.uri = target.uri;
  entry.request_token = target.request_token;
  entry.generation = server.generation;
  // Time spent in the outbox counts against the deadline: at 1000 ms a 5000 ms timeout gives 6000,
  // whether or not the message has been written. Saturating keeps a huge timeout from wrapping
  // round into the past.
  entry.deadline_ms = timefmt::saturating_add(clock.monotonic_ms(), request_timeout.count());
  entry.version = target.version;
  entry.kind = plan.kind;
  // Recorded before the message goes out, so no request is sent without an entry to match its
  // reply to.
  server.pending.insert_or_assign(id, std::move(entry));
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["id"] = id;
  message["method"] = plan.method;
  message["params"] = std::move(plan.params);
  send_to_server(server, std::move(message), clock);
  return id;
}

void cancel_pending_requests(LanguageServer& server, PendingKind kind, const Clock& clock) {
  // The ids are collected first because erasing an entry inside the range-for would invalidate its
  // iterator.
  std::vector<std::int64_t> ids;
  for (const auto& [id, entry] : server.pending) {
    if (entry.kind == kind) ids.push_back(id);
  }
  for (std::int64_t id : ids) {
    // The entry goes at once, without waiting for the server or sending any event. The cancel
    // message has no "id" of its own, which makes it a notification; if the request is still in
    // the outbox, the cancel queues up behind it.
    server.pending.erase(id);
    Json params = Json::object();
    params["id"] = id;
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = "$/cancelRequest";
    message["params"] = std::move(params);
    send_to_server(server, std::move(message), clock);
  }
}

std::vector<std::string> expire_pending_requests(std::map<std::string, LanguageServer>& servers,
                                                 std::set<std::string>& failed, const LspEvents& events,
                                                 const Clock& clock) {
  // One time is read for the whole pass, so all servers and requests are measured against the same
  // moment.
  const std::int64_t now = clock.monotonic_ms();
  std::vector<std::string> timed_out;
  std::vector<PendingEntry> expired;
  for (auto& [key, server] : servers) {
    // A server past its initialize deadline is only noted here, as erasing it would break the
    // loop. Its pending requests are skipped, since they go with the server's record, and get no
    // event from this function.
    if (!server.initialized && now >= server.initialize_deadline_ms) {
      timed_out.push_back(key);
      continue;
    }
    for (auto it = server.pending.begin(); it != server.pending.end();) {
      // The deadline itself counts as late: an entry due at 6000 expires when now is 6000. The
      // entry is moved out before the erase, and kinds that answered_when_late refuses are dropped
      // silently.
      if (it->second.deadline_ms <= now) {
        if (answered_when_late(it->second.kind)) expired.push_back(std::move(it->second));
        it = server.pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (PendingEntry& entry : expired) {
    event::ReplyFields fields{std::move(entry.uri), entry.request_token, entry.generation, entry.version};
    // Without a receiver the answers are dropped, but the entries have already left
    // server.pending.
    if (!events) break;
    // Code actions get an empty list and formatting gets nullopt, so whatever waits on them can go
    // on. The other kinds get Unanswered, which names the kind so that the view can ask again.
    if (entry.kind == PendingKind::CodeAction) {
      (void)events->send(event::CodeActions{std::move(fields), {}});
    } else if (entry.kind == PendingKind::Formatting) {
      (void)events->send(event::Formatting{std::move(fields), std::nullopt});
    } else {
      (void)events->send(event::Unanswered{std::move(fields), entry.kind});
    }
  }
  for (const std::string& key : timed_out) {
    // The lookup cannot miss: the key was copied from this map above, each key occurs once, and
    // nothing has been erased in between.
    auto it = servers.find(key);
    it->second.kill();
    servers.erase(it);  // dropping the record closes the pipes and reaps
    failed.insert(key);
  }
  return timed_out;
}

}  // namespace vessarin::lsp
