// The editor's end of its language server link: one `LspClient` per editor,
// shared by its tabs. It posts commands to the worker thread ("editor-lsp",
// started with the first document a server takes) and files the worker's
// events: replies for the shown view, the published diagnostics, document
// symbols and folding ranges by document URI, and the queues the language
// commands take whole. Requests take a token from one counter; a reply is
// recognised by its URI, token and document version. Everything here runs on
// the UI thread; the worker is reached only through the two channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/base/document.hpp"
#include "editor/base/selections.hpp"
#include "editor/lsp/language_features.hpp"
#include "lsp/file_uri.hpp"
#include "lsp/messages.hpp"
#include "lsp/server_messages.hpp"
#include "lsp/servers.hpp"
#include "lsp/worker.hpp"

namespace vessarin {
class BlockingPool;
}

namespace vessarin::editor {

// The server of a file-type key (lower-cased extension or language name)
// and the root: for the JavaScript and TypeScript family the nearest folder
// up with "tsconfig.json" or "jsconfig.json", else the nearest with
// "package.json", else with ".git"; for the rest the nearest folder holding
// any of "Cargo.toml", "go.mod", "package.json", "pyproject.toml", ".git",
// "compile_commands.json". No marker: the file's folder. Nothing when the
// key has no server.
std::optional<ServerTarget> server_target_for_file(std::string_view key, const std::filesystem::path& path);

// A document's last published diagnostics and the version they were for.
struct PublishedDiagnostics {
  std::vector<lsp::LspDiagnostic> diagnostics;
  std::optional<std::int32_t> version;
};

// A request the editor waits on: a reply answers it when its document URI,
// token and version are the request's.
struct LspPendingRequest {
  std::string uri;
  std::uint64_t request_token = 0;
  std::int32_t version = 0;
  bool answered_by(const lsp::event::ReplyFields& reply) const {
    return reply.request_token == request_token && reply.version == version && lsp::same_document_uri(reply.uri, uri);
  }
};

using lsp::LspWorkerBody;

class LspClient final : public LanguageFeatures {
 public:
  // At most this many of one document's diagnostics are kept.
  static constexpr std::size_t kKeptDiagnostics = 200;

  LspClient() = default;
  // Sends `Shutdown`; the worker is joined on `stop_pool` when one is set
  // (a server's stop may take seconds), else here.
  ~LspClient() override;
  LspClient(const LspClient&) = delete;
  LspClient& operator=(const LspClient&) = delete;

  lsp::LspInbox command_sender;  // null until the worker starts
  lsp::LspEvents event_receiver;
  lsp::LspWorkerConfig worker_config;
  bool enabled = false;  // the container sets it every frame for the active file
  std::uint64_t next_request_token = 1;

  std::vector<lsp::event::Navigation> navigation_results;
  std::vector<lsp::event::Rename> rename_results;
  std::vector<lsp::event::CodeActions> code_action_results;
  std::vector<lsp::event::Formatting> formatting_results;
  std::vector<lsp::event::SemanticTokens> semantic_token_results;
  std::vector<lsp::event::InlayHints> inlay_hint_results;
  std::map<std::string, PublishedDiagnostics> diagnostics_by_uri;
  std::map<std::string, std::vector<lsp::LspLocation>> document_symbols_by_uri;
  std::map<std::string, std::vector<lsp::LspFoldingRange>> folding_ranges_by_uri;
  std::vector<lsp::LspLocation> workspace_symbol_results;
  // Which request the last workspace symbol results answered.
  std::optional<lsp::event::ReplyFields> workspace_symbol_reply;

  // Where the worker is joined when the client goes; outlives the client.
  BlockingPool* stop_pool = nullptr;
  // What the worker thread runs (tests put a stand-in here); empty: the
  // real worker on the system clock.
  LspWorkerBody worker_body;
  // The thread could not be started: the editor stays without servers.
  bool worker_failed = false;

  // Whether a file-type key has a server here: its program is found (asked
  // once per key), or the operator named a server program of their own.
  bool server_available(std::string_view key) override;

