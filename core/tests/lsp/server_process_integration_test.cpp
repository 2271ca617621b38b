// Language server processes for real: a scripted stand-in server (python3)
// sends the framing cases split at every byte and packed, exits, closes its
// output, forks, ignores shutdown or stops reading; the reader, the start
// with its program search, the stop and the restart of a parked server are
// checked against what the processes did.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "frame_cases.hpp"
#include "lsp/server_messages.hpp"
#include "lsp/server_process.hpp"
#include "platform/process.hpp"
#include "support/peers.hpp"
#include "support/scoped_env.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::lsp {
namespace {

namespace stdfs = std::filesystem;
namespace vt = vessarin::testing;

stdfs::path fake_script() { return vt::source_dir() / "core/tests/lsp/fixtures/fake/fake_server.py"; }

// Builds a config whose override runs python3 with the script path first and `args` after it, so
// the first of `args` picks what the script does: {"obey", "/t/ready"} gives the argument list
// fake_server.py, obey, /t/ready. With an override set, the language id passed to
// spawn_language_server no longer decides which program starts.
LspWorkerConfig fake_config(std::vector<std::string> args) {
  LspWorkerConfig config;
  auto python = vt::find_program("python3");
  std::vector<std::string> argv{fake_script().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  config.server_override = LspWorkerConfig::ServerOverride{python ? *python : stdfs::path("python3"), argv};
  return config;
}

// Everything the inbox received so far, gathered until `done` holds.
struct InboxLog {
  LspInbox inbox = make_channel<LspCommand>();
  std::vector<Json> messages;
  // Counted rather than flagged, so that a second notice for the same server fails the tests that
  // expect exactly one.
  int exits = 0;
  std::uint64_t exit_generation = 0;

  // Takes what is queued without blocking and keeps messages in arrival order. Commands of other
  // kinds are dropped. Tests that call this directly see only what had arrived by then.
  void pump() {
    while (auto command = inbox->try_recv()) {
      if (auto* message = std::get_if<command::ServerMessage>(&*command)) messages.push_back(message->message);
      if (auto* exited = std::get_if<command::ServerExited>(&*command)) {
        ++exits;
        exit_generation = exited->generation;
      }
    }
  }
  // Pumps before each check, so `done` can look at `messages` and `exits` directly. Without the
  // pump inside the loop the counts would never change while waiting.
  template <class Done>
  bool wait(Done done) {
    return vt::wait_until([&] {
      pump();
      return done();
    });
  }
};

// Reads whitespace-separated numbers up to the first thing that is not one. A file that is missing
// or still empty gives an empty list, on which the callers' at(0) throws, so they wait for the
// file first.
std::vector<int> read_pids(const stdfs::path& file) {
  std::ifstream in(file);
  std::vector<int> pids;
  for (int pid; in >> pid;) pids.push_back(pid);
  return pids;
}

// The tests share one path: the script's behaviour is chosen through fake_config,
// spawn_language_server starts it with the log's inbox, and the test then waits on the log or on
// the process itself. Each test has its own temporary folder for the files the script reads or
// writes.
class LspServerProcess : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_PEER("python3"); }
  vt::TempDir tmp{"lsp-process"};
};

TEST_F(LspServerProcess, FramesSplitAtEveryByteAndPackedReadAlike) {
  std::string bytes;
  std::vector<std::string> expected;
  for (const auto& frame_case : testing::frame_cases()) {
    // The cases are joined into one stream, so bytes that one case leaves unread would spoil the
    // messages of the next. `expected` grows in the same order.
    bytes += frame_case.bytes;
    expected.insert(expected.end(), frame_case.messages.begin(), frame_case.messages.end());
  }
  const stdfs::path file = tmp / "frames.bin";
  // The stream is a temporary that closes at the end of this statement, so the whole file is on
  // disk before a server opens it.
  std::ofstream(file, std::ios::binary) << bytes;
  for (const char* split : {"bytes", "packed"}) {
    InboxLog log;
    auto server = spawn_language_server("clangd", "file:///w", tmp.path(), log.inbox,
                                        fake_config({"script", file.string(), split}), 3, {}, system_clock());
    ASSERT_TRUE(server) << split;
    // Waits for at least the expected number. A surplus message that has already arrived then
    // shows up in the comparison below instead of being cut off.
    ASSERT_TRUE(log.wait([&] { return log.messages.size() >= expected.size(); })) << split;
    std::vector<std::string> got;
    for (const Json& message : log.messages) got.push_back(json::dump_compact(message));
    EXPECT_EQ(got, expected) << split;
    // None of the cases may end the reader, not even the last one in the stream.
    EXPECT_EQ(log.exits, 0);
  }
}

