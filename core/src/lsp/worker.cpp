/*
 * Drives the language servers from one thread: commands from the editor and notices from the
 * servers' readers arrive in one inbox, and handle turns them into process starts, document
 * notifications, requests and events. Three containers share the server key: servers_ for running
 * processes, parked_servers_ for launch data and documents awaiting a restart, and failed_servers_
 * for keys given up. Opening, changing and requesting go through route, which first tries to bring
 * a parked server back. run_lsp_worker feeds in commands and, when none come, idle ticks; a
 * Shutdown stops the servers and ends the loop.
 */
#include "lsp/worker.hpp"

#include <nlohmann/json.hpp>
#include <pthread.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <ostream>
#include <type_traits>
#include <utility>
#include <vector>

#include "lsp/requests.hpp"
#include "util/overloaded.hpp"
#include "util/time.hpp"

namespace vessarin::lsp {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction would otherwise wrap round, and substr
  // throws for a position past the end.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The number tells a process from the one it replaced under the same key. It stays at the largest
// value, where adding one would wrap to 0.
std::uint64_t next_generation(std::uint64_t generation) {
  return generation == std::numeric_limits<std::uint64_t>::max() ? generation : generation + 1;
}

Json did_close_message(const std::string& uri) {
  Json document = Json::object();
  document["uri"] = uri;
  Json params = Json::object();
  params["textDocument"] = std::move(document);
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = "textDocument/didClose";
  message["params"] = std::move(params);
  return message;
}

}  // namespace

std::string_view language_id_for(std::string_view server_id, std::string_view uri) {
  // The view returned here is the caller's own server_id and lives no longer than that text; the
  // other results are static.
  if (server_id == "go" || server_id == "rust" || server_id == "python") return server_id;
  // Endings are compared with their case: "a.h" gives "c", while "a.hpp" and "a.H" give "cpp".
  if (server_id == "clangd") return ends_with(uri, ".c") || ends_with(uri, ".h") ? "c" : "cpp";
  if (server_id == "typescript") {
    if (ends_with(uri, ".tsx")) return "typescriptreact";
    if (ends_with(uri, ".jsx")) return "javascriptreact";
    if (ends_with(uri, ".js") || ends_with(uri, ".mjs") || ends_with(uri, ".cjs")) return "javascript";
    return "typescript";
  }
  return "plaintext";
}

LspWorker::LspWorker(LspInbox inbox_sender, LspEvents events, RepaintWaker repaint, const Clock& clock,
                     std::ostream& log)
    : inbox_sender_(std::move(inbox_sender)),
      events_(std::move(events)),
      repaint_(std::move(repaint)),
      clock_(clock),
      log_(log) {}

LspWorker::~LspWorker() = default;

bool LspWorker::handle(LspCommand command) {
  if (shut_down_) return false;
  // The last lambda takes whatever has no handler of its own, so a new command type lands in
  // request() unless it is named here. Configure only replaces the settings used from now on:
  // running servers keep going and keys given up stay so.
  std::visit(Overloaded{
                 [&](command::Configure& c) { config_ = std::move(c.config); },
                 [&](command::DidOpen& c) { did_open(c); },
                 [&](command::DidChange& c) { did_change(c); },
                 [&](command::DidClose& c) { did_close(c); },
                 [&](command::Shutdown&) { shutdown(); },
                 [&](command::ServerMessage& c) { server_message(c); },
                 [&](command::ServerExited& c) { server_exited(c); },
                 [&](auto& c) { request(c); },
             },
             command);
  // Tested again because a Shutdown command sets the flag during the visit.
  if (shut_down_) return false;
  // Run after each command as well as on idle ticks, since an inbox that is never quiet would
  // otherwise keep late requests from expiring.
  expire();
  return true;
}

void LspWorker::idle_tick() {
  if (shut_down_) return;
  expire();
  restart_due_servers();
  park_idle_servers();
}

// Gives the running server of a key, or null when it is held back, given up or was never started.
// The pointer leads into servers_ and is good only while that entry stays there.
LanguageServer* LspWorker::route(const std::string& key) {
  // Read before the respawn, which may end the parking. A key that was parked and is now marked
  // failed has just failed to restart, so the reason is logged once and not on each later command.
  const bool was_parked = parked_servers_.count(key) > 0;
  respawn_parked_server(servers_, parked_servers_, failed_servers_, key, inbox_sender_, config_, clock_);
  if (was_parked && failed_servers_.count(key) > 0) give_up(key, "it could not be started again");
  auto it = servers_.find(key);
  return it == servers_.end() ? nullptr : &it->second;
}

