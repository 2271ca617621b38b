/*
 * Finds the server and project root for a file, posts requests to the worker thread and files the
 * events that come back. A root is searched on a pool thread and cached per key and folder, so a
 * request made before the answer is in sends nothing and has to be made again. Starting the worker
 * creates both channels, and each request then takes a token and goes out through the command
 * channel. Draining the event channel either returns replies to the caller or stores them on the
 * client, where the lookups by URI and the Problems list read them.
 */
#include "editor/lsp/lsp_client.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>

#include "lsp/file_uri.hpp"
#include "lsp/worker.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::editor {

namespace stdfs = std::filesystem;

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// over 127 become where char is signed.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Compares exactly, so the key must be lower-cased before it gets here, as server_target_for_file
// does.
bool script_family(std::string_view key) {
  for (std::string_view k : {"ts", "js", "tsx", "jsx", "mjs", "cjs", "typescript", "javascript"}) {
    if (key == k) return true;
  }
  return false;
}

// A marker counts when the filesystem reports anything under its name. The
// folder's text is kept in one buffer the names are appended to: the walk
// asks up to six names in every folder up to the root.
class MarkerProbe {
 public:
  // Trailing slashes go, or the first up() would only strip a slash and probe the same folder
  // twice. "/" itself stays, and an empty path becomes ".".
  explicit MarkerProbe(const stdfs::path& folder) : text_(folder.native()) {
    while (text_.size() > 1 && text_.back() == '/') text_.pop_back();
    if (text_.empty()) text_ = ".";
  }
  // lstat does not follow links, so a dangling link counts as present, as does a ".git" that is a
  // plain file. The buffer is cut back to the folder before returning, since up() and the next
  // probe rely on it.
  bool present(std::string_view name) {
    const std::size_t keep = text_.size();
    if (text_ != "/") text_.push_back('/');
    text_.append(name);
    struct stat info {};
    const bool found = ::lstat(text_.c_str(), &info) == 0;
    text_.resize(keep);
    return found;
  }
  stdfs::path folder() const { return stdfs::path(text_); }
  // One folder up; false at the top.
  bool up() {
    // From "/w/app" the steps are "/w", then "/", then false. A relative "src/ui" goes to "src"
    // and stops there, having no slash left.
    if (text_ == "/" || text_ == ".") return false;
    const std::size_t slash = text_.rfind('/');
    if (slash == std::string::npos) return false;
    text_.resize(slash == 0 ? 1 : slash);
    return true;
  }

 private:
  std::string text_;
};

// Both walks probe the starting folder itself before going up, and fall back to it when no marker
// turns up.
stdfs::path project_root(std::string_view key, const stdfs::path& start) {
  MarkerProbe probe(start);
  if (script_family(key)) {
    std::optional<stdfs::path> package, git;
    // A config file ends the walk at once, but package.json and .git are only noted at their
    // nearest folder, because a config further up still beats them. With /w/app/package.json and
    // /w/tsconfig.json the root is /w, not /w/app.
    do {
      if (probe.present("tsconfig.json") || probe.present("jsconfig.json")) return probe.folder();
      if (!package && probe.present("package.json")) package = probe.folder();
      if (!git && probe.present(".git")) git = probe.folder();
    } while (probe.up());
    return package ? *package : git ? *git : start;
  }
  static constexpr std::string_view kMarkers[] = {"Cargo.toml",     "go.mod", "package.json",
                                                  "pyproject.toml", ".git",   "compile_commands.json"};
  do {
    // The nearest folder wins, whichever marker it holds; the order of the names decides nothing
    // but how soon the probe succeeds.
    for (std::string_view marker : kMarkers) {
      if (probe.present(marker)) return probe.folder();
    }
  } while (probe.up());
  return start;
}

}  // namespace