TEST_F(LspServerProcess, AHugeLengthEndsTheReaderAndKillsTheServer) {
  const stdfs::path file = tmp / "huge.bin";
  // Three parts in one stream: a good frame, a header that announces 100000000 bytes, and another
  // good frame. The first must be delivered, the second must end the reading, and the third must
  // therefore not arrive.
  std::ofstream(file, std::ios::binary) << testing::frame_of(R"({"first":1})") << "Content-Length: 100000000\r\n\r\n"
                                        << testing::frame_of(R"({"never":1})");
  InboxLog log;
  auto server = spawn_language_server("clangd", "file:///w", tmp.path(), log.inbox,
                                      fake_config({"script", file.string(), "packed"}), 5, {}, system_clock());
  ASSERT_TRUE(server);
  ASSERT_TRUE(log.wait([&] { return log.exits == 1; }));
  ASSERT_EQ(log.messages.size(), 1u);
  // The generation given at the start comes back in the exit notice, which tells a notice of this
  // server from one of an earlier server under the same key.
  EXPECT_EQ(log.exit_generation, 5u);
  // `server` is still held here, so the process has to end because of the bad header and not
  // because the object was destroyed.
  EXPECT_TRUE(vt::wait_until([&] { return server->exited(); })) << "the server is killed";
}

TEST_F(LspServerProcess, AServerThatExitsAtOnceGivesOneExitNotice) {
  InboxLog log;
  auto server =
      spawn_language_server("clangd", "file:///w", tmp.path(), log.inbox, fake_config({"exit"}), 1, {}, system_clock());
  // The script may be gone before or after the first write to it. Both are valid outcomes of the
  // race, and only the second leaves a server to check.
  if (!server) GTEST_SKIP() << "the server left before its initialize request was written";
  ASSERT_TRUE(vt::wait_until([&] { return server->exited(); }));
  // A single pump without waiting: the notice has to be in the inbox by the time exited() turns
  // true.
  log.pump();
  EXPECT_EQ(log.exits, 1);
}

TEST_F(LspServerProcess, AServerClosingItsOutputWhileRunningIsKilled) {
  const stdfs::path pids = tmp / "pids";
  InboxLog log;
  auto server = spawn_language_server("clangd", "file:///w", tmp.path(), log.inbox,
                                      fake_config({"closeout", pids.string()}), 1, {}, system_clock());
  ASSERT_TRUE(server);
  // The notice comes from the end of the output, while the process itself has not left of its own
  // accord. The check below then shows that the process is ended as well.
  ASSERT_TRUE(log.wait([&] { return log.exits == 1; }));
  ASSERT_TRUE(vt::wait_for_file(pids));
  const int pid = read_pids(pids).at(0);
  EXPECT_TRUE(vt::wait_until([&] { return !platform::process_alive(pid); }));
}

TEST_F(LspServerProcess, AServerThatForksAndExitsTakesItsHelperAlong) {
  const stdfs::path pids = tmp / "pids";
  InboxLog log;
  auto server = spawn_language_server("clangd", "file:///w", tmp.path(), log.inbox,
                                      fake_config({"forkexit", pids.string()}), 1, {}, system_clock());
  if (!server) GTEST_SKIP() << "the server left before its initialize request was written";
  ASSERT_TRUE(vt::wait_for_file(pids));
  // The file names the helper, not the server, which exits by itself. Only the helper's end shows
  // that the rest of the group was cleaned up.
  const int helper = read_pids(pids).at(0);
  ASSERT_TRUE(log.wait([&] { return log.exits == 1; }));
  EXPECT_TRUE(vt::wait_until([&] { return !platform::process_alive(helper); }));
}

