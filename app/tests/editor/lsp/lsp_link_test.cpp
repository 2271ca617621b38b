// The editor's language server link without a server: commands go into a
// channel the test reads, events come from one it fills. The frames are the
// editor's own, so what is checked is what the running window sends.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "editor/lsp/lsp_client.hpp"
#include "editor/editor_support.hpp"
#include "lsp/file_uri.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::editor {
namespace {

namespace stdfs = std::filesystem;
using testing::EditorRig;

// The names of the commands waiting in a channel, taken.
template <class C>
std::vector<C> take_all(lsp::LspInbox& inbox) {
  // The whole queue is emptied and commands of another type are dropped on the way. A test that
  // wants two kinds from the same frames has to take them in a single call of kinds(), since a
  // second call would find nothing.
  std::vector<C> out;
  // try_recv does not wait, so this sees what is queued at the moment of the call; the frames that
  // send have to run first.
  while (auto c = inbox->try_recv()) {
    if (auto* one = std::get_if<C>(&*c)) out.push_back(std::move(*one));
  }
  return out;
}

// Gives the variant index of each waiting command in the order sent. It empties the channel too,
// so tests also call it to discard what opening a file sent.
std::vector<std::size_t> kinds(lsp::LspInbox& inbox) {
  std::vector<std::size_t> out;
  while (auto c = inbox->try_recv()) out.push_back(c->index());
  return out;
}

// Asks the target of `path` and waits until the pool's root search has
// answered it, as a frame later than the first ask would find it.
bool target_ready(LspClient& client, std::string_view key, const stdfs::path& path) {
  // lookup_target answers in two layers: an empty outer optional means the search is still
  // running, an empty inner one means the key has no server. This tests the outer layer, so it
  // would also turn true for a key without a server.
  return vessarin::testing::wait_until([&] { return client.lookup_target(key, path).has_value(); });
}

// Positions of the alternatives in the LspCommand variant. Inserting or reordering an alternative
// shifts them, together with the bare 4, 11 and 12 in RequestsTakeConsecutiveTokens.
constexpr std::size_t kConfigure = 0, kDidOpen = 1, kDidChange = 2, kDidClose = 3, kNavigate = 8;

// An editor whose client posts into `inbox` and reads `events`, with a
// server program named so every file type with a row counts as served.
struct LinkRig {
  EditorRig rig;
  lsp::LspInbox inbox = make_channel<lsp::LspCommand>();
  lsp::LspEvents events = make_channel<lsp::LspEvent>();
  // With `connected` false the client keeps no command sender, which is the state in which the
  // first served file has to start a worker by itself.
  explicit LinkRig(bool connected = true) {
    LspClient& c = client();
    c.worker_config.server_override = lsp::LspWorkerConfig::ServerOverride{"/nonexistent/server", {}};
    if (connected) {
      c.command_sender = inbox;
      c.event_receiver = events;
    }
  }
  LspClient& client() { return rig.editor().lsp_client(); }
  // Looks the active tab up afresh on each call, so after a tab is opened or closed it names
  // another one. Tests that need the earlier tab's URI copy it first.
  OpenTab& tab() { return rig.editor().tabs()[rig.editor().active()]; }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) rig.frame();
  }
  std::string uri() { return lsp::file_uri_from_path(tab().file.path); }
  // The document's own version as the 32-bit number the protocol carries, for comparing with what
  // a command says.
  std::int32_t version() { return lsp_document_version(tab().file.document.version()); }
};