// Asks the disk in each folder on the way up, so frame code goes through lookup_target instead of
// calling this directly.
std::optional<ServerTarget> server_target_for_file(std::string_view key, const stdfs::path& path) {
  const std::string k = lower(key);
  const std::optional<lsp::LanguageServerSpec> spec = lsp::language_server_for(k);
  if (!spec) return std::nullopt;
  const stdfs::path start = path.has_parent_path() ? path.parent_path() : path;
  ServerTarget target;
  target.server_id = std::string(spec->id);
  target.root = project_root(k, start);
  target.root_uri = lsp::file_uri_from_path(target.root);
  return target;
}

// Shutdown is posted before the wait for the worker. With a pool, the thread object moves into a
// shared pointer owned by the job, so it outlives this client and the destructor returns without
// waiting.
LspClient::~LspClient() {
  if (command_sender) (void)command_sender->send(lsp::command::Shutdown{});
  if (!worker_ || !worker_->running()) return;
  if (stop_pool != nullptr) {
    // The worker stops its servers first: that is no frame's wait.
    std::shared_ptr<lsp::LspWorkerThread> worker = std::move(worker_);
    stop_pool->post([worker] { worker->stop(); });
    return;
  }
  worker_->stop();
}

// A configured override is passed along with the key, so the cache can take it into account.
bool LspClient::server_available(std::string_view key) {
  return installed_cache_.server_available(key, worker_config.server_override.has_value());
}

// Lookups answered on the pool, taken by the next frame's ask.
struct LspClient::TargetAnswers {
  // Held through a shared pointer by the client and by each running lookup, so a lookup that
  // finishes after the client is gone still has somewhere to write. The mutex guards `answers`
  // between pool threads and the UI thread.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::optional<ServerTarget>>> answers;
};

namespace {

// A target is the key's and its folder's: every file of a folder has the
// same root.
std::string target_cache_key(std::string_view key, const stdfs::path& path) {
  // The newline keeps key and folder apart, as in "cpp\n/w/src". The folder must be chosen just as
  // server_target_for_file picks its start, or cached roots would be filed under the wrong folder.
  std::string out = lower(key);
  out.push_back('\n');
  out += path.has_parent_path() ? path.parent_path().native() : path.native();
  return out;
}

}  // namespace

// First takes in the answers that have arrived, then looks in the cache, and only then posts a
// search. The call that posts returns the outer nothing, so the caller has to ask again in a later
// frame.
std::optional<std::optional<ServerTarget>> LspClient::lookup_target(std::string_view key, const stdfs::path& path) {
  // A key without a server needs no disk.
  if (!lsp::language_server_for(lower(key))) return std::optional<ServerTarget>{};
  if (target_answers_) {
    std::vector<std::pair<std::string, std::optional<ServerTarget>>> answers;
    {
      // The list is swapped out so that the lock is held only briefly and a pool thread never
      // waits for the map updates below.
      std::lock_guard lock(target_answers_->mutex);
      answers.swap(target_answers_->answers);
    }
    for (auto& [k, target] : answers) {
      targets_asked_.erase(k);
      // try_emplace leaves an existing entry alone, so a target stored by remember_target while
      // the search was running is kept.
      targets_.try_emplace(k, std::move(target));
    }
  }
  const std::string k = target_cache_key(key, path);
  // The outer optional is filled even when the stored target is empty: that means answered,
  // without a server.
  if (auto it = targets_.find(k); it != targets_.end()) return it->second;
  // insert reports false for a key already being searched, so asking every frame posts one job,
  // not one per frame.
  if (targets_asked_.insert(k).second) {
    if (!target_answers_) target_answers_ = std::make_shared<TargetAnswers>();
    BlockingPool& pool = stop_pool != nullptr ? *stop_pool : BlockingPool::global();
    // The job captures copies and its own share of the answers, never `this`, because the client
    // may be destroyed first. `wake` is copied too, so setting it later does not reach jobs
    // already posted.
    pool.post([answers = target_answers_, k, key = std::string(key), path, wake = wake] {
      std::optional<ServerTarget> target = server_target_for_file(key, path);
      {
        std::lock_guard lock(answers->mutex);
        answers->answers.emplace_back(k, std::move(target));
      }
      // Called after the answer is stored and the lock released, so the frame it asks for will
      // find the answer.
      if (wake) wake();
    });
  }
  return std::nullopt;
}

