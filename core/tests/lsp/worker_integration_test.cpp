// What the worker sends a real (scripted python3) server for the editor's
// document and request commands, read back from the server's own log; and
// the worker on its own thread: many commands at once, whole-text changes of
// a large document per keystroke, a stop in the middle of a handshake.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "util/encoding.hpp"
#include "worker_rig.hpp"

namespace vessarin::lsp {
namespace {

using testing::WorkerRig;

// Drives the worker by hand on the test's own thread: commands go in through `handle`, server
// traffic is let through by `pump_until` or `wait_received`, and time stands still unless a test
// moves the clock. The checks then compare three views: the worker's records, the events for the
// editor, and the log of what the server read.
class LspWorkerSync : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_PEER("python3"); }

  // Leaves a.c open on a server that has finished its handshake. The handshake uses up request id
  // 1, which is why the numbers expected further down start at 2.
  void start(std::vector<std::string> flags = {}) {
    rig.configure(rig.scripted(std::move(flags)));
    rig.handle(rig.open("a.c", "int a;"));
    ASSERT_TRUE(rig.pump_until([&] { return rig.initialized(); }));
  }

  // Must stay above `rig`: members are built in the order they are declared, and the rig's
  // initializer uses the clock.
  ManualClock clock;
  WorkerRig rig{clock};
};

TEST_F(LspWorkerSync, TheFirstOpenWaitsForTheHandshakeAndReopeningSendsAChange) {
  rig.configure(rig.scripted());
  rig.handle(rig.open("a.h", "int a;", 1));
  ASSERT_TRUE(rig.server());
  EXPECT_FALSE(rig.server()->initialized);
  // The one message held back is the didOpen. It may not be written until the server has answered
  // initialize, so it sits in the outbox.
  ASSERT_EQ(rig.server()->outbox.size(), 1u);
  ASSERT_TRUE(rig.wait_received("textDocument/didOpen", 1));
  const int pid = rig.server()->pid();
  // Compares the whole list, so a didOpen written too early, or sent a second time, would fail
  // here as surely as a missing one.
  EXPECT_EQ(rig.methods_of(pid), (std::vector<std::string>{"initialize", "initialized", "textDocument/didOpen"}));
  EXPECT_EQ(json::dump_compact(rig.received("textDocument/didOpen")[0]["params"]),
            R"({"textDocument":{"uri":")" + rig.uri("a.h") + R"(","languageId":"c","version":1,"text":"int a;"}})");

  // The document is already tracked, so this open turns into a change carrying the whole text. The
  // version jumps from 1 to 4 because the editor's number is passed on as given, not counted up by
  // the worker.
  rig.handle(rig.open("a.h", "int b;", 4, "clangd"));
  ASSERT_TRUE(rig.wait_received("textDocument/didChange", 1));
  EXPECT_EQ(json::dump_compact(rig.received("textDocument/didChange")[0]["params"]),
            R"({"textDocument":{"uri":")" + rig.uri("a.h") + R"(","version":4},"contentChanges":[{"text":"int b;"}]})");
  EXPECT_EQ(rig.received("textDocument/didOpen").size(), 1u);
  const OpenDocument& document = rig.server()->documents.at(rig.uri("a.h"));
  EXPECT_EQ(document.text, "int b;");
  EXPECT_EQ(document.version, 4);
}

TEST_F(LspWorkerSync, AnOpenOverItsByteLimitStartsNoServerAndSendsNothing) {
  rig.configure(rig.scripted());
  // Three characters, nine bytes: over a limit of eight.
  command::DidOpen over = rig.open("wide.h", "\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5", 1);
  over.max_bytes = 8;
  rig.handle(std::move(over));
  // The limit is checked before a server is started, and it counts bytes: by characters, three
  // would have passed a limit of eight.
  EXPECT_FALSE(rig.server());
  // Two characters are six bytes, within eight. This open starts the server, and since its text is
  // the first didOpen logged, nothing of the refused one was sent late.
  command::DidOpen within = rig.open("wide.h", "\xe6\x97\xa5\xe6\x97\xa5", 2);
  within.max_bytes = 8;
  rig.handle(std::move(within));
  ASSERT_TRUE(rig.server());
  ASSERT_TRUE(rig.wait_received("textDocument/didOpen", 1));
  EXPECT_EQ(rig.received("textDocument/didOpen")[0]["params"]["textDocument"]["text"], "\xe6\x97\xa5\xe6\x97\xa5");
}