// Replaces the worker's body by one that forwards each command to `seen`, so thread start, thread
// name and command order can be checked without a server process. The rig is left unconnected,
// because a ready sender would keep the client from starting a worker.
TEST(LspLink, FirstShownFileStartsTheWorkerConfiguresAndOpensASecondOnlyOpens) {
  LinkRig r(false);
  auto seen = make_channel<lsp::LspCommand>();
  std::promise<std::string> thread_name;
  std::atomic<int> starts{0};
  r.client().worker_body = [&, seen](lsp::LspInbox in, lsp::LspEvents, lsp::RepaintWaker) {
    // The name is reported on the first start alone: a promise takes one value, and a second
    // set_value would throw. Counting continues, so a second start would show up in the last
    // check.
    if (starts++ == 0) {
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      thread_name.set_value(name);
    }
    // recv blocks until a command comes and gives nothing once the channel is closed, so the
    // thread ends on either a closed channel or a Shutdown.
    while (auto c = in->recv()) {
      // Read before the send, because the command is moved away in the next step and can't be
      // asked for its type afterwards.
      const bool last = std::holds_alternative<lsp::command::Shutdown>(*c);
      seen->send(std::move(*c));
      if (last) return;
    }
  };
  r.rig.open_kept("src/a.c", "int main() { return 0; }\n");
  r.frames();
  ASSERT_TRUE(r.client().command_sender) << "the first file with a server starts the worker";
  // get() blocks until the new thread has run far enough to report its name.
  EXPECT_EQ(thread_name.get_future().get(), "editor-lsp");
  // Kept now, since uri() follows the active tab and will name b.c once that is open.
  const std::string a_uri = r.uri();
  r.rig.open_kept("src/b.c", "int b;\n");
  r.frames();
  // Everything sent so far is ahead of this marker.
  send_to_lsp_worker(r.client(), lsp::command::ServerExited{"marker", 0});
  std::vector<std::size_t> order;
  std::vector<std::string> opened;
  for (;;) {
    // The wait is bounded so that a worker that stopped forwarding fails the test instead of
    // hanging it.
    auto c = seen->recv_for(std::chrono::seconds(30));
    ASSERT_TRUE(c) << "the worker stand-in forwards every command";
    if (std::holds_alternative<lsp::command::ServerExited>(*c)) break;
    // Navigate commands are left out: a shown file also asks for its folds and symbols, and how
    // many such requests these frames make is not under test.
    if (c->index() != kNavigate) order.push_back(c->index());
    if (auto* open = std::get_if<lsp::command::DidOpen>(&*c)) {
      opened.push_back(open->uri);
      EXPECT_EQ(open->server_id, "clangd");
      EXPECT_GT(open->text.size(), 0u);
    }
  }
  // Configure comes once, ahead of both opens. The second file finds the worker running and adds
  // nothing but its own DidOpen.
  EXPECT_EQ(order, (std::vector<std::size_t>{kConfigure, kDidOpen, kDidOpen}));
  EXPECT_EQ(opened, (std::vector<std::string>{a_uri, r.uri()}));
  EXPECT_EQ(starts.load(), 1);
}

TEST(LspLink, AThreeMegabyteFileIsNeverOpenedButItsEditsStillGoOut) {
  LinkRig r;
  r.rig.open_kept("big.py", std::string(3'000'000, 'x'));
  r.frames();
  EXPECT_TRUE(take_all<lsp::command::DidOpen>(r.inbox).empty());
  // The flag is set although no DidOpen went out. It marks the file as dealt with, so shrinking
  // the text later does not bring the open back.
  EXPECT_TRUE(r.tab().view.language_state.opened);
  // Shortened to 1 MB while the tab stays open: still never opened; the
  // change goes out (the worker runs for other files).
  r.tab().file.document.remove(1'000'000, 3'000'000);
  r.frames();
  // Both counts below come from this one list, as reading the channel a second time would give an
  // empty one.
  std::vector<std::size_t> sent = kinds(r.inbox);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kDidOpen), 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kDidChange), 1);
}

