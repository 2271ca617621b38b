// What travels to and from the language server worker: the commands of its
// inbox (from the editor, and from the servers' readers), the events it sends
// the editor, and the records of the requests it has in flight. The worker
// alone touches server records; everything here is plain data.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A server message is held whole (`ServerMessage`), so the full JSON type.
#include <nlohmann/json.hpp>

#include "editor/base/rope.hpp"
#include "lsp/records.hpp"
#include "util/channel.hpp"

namespace vessarin::lsp {

// The worker's settings; the defaults hold until the editor configures it.
struct LspWorkerConfig {
  // A program of the operator's own (path and arguments) started for every
  // server id instead of the table's.
  struct ServerOverride {
    std::filesystem::path program;
    std::vector<std::string> args;
  };
  std::optional<ServerOverride> server_override;
  std::chrono::milliseconds initialize_timeout{15'000};
  std::chrono::milliseconds request_timeout{8'000};
  bool allow_workspace_programs = false;
};

enum class NavigationKind : std::uint8_t {
  Definition = 0,
  TypeDefinition = 1,
  Implementation = 2,
  References = 3,
  DocumentSymbols = 4,
  WorkspaceSymbols = 5,
  FoldingRanges = 6,
};

// What a request in flight asked for. 0 to 6 are the navigation kinds, so a
// navigation request matches only one of its own kind.
enum class PendingKind : std::uint8_t {
  Definition = 0,
  TypeDefinition = 1,
  Implementation = 2,
  References = 3,
  DocumentSymbols = 4,
  WorkspaceSymbols = 5,
  FoldingRanges = 6,
  Completion = 7,
  CompletionResolve = 8,
  Hover = 9,
  SignatureHelp = 10,
  Rename = 12,
  CodeAction = 13,
  Formatting = 14,  // whole, range and on-type formatting alike
  SemanticTokens = 15,
  InlayHints = 16,
};

inline PendingKind pending_kind_of(NavigationKind kind) { return static_cast<PendingKind>(kind); }
inline std::optional<NavigationKind> navigation_kind_of(PendingKind kind) {
  if (static_cast<std::uint8_t>(kind) > 6) return std::nullopt;
  return static_cast<NavigationKind>(kind);
}

// One request in flight, by its JSON-RPC id in the server's `pending`.
struct PendingEntry {
  std::string uri;
  std::uint64_t request_token = 0;
  std::uint64_t generation = 0;  // the server's when it was sent
  std::int64_t deadline_ms = 0;  // the worker clock's monotonic time
  std::int32_t version = 0;
  PendingKind kind = PendingKind::Hover;
};

namespace command {

struct Configure {
  LspWorkerConfig config;
};
struct DidOpen {
  std::string server_id, root_uri;
  std::filesystem::path workspace_root;
  std::string uri;
  editor::Rope text;  // a snapshot of the document, shared
  std::int32_t version = 0;
  // Over this many UTF-8 bytes the document is not opened; 0: no limit.
  std::size_t max_bytes = 0;
};
struct DidChange {
  std::string server_id, root_uri, uri;
  editor::Rope text;  // a snapshot of the document, shared
  std::int32_t version = 0;
};
struct DidClose {
  std::string server_id, root_uri, uri;
};
struct Completion {
  std::string server_id, root_uri, uri;
  std::optional<std::string> trigger_character;
  std::uint64_t request_token = 0;
  std::int32_t version = 0;
  std::uint32_t line = 0, character = 0, trigger_kind = 0;
};
struct ResolveCompletion {
  std::string server_id, root_uri, uri;
  JsonValue item;
  std::uint64_t request_token = 0;
  std::int32_t version = 0;
};
struct Hover {
  std::string server_id, root_uri, uri;
  std::uint64_t request_token = 0;
  std::int32_t version = 0;
  std::uint32_t line = 0, character = 0;
};
struct SignatureHelp : Completion {};
struct Navigate {
  std::string server_id, root_uri, uri, query;
  std::uint64_t request_token = 0;
  std::int32_t version = 0;
  std::uint32_t line = 0, character = 0;
  NavigationKind kind = NavigationKind::Definition;
};
struct Rename {
  std::string server_id, root_uri, uri, new_name;
  std::uint64_t request_token = 0;
  std::int32_t version = 0;
  std::uint32_t line = 0, character = 0;
};
struct CodeActions {
  std::string server_id, root_uri, uri;
  std::vector<JsonValue> diagnostics;
  std::vector<std::string> only;
  std::uint64_t request_token = 0;
  std::int32_t version = 0;
  std::uint32_t line = 0, character = 0;
};
struct Format {
  std::string server_id, root_uri, uri;
  std::optional<std::string> typed_character;
  std::uint64_t request_token = 0;
  std::optional<LspRange> range;
  std::int32_t version = 0;
  std::uint32_t tab_size = 4, line = 0, character = 0;
  bool insert_spaces = true;
};
struct RangeRequest {
  std::string server_id, root_uri, uri;
  std::uint64_t request_token = 0;
  std::int32_t version = 0;
  LspRange range;
  bool semantic_tokens = false;
};
struct Shutdown {};
// From a server's reader: one message, and the end of its output. Each names
// the generation its reader was started for, so a notice of a process that is
// already gone cannot be taken for its successor's.
struct ServerMessage {
  std::string server_key;
  std::uint64_t generation = 0;
  Json message;
};
struct ServerExited {
  std::string server_key;
  std::uint64_t generation = 0;
};

}  // namespace command

using LspCommand =
    std::variant<command::Configure, command::DidOpen, command::DidChange, command::DidClose, command::Completion,
                 command::ResolveCompletion, command::Hover, command::SignatureHelp, command::Navigate,
                 command::Rename, command::CodeActions, command::Format, command::RangeRequest, command::Shutdown,
                 command::ServerMessage, command::ServerExited>;

// The worker's inbox: the editor's commands and the readers' notices.
using LspInbox = ChannelPtr<LspCommand>;

namespace event {

// What every reply carries of the request it answers.
struct ReplyFields {
  std::string uri;
  std::uint64_t request_token = 0;
  std::uint64_t generation = 0;
  std::int32_t version = 0;
};
struct Completion : ReplyFields {
  std::vector<LspCompletionItem> items;
  bool is_incomplete = false;
  bool resolved = false;  // answers a resolve: `items` holds the item or nothing
};
struct Hover : ReplyFields {
  std::optional<LspHover> hover;
};
struct SignatureHelp : ReplyFields {
  std::optional<LspSignatureHelp> help;
};
struct Navigation : ReplyFields {
  NavigationKind kind = NavigationKind::Definition;
  std::vector<LspLocation> locations;
  std::vector<LspFoldingRange> folding_ranges;
};
struct Rename : ReplyFields {
  JsonValue result;
};
struct CodeActions : ReplyFields {
  std::vector<LspCodeAction> actions;
};
struct Formatting : ReplyFields {
  std::optional<std::vector<LspTextEdit>> edits;  // none: the request failed
};
struct SemanticTokens : ReplyFields {
  JsonValue result;
  // The server's token type names, by type number; empty: it named none.
  std::vector<std::string> legend;
};
struct InlayHints : ReplyFields {
  JsonValue result;
};
struct Diagnostics {
  std::string uri;
  std::vector<LspDiagnostic> diagnostics;
  std::optional<std::int32_t> version;
};
struct DocumentClosed {
  std::string uri;
};
struct ServerRestarted {
  std::vector<std::string> uris;
};
// A request the editor asks once per document version (the outline, folds,
// semantic tokens, inlay hints) that the server did not answer in time: the
// asker asks again instead of waiting for an answer that will be dropped.
struct Unanswered : ReplyFields {
  PendingKind kind = PendingKind::SemanticTokens;
};

}  // namespace event

using LspEvent = std::variant<event::Completion, event::Hover, event::SignatureHelp, event::Navigation, event::Rename,
                              event::CodeActions, event::Formatting, event::SemanticTokens, event::InlayHints,
                              event::Diagnostics, event::DocumentClosed, event::ServerRestarted,
                              event::Unanswered>;

using LspEvents = ChannelPtr<LspEvent>;

}  // namespace vessarin::lsp
