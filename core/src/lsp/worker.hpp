// The language server worker: one thread ("editor-lsp") that owns every
// server process of an editor. The editor posts `LspCommand`s and drains
// `LspEvent`s; the servers' readers post their messages and their end into
// the same inbox. The worker keeps the open documents in sync (whole-text
// changes, or the changed range for a server that takes incremental ones),
// turns commands into requests, cancels superseded ones, expires
// late ones, starts servers on demand, brings back one that died after its
// handshake, parks idle ones and holds back one that keeps dying.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "lsp/messages.hpp"
#include "lsp/server_messages.hpp"
#include "lsp/server_process.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::lsp {

// How long the worker waits for a command before its idle tick.
inline constexpr std::chrono::milliseconds kInboxWait{250};
// A server sent nothing for longer than this is stopped, and started again
// on its next use.
inline constexpr std::chrono::milliseconds kIdleLimit{600'000};
// A server that dies again within this time of its last death waits before
// it is started again: 1 s, doubling up to 60 s. After this long without a
// death the next one restarts at once again.
inline constexpr std::chrono::milliseconds kCrashWindow{300'000};
inline constexpr std::chrono::milliseconds kFirstRestartWait{1'000};
inline constexpr std::chrono::milliseconds kLongestRestartWait{60'000};

// The "languageId" a document opens with, by the server id and the URI's
// suffix (case-sensitive).
std::string_view language_id_for(std::string_view server_id, std::string_view uri);

// The worker's state and what each command does to it. `run_lsp_worker`
// drives it from the inbox; a test can drive it by hand, one command or one
// idle tick at a time, reading the time from its own clock.
class LspWorker {
 public:
  // `inbox_sender` goes to every server it starts; "[editor]" lines about
  // servers given up on go to `log`.
  LspWorker(LspInbox inbox_sender, LspEvents events, RepaintWaker repaint, const Clock& clock, std::ostream& log);
  LspWorker(const LspWorker&) = delete;
  LspWorker& operator=(const LspWorker&) = delete;
  ~LspWorker();

  // Handles one command, then the expiry pass. After `Shutdown` nothing is
  // handled any more and this returns false.
  bool handle(LspCommand command);
  // What a quiet inbox wait ends in: the expiry pass, the restart of servers
  // whose wait after repeated deaths is over, and the idle parking.
  void idle_tick();
  bool shut_down() const { return shut_down_; }

  // The state, for tests and logs.
  const LspWorkerConfig& config() const { return config_; }
  const std::map<std::string, LanguageServer>& servers() const { return servers_; }
  const std::map<std::string, ParkedServer>& parked_servers() const { return parked_servers_; }
  const std::set<std::string>& failed_servers() const { return failed_servers_; }

 private:
  // When a key last died after its handshake, and how long its next
  // restart waits if it dies again soon.
  struct Deaths {
    std::int64_t last_ms = 0;
    std::int64_t wait_ms = kFirstRestartWait.count();
  };

  void did_open(command::DidOpen& command);
  void did_change(command::DidChange& command);
  void did_close(command::DidClose& command);
  template <class Command>
  void request(const Command& command);
  void server_message(command::ServerMessage& command);
  void server_exited(const command::ServerExited& command);
  void shutdown();

  // Starts a parked server again when it may start; then the running one.
  LanguageServer* route(const std::string& key);
  void restart_due_servers();
  void park_idle_servers();
  void expire();
  void give_up(const std::string& key, std::string_view why);
  void send_event(LspEvent event, bool repaint);

  LspInbox inbox_sender_;
  LspEvents events_;
  RepaintWaker repaint_;
  const Clock& clock_;
  std::ostream& log_;
  LspWorkerConfig config_;
  std::map<std::string, LanguageServer> servers_;
  std::map<std::string, ParkedServer> parked_servers_;
  std::set<std::string> failed_servers_;
  std::map<std::string, Deaths> deaths_;
  bool shut_down_ = false;
};

// The body of the worker thread: waits up to kInboxWait for each command and
// ticks when none came; returns after `Shutdown`, or when the inbox is
// closed. `inbox` and `inbox_sender` may be the same channel.
void run_lsp_worker(const LspInbox& inbox, LspInbox inbox_sender, LspEvents events, RepaintWaker repaint,
                    const Clock& clock);

// What the worker thread runs: the inbox (also the senders' end handed to
// the servers' readers), the events and the repaint request.
using LspWorkerBody = std::function<void(LspInbox, LspEvents, RepaintWaker)>;

// The editor's hold on a running worker, on its thread "editor-lsp": posting
// never waits (the inbox has no bound), and dropping the hold sends
// `Shutdown` and joins the thread. Throws std::system_error when the system
// refuses a thread.
class LspWorkerThread {
 public:
  LspWorkerThread(LspEvents events, RepaintWaker repaint, const Clock& clock);
  // The thread runs `body` on `inbox` (a test's scripted worker, say).
  LspWorkerThread(LspInbox inbox, LspEvents events, RepaintWaker repaint, LspWorkerBody body);
  LspWorkerThread(const LspWorkerThread&) = delete;
  LspWorkerThread& operator=(const LspWorkerThread&) = delete;
  ~LspWorkerThread();

  // False once the worker has shut down (the command is dropped).
  bool post(LspCommand command);
  // Sends `Shutdown` and waits for the thread to end.
  void stop();
  bool running() const { return thread_.joinable(); }
  const LspInbox& inbox() const { return inbox_; }

 private:
  LspInbox inbox_;
  std::jthread thread_;
};

}  // namespace vessarin::lsp