TEST(LspLink, OneChangePerFrameWhateverWasTypedInIt) {
  LinkRig r;
  r.rig.open_kept("m.py", "x = 1\n");
  r.frames();
  (void)kinds(r.inbox);
  EditorDocument& doc = r.tab().file.document;
  // Three edits at offsets 0, 1 and 2 build the prefix "abc". Each one changes the document, yet a
  // single frame follows, so they have to leave as one command with the final text.
  doc.insert(0, "a");
  doc.insert(1, "b");
  doc.insert(2, "c");
  r.frames(1);
  std::vector<lsp::command::DidChange> changes = take_all<lsp::command::DidChange>(r.inbox);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].text.to_utf8(), "abcx = 1\n");
  // The version sent is the one after the last of the three edits, not that of the first.
  EXPECT_EQ(changes[0].version, r.version());
  // The counterpart: one edit in each frame gives one change in each frame. The channel is emptied
  // every round, so a count of 1 belongs to that round alone.
  for (const char* typed : {"d", "e"}) {
    doc.insert(0, typed);
    r.frames(1);
    EXPECT_EQ(take_all<lsp::command::DidChange>(r.inbox).size(), 1u) << typed;
  }
  r.frames(2);
  EXPECT_TRUE(take_all<lsp::command::DidChange>(r.inbox).empty()) << "no edit, no change";
}

TEST(LspLink, NoServerOrASwitchedOffOneSendsNothingAndTakesNoToken) {
  // Two ways to have no server: a file type without one, and a type whose server is switched off
  // in the settings.
  struct Case {
    const char* name;
    bool clangd_on;
  };
  for (const Case c : {Case{"notes.txt", true}, Case{"off.c", false}}) {
    LinkRig r;
    // Set before the file is opened, so that even the first frame showing it finds the server off.
    r.rig.settings().lsp.clangd = c.clangd_on;
    r.rig.open_kept(c.name, "text\n");
    r.frames(3);
    r.tab().file.document.insert(0, "more ");
    r.frames(2);
    // Nothing at all may be queued, not even a Configure.
    EXPECT_TRUE(kinds(r.inbox).empty()) << c.name;
    EXPECT_EQ(r.client().next_request_token, 1u) << c.name;
    // A refused request must leave the counter as it was, so the check of the counter is repeated
    // after it.
    EXPECT_FALSE(
        r.client().send_navigation("c", r.tab().file.path, 0, 0, 0, lsp::NavigationKind::Definition, "x").first);
    EXPECT_EQ(r.client().next_request_token, 1u) << c.name;
  }
  // Without a worker nothing goes either, and the counter stays.
  LspClient bare;
  bare.enabled = true;
  // Enabled but without a sender, the client answers {false, 0}. The counter starts at 1, so 0
  // can't be mistaken for the first token.
  EXPECT_EQ(bare.request_completion("rs", "/w/a.rs", 1, 0, 0, 1, "."), (std::pair<bool, std::uint64_t>{false, 0}));
  EXPECT_EQ(bare.next_request_token, 1u);
}

TEST(LspLink, RequestsTakeConsecutiveTokens) {
  LspClient client;
  auto inbox = make_channel<lsp::LspCommand>();
  client.command_sender = inbox;
  client.enabled = true;
  // The roots have to be known beforehand: the first ask for a new folder just posts the search
  // and returns false, which would upset the token sequence below.
  ASSERT_TRUE(target_ready(client, "py", "/w/a.py"));
  ASSERT_TRUE(target_ready(client, "py", "/w/a b.py"));
  const auto a = client.request_completion("py", "/w/a.py", 3, 1, 2, 1, std::nullopt);
  const auto b = client.request_format("py", "/w/a.py", 3, 4, true, std::nullopt, std::nullopt, 0, 0);
  const auto c = client.send_navigation("py", "/w/a.py", 3, 0, 0, lsp::NavigationKind::References, "name");
  // Its result is not looked at; that it took a token shows in the counter alone. If a took 1,
  // then b took 2, c took 3 and this one 4, which leaves the counter at 5, or c + 2.
  client.request_range_features("py", "/w/a.py", 3, true, 10, 20);
  EXPECT_TRUE(a.first && b.first && c.first);
  EXPECT_EQ(b.second, a.second + 1);
  EXPECT_EQ(c.second, b.second + 1);
  EXPECT_EQ(client.next_request_token, c.second + 2);
  EXPECT_EQ(kinds(inbox), (std::vector<std::size_t>{4, 11, kNavigate, 12}));
  client.request_completion("py", "/w/a b.py", 3, 1, 2, 1, ".");
  auto sent = take_all<lsp::command::Completion>(inbox);
  ASSERT_EQ(sent.size(), 1u);
  // The space in the file name has to be percent-encoded, as "a b.py" becomes "a%20b.py".
  EXPECT_EQ(sent[0].uri, "file:///w/a%20b.py");
  EXPECT_EQ(sent[0].trigger_character, ".");
  EXPECT_EQ(sent[0].server_id, "python");
}