TEST_F(LspWorkerSync, LanguageIdsReachTheServer) {
  rig.configure(rig.scripted());
  // The language follows the file name, not the server id alone: m.mjs under the typescript id is
  // announced as javascript, and x.lua falls back to plaintext.
  const struct {
    const char* id;
    const char* name;
    const char* language;
  } cases[] = {{"clangd", "a.hpp", "cpp"}, {"typescript", "m.mjs", "javascript"}, {"lua", "x.lua", "plaintext"}};
  for (const auto& c : cases) rig.handle(rig.open(c.name, "x", 1, c.id));
  ASSERT_TRUE(rig.wait_received("textDocument/didOpen", 3));
  // Looks each open up by its URI, so the order in which the three reach the log does not matter.
  for (const auto& c : cases) {
    bool found = false;
    for (const Json& open : rig.received("textDocument/didOpen")) {
      if (open["params"]["textDocument"]["uri"] == rig.uri(c.name)) {
        found = true;
        EXPECT_EQ(open["params"]["textDocument"]["languageId"], c.language) << c.name;
      }
    }
    EXPECT_TRUE(found) << c.name;
  }
}

TEST_F(LspWorkerSync, ChangesAndClosesOfUntrackedDocumentsAreStillSent) {
  start();
  // other.c was never opened. The worker passes on its change and its close all the same, but the
  // change must not create a record that nobody opened.
  rig.handle(rig.change("other.c", "int other;", 3));
  rig.handle(rig.close("other.c"));
  rig.handle(rig.change("a.c", "int a2;", 2));
  ASSERT_TRUE(rig.wait_received("textDocument/didClose", 1));
  // Two changes are expected: one for the untracked other.c and one for a.c.
  ASSERT_TRUE(rig.wait_received("textDocument/didChange", 2));
  EXPECT_FALSE(rig.server()->documents.count(rig.uri("other.c"))) << "no record is made";
  EXPECT_EQ(rig.server()->documents.at(rig.uri("a.c")).text, "int a2;");
  EXPECT_EQ(json::dump_compact(rig.received("textDocument/didClose")[0]["params"]),
            R"({"textDocument":{"uri":")" + rig.uri("other.c") + R"("}})");
  // A close drops the record as soon as it is handled, without waiting for the server.
  rig.handle(rig.close("a.c"));
  EXPECT_TRUE(rig.server()->documents.empty());
  rig.drain();
  // One event for each close, the untracked document's included, and one repaint with each event.
  // Neither the handshake nor the changes asked for a repaint.
  EXPECT_EQ(rig.events_of<event::DocumentClosed>().size(), 2u);
  EXPECT_EQ(rig.repaints.load(), 2);
}

TEST_F(LspWorkerSync, ACloseWithoutAServerStillTellsTheEditor) {
  // No server was configured or opened here. The editor still gets its event, and the close must
  // not start a server just to deliver it.
  rig.handle(rig.close("a.c"));
  rig.drain();
  ASSERT_EQ(rig.events_of<event::DocumentClosed>().size(), 1u);
  EXPECT_EQ(rig.events_of<event::DocumentClosed>()[0].uri, rig.uri("a.c"));
  EXPECT_FALSE(rig.server());
}

