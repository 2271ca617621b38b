// The editor's request commands as JSON-RPC requests: which method and
// parameters each becomes, whether it needs its document open and whether it
// replaces an older request of its kind; the one way a message reaches a
// server; the cancellation of superseded requests and the expiry of late
// ones. All of it runs on the worker thread, which owns the servers.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/messages.hpp"
#include "lsp/server_process.hpp"
#include "util/json.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::lsp {

// One request ready to be numbered and sent.
struct RequestPlan {
  PendingKind kind = PendingKind::Hover;
  std::string_view method;
  Json params;
  bool needs_document = true;  // dropped unless the server has the URI open
  bool supersedes = true;      // cancels the pending ones of its kind first
};

RequestPlan request_plan(const command::Completion& command);
RequestPlan request_plan(const command::ResolveCompletion& command);
RequestPlan request_plan(const command::Hover& command);
RequestPlan request_plan(const command::SignatureHelp& command);
RequestPlan request_plan(const command::Navigate& command);
RequestPlan request_plan(const command::Rename& command);
RequestPlan request_plan(const command::CodeActions& command);
RequestPlan request_plan(const command::Format& command);
RequestPlan request_plan(const command::RangeRequest& command);

// Writes `message` at once to an initialized server (a failed write is left
// to the reader's exit notice), or holds it in the outbox until the
// handshake ends. Either way the server counts as used now.
void send_to_server(LanguageServer& server, Json message, const Clock& clock);

// A whole-text "textDocument/didChange" through the same road, written
// without a JSON copy of the text when it can go out at once.
void send_document_change(LanguageServer& server, const std::string& uri, std::int32_t version, std::string_view text,
                          const Clock& clock);

// The change from `before` to `after` as one range for a server that takes
// incremental changes (written at once: it is initialized), else as the
// whole text through send_document_change.
void send_document_edit(LanguageServer& server, const std::string& uri, std::int32_t version, std::string_view before,
                        std::string_view after, const Clock& clock);

// What a request command names besides its plan.
struct RequestTarget {
  const std::string& uri;
  std::uint64_t request_token;
  std::int32_t version;
};

// Numbers the request, records it as pending with its deadline (now plus
// `request_timeout`, held at the clock's end when that would not fit) and
// sends it; the superseded requests of its kind are cancelled first. The
// request's document is not checked here.
std::int64_t send_request(LanguageServer& server, const RequestTarget& target, RequestPlan plan,
                           std::chrono::milliseconds request_timeout, const Clock& clock);

// Drops every pending request of `kind` and tells the server with
// "$/cancelRequest"; their replies, if they still come, find no entry.
void cancel_pending_requests(LanguageServer& server, PendingKind kind, const Clock& clock);

// One expiry pass. Late requests leave `pending`; an expired code action
// request still gets its empty answer and a formatting request its answer
// without edits; an outline, folding, semantic tokens or inlay hints request
// an `Unanswered` event; the others nothing. A server still in its handshake
// after its initialize deadline is killed, taken out of `servers` and its key
// added to `failed`; those keys are returned, for the worker's log.
std::vector<std::string> expire_pending_requests(std::map<std::string, LanguageServer>& servers,
                                                 std::set<std::string>& failed, const LspEvents& events,
                                                 const Clock& clock);

}  // namespace vessarin::lsp