TEST(LspLink, ClosingATabSendsDidClose) {
  LinkRig r;
  r.rig.open_kept("one.py", "a = 1\n");
  r.rig.open_kept("two.py", "b = 2\n");
  r.frames();
  // Copied before closing, because afterwards uri() names the tab that became active.
  const std::string two = r.uri();
  (void)kinds(r.inbox);
  r.rig.editor().close_tab(r.rig.editor().active());
  // Read without a frame in between: close_tab itself sends the DidClose.
  const auto closed = take_all<lsp::command::DidClose>(r.inbox);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].uri, two);
  EXPECT_EQ(closed[0].server_id, "python");
}

TEST(LspLink, DiagnosticsKeepTheNewestVersionAndUnversionedOnesReplace) {
  LinkRig r;
  r.rig.open_kept("d.py", "x\n");
  r.frames();
  const std::string uri = r.uri();
  const auto diag = [&](const char* message) {
    // URI and severity are the same in each record, so the message is what tells which notice is
    // being shown.
    lsp::LspDiagnostic d;
    d.uri = uri;
    d.message = message;
    d.severity = lsp::DiagnosticSeverity::Error;
    return d;
  };
  // Both notices wait in the channel before the one frame that handles them. Version 4 arrives
  // after 5 and must not overwrite it.
  r.events->send(lsp::event::Diagnostics{uri, {diag("five")}, 5});
  r.events->send(lsp::event::Diagnostics{uri, {diag("four")}, 4});
  r.frames(1);
  ASSERT_EQ(r.tab().view.language_state.diagnostics.size(), 1u);
  EXPECT_EQ(r.tab().view.language_state.diagnostics[0].message, "five");
  // Without a version there is nothing to compare, so the notice replaces the list that came with
  // version 5.
  r.events->send(lsp::event::Diagnostics{uri, {diag("none")}, std::nullopt});
  r.frames(1);
  ASSERT_EQ(r.tab().view.language_state.diagnostics.size(), 1u);
  EXPECT_EQ(r.tab().view.language_state.diagnostics[0].message, "none");
  // 10,000 in one notice: the first 200 stay, in order.
  std::vector<lsp::LspDiagnostic> flood;
  // The messages are running numbers, so "0" at the front and "199" at the back show that the tail
  // was cut and the order kept.
  for (int i = 0; i < 10'000; ++i) flood.push_back(diag(std::to_string(i).c_str()));
  r.events->send(lsp::event::Diagnostics{uri, flood, 6});
  // A reply for a document no tab shows is filed, and harms nothing.
  r.events->send(lsp::event::Diagnostics{"file:///gone/closed.py", {diag("closed")}, 1});
  r.frames(1);
  ASSERT_EQ(r.tab().view.language_state.diagnostics.size(), 200u);
  EXPECT_EQ(r.tab().view.language_state.diagnostics.front().message, "0");
  EXPECT_EQ(r.tab().view.language_state.diagnostics.back().message, "199");
  // The closed document's record comes on top of the tab's 200, and the collected list still ends
  // at 200.
  EXPECT_EQ(collect_problems(r.client()).size(), 200u);
}

TEST(LspLink, FoldRepliesOfTheShownVersionReplaceTheFolds) {
  LinkRig r;
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line\n";
  r.rig.open_kept("f.py", text);
  r.frames();
  OpenTab& tab = r.tab();
  // Folds as an earlier pass could have left them: two ranges, both collapsed. Collapsed folds are
  // kept by their start line, here 5 and 10.
  tab.view.text.folds.ranges = {{5, 9}, {10, 12}};
  tab.view.text.folds.collapsed = {5, 10};
  tab.file.selections.selections = {Selection{std::nullopt, 0, 0}};
  lsp::event::Navigation reply;
  reply.uri = r.uri();
  reply.version = r.version();
  reply.kind = lsp::NavigationKind::FoldingRanges;
  reply.folding_ranges = {{10, 20}, {5, 5}, {3, 8}, {3, 6}};
  r.events->send(reply);
  r.frames(1);
  // {5, 5} is dropped and the rest is sorted by start and then by end, which puts {3, 6} before
  // {3, 8}.
  EXPECT_EQ(tab.view.text.folds.ranges, (std::vector<FoldRange>{{3, 6}, {3, 8}, {10, 20}}));
  EXPECT_EQ(tab.view.text.folds.collapsed, (std::set<std::size_t>{10}));
  // A reply for an older version is stored but not applied; the new version
  // asks for folds again.
  (void)kinds(r.inbox);
  // The edit raises the document's version while `reply` keeps the old one, which makes the same
  // reply stale.
  tab.file.document.insert(0, "# top\n");
  reply.folding_ranges = {{1, 2}};
  r.events->send(reply);
  r.frames(1);
  EXPECT_EQ(tab.view.text.folds.ranges, (std::vector<FoldRange>{{3, 6}, {3, 8}, {10, 20}}));
  EXPECT_EQ(r.client().folding_ranges_by_uri.at(r.uri()), (std::vector<lsp::LspFoldingRange>{{1, 2}}));
  // The new version asks again for both folds and symbols within that one frame, in this order.
  std::vector<lsp::command::Navigate> asked = take_all<lsp::command::Navigate>(r.inbox);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].kind, lsp::NavigationKind::FoldingRanges);
  EXPECT_EQ(asked[1].kind, lsp::NavigationKind::DocumentSymbols);
  EXPECT_EQ(asked[0].version, r.version());
}