TEST_F(LspWorkerSync, RequestsGoOutNumberedFromTwoAndOnlyForOpenDocuments) {
  start();
  // Dropped, as its document is not open, and it uses up no id: the symbol search below still gets
  // number 2.
  rig.handle(rig.request<command::Completion>("unopened.c", 1));
  auto symbols = rig.request<command::Navigate>("unopened.c", 2);
  // A workspace symbol search is not tied to a document's text, so it goes out even though
  // unopened.c is not open.
  symbols.kind = NavigationKind::WorkspaceSymbols;
  symbols.query = "main";
  rig.handle(symbols);
  auto definition = rig.request<command::Navigate>("a.c", 3);
  rig.handle(definition);
  auto references = rig.request<command::Navigate>("a.c", 4);
  references.kind = NavigationKind::References;
  rig.handle(references);
  // The same kind of navigation again replaces the one still pending: 4 is cancelled and 5 sent.
  // The definition request, 3, is of another kind and stays pending.
  rig.handle(references);
  rig.handle(rig.request<command::Completion>("a.c", 5));
  // Completions do not replace each other: 6 and 7 both go out and both stay pending, with no
  // cancellation between them.
  rig.handle(rig.request<command::Completion>("a.c", 6));
  rig.handle(rig.hover("a.c", 7));
  // A second hover does replace the first: 8 is cancelled before 9 is sent.
  rig.handle(rig.hover("a.c", 8));
  auto actions = rig.code_actions("a.c", 9);
  rig.handle(actions);
  auto typed = rig.format("a.c", 10);
  // The typed character decides the method: with it set, the request goes out as onTypeFormatting
  // although a range is set as well.
  typed.typed_character = ";";
  typed.range = LspRange{0, 0, 0, 3};
  rig.handle(typed);
  // This is the last message written, and the server reads them in order, so once it is logged the
  // rest of the log is complete.
  ASSERT_TRUE(rig.wait_received("textDocument/onTypeFormatting", 1));

  // Boils each message down to its method and id, as in "textDocument/hover #8". A cancellation
  // has no id of its own, so the id it aims at is added instead, as in "$/cancelRequest 8".
  std::vector<std::string> sent;
  for (const Json& line : rig.received()) {
    const Json& message = line["message"];
    std::string text = message.value("method", "");
    if (message.contains("id")) text += " #" + std::to_string(message["id"].get<std::int64_t>());
    if (text == "$/cancelRequest") text += " " + std::to_string(message["params"]["id"].get<std::int64_t>());
    sent.push_back(text);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "initialize #1", "initialized", "textDocument/didOpen", "workspace/symbol #2",
                      "textDocument/definition #3", "textDocument/references #4", "$/cancelRequest 4",
                      "textDocument/references #5", "textDocument/completion #6", "textDocument/completion #7",
                      "textDocument/hover #8", "$/cancelRequest 8", "textDocument/hover #9",
                      "textDocument/codeAction #10", "textDocument/onTypeFormatting #11"}));
  EXPECT_EQ(rig.received("workspace/symbol")[0]["params"], Json::object({{"query", "main"}}));
  EXPECT_EQ(json::dump_compact(rig.received("textDocument/codeAction")[0]["params"]["context"]),
            R"({"diagnostics":[],"only":[]})");
  std::vector<std::int64_t> pending;
  for (const auto& [id, entry] : rig.server()->pending) pending.push_back(id);
  // 4 and 8 are gone: a replaced request leaves the table when it is cancelled, not when the
  // server replies.
  EXPECT_EQ(pending, (std::vector<std::int64_t>{2, 3, 5, 6, 7, 9, 10, 11}));
}