// Unlike an answer from the pool, this replaces whatever target was cached for the key and folder.
void LspClient::remember_target(std::string_view key, const stdfs::path& path, std::optional<ServerTarget> target) {
  targets_.insert_or_assign(target_cache_key(key, path), std::move(target));
}

// The common gate of all requests. A root still being searched also gives nothing here, though
// that first call does start the search.
std::optional<ServerTarget> LspClient::request_target(std::string_view key, const stdfs::path& path) {
  if (!command_sender || !enabled) return std::nullopt;
  return target_for(key, path);
}

std::pair<bool, std::uint64_t> LspClient::request_completion(std::string_view key, const stdfs::path& path,
                                                             std::int32_t version, std::uint32_t line,
                                                             std::uint32_t character, std::uint32_t trigger_kind,
                                                             std::optional<std::string> trigger_character) {
  std::optional<ServerTarget> target = request_target(key, path);
  if (!target) return {false, 0};
  // Taken only once a target is known, so refused requests use up no numbers. With
  // next_request_token at 7 this request returns (true, 7) and the next one gets 8.
  const std::uint64_t token = take_token();
  lsp::command::Completion c;
  c.server_id = std::move(target->server_id);
  c.root_uri = std::move(target->root_uri);
  c.uri = lsp::file_uri_from_path(path);
  c.trigger_character = std::move(trigger_character);
  c.request_token = token;
  c.version = version;
  c.line = line;
  c.character = character;
  c.trigger_kind = trigger_kind;
  // What the send came to is not reported, so the true returned below means posted, not that a
  // reply is certain.
  send_to_lsp_worker(*this, std::move(c));
  return {true, token};
}

std::pair<bool, std::uint64_t> LspClient::request_format(std::string_view key, const stdfs::path& path,
                                                         std::int32_t version, std::uint32_t tab_size,
                                                         bool insert_spaces, std::optional<lsp::LspRange> range,
                                                         std::optional<std::string> trigger_character,
                                                         std::uint32_t caret_line, std::uint32_t caret_character) {
  std::optional<ServerTarget> target = request_target(key, path);
  if (!target) return {false, 0};
  const std::uint64_t token = take_token();
  lsp::command::Format f;
  f.server_id = std::move(target->server_id);
  f.root_uri = std::move(target->root_uri);
  f.uri = lsp::file_uri_from_path(path);
  f.typed_character = std::move(trigger_character);
  f.request_token = token;
  // Range and typed character are passed on as given, and either may be empty; nothing here
  // chooses between them.
  f.range = range;
  f.version = version;
  f.tab_size = tab_size;
  f.line = caret_line;
  f.character = caret_character;
  f.insert_spaces = insert_spaces;
  send_to_lsp_worker(*this, std::move(f));
  return {true, token};
}

// The token is not returned. Replies are collected on the client until take_semantic_tokens or
// take_inlay_hints fetches them.
void LspClient::request_range_features(std::string_view key, const stdfs::path& path, std::int32_t version,
                                       bool semantic, std::uint32_t first_line, std::uint32_t last_line) {
  std::optional<ServerTarget> target = request_target(key, path);
  if (!target) return;
  lsp::command::RangeRequest r;
  r.server_id = std::move(target->server_id);
  r.root_uri = std::move(target->root_uri);
  r.uri = lsp::file_uri_from_path(path);
  r.request_token = take_token();
  r.version = version;
  r.range = lsp::LspRange{first_line, 0, last_line, 0};
  r.semantic_tokens = semantic;
  send_to_lsp_worker(*this, std::move(r));
}

// The reply is queued in code_action_results, to be matched by the returned token.
std::pair<bool, std::uint64_t> LspClient::request_code_actions(std::string_view key, const stdfs::path& path,
                                                               std::int32_t version, std::uint32_t line,
                                                               std::uint32_t character,
                                                               std::vector<lsp::JsonValue> diagnostics,
                                                               std::vector<std::string> only) {
  std::optional<ServerTarget> target = request_target(key, path);
  if (!target) return {false, 0};
  const std::uint64_t token = take_token();
  lsp::command::CodeActions a;
  a.server_id = std::move(target->server_id);
  a.root_uri = std::move(target->root_uri);
  a.uri = lsp::file_uri_from_path(path);
  a.diagnostics = std::move(diagnostics);
  a.only = std::move(only);
  a.request_token = token;
  a.version = version;
  a.line = line;
  a.character = character;
  send_to_lsp_worker(*this, std::move(a));
  return {true, token};
}