TEST_F(LspServerProcess, StopKillsAServerThatIgnoresShutdownWithItsWholeGroup) {
  const stdfs::path pids = tmp / "pids";
  InboxLog log;
  auto server = spawn_language_server("clangd", "file:///w", tmp.path(), log.inbox,
                                      fake_config({"ignore", pids.string()}), 1, {}, system_clock());
  ASSERT_TRUE(server);
  ASSERT_TRUE(vt::wait_for_file(pids));
  // Read before the stop, while both processes exist: the check afterwards needs their pids.
  const std::vector<int> group = read_pids(pids);
  ASSERT_EQ(group.size(), 2u);
  // False means the server had to be killed; the obedient server in the next test gives true. The
  // server is moved in, so `server` must not be used after this.
  EXPECT_FALSE(stop_language_server(std::move(*server)));
  // Checked once, without waiting: when the stop returns, both processes must already be gone.
  for (int pid : group) EXPECT_FALSE(platform::process_alive(pid)) << pid;
}

TEST_F(LspServerProcess, StopLetsAnObedientServerLeaveByItself) {
  InboxLog log;
  const stdfs::path ready = tmp / "ready";
  auto server = spawn_language_server("clangd", "file:///w", tmp.path(), log.inbox,
                                      fake_config({"obey", ready.string()}), 1, {}, system_clock());
  ASSERT_TRUE(server);
  // The stop gives the server a short while to leave; the interpreter's own
  // start on a loaded machine is not part of what it measures.
  ASSERT_TRUE(vt::wait_for_file(ready));
  // Taken before the move below, which leaves nothing to ask for the pid.
  const int pid = server->pid();
  EXPECT_TRUE(stop_language_server(std::move(*server)));
  EXPECT_FALSE(platform::process_alive(pid));
}

TEST_F(LspServerProcess, AServerThatStopsReadingIsKilledByTheWriteLimit) {
  const stdfs::path ready = tmp / "ready";
  // Handed to the server in place of the system clock, so that the write limit is reached by this
  // clock and not by real waiting.
  vt::SteppedClock clock(1000);
  InboxLog log;
  auto server = spawn_language_server("clangd", "file:///w", tmp.path(), log.inbox,
                                      fake_config({"noread", ready.string()}), 1, {}, clock);
  ASSERT_TRUE(server);
  ASSERT_TRUE(vt::wait_for_file(ready));
  // 1 << 20 is 1048576 bytes, far more than a pipe normally buffers (65536 on Linux), so the write
  // cannot complete while the other side does not read.
  const std::string text(1 << 20, 'x');
  Status written = write_lsp_message(*server, did_change_message("file:///w/a.c", 2, text));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, ErrorKind::TimedOut);
  // The failed write must also lead to the usual exit notice, so whoever reads the inbox learns of
  // the end in the same way as for a server that left by itself.
  EXPECT_TRUE(log.wait([&] { return log.exits == 1; })) << "the killed server reads as exited";
  EXPECT_TRUE(vt::wait_until([&] { return server->exited(); }));
}