TEST_F(LspWorkerSync, CommandsForAGivenUpKeyDoNothing) {
  rig.configure(rig.scripted({"--initialize", "error"}));
  rig.handle(rig.open("a.c", "int a;"));
  // The error reply to initialize puts the key among the failed servers. Each command below is
  // checked against that set.
  ASSERT_TRUE(rig.pump_until([&] { return rig.worker().failed_servers().count(rig.key()) > 0; }));
  rig.handle(rig.change("a.c", "int b;", 2));
  rig.handle(rig.hover("a.c", 1));
  rig.handle(rig.code_actions("a.c", 2));
  // Opening the document again does not clear the failure; the single initialize counted below
  // shows that no second process was tried.
  rig.handle(rig.open("a.c", "int c;"));
  rig.tick();
  EXPECT_FALSE(rig.server());
  EXPECT_EQ(rig.received("initialize").size(), 1u);
  rig.drain();
  // Not even the code actions request gets an empty answer here, unlike one that expires on a
  // running server.
  EXPECT_TRUE(rig.got.empty());
}

TEST_F(LspWorkerSync, RepliesToExpiredRequestsAreDropped) {
  start({"--answer"});
  rig.handle(rig.hover("a.c", 1));
  // The answer is already on its way when the request expires.
  ASSERT_TRUE(vt::wait_until([&] { return rig.inbox->size() > 0; }));
  // The default request timeout is 8,000 ms. The tick expires the hover while its reply is still
  // unread in the inbox, so the reply later matches no pending entry.
  clock.advance_ms(8'000);
  rig.tick();
  // The answer to this completion queues up behind the late hover reply. Once it has come through,
  // the hover reply has been handled too, and the absence of a Hover event means something.
  rig.handle(rig.request<command::Completion>("a.c", 2));
  ASSERT_TRUE(rig.pump_until([&] { return !rig.events_of<event::Completion>().empty(); }));
  EXPECT_TRUE(rig.events_of<event::Hover>().empty());
  EXPECT_EQ(rig.events_of<event::Completion>()[0].request_token, 2u);
}

TEST_F(LspWorkerSync, ALargeDocumentChangedOnEveryKeystrokeArrivesWhole) {
  start();
  std::string text(2 * 1024 * 1024, 'x');
  // Versions 2 to 21 make twenty changes. Each differs from the one before by a single character,
  // yet each is sent as the full two MiB.
  for (std::int32_t version = 2; version <= 21; ++version) {
    text[static_cast<std::size_t>(version)] = 'y';
    rig.handle(rig.change("a.c", text, version));
  }
  ASSERT_TRUE(rig.wait_received("textDocument/didChange", 20));
  const Json last = rig.received("textDocument/didChange").back()["params"];
  EXPECT_EQ(last["textDocument"]["version"], 21);
  // The server's log shortens long texts to their length, here 2 * 1024 * 1024 = 2097152. The
  // content itself is compared against the worker's record below.
  EXPECT_EQ(last["contentChanges"][0]["text"], "<2097152 chars>");
  EXPECT_EQ(rig.server()->documents.at(rig.uri("a.c")).text, text);
}

TEST_F(LspWorkerSync, AServerTakingIncrementalChangesGetsOnlyTheChangedRange) {
  // Two ways for the server to announce incremental changes in its initialize reply; both must set
  // `incremental_sync`. Each round has its own rig, so logs and versions start afresh.
  for (const char* sync : {"2", "options-2"}) {
    SCOPED_TRACE(sync);
    WorkerRig edits{clock};
    edits.configure(edits.scripted({"--sync", sync}));
    edits.handle(edits.open("a.c", "int a;"));
    ASSERT_TRUE(edits.pump_until([&] { return edits.initialized(); }));
    EXPECT_TRUE(edits.server()->incremental_sync);
    // Typing, a line break of each kind, characters of two and four UTF-16
    // units, a paste over several lines, and everything deleted.
    const std::vector<std::string> texts = {
        "int ab;",
        "int ab;\r\n",
        "int ab;\r\nh\xc3\xa9",
        "int ab;\r\n\xf0\x9f\x98\x80 h\xc3\xa9\rx",
        "int ab;\r\n\xf0\x9f\x98\x80 h\xc3\xa9\rx\ny",
        "int ab;\r\n\xf0\x9f\x98\x80 H\xc3\xa9\rx\ny",
        "int \xf0\x9f\x98\x81;\ny",
        "",
    };
    std::int32_t version = 2;
    // The worker works out each range by comparing the new text with its stored one, so the record
    // must move on with every change: one left behind would shift all ranges after it.
    for (const std::string& text : texts) edits.handle(edits.change("a.c", text, version++));
    ASSERT_TRUE(edits.wait_received("textDocument/didChange", texts.size()));
    // From "int a;" to "int ab;" the shared start is "int a", five units, and the shared end is
    // ";". What is left is an insertion of "b" at column 5, so start and end are equal.
    EXPECT_EQ(json::dump_compact(edits.received("textDocument/didChange")[0]["params"]),
              R"({"textDocument":{"uri":")" + edits.uri("a.c") +
                  R"(","version":2},"contentChanges":[{"range":{"start":{"line":0,"character":5},)"
                  R"("end":{"line":0,"character":5}},"text":"b"}]})");
    // The server, applying each range as the protocol reads it, holds every
    // text the editor had.
    ASSERT_TRUE(edits.pump_until([&] { return edits.documents().size() >= texts.size() + 1; }));
    // Entry 0 is the text from the didOpen, so entry i + 1 is the text after change i, which
    // carried version i + 2.
    const std::vector<Json> held = edits.documents();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(held[i + 1]["text"], texts[i]) << "after change " << i;
      EXPECT_EQ(held[i + 1]["version"], static_cast<int>(i) + 2);
    }
    EXPECT_EQ(edits.server()->documents.at(edits.uri("a.c")).text, texts.back());
  }
}

