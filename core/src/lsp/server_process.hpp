// One language server process: its start with the initialize request, the
// reader that turns its output into inbox notices, the two document
// notifications, its stop, and the restart of a server parked for idleness.
// The worker thread owns every record here and is the only writer to a
// server's input.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/messages.hpp"
#include "lsp/records.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::platform {
class ChildProcess;
}

namespace vessarin::lsp {

// A write that takes no byte for this long means the server stopped reading:
// it is killed (and then reads as exited) rather than hold the worker.
inline constexpr std::chrono::milliseconds kServerWriteLimit{10'000};
// How long a stopped server has to leave after "exit" before it is killed.
inline constexpr std::chrono::milliseconds kStopWait{400};

// The id, U+001E and the root URI: one process per (server, root).
std::string server_key(std::string_view id, std::string_view root_uri);

struct OpenDocument {
  std::string text;
  std::string language_id;
  std::int32_t version = 0;
};

using OpenDocuments = std::map<std::string, OpenDocument>;

// The running process and the reader's way to kill it. Dropping it kills
// the whole tree and reaps the child.
class ServerProcess;

struct LanguageServer {
  std::unique_ptr<ServerProcess> child;
  std::string id;
  std::string root_uri;
  std::filesystem::path workspace_root;
  std::filesystem::path program;
  std::vector<Json> outbox;  // held back until the handshake ends
  std::optional<std::string> server_name;
  std::optional<std::string> server_version;
  // From the initialize reply: the token type names its semantic tokens
  // count in (empty when it announced none), and whether it takes
  // semanticTokens/range requests at all.
  std::vector<std::string> semantic_token_legend;
  bool semantic_tokens_range = false;
  // From the initialize reply: whether it takes a change as a range and its
  // new text (TextDocumentSyncKind 2) rather than the whole text.
  bool incremental_sync = false;
  std::int64_t initialize_deadline_ms = 0;  // the clock's monotonic time
  std::int64_t last_activity_ms = 0;
  OpenDocuments documents;
  std::map<std::int64_t, PendingEntry> pending;
  std::uint64_t next_request_id = 2;
  std::int64_t initialize_request_id = 1;
  std::uint64_t generation = 1;
  bool initialized = false;
  const Clock* clock = nullptr;

  LanguageServer();
  LanguageServer(LanguageServer&&) noexcept;
  LanguageServer& operator=(LanguageServer&&) noexcept;
  ~LanguageServer();

  // The process id (for tests and logs); -1 when there is none.
  int pid() const;
  // Kills the process tree; errors are ignored.
  void kill();
  // Whether the process is gone and reaped.
  bool exited() const;
};

// Launch data of a server stopped for idleness, or parked after repeated
// crashes until `not_before_ms` (the worker clock's monotonic time) passes.
struct ParkedServer {
  std::string id;
  std::string root_uri;
  std::filesystem::path workspace_root;
  OpenDocuments documents;
  std::uint64_t generation = 1;
  std::optional<std::int64_t> not_before_ms;
};

// Writes one framed message to the server. A write that makes no progress
// for kServerWriteLimit kills the server and fails with ErrorKind::TimedOut.
Status write_lsp_message(LanguageServer& server, const Json& message);
// The same for a message already framed.
Status write_lsp_frame(LanguageServer& server, std::string_view frame);

// Starts the server for `id` (or the configured override) on `root_uri`,
// with its reader posting into `inbox`, writes the initialize request and
// queues a didOpen for every carried-over document. Nothing when the program
// is unknown, not found, not allowed, or fails to start; a child started by
// then is killed and reaped.
std::optional<LanguageServer> spawn_language_server(std::string_view id, std::string_view root_uri,
                                                    const std::filesystem::path& workspace_folder,
                                                    const LspInbox& inbox, const LspWorkerConfig& config,
                                                    std::uint64_t generation, OpenDocuments documents,
                                                    const Clock& clock);

Json did_open_message(std::string_view uri, std::string_view language_id, std::int32_t version, std::string_view text);
Json did_change_message(std::string_view uri, std::int32_t version, std::string_view text);
// did_change_message framed: the same bytes as lsp_frame of it for valid
// UTF-8 text, made without a JSON copy of the text, since a large document
// goes out whole on every keystroke.
std::string did_change_frame(std::string_view uri, std::int32_t version, std::string_view text);
// The incremental form, for a server whose initialize reply asked for it:
// one content change that puts `text` in place of `range` (lines and UTF-16
// columns of the text the server holds).
Json did_change_range_message(std::string_view uri, std::int32_t version, const LspRange& range,
                              std::string_view text);
// did_change_range_message framed, the same way as did_change_frame.
std::string did_change_range_frame(std::string_view uri, std::int32_t version, const LspRange& range,
                                   std::string_view text);

// "shutdown" and "exit", up to kStopWait for the process to leave, then a
// kill of the whole tree; returns once nothing of it runs. True when the
// server left by itself, false when it had to be killed.
bool stop_language_server(LanguageServer server);

// Starts a parked server again: nothing while the key runs or is not parked,
// or before its not-before instant; a failed start marks the key failed.
void respawn_parked_server(std::map<std::string, LanguageServer>& servers, std::map<std::string, ParkedServer>& parked,
                           std::set<std::string>& failed, const std::string& key, const LspInbox& inbox,
                           const LspWorkerConfig& config, const Clock& clock);

// The program and arguments a server id starts with, by the override, the
// table and the program search (and the workspace's node_modules/.bin when
// workspace programs are allowed); nothing when none may start.
struct ServerCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
};
std::optional<ServerCommand> resolve_server_command(std::string_view id, const std::filesystem::path& workspace_folder,
                                                    const LspWorkerConfig& config);

}  // namespace vessarin::lsp