TEST_F(LspServerProcess, TheHandshakeSendsInitializedThenTheQueuedMessages) {
  InboxLog log;
  // A document that is already open at version 4. Its didOpen must wait until the handshake is
  // done, which is why the outbox holds one message right after the start.
  OpenDocuments documents{{"file:///w/a.c", OpenDocument{"int a;", "c", 4}}};
  auto server = spawn_language_server("clangd", "file:///w", tmp.path(), log.inbox, fake_config({"echo"}), 1,
                                      documents, system_clock());
  ASSERT_TRUE(server);
  ASSERT_EQ(server->outbox.size(), 1u);
  // Queued by hand behind the didOpen, to show that the outbox is sent in order.
  server->outbox.push_back(did_change_message("file:///w/a.c", 5, "int b;"));
  // The echo server answers initialize, then sends the request back.
  ASSERT_TRUE(log.wait([&] { return log.messages.size() >= 2; }));
  EXPECT_EQ(log.messages[1].value("method", ""), "initialize");
  EXPECT_EQ(log.messages[1]["params"]["rootUri"], "file:///w");
  // The test plays the worker's part: the reader only delivers messages, and the handshake goes on
  // when the initialize answer is handled here. This sends `initialized` first and then empties
  // the outbox.
  handle_server_message(*server, log.messages[0], nullptr, nullptr);
  EXPECT_TRUE(server->initialized);
  EXPECT_EQ(server->server_name, std::optional<std::string>("fake"));
  EXPECT_EQ(server->server_version, std::optional<std::string>("0.1"));
  EXPECT_TRUE(server->outbox.empty());
  // Two messages were there before, and the echo of `initialized`, didOpen and didChange brings
  // the count to 5.
  ASSERT_TRUE(log.wait([&] { return log.messages.size() >= 5; }));
  EXPECT_EQ(log.messages[2].value("method", ""), "initialized");
  EXPECT_EQ(log.messages[3].value("method", ""), "textDocument/didOpen");
  EXPECT_EQ(log.messages[3]["params"]["textDocument"]["version"], 4);
  EXPECT_EQ(log.messages[4].value("method", ""), "textDocument/didChange");
}

// What the client answers to each request a server makes; a marker written
// after it shows where the answers end.
TEST_F(LspServerProcess, ServerRequestsAreAnsweredByTheTable) {
  InboxLog log;
  auto server =
      spawn_language_server("clangd", "file:///w", tmp.path(), log.inbox, fake_config({"echo"}), 1, {}, system_clock());
  ASSERT_TRUE(server);
  // The initialize answer and the echoed request are waited for and then dropped, so the log holds
  // nothing but answers from here on. The initialize answer is never handled, so the replies below
  // must not depend on a finished handshake.
  ASSERT_TRUE(log.wait([&] { return log.messages.size() >= 2; }));
  log.messages.clear();
  struct Case {
    const char* message;
    const char* answer;  // nullptr: no answer
  };
  // The rows also cover the ids. A string that is a whole number is answered with the number, "7"
  // as 7 and "-6" as -6. An id that is missing, fractional, boolean, partly text like "7a", or too
  // large for 64 bits gets no answer, even when the method is known.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":"7","method":"workspace/applyEdit","params":{}})",
       R"({"jsonrpc":"2.0","id":7,"result":{"applied":false,"failureReason":"Vessarin applies rename/codeAction replies after validation only"}})"},
      {R"({"jsonrpc":"2.0","id":"7a","method":"workspace/applyEdit","params":{}})", nullptr},
      {R"({"jsonrpc":"2.0","id":3,"method":"workspace/configuration","params":{"items":[{}]}})",
       R"({"jsonrpc":"2.0","id":3,"result":[]})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"workspace/workspaceFolders"})",
       R"({"jsonrpc":"2.0","id":4,"result":[{"uri":"file:///w","name":"root"}]})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"client/registerCapability","params":{}})",
       R"({"jsonrpc":"2.0","id":5,"result":null})"},
      {R"({"jsonrpc":"2.0","id":"-6","method":"window/workDoneProgress/create","params":{}})",
       R"({"jsonrpc":"2.0","id":-6,"result":null})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"custom/thing"})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"method not found: custom/thing"}})"},
      {R"({"jsonrpc":"2.0","method":"custom/thing"})", nullptr},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"custom/thing"})", nullptr},
      {R"({"jsonrpc":"2.0","id":"99999999999999999999","method":"custom/thing"})", nullptr},
      {R"({"jsonrpc":"2.0","id":true,"method":"custom/thing"})", nullptr},
  };
  int marker = 0;
  for (const Case& c : cases) {
    auto message = json::parse(c.message);
    ASSERT_TRUE(message) << c.message;
    handle_server_message(*server, *message, nullptr, nullptr);
    // Each round has its own number, so a marker from an earlier round cannot end the wait early.
    const std::string mark = "marker " + std::to_string(++marker);
    ASSERT_TRUE(write_lsp_message(*server, Json::object({{"mark", mark}})).ok());
    // The echo returns messages in the order they were written, so once the marker is last, every
    // answer to this request stands before it. This is how "no answer" can be checked without a
    // fixed delay.
    ASSERT_TRUE(log.wait([&] { return !log.messages.empty() && log.messages.back().value("mark", "") == mark; }));
    std::vector<std::string> answers;
    // The bound i + 1 < size leaves out the marker: with one answer and the marker, size is 2 and
    // only index 0 is taken.
    for (std::size_t i = 0; i + 1 < log.messages.size(); ++i) answers.push_back(json::dump_compact(log.messages[i]));
    log.messages.clear();
    if (c.answer == nullptr) {
      EXPECT_TRUE(answers.empty()) << c.message;
    } else {
      EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << c.message;
    }
  }
}