TEST(LspLink, ClosedDocumentsAndRestartedServersEmptyTheirMaps) {
  LspClient client;
  auto events = make_channel<lsp::LspEvent>();
  client.event_receiver = events;
  const std::string a = lsp::file_uri_from_path("/w/a.rs"), b = lsp::file_uri_from_path("/w/\xC3\xA4 b.rs");
  // Gives both documents an entry in each of the three maps, so that the empty maps at the end
  // prove a removal.
  for (const std::string& uri : {a, b}) {
    lsp::event::Navigation folds;
    folds.uri = uri;
    folds.kind = lsp::NavigationKind::FoldingRanges;
    folds.folding_ranges = {{1, 2}};
    lsp::event::Navigation symbols = folds;
    symbols.kind = lsp::NavigationKind::DocumentSymbols;
    symbols.locations = {lsp::LspLocation{uri, "main", {}, {}, lsp::SymbolCategory::Function}};
    events->send(folds);
    events->send(symbols);
    events->send(lsp::event::Diagnostics{uri, {lsp::LspDiagnostic{}}, 1});
  }
  (void)route_lsp_events(client);
  // Confirms that the maps were filled; otherwise the emptiness checks below would pass without
  // anything having been removed.
  ASSERT_EQ(client.diagnostics_by_uri.size(), 2u);
  events->send(lsp::event::DocumentClosed{a});
  // A server's own encoding of the other URI still finds it.
  events->send(lsp::event::ServerRestarted{{"file:///w/%c3%a4%20b.rs"}});
  (void)route_lsp_events(client);
  EXPECT_TRUE(client.diagnostics_by_uri.empty());
  EXPECT_TRUE(client.document_symbols_by_uri.empty());
  EXPECT_TRUE(client.folding_ranges_by_uri.empty());
}