TEST_F(LspWorkerSync, AServerTakingFullChangesGetsTheWholeText) {
  start({"--sync", "1"});
  // With full changes the same edit as in the incremental test carries no range, just the complete
  // new text.
  EXPECT_FALSE(rig.server()->incremental_sync);
  rig.handle(rig.change("a.c", "int ab;", 2));
  ASSERT_TRUE(rig.wait_received("textDocument/didChange", 1));
  EXPECT_EQ(json::dump_compact(rig.received("textDocument/didChange")[0]["params"]),
            R"({"textDocument":{"uri":")" + rig.uri("a.c") +
                R"(","version":2},"contentChanges":[{"text":"int ab;"}]})");
}

TEST_F(LspWorkerSync, ALargeDocumentOfAnIncrementalServerGetsOneCharacterPerKeystroke) {
  start({"--sync", "2"});
  std::string text(2 * 1024 * 1024, 'x');
  // This first change swaps the short text for the large one. It is entry 0 of the log and is left
  // out of the loop below, which starts at 1.
  rig.handle(rig.change("a.c", text, 2));
  for (std::int32_t version = 3; version <= 12; ++version) {
    text[static_cast<std::size_t>(version) * 1000] = 'y';
    rig.handle(rig.change("a.c", text, version));
  }
  ASSERT_TRUE(rig.wait_received("textDocument/didChange", 11));
  const std::vector<Json> changes = rig.received("textDocument/didChange");
  for (std::size_t i = 1; i < changes.size(); ++i) {
    const Json& change = changes[i]["params"]["contentChanges"][0];
    EXPECT_EQ(change["text"], "y");
    // Entry i carried version i + 2, and the edit was made at version * 1000. Entry 1 is version
    // 3, so it covers 3000 to 3001. The text has no line breaks, so the column equals the offset.
    EXPECT_EQ(change["range"]["start"]["character"], (i + 2) * 1000);
    EXPECT_EQ(change["range"]["end"]["character"], (i + 2) * 1000 + 1);
  }
  // Twelve texts: the one from the open and eleven changes.
  ASSERT_TRUE(rig.pump_until([&] { return rig.documents().size() >= 12; }));
  EXPECT_EQ(rig.documents().back()["sha256"], encoding::sha256_hex(text)) << "the server holds the editor's text";
}