TEST_F(LspServerProcess, AnInitializeErrorKillsTheServer) {
  InboxLog log;
  auto server =
      spawn_language_server("clangd", "file:///w", tmp.path(), log.inbox, fake_config({"echo"}), 1, {}, system_clock());
  ASSERT_TRUE(server);
  // The error reply is made up here and handled directly; what the echo server really answered
  // stays unused in the inbox.
  handle_server_message(*server, *json::parse(R"({"jsonrpc":"2.0","id":1,"error":{"code":-1,"message":"no"}})"),
                        nullptr, nullptr);
  EXPECT_FALSE(server->initialized);
  EXPECT_TRUE(log.wait([&] { return log.exits == 1; }));
}

// The reader thread is named for its server, cut to what the system keeps.
TEST_F(LspServerProcess, TheReaderThreadIsNamedForItsServer) {
  InboxLog log;
  auto server = spawn_language_server("typescript", "file:///w", tmp.path(), log.inbox, fake_config({"echo"}), 1, {},
                                      system_clock());
  ASSERT_TRUE(server);
  auto named = [] {
    // On Linux this folder has one entry per thread of the test process, and `comm` holds the
    // thread's name. A thread that ends during the walk just gives an empty name.
    for (const auto& task : stdfs::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      // Linux keeps 15 characters of a thread name: "lsp-read-typescript" has 19 and is cut after
      // "typesc".
      if (name == "lsp-read-typesc") return true;
    }
    return false;
  };
  EXPECT_TRUE(vt::wait_until(named));
}

// Where a server's program may come from.
TEST_F(LspServerProcess, DiscoveryAndTheWorkspaceRule) {
  const stdfs::path workspace = tmp / "ws";
  const stdfs::path bin = workspace / "node_modules" / ".bin";
  const stdfs::path inside = workspace / "tools";
  stdfs::create_directories(bin);
  stdfs::create_directories(inside);
  // Serves as both HOME and PATH below, so that a pyright installed on the machine cannot be found
  // and change the result.
  const stdfs::path empty = tmp / "empty";
  stdfs::create_directories(empty);
  if (!stdfs::exists("/usr/bin/python3")) PEER_UNAVAILABLE("the stand-in pyright runs /usr/bin/python3");
  for (const stdfs::path& folder : {bin, inside}) {
    // The links lie inside the workspace while their target lies outside. The refusals below
    // therefore have to go by where the link is, not by where it leads.
    stdfs::create_symlink(fake_script().parent_path() / "pyright-langserver", folder / "pyright-langserver");
  }
  vt::ScopedEnv home("HOME", empty.string());
  InboxLog log;
  LspWorkerConfig config;
  {
    vt::ScopedEnv path("PATH", empty.string());
    EXPECT_FALSE(spawn_language_server("python", "file:///ws", workspace, log.inbox, config, 1, {}, system_clock()))
        << "only in node_modules, not allowed";
    // No table row and no override: there is no program to look for.
    EXPECT_FALSE(spawn_language_server("cobol", "file:///ws", workspace, log.inbox, config, 1, {}, system_clock()));
    config.allow_workspace_programs = true;
    auto allowed = spawn_language_server("python", "file:///ws", workspace, log.inbox, config, 1, {}, system_clock());
    ASSERT_TRUE(allowed) << "node_modules allowed";
    // The program is the link's own path, not the file it points to.
    EXPECT_EQ(allowed->program, bin / "pyright-langserver");
  }
  {
    // Now the program can be found through PATH as well, but the folder is still within the
    // workspace, so the same switch decides.
    vt::ScopedEnv path("PATH", inside.string());
    config.allow_workspace_programs = false;
    EXPECT_FALSE(spawn_language_server("python", "file:///ws", workspace, log.inbox, config, 1, {}, system_clock()))
        << "a PATH folder inside the workspace is refused";
    config.allow_workspace_programs = true;
    EXPECT_TRUE(spawn_language_server("python", "file:///ws", workspace, log.inbox, config, 1, {}, system_clock()));
  }
  // Placed after both PATH blocks, because fake_config has to find the real python3.
  auto any = spawn_language_server("cobol", "file:///ws", tmp.path(), log.inbox, fake_config({"echo"}), 1, {},
                                   system_clock());
  EXPECT_TRUE(any) << "an override starts any id";
}