  // Each request: nothing sent and (false, 0) without a worker, while not
  // enabled, or when the key has no server; else the next token, and the
  // command posted with the document's URI.
  std::pair<bool, std::uint64_t> request_completion(std::string_view key, const std::filesystem::path& path,
                                                    std::int32_t version, std::uint32_t line, std::uint32_t character,
                                                    std::uint32_t trigger_kind,
                                                    std::optional<std::string> trigger_character) override;
  std::pair<bool, std::uint64_t> request_format(std::string_view key, const std::filesystem::path& path,
                                                std::int32_t version, std::uint32_t tab_size, bool insert_spaces,
                                                std::optional<lsp::LspRange> range,
                                                std::optional<std::string> trigger_character,
                                                std::uint32_t caret_line, std::uint32_t caret_character);
  // Semantic tokens (`semantic`) or inlay hints over lines [first, last).
  void request_range_features(std::string_view key, const std::filesystem::path& path, std::int32_t version,
                              bool semantic, std::uint32_t first_line, std::uint32_t last_line) override;
  std::pair<bool, std::uint64_t> send_navigation(std::string_view key, const std::filesystem::path& path,
                                                 std::int32_t version, std::uint32_t line, std::uint32_t character,
                                                 lsp::NavigationKind kind, std::string text) override;
  // textDocument/codeAction at (line, character) with the diagnostics as
  // context and the kinds wanted.
  std::pair<bool, std::uint64_t> request_code_actions(std::string_view key, const std::filesystem::path& path,
                                                      std::int32_t version, std::uint32_t line,
                                                      std::uint32_t character, std::vector<lsp::JsonValue> diagnostics,
                                                      std::vector<std::string> only);
  // textDocument/rename at (line, character) with the name as typed.
  std::pair<bool, std::uint64_t> request_rename(std::string_view key, const std::filesystem::path& path,
                                                std::int32_t version, std::uint32_t line, std::uint32_t character,
                                                std::string new_name);

  bool worker_running() const { return worker_ && worker_->running(); }

  // A file's server target as the frame may ask it: the root search asks the
  // disk in every folder up, so it runs on `stop_pool` (or the global pool)
  // and its answer is kept per key and folder for the client's life. The
  // outer nothing: asked, not answered yet (`wake` is called when it is);
  // the inner one: the key has no server.
  std::optional<std::optional<ServerTarget>> lookup_target(std::string_view key,
                                                           const std::filesystem::path& path) override;
  // A target found off the frame elsewhere (the tab's load) kept as if
  // looked up here.
  void remember_target(std::string_view key, const std::filesystem::path& path, std::optional<ServerTarget> target);
  // Called from the pool when a lookup has answered.
  std::function<void()> wake;

  // The view's face of the client (language_features.hpp).
  bool switched_on() const override { return enabled; }
  bool connected() const override { return static_cast<bool>(command_sender); }
  void connect(lsp::RepaintWaker repaint) override;
  void send(lsp::LspCommand command) override;
  std::uint64_t take_request_token() override { return next_request_token++; }
  ViewReplies take_view_replies() override;
  std::vector<lsp::event::SemanticTokens> take_semantic_tokens() override;
  std::vector<lsp::event::InlayHints> take_inlay_hints() override;
  std::span<const lsp::LspDiagnostic> diagnostics_for(std::string_view uri) const override;

 private:
  struct TargetAnswers;
  friend bool start_lsp_worker(LspClient& client, lsp::RepaintWaker repaint);
  // The target of a request, or nothing when none may go out.
  std::optional<ServerTarget> request_target(std::string_view key, const std::filesystem::path& path);
  std::uint64_t take_token() { return next_request_token++; }

  lsp::ServerAvailability installed_cache_;
  std::unique_ptr<lsp::LspWorkerThread> worker_;
  std::map<std::string, std::optional<ServerTarget>> targets_;
  std::set<std::string> targets_asked_;
  std::shared_ptr<TargetAnswers> target_answers_;
};

// Posts a command; dropped without a worker or once the worker has gone.
void send_to_lsp_worker(LspClient& client, lsp::LspCommand command);

// Starts the worker thread "editor-lsp" and sends `Configure` with the
// client's `worker_config`. A thread that cannot start leaves the client
// without a worker (one "[editor]" line; `worker_failed`): false.
bool start_lsp_worker(LspClient& client, lsp::RepaintWaker repaint);

// Takes every event waiting now, without blocking, and files it: the view's
// kinds into the returned lists, the rest on the client. Maps are keyed by
// the URI as this side writes it, whatever encoding the event used.
ViewReplies route_lsp_events(LspClient& client);

// The diagnostics published for a document, possibly none.
std::span<const lsp::LspDiagnostic> diagnostics_for_uri(const LspClient& client, std::string_view uri);

// The Problems list's order: errors first (by severity), then URI byte-wise,
// start line, start column.
bool order_diagnostics(const lsp::LspDiagnostic& a, const lsp::LspDiagnostic& b);

// Every published diagnostic of every document in that order, the first 200.
std::vector<lsp::LspDiagnostic> collect_problems(const LspClient& client);
inline constexpr std::size_t kMaxProblems = 200;

}  // namespace vessarin::editor