void LspWorker::did_open(command::DidOpen& command) {
  const std::string key = server_key(command.server_id, command.root_uri);
  LanguageServer* server = route(key);
  // Placed after route because a restart that fails in there adds the key to this set.
  if (failed_servers_.count(key) > 0) return;
  // The size is tested before to_utf8 makes the copy; a limit of 0 means no limit.
  if (command.max_bytes != 0 && command.text.byte_size() > command.max_bytes) return;
  std::string text = command.text.to_utf8();
  const std::string_view language = language_id_for(command.server_id, command.uri);
  if (server == nullptr) {
    // Still waiting out its deaths: the document opens with the restart.
    if (auto parked = parked_servers_.find(key); parked != parked_servers_.end()) {
      parked->second.documents.insert_or_assign(
          command.uri, OpenDocument{std::move(text), std::string(language), command.version});
      return;
    }
    // The document is not handed over with the start, so it counts as newly inserted below and is
    // opened the same way as on a server that already runs.
    auto started = spawn_language_server(command.server_id, command.root_uri, command.workspace_root, inbox_sender_,
                                         config_, 1, {}, clock_);
    if (!started) {
      // Resolved again only to word the log line: a program that was found but did not start, or
      // none that may be started.
      const bool found = resolve_server_command(command.server_id, command.workspace_root, config_).has_value();
      give_up(key, found ? "its program could not be started" : "no program may be started for it");
      return;
    }
    server = &servers_.insert_or_assign(key, std::move(*started)).first->second;
  }
  auto [it, inserted] = server->documents.insert_or_assign(
      command.uri, OpenDocument{std::move(text), std::string(language), command.version});
  const OpenDocument& document = it->second;
  // The protocol allows one didOpen until the document is closed, so opening a document that
  // already has a record sends its text as a change.
  if (inserted) {
    send_to_server(*server, did_open_message(command.uri, document.language_id, document.version, document.text),
                   clock_);
  } else {
    send_document_change(*server, command.uri, document.version, document.text, clock_);
  }
}

void LspWorker::did_change(command::DidChange& command) {
  const std::string key = server_key(command.server_id, command.root_uri);
  LanguageServer* server = route(key);
  std::string text = command.text.to_utf8();
  if (server == nullptr) {
    // Held back after repeated deaths: the restart opens the latest text.
    if (auto parked = parked_servers_.find(key); parked != parked_servers_.end()) {
      // The restart opens documents from these records, so a change to a document without one is
      // dropped.
      if (auto document = parked->second.documents.find(command.uri); document != parked->second.documents.end()) {
        document->second.text = std::move(text);
        document->second.version = command.version;
      }
    }
    return;
  }
  if (auto document = server->documents.find(command.uri); document != server->documents.end()) {
    // The record holds what the server was last sent: the base of the change.
    const std::string before = std::exchange(document->second.text, std::move(text));
    document->second.version = command.version;
    // A range only fits the text it was computed from, so both texts are passed. From "abc" to
    // "abxc", text_change gives an empty stretch at column 2 and bytes 2 to 3 of the new text.
    send_document_edit(*server, command.uri, command.version, before, document->second.text, clock_);
    return;
  }
  // Without a record there is no earlier text to compare with, so the new text is sent whole, and
  // no record is made.
  send_document_change(*server, command.uri, command.version, text, clock_);
}

void LspWorker::did_close(command::DidClose& command) {
  const std::string key = server_key(command.server_id, command.root_uri);
  // Looked up directly and not through route, so closing a document does not start a parked server
  // merely to tell it.
  if (auto parked = parked_servers_.find(key); parked != parked_servers_.end()) {
    parked->second.documents.erase(command.uri);
  }
  if (auto it = servers_.find(key); it != servers_.end()) {
    it->second.documents.erase(command.uri);
    send_to_server(it->second, did_close_message(command.uri), clock_);
  }
  // Sent even when no server knows the document, and last, because it moves away the URI that the
  // steps above read.
  send_event(event::DocumentClosed{std::move(command.uri)}, true);
}

template <class Command>
void LspWorker::request(const Command& command) {
  // A request can bring back a parked server but does not start one for a key without a record;
  // that takes a DidOpen.
  LanguageServer* server = route(server_key(command.server_id, command.root_uri));
  if (server == nullptr) return;
  if constexpr (std::is_same_v<Command, command::RangeRequest>) {
    // Before the handshake ends it is not known yet: the request waits in the
    // outbox, which drops it then if the server takes none.
    if (command.semantic_tokens && server->initialized && !server->semantic_tokens_range) return;
  }
  RequestPlan plan = request_plan(command);
  // A document the server was not told of, such as one refused for its size when first opened,
  // gets no request that depends on its text.
  if (plan.needs_document && server->documents.count(command.uri) == 0) return;
  send_request(*server, RequestTarget{command.uri, command.request_token, command.version}, std::move(plan),
                config_.request_timeout, clock_);
}