// The new name is sent without any check here, and the reply is queued in rename_results.
std::pair<bool, std::uint64_t> LspClient::request_rename(std::string_view key, const stdfs::path& path,
                                                         std::int32_t version, std::uint32_t line,
                                                         std::uint32_t character, std::string new_name) {
  std::optional<ServerTarget> target = request_target(key, path);
  if (!target) return {false, 0};
  const std::uint64_t token = take_token();
  lsp::command::Rename r;
  r.server_id = std::move(target->server_id);
  r.root_uri = std::move(target->root_uri);
  r.uri = lsp::file_uri_from_path(path);
  r.new_name = std::move(new_name);
  r.request_token = token;
  r.version = version;
  r.line = line;
  r.character = character;
  send_to_lsp_worker(*this, std::move(r));
  return {true, token};
}

// One command serves all navigation kinds; `kind` also decides where route_lsp_events files the
// reply.
std::pair<bool, std::uint64_t> LspClient::send_navigation(std::string_view key, const stdfs::path& path,
                                                          std::int32_t version, std::uint32_t line,
                                                          std::uint32_t character, lsp::NavigationKind kind,
                                                          std::string text) {
  std::optional<ServerTarget> target = request_target(key, path);
  if (!target) return {false, 0};
  const std::uint64_t token = take_token();
  lsp::command::Navigate n;
  n.server_id = std::move(target->server_id);
  n.root_uri = std::move(target->root_uri);
  n.uri = lsp::file_uri_from_path(path);
  n.query = std::move(text);
  n.request_token = token;
  n.version = version;
  n.line = line;
  n.character = character;
  n.kind = kind;
  send_to_lsp_worker(*this, std::move(n));
  return {true, token};
}

void send_to_lsp_worker(LspClient& client, lsp::LspCommand command) {
  if (!client.command_sender) return;
  (void)client.command_sender->send(std::move(command));
}

// May be called repeatedly: a started worker gives true again, and a failed start gives false
// without another try.
bool start_lsp_worker(LspClient& client, lsp::RepaintWaker repaint) {
  if (client.command_sender || client.worker_failed) return client.command_sender != nullptr;
  lsp::LspInbox inbox = make_channel<lsp::LspCommand>();
  lsp::LspEvents events = make_channel<lsp::LspEvent>();
  LspWorkerBody body = client.worker_body;
  // An empty worker_body means the real worker; a body that was set runs in its place with the
  // same channels and waker.
  if (!body) {
    body = [](lsp::LspInbox in, lsp::LspEvents out, lsp::RepaintWaker wake) {
      lsp::run_lsp_worker(in, in, std::move(out), std::move(wake), system_clock());
    };
  }
  try {
    // Gets copies of the channel handles, because the client keeps its own ends below.
    client.worker_ = std::make_unique<lsp::LspWorkerThread>(inbox, events, std::move(repaint), std::move(body));
  } catch (const std::system_error& e) {
    std::cerr << "[editor] no language server worker (" << e.what() << "): the editor runs without servers\n";
    client.worker_failed = true;
    return false;
  }
  // Set only after the thread exists. A null command_sender is how connected() and request_target
  // know there is no worker, so a failed start must leave it null.
  client.command_sender = std::move(inbox);
  client.event_receiver = std::move(events);
  // Goes out before this function returns, and so ahead of any request the UI thread makes through
  // the client.
  send_to_lsp_worker(client, lsp::command::Configure{client.worker_config});
  return true;
}