// The worker on its own thread, as the editor runs it.
class LspWorkerThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_PEER("python3"); }
  ManualClock clock;
  WorkerRig rig{clock};  // for its commands, paths and server log only
  // The worker under test sends its events here; the rig's own worker plays no part.
  LspEvents events = make_channel<LspEvent>();
};

TEST_F(LspWorkerThreadTest, TenThousandCommandsAtOnceNeverWaitForTheWorker) {
  LspWorkerThread worker(events, {}, clock);
  ASSERT_TRUE(worker.post(command::Configure{rig.scripted()}));
  ASSERT_TRUE(worker.post(rig.open("a.c", "int a;")));
  // All of these are posted without a pause for the handshake or any answer, and `post` must
  // accept every one.
  for (std::uint64_t token = 1; token <= 10'000; ++token) ASSERT_TRUE(worker.post(rig.hover("a.c", token)));
  ASSERT_TRUE(worker.post(rig.close("a.c")));
  std::optional<LspEvent> closed;
  ASSERT_TRUE(vt::wait_until([&] {
    while (auto event = events->try_recv()) {
      if (std::holds_alternative<event::DocumentClosed>(*event)) closed = std::move(event);
    }
    return closed.has_value();
  }));
  // The event only shows that the worker has handled the close; the server may still be reading
  // its backlog. The didClose is the last message, so its arrival means all hovers are logged.
  ASSERT_TRUE(vt::wait_until([&] { return rig.received("textDocument/didClose").size() == 1; }));
  EXPECT_EQ(rig.received("textDocument/hover").size(), 10'000u);
  // Each hover after the first cancels the one before: 10,000 hovers make 9,999 cancellations.
  // With initialize as 1, the hovers run from 2 to 10,001.
  EXPECT_EQ(rig.received("$/cancelRequest").size(), 9'999u);
  EXPECT_EQ(rig.received("textDocument/hover").back()["id"], 10'001);
}

// The names of this process's threads.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  // On Linux each thread of the process has a directory here, and its `comm` file holds the
  // thread's name. A thread that ends during the listing gives no line and is left out.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    if (std::getline(in, name)) names.push_back(name);
  }
  return names;
}

TEST_F(LspWorkerThreadTest, TheWorkerRunsOnItsOwnNamedThreadUntilStopped) {
  auto named = [] {
    auto names = thread_names();
    return std::count(names.begin(), names.end(), "editor-lsp");
  };
  {
    LspWorkerThread worker(events, {}, clock);
    // Waits, because the thread may need a moment to start and take its name. Exactly one is
    // expected.
    EXPECT_TRUE(vt::wait_until([&] { return named() == 1; }));
  }
  // The join returns once the thread has ended, but the kernel drops its
  // task entry a moment later: a thread left running would stay listed.
  EXPECT_TRUE(vt::wait_until([&] { return named() == 0; })) << "dropping the hold ends the thread";
}

TEST_F(LspWorkerThreadTest, StoppingInTheMiddleOfAHandshakeEndsTheServer) {
  LspWorkerThread worker(events, {}, clock);
  worker.post(command::Configure{rig.scripted({"--initialize", "silent"})});
  worker.post(rig.open("a.c", "int a;"));
  // Once initialize is in the log, the process is running and its pid is known, while the worker
  // is still waiting for a reply that will not come.
  ASSERT_TRUE(vt::wait_until([&] { return rig.received("initialize").size() == 1; }));
  const Json line = rig.received().front();
  const int pid = line["pid"].get<int>();
  worker.stop();
  // Checked without waiting: `stop` may return only when the server process is gone.
  EXPECT_FALSE(platform::process_alive(pid));
  EXPECT_FALSE(worker.post(rig.close("a.c"))) << "nothing is taken after the stop";
}

}  // namespace
}  // namespace vessarin::lsp