TEST(LspLink, ARequestWaitsForItsFilesRootSearchOnThePool) {
  LspClient client;
  auto inbox = make_channel<lsp::LspCommand>();
  client.command_sender = inbox;
  client.enabled = true;
  // Atomic because the wake comes with the pool's answer while this thread is reading the count.
  std::atomic<int> wakes{0};
  client.wake = [&] { ++wakes; };
  // The first ask only posts the search: nothing goes out, no token is taken.
  EXPECT_EQ(client.request_completion("py", "/w/sub/a.py", 1, 0, 0, 1, std::nullopt),
            (std::pair<bool, std::uint64_t>{false, 0}));
  EXPECT_FALSE(inbox->try_recv());
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return wakes.load() == 1; }));
  // The client does not send the refused request later by itself; the caller has to ask again
  // after the wake.
  EXPECT_TRUE(client.request_completion("py", "/w/sub/a.py", 1, 0, 0, 1, std::nullopt).first);
  // A file of the same folder is answered from the kept search.
  EXPECT_TRUE(client.request_completion("py", "/w/sub/b.py", 1, 0, 0, 1, std::nullopt).first);
  // Two for three asks: the refused first one left nothing behind.
  EXPECT_EQ(take_all<lsp::command::Completion>(inbox).size(), 2u);
  // Still one wake, so b.py did not start a search of its own.
  EXPECT_EQ(wakes.load(), 1);
  // A key without a server is answered at once, with nothing.
  const std::optional<std::optional<ServerTarget>> none = client.lookup_target("txt", "/w/sub/notes.txt");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST(LspLink, DidOpenHandsTheWorkerTheDocumentsSnapshotNotItsText) {
  // Checked at compile time: turning the field into a string would move the conversion of a whole
  // document into the frame.
  static_assert(std::is_same_v<decltype(lsp::command::DidOpen::text), Rope>,
                "the frame hands a snapshot; the worker makes the text");
  LinkRig r;
  // Holds a two-byte letter, so the comparison also covers text whose byte and character counts
  // differ.
  const std::string text = "int main() {\n  return 0; // \xc3\xa9\n}\n";
  r.rig.open_kept("src/main.c", text);
  r.frames();
  std::vector<lsp::command::DidOpen> opens = take_all<lsp::command::DidOpen>(r.inbox);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].text.to_utf8(), text);
  EXPECT_EQ(opens[0].max_bytes, kMaxLspDocument);
  EXPECT_EQ(opens[0].version, r.version());
  EXPECT_EQ(opens[0].server_id, "clangd");
}

TEST(LspLink, ATabMovedIntoAnotherFolderOpensThereOnceItsRootIsFound) {
  LinkRig r;
  r.rig.open_kept("src/main.c", "int main() { return 0; }\n");
  r.frames();
  ASSERT_EQ(take_all<lsp::command::DidOpen>(r.inbox).size(), 1u);
  // As a rename moves it: the tab follows the file into a folder not seen yet.
  const stdfs::path moved = r.rig.file("lib/inner/main.c", "int main() { return 0; }\n");
  OpenTab& tab = r.tab();
  // The path is held by the file and by the view, and both have to move. Clearing `opened` below
  // is what makes a later frame try the open again.
  tab.file.path = moved;
  tab.view.path = moved;
  tab.view.language_state.opened = false;
  r.rig.frame();
  // The first frame only asks the pool where its root is: nothing is sent.
  EXPECT_TRUE(take_all<lsp::command::DidOpen>(r.inbox).empty());
  // The flag must stay false while the root is unknown. Set too early, it would stop later frames
  // from sending the open.
  EXPECT_FALSE(r.tab().view.language_state.opened);
  std::vector<lsp::command::DidOpen> opens;
  // Frames have to run inside the wait, since the pool's answer is picked up by a frame. The opens
  // are gathered across rounds because each read empties the channel.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    r.rig.frame();
    for (lsp::command::DidOpen& o : take_all<lsp::command::DidOpen>(r.inbox)) opens.push_back(std::move(o));
    return !opens.empty();
  }));
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].uri, lsp::file_uri_from_path(moved));
  EXPECT_EQ(opens[0].text.to_utf8(), "int main() { return 0; }\n");
  EXPECT_TRUE(r.tab().view.language_state.opened);
}