// Replies in the returned lists, other than navigation, are kept nowhere else, so a caller that
// ignores them loses them. Event types without a branch are taken off the channel and dropped.
ViewReplies route_lsp_events(LspClient& client) {
  ViewReplies replies;
  if (!client.event_receiver) return replies;
  while (std::optional<lsp::LspEvent> next = client.event_receiver->try_recv()) {
    std::visit(
        [&](auto&& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, lsp::event::Completion>) {
            replies.completion.push_back(std::move(e));
          } else if constexpr (std::is_same_v<E, lsp::event::Hover>) {
            replies.hover.push_back(std::move(e));
          } else if constexpr (std::is_same_v<E, lsp::event::SignatureHelp>) {
            replies.signature.push_back(std::move(e));
          } else if constexpr (std::is_same_v<E, lsp::event::Navigation>) {
            const std::string uri = lsp::canonical_document_uri(e.uri);
            switch (e.kind) {
              case lsp::NavigationKind::Definition:
              case lsp::NavigationKind::TypeDefinition:
              case lsp::NavigationKind::Implementation:
              case lsp::NavigationKind::References:
                // Copied, not moved, because the whole event is still handed to the view after the
                // switch. The same holds for the locations and folding ranges below.
                client.navigation_results.push_back(e);
                break;
              case lsp::NavigationKind::DocumentSymbols:
                client.document_symbols_by_uri[uri] = e.locations;
                break;
              case lsp::NavigationKind::WorkspaceSymbols:
                client.workspace_symbol_results = e.locations;
                // The cast keeps just the base part of the event, enough to tell which request the
                // stored results belong to.
                client.workspace_symbol_reply = static_cast<const lsp::event::ReplyFields&>(e);
                break;
              case lsp::NavigationKind::FoldingRanges:
                client.folding_ranges_by_uri[uri] = e.folding_ranges;
                break;
            }
            replies.navigation.push_back(std::move(e));
          } else if constexpr (std::is_same_v<E, lsp::event::Rename>) {
            client.rename_results.push_back(std::move(e));
          } else if constexpr (std::is_same_v<E, lsp::event::CodeActions>) {
            client.code_action_results.push_back(std::move(e));
          } else if constexpr (std::is_same_v<E, lsp::event::Formatting>) {
            client.formatting_results.push_back(std::move(e));
          } else if constexpr (std::is_same_v<E, lsp::event::SemanticTokens>) {
            client.semantic_token_results.push_back(std::move(e));
          } else if constexpr (std::is_same_v<E, lsp::event::InlayHints>) {
            client.inlay_hint_results.push_back(std::move(e));
          } else if constexpr (std::is_same_v<E, lsp::event::Unanswered>) {
            replies.unanswered.push_back(std::move(e));
          } else if constexpr (std::is_same_v<E, lsp::event::Diagnostics>) {
            const std::string uri = lsp::canonical_document_uri(e.uri);
            auto found = client.diagnostics_by_uri.find(uri);
            // Diagnostics older than the ones held are dropped: with version 5 stored, 4 is
            // ignored while 5 or 6 replaces it. If either side has no version, the new set wins.
            // The return leaves only the visitor, so the loop goes on to the next event.
            if (found != client.diagnostics_by_uri.end() && found->second.version && e.version &&
                *e.version < *found->second.version) {
              return;
            }
            // Keeps the first 200 in the order published, before any sorting by severity, so a
            // later error in a very long list can be cut.
            if (e.diagnostics.size() > LspClient::kKeptDiagnostics) e.diagnostics.resize(LspClient::kKeptDiagnostics);
            client.diagnostics_by_uri.insert_or_assign(uri, PublishedDiagnostics{std::move(e.diagnostics), e.version});
          } else if constexpr (std::is_same_v<E, lsp::event::DocumentClosed>) {
            const std::string uri = lsp::canonical_document_uri(e.uri);
            // Erasing also forgets the stored version, so a document opened again with a lower
            // number is not taken for outdated.
            client.diagnostics_by_uri.erase(uri);
            client.document_symbols_by_uri.erase(uri);
            client.folding_ranges_by_uri.erase(uri);
          } else if constexpr (std::is_same_v<E, lsp::event::ServerRestarted>) {
            // Each listed document is cleared as if it had been closed, since its results came
            // from the server run that ended.
            for (const std::string& one : e.uris) {
              const std::string uri = lsp::canonical_document_uri(one);
              client.diagnostics_by_uri.erase(uri);
              client.document_symbols_by_uri.erase(uri);
              client.folding_ranges_by_uri.erase(uri);
            }
          }
        },
        *next);
  }
  return replies;
}