void LspWorker::server_message(command::ServerMessage& command) {
  auto it = servers_.find(command.server_key);
  // A message of a process that was already replaced is not its successor's.
  if (it == servers_.end() || it->second.generation != command.generation) return;
  handle_server_message(it->second, command.message, events_, repaint_);
}

void LspWorker::server_exited(const command::ServerExited& command) {
  const std::string& key = command.server_key;
  auto it = servers_.find(key);
  // Parking takes the entry out of servers_ before the process is stopped, so the exit it causes
  // finds no match here and is not counted as a death.
  if (it == servers_.end() || it->second.generation != command.generation) return;
  LanguageServer server = std::move(it->second);
  servers_.erase(it);
  // Dying before the handshake ends is final: no wait, no restart and no ServerRestarted event.
  if (!server.initialized) {
    give_up(key, "it ended before it finished initializing");
    return;
  }
  // The URIs are copied now because the documents move into the launch data below.
  std::vector<std::string> uris;
  uris.reserve(server.documents.size());
  for (const auto& entry : server.documents) uris.push_back(entry.first);
  // Sent before the restart is tried, so it also goes out when the server is then held back or
  // fails to start.
  send_event(event::ServerRestarted{std::move(uris)}, false);

  ParkedServer launch{server.id, server.root_uri, server.workspace_root, std::move(server.documents),
                      server.generation, std::nullopt};
  server = LanguageServer();  // the dead process is reaped before its successor starts

  // A server that dies again soon after its last death would otherwise be
  // started, and die, as fast as the machine allows.
  const std::int64_t now = clock_.monotonic_ms();
  auto [deaths, first] = deaths_.try_emplace(key);
  // Measured from the previous death, so the time a server was held back counts towards the
  // window. A death outside it starts the waits over.
  const bool again = !first && now - deaths->second.last_ms < kCrashWindow.count();
  if (!again) deaths->second.wait_ms = kFirstRestartWait.count();
  // Stored before the return below, so the death of a server with no open documents counts too.
  deaths->second.last_ms = now;
  if (launch.documents.empty()) return;  // forgotten: the next DidOpen starts it anew

  if (again) {
    launch.not_before_ms = timefmt::saturating_add(now, deaths->second.wait_ms);
    // The wait is used first and doubled afterwards. With a first wait of 1 s and a longest of 60
    // s, repeated deaths are held back 1, 2, 4, 8, 16, 32 and then 60 s each time.
    deaths->second.wait_ms = std::min(deaths->second.wait_ms * 2, kLongestRestartWait.count());
    parked_servers_.insert_or_assign(key, std::move(launch));
    return;
  }
  // A death outside the window restarts at once. The new generation makes notices of the dead
  // process that still lie in the inbox be ignored.
  auto restarted = spawn_language_server(launch.id, launch.root_uri, launch.workspace_root, inbox_sender_, config_,
                                         next_generation(launch.generation), std::move(launch.documents), clock_);
  if (!restarted) {
    give_up(key, "it could not be started again");
    return;
  }
  servers_.insert_or_assign(key, std::move(*restarted));
}

void LspWorker::restart_due_servers() {
  const std::int64_t now = clock_.monotonic_ms();
  std::vector<std::string> due;
  for (auto& [key, parked] : parked_servers_) {
    // A server parked for idleness has no instant and is left for the next command that needs it.
    // Keys are collected first because restarting and erasing change the map being walked.
    if (parked.not_before_ms && now >= *parked.not_before_ms) due.push_back(key);
  }
  for (const std::string& key : due) {
    // Every document closed while it waited: nothing to bring back.
    if (parked_servers_.at(key).documents.empty()) {
      parked_servers_.erase(key);
      continue;
    }
    route(key);
  }
}

void LspWorker::park_idle_servers() {
  const std::int64_t now = clock_.monotonic_ms();
  std::vector<std::string> idle;
  for (const auto& [key, server] : servers_) {
    if (now - server.last_activity_ms > kIdleLimit.count()) idle.push_back(key);
  }
  for (const std::string& key : idle) {
    auto it = servers_.find(key);
    LanguageServer server = std::move(it->second);
    servers_.erase(it);
    // The documents and the generation are kept so that route can restore the server as it was;
    // without an instant it may do so at once.
    parked_servers_.insert_or_assign(key, ParkedServer{server.id, server.root_uri, server.workspace_root,
                                                       std::move(server.documents), server.generation, std::nullopt});
    // May hold the worker for about kStopWait while the process leaves. The documents were already
    // moved into the parked record.
    stop_language_server(std::move(server));
  }
}