TEST(LspLink, ADeadWorkerDropsCommands) {
  LspClient client;
  auto inbox = make_channel<lsp::LspCommand>();
  client.command_sender = inbox;
  client.enabled = true;
  // The root is looked up before the channel closes; otherwise the request would be refused for an
  // unknown root and the closed channel would not be reached.
  ASSERT_TRUE(target_ready(client, "go", "/w/a.go"));
  inbox->mark_closed();
  // The token is still taken: the command went to the channel, which refused it.
  EXPECT_TRUE(client.send_navigation("go", "/w/a.go", 1, 0, 0, lsp::NavigationKind::Definition, "f").first);
  send_to_lsp_worker(client, lsp::command::Shutdown{});
  EXPECT_FALSE(inbox->try_recv());
}

TEST(LspLink, ProjectRootsByTheirMarkers) {
  vessarin::testing::TempDir dir("lsp-roots");
  const stdfs::path top = dir.path();
  // Creates missing folders and gives each file the same "{}", so the roots found can follow from
  // names and places but not from contents.
  const auto touch = [&](const stdfs::path& p) {
    stdfs::create_directories(p.parent_path());
    vessarin::testing::write_text(p, "{}");
  };
  touch(top / "tsconfig.json");
  touch(top / "packages/ui/package.json");
  touch(top / "packages/ui/src/x.ts");
  stdfs::create_directories(top / "repo/.git");
  touch(top / "repo/crates/c/Cargo.toml");
  touch(top / "repo/crates/c/src/main.rs");
  touch(top / "loose/n/p.py");
  stdfs::create_directories(top / "loose/.git");
  struct Case {
    const char* key;
    stdfs::path file, root;
    const char* server;
  };
  const Case cases[] = {
      {"ts", top / "packages/ui/src/x.ts", top, "typescript"},  // the top tsconfig wins over the nearer package.json
      {"TSX", top / "packages/ui/src/x.ts", top, "typescript"},
      {"rs", top / "repo/crates/c/src/main.rs", top / "repo/crates/c", "rust"},  // Cargo.toml inside the repository
      {"py", top / "loose/n/p.py", top / "loose", "python"},
  };
  for (const Case& c : cases) {
    // Calls the search directly and gets its answer at once, without the pool that lookup_target
    // goes through.
    const auto target = server_target_for_file(c.key, c.file);
    ASSERT_TRUE(target) << c.key;
    EXPECT_EQ(target->root, c.root) << c.key;
    EXPECT_EQ(target->server_id, c.server) << c.key;
    EXPECT_EQ(target->root_uri, lsp::file_uri_from_path(c.root)) << c.key;
  }
  EXPECT_FALSE(server_target_for_file("txt", top / "a.txt"));
}

TEST(LspLink, ProblemsAreOrderedErrorsFirstThenUriLineAndColumn) {
  LspClient client;
  // The message spells out URI, line and column, so the expected order can be written as plain
  // strings.
  const auto d = [](const char* uri, lsp::DiagnosticSeverity s, std::uint32_t line, std::uint32_t col) {
    lsp::LspDiagnostic out;
    out.uri = uri;
    out.severity = s;
    out.range = {line, col, line, col + 1};
    out.message = std::string(uri) + ":" + std::to_string(line) + ":" + std::to_string(col);
    return out;
  };
  using S = lsp::DiagnosticSeverity;
  client.diagnostics_by_uri["file:///b"] = {{d("file:///b", S::Warning, 1, 0), d("file:///b", S::Error, 9, 4),
                                             d("file:///b", S::Error, 9, 2)},
                                            1};
  client.diagnostics_by_uri["file:///a"] = {{d("file:///a", S::Hint, 0, 0), d("file:///a", S::Error, 20, 0),
                                             d("file:///a", S::Unspecified, 0, 0)},
                                            1};
  std::vector<std::string> got;
  for (const lsp::LspDiagnostic& p : collect_problems(client)) got.push_back(p.message);
  EXPECT_EQ(got, (std::vector<std::string>{"file:///a:20:0", "file:///b:9:2", "file:///b:9:4", "file:///b:1:0",
                                           "file:///a:0:0", "file:///a:0:0"}));
  // 250 diagnostics keep the first 200 of the order.
  LspClient many;
  // Five documents with 50 errors each make 250. The first 200 in order are exactly those of m0 to
  // m3, so the last one kept belongs to m3.
  for (int u = 0; u < 5; ++u) {
    auto& list = many.diagnostics_by_uri["file:///m" + std::to_string(u)].diagnostics;
    for (std::uint32_t i = 0; i < 50; ++i) list.push_back(d(("file:///m" + std::to_string(u)).c_str(), S::Error, i, 0));
  }
  const auto kept = collect_problems(many);
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept.back().uri, "file:///m3");
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(), order_diagnostics));
}