// Tries the URI as given first and canonicalises only on a miss. The span points into the client's
// map, so it must not be kept past the next route_lsp_events, which may replace or erase the
// entry.
std::span<const lsp::LspDiagnostic> diagnostics_for_uri(const LspClient& client, std::string_view uri) {
  auto found = client.diagnostics_by_uri.find(std::string(uri));
  if (found == client.diagnostics_by_uri.end()) {
    found = client.diagnostics_by_uri.find(lsp::canonical_document_uri(uri));
  }
  if (found == client.diagnostics_by_uri.end()) return {};
  return found->second.diagnostics;
}

// A strict ordering, as the sort requires: equal items compare false both ways. The character
// counts only on the same line, so (3, 9) comes before (4, 0).
bool order_diagnostics(const lsp::LspDiagnostic& a, const lsp::LspDiagnostic& b) {
  if (a.severity != b.severity) return a.severity < b.severity;
  if (a.uri != b.uri) return a.uri < b.uri;
  if (a.range.start_line != b.range.start_line) return a.range.start_line < b.range.start_line;
  return a.range.start_character < b.range.start_character;
}

std::vector<lsp::LspDiagnostic> collect_problems(const LspClient& client) {
  // Pointers are sorted so that only the diagnostics that make the list are copied; the map must
  // not change meanwhile.
  std::vector<const lsp::LspDiagnostic*> all;
  for (const auto& [uri, published] : client.diagnostics_by_uri) {
    for (const lsp::LspDiagnostic& d : published.diagnostics) all.push_back(&d);
  }
  // The cut comes after sorting everything: of 350 diagnostics all are ordered and the first 200
  // copied, so a severe one from the last document still gets in.
  const std::size_t keep = std::min(all.size(), kMaxProblems);
  const auto before = [](const lsp::LspDiagnostic* a, const lsp::LspDiagnostic* b) {
    return order_diagnostics(*a, *b);
  };
  // Equal keys keep their published order.
  std::stable_sort(all.begin(), all.end(), before);
  std::vector<lsp::LspDiagnostic> problems;
  problems.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) problems.push_back(*all[i]);
  return problems;
}

std::pair<std::uint32_t, std::uint32_t> cursor_lsp_position(const ViewSelections& selections,
                                                            const EditorDocument& document) {
  // The first selection counts as the primary one. Without selections the position is the start of
  // the text, and the cap keeps a caret left over from a longer text inside this one.
  const std::size_t head =
      std::min(selections.selections.empty() ? std::size_t{0} : selections.selections.front().head, document.size());
  const std::size_t line = document.line_of_char(head);
  // Servers count UTF-16 units: after "a" and one character outside the basic plane the column is
  // 3, one unit plus two.
  const std::size_t column = document.text().utf16_column(head);
  return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)};
}

// The outcome is dropped here; connected() tells whether the worker started.
void LspClient::connect(lsp::RepaintWaker repaint) { (void)start_lsp_worker(*this, std::move(repaint)); }

void LspClient::send(lsp::LspCommand command) { send_to_lsp_worker(*this, std::move(command)); }

ViewReplies LspClient::take_view_replies() { return route_lsp_events(*this); }

// The exchange leaves an empty list behind, so each reply is handed out once.
std::vector<lsp::event::SemanticTokens> LspClient::take_semantic_tokens() {
  return std::exchange(semantic_token_results, {});
}

std::vector<lsp::event::InlayHints> LspClient::take_inlay_hints() { return std::exchange(inlay_hint_results, {}); }

std::span<const lsp::LspDiagnostic> LspClient::diagnostics_for(std::string_view uri) const {
  return diagnostics_for_uri(*this, uri);
}

}  // namespace vessarin::editor