void LspWorker::expire() {
  for (const std::string& key : expire_pending_requests(servers_, failed_servers_, events_, clock_)) {
    give_up(key, "it did not answer initialize within " + std::to_string(config_.initialize_timeout.count()) + " ms");
  }
}

void LspWorker::shutdown() {
  std::map<std::string, LanguageServer> running = std::move(servers_);
  servers_.clear();
  // Stopped one after another, so the waits add up: three servers that ignore "exit" take about
  // 1.2 s at 400 ms each.
  for (auto& entry : running) stop_language_server(std::move(entry.second));
  parked_servers_.clear();
  failed_servers_.clear();
  deaths_.clear();
  config_ = LspWorkerConfig();
  // Later posts fail at once instead of piling up where nobody reads.
  if (inbox_sender_) inbox_sender_->mark_closed();
  inbox_sender_.reset();
  events_.reset();
  shut_down_ = true;
}

void LspWorker::give_up(const std::string& key, std::string_view why) {
  failed_servers_.insert(key);
  // The key is read again below, so it must not be a reference to the key inside the parked entry
  // erased here.
  parked_servers_.erase(key);
  const std::size_t split = key.find('\x1e');
  const std::string_view id = std::string_view(key).substr(0, split);
  const std::string_view root = split == std::string::npos ? std::string_view() : std::string_view(key).substr(split + 1);
  log_ << "[editor] language server " << id << " for " << root << " is not started again: " << why << '\n';
  log_.flush();
}

void LspWorker::send_event(LspEvent event, bool repaint) {
  // No repaint is asked for when the event was not delivered, since there is nothing new to draw.
  if (!events_ || !events_->send(std::move(event))) return;
  if (repaint && repaint_) repaint_();
}

void run_lsp_worker(const LspInbox& inbox, LspInbox inbox_sender, LspEvents events, RepaintWaker repaint,
                    const Clock& clock) {
  LspWorker worker(std::move(inbox_sender), std::move(events), std::move(repaint), clock, std::cerr);
  for (;;) {
    std::optional<LspCommand> command = inbox->recv_for(kInboxWait);
    if (!command) {
      // An empty result means either a quiet kInboxWait or a closed channel, and only this flag
      // tells them apart. Closing is handled as a Shutdown so that the servers are still stopped.
      if (inbox->is_closed()) {
        worker.handle(command::Shutdown{});
        return;
      }
      worker.idle_tick();
      continue;
    }
    if (!worker.handle(std::move(*command))) return;
  }
}

// The clock is captured by reference and must outlive the thread.
LspWorkerThread::LspWorkerThread(LspEvents events, RepaintWaker repaint, const Clock& clock)
    : LspWorkerThread(make_channel<LspCommand>(), std::move(events), std::move(repaint),
                      [&clock](LspInbox in, LspEvents out, RepaintWaker wake) {
                        // The same channel is passed twice: once to read from, and once as the
                        // sender that is given to the servers' readers.
                        run_lsp_worker(in, in, std::move(out), std::move(wake), clock);
                      }) {}

LspWorkerThread::LspWorkerThread(LspInbox inbox, LspEvents events, RepaintWaker repaint, LspWorkerBody body)
    : inbox_(std::move(inbox)) {
  // The thread gets its own handle to the inbox, so post and stop can go on using inbox_ after the
  // body has returned.
  thread_ = std::jthread([inbox = inbox_, events = std::move(events), repaint = std::move(repaint),
                          body = std::move(body)]() mutable {
    // Linux takes at most 15 characters for a thread name and refuses a longer one.
    pthread_setname_np(pthread_self(), "editor-lsp");
    body(std::move(inbox), std::move(events), std::move(repaint));
  });
}

LspWorkerThread::~LspWorkerThread() { stop(); }

// False once the worker has shut down and marked the inbox closed.
bool LspWorkerThread::post(LspCommand command) { return inbox_->send(std::move(command)); }

void LspWorkerThread::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop. The result of
  // the send below is ignored because a worker that already ended only needs joining.
  if (!thread_.joinable()) return;
  (void)inbox_->send(command::Shutdown{});
  thread_.join();
}

}  // namespace vessarin::lsp