TEST(LspLink, CaretPositionCountsUtf16Units) {
  EditorDocument doc;
  // Offsets count characters: the emoji is 3, x is 4, ä is 5 and y is 6.
  doc.set_text("ab\n\xF0\x9F\x98\x80x\xC3\xA4y\n");
  ViewSelections sel;
  struct Case {
    std::size_t head;
    std::uint32_t line, column;
  };
  // The emoji takes two UTF-16 units, so offset 4 is column 2, and offset 6 is 2 + 1 + 1 = 4.
  // Offset 99 lies past the end and is pulled back to the empty last line.
  for (const Case c : {Case{0, 0, 0}, Case{2, 0, 2}, Case{3, 1, 0}, Case{4, 1, 2}, Case{6, 1, 4}, Case{99, 2, 0}}) {
    sel.selections = {Selection{std::nullopt, c.head, c.head}};
    EXPECT_EQ(cursor_lsp_position(sel, doc), (std::pair<std::uint32_t, std::uint32_t>{c.line, c.column})) << c.head;
  }
}

TEST(LspLink, StrokeColumnsAreClampedToTheText) {
  EditorDocument doc;
  doc.set_text("abcdef\n\nxyz");
  const auto diag = [](std::uint32_t sl, std::uint32_t sc, std::uint32_t el, std::uint32_t ec) {
    lsp::LspDiagnostic d;
    d.range = {sl, sc, el, ec};
    return d;
  };
  using Cols = std::optional<std::pair<std::size_t, std::size_t>>;
  // `cols` is a half-open span of columns on `line`, and nullopt where the diagnostic has no
  // stroke on that line.
  struct Case {
    lsp::LspDiagnostic d;
    std::size_t line;
    Cols cols;
  };
  const Case cases[] = {
      {diag(0, 1, 0, 4), 0, Cols({1, 4})},
      {diag(0, 4, 0, 1), 0, Cols({1, 4})},     // reversed: between its ends
      {diag(0, 2, 0, 99), 0, Cols({2, 6})},    // past the end: the line's end
      {diag(0, 6, 0, 6), 0, Cols({6, 7})},     // at the end: still one column
      {diag(1, 0, 1, 0), 1, Cols({0, 1})},     // an empty line
      {diag(0, 3, 2, 1), 1, Cols({0, 1})},     // a line inside a longer range
      {diag(0, 3, 2, 1), 2, Cols({0, 1})},
      {diag(2, 1, 0, 3), 0, Cols({3, 6})},     // reversed over lines
      {diag(9, 0, 9, 4), 2, std::nullopt},     // a line the text no longer has
      {diag(0, 0, 0, 2), 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diagnostic_columns(doc, c.d, c.line), c.cols)
        << c.d.range.start_line << ":" << c.d.range.start_character << "-" << c.d.range.end_line << ":"
        << c.d.range.end_character << " on " << c.line;
  }
  EXPECT_EQ(diagnostic_color(lsp::DiagnosticSeverity::Error, true), ui::Color32::rgb(240, 108, 108));
  EXPECT_EQ(diagnostic_color(lsp::DiagnosticSeverity::Warning, false), ui::Color32::rgb(176, 134, 0));
  EXPECT_EQ(diagnostic_color(lsp::DiagnosticSeverity::Unspecified, true), ui::Color32::rgb(136, 136, 136));
}

}  // namespace
}  // namespace vessarin::editor