TEST_F(LspServerProcess, RespawningAParkedServer) {
  InboxLog log;
  ManualClock clock;
  const LspWorkerConfig config = fake_config({"echo"});
  // One key for all three maps: running servers, parked ones and failed starts.
  const std::string key = server_key("clangd", "file:///w");
  std::map<std::string, LanguageServer> servers;
  std::map<std::string, ParkedServer> parked;
  std::set<std::string> failed;

  // A running key is left alone, parked entry and all.
  auto running = spawn_language_server("clangd", "file:///w", tmp.path(), log.inbox, config, 4, {}, clock);
  ASSERT_TRUE(running);
  const int running_pid = running->pid();
  servers.emplace(key, std::move(*running));
  // The last three values are the open documents, the generation and the not-before instant;
  // nullopt means there is no instant to wait for.
  parked[key] = ParkedServer{"clangd", "file:///w", tmp.path(), {}, 9, std::nullopt};
  respawn_parked_server(servers, parked, failed, key, log.inbox, config, clock);
  EXPECT_EQ(servers.at(key).pid(), running_pid);
  EXPECT_EQ(parked.count(key), 1u);
  // Needed before the next part: while the key is running, a respawn does nothing.
  servers.clear();

  // The not-before instant holds it back until it has passed.
  OpenDocuments documents{{"file:///w/a.c", OpenDocument{"int a;", "c", 2}}};
  // The largest generation is used to show that it is carried over as it is. Adding one on the way
  // would wrap it to 0.
  parked[key] = ParkedServer{"clangd", "file:///w", tmp.path(), documents,
                             std::numeric_limits<std::uint64_t>::max(), clock.monotonic_ms() + 5000};
  respawn_parked_server(servers, parked, failed, key, log.inbox, config, clock);
  EXPECT_TRUE(servers.empty());
  EXPECT_EQ(parked.count(key), 1u);
  // Moves the clock exactly to the instant, not past it, so a start is due as soon as the two are
  // equal.
  clock.advance_ms(5000);
  respawn_parked_server(servers, parked, failed, key, log.inbox, config, clock);
  ASSERT_EQ(servers.count(key), 1u);
  // A successful start consumes the parked entry.
  EXPECT_EQ(parked.count(key), 0u);
  EXPECT_EQ(servers.at(key).generation, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(servers.at(key).outbox.size(), 1u) << "the parked document is opened again";
  EXPECT_TRUE(failed.empty());
  servers.clear();

  // A start that fails marks the key failed.
  LspWorkerConfig nothing;
  nothing.server_override = LspWorkerConfig::ServerOverride{tmp / "no-such-program", {}};
  // Parked without an instant, so nothing but the missing program can keep the server from
  // starting.
  parked[key] = ParkedServer{"clangd", "file:///w", tmp.path(), {}, 1, std::nullopt};
  respawn_parked_server(servers, parked, failed, key, log.inbox, nothing, clock);
  EXPECT_TRUE(servers.empty());
  EXPECT_EQ(failed.count(key), 1u);
}

}  // namespace
}  // namespace vessarin::lsp
