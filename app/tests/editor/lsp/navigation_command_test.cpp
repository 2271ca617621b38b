// The language commands at the caret against a stand-in worker channel:
// F12 and Shift+F12 with their statuses and refusals, the answers (one
// jumps with the origin on the history, several wait in the peek list, none
// keeps the caret, a late one is dropped), the agents' navigation entry,
// organize imports on its own and before a save, and the Code Navigation
// panel's header, outline, workspace symbols and Problems.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/editor_support.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "editor/navigation_command.hpp"
#include "lsp/file_uri.hpp"
#include "lsp/servers.hpp"
#include "support/files.hpp"
#include "support/wait.hpp"

namespace vessarin::editor {
namespace {

namespace stdfs = std::filesystem;
using testing::EditorRig;
using vessarin::testing::read_text;
using vessarin::testing::wait_until;

std::string nav_uri(const stdfs::path& p) { return lsp::file_uri_from_path(p); }

// `n` frames, then more while a file they opened is read or a save they
// started is written.
void nav_frames(EditorRig& rig, int n = 3) {
  for (int i = 0; i < n; ++i) rig.frame();
  EXPECT_TRUE(rig.settle_loads());
  EXPECT_TRUE(rig.settle_saves());
}

// Frames until a workspace edit's plan and disk half have answered.
void edits_settle(EditorRig& rig) {
  // Frames have to run inside the wait because the edit moves on from frame to frame. A timeout
  // fails the test but leaves just this helper, so the caller goes on.
  ASSERT_TRUE(wait_until([&] {
    rig.frame();
    return !rig.editor().workspace_edit_busy();
  }));
}

void click_nav(EditorRig& rig, const std::string& label) {
  // The buttons are looked up in the layout of the last drawn frame, so the panel has to be drawn
  // in its current state before the search.
  nav_frames(rig);
  const auto& buttons = rig.editor().layout().nav_buttons;
  const auto it = buttons.find(label);
  // A missing button fails the test but returns from this helper alone; the checks after the call
  // still run.
  ASSERT_NE(it, buttons.end()) << label;
  rig.click(it->second);
  nav_frames(rig, 2);
}

// A rig whose language server link is a channel the test reads: requests go
// out as on a running worker, answers are put on the client's queues.
struct NavRig {
  // Wide enough for the side panel to be drawn, which a window 300 wide is not.
  EditorRig rig{1200, 800};
  lsp::LspInbox inbox = make_channel<lsp::LspCommand>();
  NavRig() {
    LspClient& client = rig.editor().lsp_client();
    client.worker_config.server_override = lsp::LspWorkerConfig::ServerOverride{"/nonexistent/server", {}};
    // With a sender already in place the client takes the worker to be running and starts none.
    client.command_sender = inbox;
    // The test keeps no handle to this channel and sends nothing through it. Answers are put
    // straight on the client's result queues instead.
    client.event_receiver = make_channel<lsp::LspEvent>();
  }
  LspClient& client() { return rig.editor().lsp_client(); }
  Editor& editor() { return rig.editor(); }
  OpenTab& tab() { return editor().tabs()[editor().active()]; }
  // Empties the channel and keeps the last command of the wanted type. Others are lost, so each
  // step may call it once and has to copy what it needs later.
  template <class C>
  std::optional<C> last_sent() {
    std::optional<C> out;
    while (auto c = inbox->try_recv()) {
      if (auto* x = std::get_if<C>(&*c)) out = *x;
    }
    return out;
  }
  // Throws away what opening files sent, such as their own fold and symbol requests, so that a
  // later last_sent sees the command under test.
  void drain() {
    while (inbox->try_recv()) {
    }
  }
};

lsp::LspLocation location(const stdfs::path& file, std::uint32_t line, std::uint32_t c0, std::uint32_t c1,
                          std::string name = {}) {
  lsp::LspLocation l;
  l.uri = nav_uri(file);
  l.name = std::move(name);
  l.range = lsp::LspRange{line, c0, line, c1};
  return l;
}

// Copies token, version, URI and kind from the request, as the editor matches an answer by them.
// Building it from an older request therefore gives a late answer.
lsp::event::Navigation answer(const lsp::command::Navigate& sent, std::vector<lsp::LspLocation> locations) {
  lsp::event::Navigation n;
  n.uri = sent.uri;
  n.request_token = sent.request_token;
  n.version = sent.version;
  n.kind = sent.kind;
  n.locations = std::move(locations);
  return n;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(NavigationCommand, RefusalsAndTheRequestsStatuses) {
  NavRig r;
  // No text tab: refused.
  r.editor().request_navigation(lsp::NavigationKind::Definition);
  EXPECT_EQ(r.editor().status_text(), "Open a text file to use code navigation.");
  r.rig.open_kept("main.c", "int value;  \nint f() { return value; }\n");
  nav_frames(r.rig);
  r.drain();
  struct Case {
    std::size_t caret;
    bool shift;
    std::string status;
    std::string query;
  };
  // "value" takes offsets 4 to 8 of the first line. Caret 6 is inside it, 9 is directly behind its
  // last letter, and 11 stands between two blanks where no word touches it.
  const std::vector<Case> cases{
      {11, false, "Place the caret on a symbol first.", ""},
      // After an identifier, before a space: that identifier.
      {9, false, "Finding Definition...", "value"},
      {6, true, "Finding References...", "value"},
  };
  for (const Case& c : cases) {
    r.tab().file.selections.set_caret(c.caret, false);
    r.rig.ui().key(ui::Key::F12, ui::Mods{.shift = c.shift});
    nav_frames(r.rig, 2);
    EXPECT_EQ(r.editor().status_text(), c.status) << c.caret;
    const auto sent = r.last_sent<lsp::command::Navigate>();
    // An empty query in the table stands for a refusal, in which case no Navigate may have been
    // sent.
    ASSERT_EQ(sent.has_value(), !c.query.empty()) << c.caret;
    if (sent) {
      EXPECT_EQ(sent->query, c.query);
      EXPECT_EQ(sent->kind, c.shift ? lsp::NavigationKind::References : lsp::NavigationKind::Definition);
      EXPECT_EQ(sent->line, 0u);
      // The caret's own column is sent, not the start of the word; on this plain ASCII first line
      // it equals the offset.
      EXPECT_EQ(sent->character, c.caret);
    }
  }
  r.editor().request_navigation(lsp::NavigationKind::TypeDefinition);
  EXPECT_EQ(r.editor().status_text(), "Finding Type definition...");
  // A non-ASCII letter cuts the word.
  EXPECT_EQ(identifier_span_at(Rope::from_utf8("ab\u00e9cd"), 1), (std::pair<std::size_t, std::size_t>{0, 2}));
  // Without a worker nothing is sent.
  r.client().command_sender.reset();
  // The caret is put back on a symbol, so the refusal can't come from a missing word and has to
  // come from the missing worker.
  r.tab().file.selections.set_caret(6, false);
  r.editor().request_navigation(lsp::NavigationKind::Definition);
  EXPECT_EQ(r.editor().status_text(),
            "Language server is not ready for this command. Check the file's LSP status.");
}

TEST(NavigationCommand, OneAnswerJumpsSeveralWaitInThePeekNoneKeepsTheCaret) {
  NavRig r;
  const std::string main_text = "int compute(int x);\nint main(void) { return compute(3); }\n";
  r.rig.open_kept("main.c", main_text);
  const stdfs::path main_c = r.rig.root() / "main.c";
  const stdfs::path util_c = r.rig.file("util.c", "int compute(int x) { return x; }\n");
  nav_frames(r.rig);
  r.drain();
  // The first line has 20 characters with its line break and the call starts at column 24 of the
  // second, so the name starts at 44 and the caret is at 47, inside "compute".
  const std::size_t caret = main_text.find("compute(3)") + 3;

  // None: the caret stays, the peek says so.
  r.tab().file.selections.set_caret(caret, false);
  r.editor().request_navigation(lsp::NavigationKind::Definition);
  auto sent = r.last_sent<lsp::command::Navigate>();
  ASSERT_TRUE(sent);
  // The answer waits on the client's queue until a frame takes it, hence the frames that follow.
  r.client().navigation_results.push_back(answer(*sent, {}));
  nav_frames(r.rig, 3);
  EXPECT_EQ(r.editor().status_text(), "No definition found. Original position is unchanged.");
  EXPECT_EQ(r.tab().file.selections.selections.front().head, caret);
  EXPECT_TRUE(has_line(r.editor().layout().panel_lines, "No results. Original position is unchanged."));
  click_nav(r.rig, "Close peek");
  // The peek has to be gone before the next case, which expects to find it opened by its own
  // answer.
  EXPECT_FALSE(r.editor().peek);

  // Three: listed, the caret stays.
  r.editor().request_navigation(lsp::NavigationKind::Definition);
  sent = r.last_sent<lsp::command::Navigate>();
  r.client().navigation_results.push_back(
      answer(*sent, {location(util_c, 0, 4, 11), location(main_c, 0, 4, 11), location(main_c, 1, 24, 31)}));
  nav_frames(r.rig, 3);
  EXPECT_EQ(r.editor().status_text(), "3 results. Choose a location below.");
  // Several results are a choice for the user: neither the active file nor the caret may move
  // before one is clicked.
  EXPECT_EQ(r.tab().file.path, main_c);
  EXPECT_EQ(r.tab().file.selections.selections.front().head, caret);
  ASSERT_TRUE(r.editor().peek);
  EXPECT_TRUE(has_line(r.editor().layout().panel_lines, "util.c  1:5"));
  EXPECT_TRUE(has_line(r.editor().layout().panel_lines, "main.c  2:25"));
  // A click pushes the origin and opens the location.
  click_nav(r.rig, "Peek 0");
  EXPECT_EQ(r.editor().tabs()[r.editor().active()].file.path, util_c);
  // One entry for one jump: listing the results added nothing to the history.
  ASSERT_EQ(r.editor().navigation_history().back_stack().size(), 1u);
  EXPECT_EQ(r.editor().navigation_history().back_stack().back().path, main_c);
  EXPECT_TRUE(r.editor().peek) << "the peek stays open";
  // Alt+Left goes back through the history and has to restore the caret as well as the file.
  r.rig.ui().key(ui::Key::Left, ui::Mods{.alt = true});
  nav_frames(r.rig, 2);
  EXPECT_EQ(r.tab().file.path, main_c);
  EXPECT_EQ(r.tab().file.selections.selections.front().head, caret);

  // A references reply after a newer request is dropped.
  r.editor().request_navigation(lsp::NavigationKind::References);
  // Taken before the second request, because the next last_sent would drop this command and return
  // the newer one.
  const auto older = r.last_sent<lsp::command::Navigate>();
  r.editor().request_navigation(lsp::NavigationKind::References);
  const auto newer = r.last_sent<lsp::command::Navigate>();
  // The older token no longer matches the pending request, so the answer must not open util.c or
  // change the status.
  r.client().navigation_results.push_back(answer(*older, {location(util_c, 0, 4, 11)}));
  nav_frames(r.rig, 2);
  EXPECT_EQ(r.editor().status_text(), "Finding References...");
  // The newer request is still waiting; dropping the late answer must not clear it.
  EXPECT_TRUE(r.editor().pending_navigation);

  // One: the other file opens with the origin on the history first.
  r.editor().request_navigation(lsp::NavigationKind::Definition);
  // This definition request takes the place of the references request that was never answered.
  sent = r.last_sent<lsp::command::Navigate>();
  r.client().navigation_results.push_back(answer(*sent, {location(util_c, 0, 4, 11)}));
  nav_frames(r.rig, 2);
  EXPECT_EQ(r.editor().status_text(), "Opened Definition.");
  EXPECT_EQ(r.tab().file.path, util_c);
  // The jump leaves the head at the end of the range, column 11, which on the first line is also
  // offset 11.
  EXPECT_EQ(r.tab().file.selections.selections.front().head, 11u);
  // A single result needs no list, so the peek left over from the earlier answer closes.
  EXPECT_FALSE(r.editor().peek);
  // The agents' entry: the origin and the definition, one-based.
  ASSERT_TRUE(r.editor().navigation_entry);
  const NavigationEntry& entry = *r.editor().navigation_entry;
  EXPECT_EQ(entry.origin_path, "main.c");
  EXPECT_EQ(entry.identifier, "compute");
  EXPECT_EQ(entry.source, "lsp");
  EXPECT_EQ(entry.start_line, 2u);
  EXPECT_EQ(entry.start_column, 25u);
  EXPECT_EQ(entry.end_column, 32u);
  ASSERT_EQ(entry.definitions.size(), 1u);
  EXPECT_TRUE(entry.references.empty());
  EXPECT_EQ(entry.definitions[0].path, "util.c");
  EXPECT_EQ(entry.definitions[0].start_line, 1u);
  EXPECT_EQ(entry.definitions[0].start_character, 5u);
  EXPECT_TRUE(entry.definitions[0].definition);
  EXPECT_TRUE(entry.answers("main.c", 2, 27));
  EXPECT_FALSE(entry.answers("main.c", 1, 27));
  EXPECT_FALSE(entry.answers("util.c", 2, 27));
  r.rig.ui().key(ui::Key::Left, ui::Mods{.alt = true});
  nav_frames(r.rig, 2);
  EXPECT_EQ(r.tab().file.path, main_c);
}

TEST(NavigationCommand, ManyLocationsAndAReplyForAClosedTab) {
  NavRig r;
  r.rig.open_kept("a.c", "int a;\n");
  r.rig.open_kept("b.c", "int b;\n");
  nav_frames(r.rig);
  r.drain();
  // Makes a.c the active tab, so that the request comes from the one that is closed later.
  r.editor().set_active(0);
  nav_frames(r.rig, 1);
  r.tab().file.selections.set_caret(4, false);
  r.editor().request_navigation(lsp::NavigationKind::References);
  const auto sent = r.last_sent<lsp::command::Navigate>();
  ASSERT_TRUE(sent);
  std::vector<lsp::LspLocation> many;
  // Fills the list to its limit. The line numbers run far past the one-line file, which is fine
  // because listing a location does not open it.
  for (std::uint32_t i = 0; i < lsp::kMaxListedRecords; ++i) many.push_back(location(r.rig.root() / "a.c", i, 0, 1));
  // The tab the request came from closes before the answer.
  r.editor().close_tab(0);
  // The answer is matched to the request and not to an open tab, so it is still listed after its
  // tab has gone.
  r.client().navigation_results.push_back(answer(*sent, many));
  nav_frames(r.rig, 3);
  EXPECT_EQ(r.editor().status_text(), "200 results. Choose a location below.");
  ASSERT_TRUE(r.editor().peek);
  EXPECT_EQ(r.editor().peek->results.size(), 200u);
  ASSERT_TRUE(r.editor().navigation_entry);
  // For a references request the locations go into the entry's references; a definition request
  // fills its definitions instead.
  EXPECT_EQ(r.editor().navigation_entry->references.size(), 200u);
}

// Repeats the request's token, URI and version, without which the reply would not count as the
// answer to it.
lsp::event::CodeActions actions_reply(const lsp::command::CodeActions& sent, std::vector<lsp::LspCodeAction> list) {
  lsp::event::CodeActions a;
  a.uri = sent.uri;
  a.request_token = sent.request_token;
  a.version = sent.version;
  a.actions = std::move(list);
  return a;
}

// A text edit in the protocol's JSON form. Lines and columns are zero-based and the end is
// exclusive; equal ends make it an insertion.
Json nav_text_edit(std::uint32_t l0, std::uint32_t c0, std::uint32_t l1, std::uint32_t c1, std::string text) {
  return Json{{"range", {{"start", {{"line", l0}, {"character", c0}}}, {"end", {{"line", l1}, {"character", c1}}}}},
              {"newText", std::move(text)}};
}

TEST(OrganizeImports, TheFirstAcceptedSourceActionAppliesAndNoneSaysSo) {
  NavRig r;
  r.rig.open_kept("m.py", "import sys\nimport os\n");
  const stdfs::path file = r.rig.root() / "m.py";
  nav_frames(r.rig);
  r.drain();
  r.rig.ui().key(ui::Key::O, ui::Mods{.shift = true, .alt = true});
  nav_frames(r.rig, 1);
  auto sent = r.last_sent<lsp::command::CodeActions>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->only, std::vector<std::string>{"source.organizeImports"});
  EXPECT_EQ(sent->line, 0u);
  EXPECT_EQ(sent->character, 0u);
  // The request asks for an action on the whole file, so it carries the position 0:0 and no
  // diagnostics.
  EXPECT_TRUE(sent->diagnostics.empty());
  EXPECT_EQ(r.editor().status_text(), "Organizing imports...");
  // A refused command comes first; the accepted edit after it applies.
  lsp::LspCodeAction run;
  run.title = "Organize with a script";
  run.kind = "source.organizeImports";
  // Its edit is empty and it also carries a command, which is what gets it refused although its
  // kind fits.
  run.edit = std::make_shared<const Json>(Json{{"changes", Json::object()}});
  run.command = std::make_shared<const Json>(Json{{"command", "npm.runScript"}});
  // This one has a usable edit but the wrong kind. If it were taken, an X would appear at the
  // start of the file.
  lsp::LspCodeAction quick;
  quick.title = "Not this one";
  quick.kind = "quickfix";
  quick.edit = std::make_shared<const Json>(Json{{"changes", {{nav_uri(file), Json::array({nav_text_edit(0, 0, 0, 0, "X")})}}}});
  lsp::LspCodeAction organize;
  organize.title = "Organize Imports";
  organize.kind = "source.organizeImports";
  // From 0:0 to 2:0 covers both import lines with their line breaks, so the new text replaces the
  // file's whole content.
  organize.edit = std::make_shared<const Json>(
      Json{{"changes", {{nav_uri(file), Json::array({nav_text_edit(0, 0, 2, 0, "import os\nimport sys\n")})}}}});
  r.client().code_action_results.push_back(actions_reply(*sent, {run, quick, organize}));
  nav_frames(r.rig, 2);
  // The edit is planned and applied over several frames, so status and text can't be checked
  // before it has settled.
  edits_settle(r.rig);
  EXPECT_EQ(r.editor().status_text(), "Imports organized.");
  EXPECT_EQ(r.tab().file.document.to_utf8(), "import os\nimport sys\n");
  EXPECT_TRUE(r.editor().code_actions.empty()) << "not listed as code actions";
  // Nothing acceptable.
  r.editor().request_organize_imports(false);
  sent = r.last_sent<lsp::command::CodeActions>();
  // The same refused action alone: with no other to fall back on, the editor reports that there
  // was nothing to apply.
  r.client().code_action_results.push_back(actions_reply(*sent, {run}));
  nav_frames(r.rig, 2);
  EXPECT_EQ(r.editor().status_text(), "Imports are already organized, or no edit was offered.");
  // Not ready.
  r.client().command_sender.reset();
  r.editor().request_organize_imports(false);
  EXPECT_EQ(r.editor().status_text(), "Language server is not ready to organize imports.");
}

TEST(OrganizeImports, ASaveGoesOnWithOrWithoutAServer) {
  NavRig r;
  r.rig.settings().organize_imports_on_save = true;
  r.rig.open_kept("m.py", "import sys\nimport os\n");
  const stdfs::path file = r.rig.root() / "m.py";
  nav_frames(r.rig);
  r.drain();
  r.tab().file.document.insert(0, "# x\n");
  nav_frames(r.rig, 1);
  // With a server: the answer applies, then the file is saved.
  r.rig.ui().key(ui::Key::S, ui::Mods{.ctrl = true});
  nav_frames(r.rig, 1);
  const auto sent = r.last_sent<lsp::command::CodeActions>();
  ASSERT_TRUE(sent);
  // The disk still holds the old text, without even the new comment line: the save is held back
  // until the answer comes.
  EXPECT_EQ(read_text(file), "import sys\nimport os\n") << "waits for the answer";
  lsp::LspCodeAction organize;
  organize.kind = "source.organizeImports";
  organize.edit = std::make_shared<const Json>(
      Json{{"changes", {{nav_uri(file), Json::array({nav_text_edit(1, 0, 3, 0, "import os\nimport sys\n")})}}}});
  r.client().code_action_results.push_back(actions_reply(*sent, {organize}));
  nav_frames(r.rig, 2);
  // The order matters: the edit has to be in the document before the save it was holding back can
  // write the result.
  edits_settle(r.rig);
  ASSERT_TRUE(r.rig.settle_saves());
  EXPECT_EQ(read_text(file), "# x\nimport os\nimport sys\n");
  EXPECT_FALSE(r.tab().dirty());
  // Without one the save goes on at once, without a warning.
  r.client().command_sender.reset();
  r.tab().file.document.insert(0, "# y\n");
  // Kept to show that a save without a server leaves the status line untouched.
  const std::string before = r.editor().status_text();
  r.rig.ui().key(ui::Key::S, ui::Mods{.ctrl = true});
  nav_frames(r.rig, 1);
  ASSERT_TRUE(r.rig.settle_saves());
  EXPECT_EQ(read_text(file), "# y\n# x\nimport os\nimport sys\n");
  EXPECT_EQ(r.editor().status_text(), before);
}

TEST(CodeNavigationPanel, HeaderMessages) {
  EditorRig rig{1200, 800};
  rig.editor().side_panel_open = true;
  rig.open_kept("notes.txt", "plain\n");
  nav_frames(rig);
  EXPECT_EQ(rig.editor().layout().panel_header, "No language server is configured for txt files.");
  // Disabled commands while not ready: a click does nothing.
  click_nav(rig, "Panel Definition");
  EXPECT_EQ(rig.editor().status_text(), "");
  // Switched off before the file is opened, so the header is drawn for a disabled server from the
  // start.
  rig.settings().lsp.python = false;
  rig.open_kept("m.py", "import os\n");
  nav_frames(rig);
  const auto summary = lsp::lsp_status_summary("py", rig.settings().lsp);
  ASSERT_TRUE(summary);
  // The expected text is taken from the status summary itself, so the check holds whatever hint it
  // gives on the machine at hand.
  EXPECT_EQ(rig.editor().layout().panel_header, summary->hint);
  // Installed and switched on, but no worker yet.
  NavRig r;
  r.editor().side_panel_open = true;
  r.client().command_sender.reset();
  r.client().worker_failed = true;
  r.rig.settings().lsp.clangd = true;
  r.rig.open_kept("s.c", "int s;\n");
  nav_frames(r.rig);
  const auto c = lsp::lsp_status_summary("c", r.rig.settings().lsp);
  ASSERT_TRUE(c);
  // Whether the C server is installed depends on the machine that runs the test, so each case has
  // its own expected header.
  if (c->installed) {
    EXPECT_EQ(r.editor().layout().panel_header, "Language server is starting for this file. Try again in a moment.");
  } else {
    EXPECT_EQ(r.editor().layout().panel_header, c->hint);
  }
}

TEST(CodeNavigationPanel, OutlineWorkspaceSymbolsAndCutNames) {
  NavRig r;
  r.editor().side_panel_open = true;
  const std::string text = "int alpha(void) { return 1; }\nint beta(void) { return alpha(); }\n";
  r.rig.open_kept("o.c", text);
  const stdfs::path file = r.rig.root() / "o.c";
  nav_frames(r.rig);
  // Without the server's symbols: the syntax tree's, read on the pool.
  ASSERT_TRUE(wait_until([&] {
    // The tree is read on the pool, and its outline reaches the panel in a later frame, so frames
    // run until it shows.
    r.rig.frame();
    return has_line(r.editor().layout().panel_lines, "alpha  1:5");
  }));
  EXPECT_TRUE(has_line(r.editor().layout().panel_lines, "beta  2:5"));
  // The server's, when it sent some; a 1 MB name is cut.
  r.client().document_symbols_by_uri[nav_uri(file)] = {location(file, 1, 4, 8, "beta"),
                                                       location(file, 0, 4, 9, std::string(1 << 20, 'n'))};
  nav_frames(r.rig);
  EXPECT_TRUE(has_line(r.editor().layout().panel_lines, "beta  2:5"));
  // The name is 1 MB long, so any line under 400 bytes proves the cut, whatever its exact length.
  for (const std::string& line : r.editor().layout().panel_lines) EXPECT_LT(line.size(), 400u);
  // The first outline entry is beta, as in the server's list, although alpha stands higher up in
  // the file.
  click_nav(r.rig, "Outline 0");
  // The selection ends behind the name: beta starts at offset 34, so the head is at 38.
  EXPECT_EQ(r.tab().file.selections.selections.front().head, text.find("beta") + 4);
  // Workspace symbols: blanks do nothing; a query is sent and its answer listed.
  r.drain();
  r.editor().workspace_symbol_query = "   ";
  click_nav(r.rig, "Workspace symbol Search");
  // A query of blanks alone must not reach the server.
  EXPECT_FALSE(r.last_sent<lsp::command::Navigate>());
  r.editor().workspace_symbol_query = "alp";
  click_nav(r.rig, "Workspace symbol Search");
  const auto sent = r.last_sent<lsp::command::Navigate>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->kind, lsp::NavigationKind::WorkspaceSymbols);
  EXPECT_EQ(sent->query, "alp");
  EXPECT_EQ(r.editor().status_text(), "Searching workspace symbols...");
  r.client().workspace_symbol_results = {location(file, 0, 4, 9, "alpha")};
  // The reply's fields name the request that the results belong to, so the token has to be the one
  // just sent.
  r.client().workspace_symbol_reply = lsp::event::ReplyFields{sent->uri, sent->request_token, 0, sent->version};
  nav_frames(r.rig);
  // Unlike a definition, a single symbol is listed and not jumped to; the caret moves when it is
  // clicked.
  EXPECT_EQ(r.editor().status_text(), "1 results. Choose a location below.");
  click_nav(r.rig, "Workspace symbol 0");
  EXPECT_EQ(r.tab().file.selections.selections.front().head, 9u);
  // Not ready.
  r.client().command_sender.reset();
  r.editor().search_workspace_symbols();
  EXPECT_EQ(r.editor().status_text(), "Language server is not ready to search workspace symbols.");
}

lsp::LspDiagnostic diag(std::string uri, lsp::DiagnosticSeverity s, std::uint32_t line, std::uint32_t col,
                        std::string message) {
  lsp::LspDiagnostic d;
  d.uri = std::move(uri);
  d.severity = s;
  // Each range is three columns wide, which decides where the selection ends after a click.
  d.range = lsp::LspRange{line, col, line, col + 3};
  d.message = std::move(message);
  return d;
}

TEST(CodeNavigationPanel, ProblemsCountsLinesAndClicks) {
  NavRig r;
  r.editor().side_panel_open = true;
  r.rig.open_kept("p.c", "int p;\nint q;\n");
  const stdfs::path file = r.rig.root() / "p.c";
  nav_frames(r.rig);
  // Nothing has been published yet, which reads differently from a published empty list.
  EXPECT_TRUE(has_line(r.editor().layout().panel_lines, "Diagnostics appear when a language server publishes them."));
  // An empty list for the file counts as an answer, so the panel can now say that there are no
  // problems.
  r.client().diagnostics_by_uri[nav_uri(file)] = PublishedDiagnostics{};
  nav_frames(r.rig);
  EXPECT_TRUE(has_line(r.editor().layout().panel_lines, "No problems in open files."));
  EXPECT_TRUE(has_line(r.editor().layout().panel_lines, "0 errors, 0 warnings"));
  // 250 warnings and 10 errors: the errors sort first, the counts cover the
  // 200 kept.
  std::vector<lsp::LspDiagnostic> many;
  for (std::uint32_t i = 0; i < 250; ++i) many.push_back(diag(nav_uri(file), lsp::DiagnosticSeverity::Warning, 1, i, "w"));
  // Added after the warnings on purpose: if the list were cut before sorting, these errors would
  // be lost.
  for (std::uint32_t i = 0; i < 10; ++i) many.push_back(diag(nav_uri(file), lsp::DiagnosticSeverity::Error, 0, 4, "e"));
  r.client().diagnostics_by_uri[nav_uri(file)] = PublishedDiagnostics{many, std::nullopt};
  r.client().diagnostics_by_uri["untitled:Scratch"] =
      PublishedDiagnostics{{diag("untitled:Scratch", lsp::DiagnosticSeverity::Error, 1, 1, "elsewhere")}, std::nullopt};
  nav_frames(r.rig);
  // Refers to the layout of the latest frame, so it is used before the next frames draw the panel
  // again.
  const auto& lines = r.editor().layout().panel_lines;
  // Ten errors here and one in the untitled document make 11, which leaves 200 - 11 = 189 places
  // for warnings.
  EXPECT_TRUE(has_line(lines, "11 errors, 189 warnings"));
  EXPECT_TRUE(has_line(lines, "error  p.c:1:5  e"));
  // A URI that is not a file has no name to shorten to, so it is shown whole, followed by the
  // one-based line and column.
  EXPECT_TRUE(has_line(lines, "error  untitled:Scratch:2:2  elsewhere"));
  // A click on the non-file one moves the selection in the active tab.
  r.client().diagnostics_by_uri.erase(nav_uri(file));
  nav_frames(r.rig);
  // The buttons are numbered by position in this list, so the number to click is worked out from
  // the same call.
  const std::vector<lsp::LspDiagnostic> problems = collect_problems(r.client());
  const auto at = std::find_if(problems.begin(), problems.end(),
                               [](const lsp::LspDiagnostic& d) { return d.uri == "untitled:Scratch"; });
  ASSERT_NE(at, problems.end());
  click_nav(r.rig, "Problem " + std::to_string(at - problems.begin()));
  EXPECT_EQ(r.tab().file.path, file);
  EXPECT_EQ(r.tab().file.selections.selections.front().anchor, 8u);
  EXPECT_EQ(r.tab().file.selections.selections.front().head, 11u);
}

TEST(CodeNavigationPanel, ToolbarToggleAndANarrowEditor) {
  NavRig r;
  r.rig.open_kept("t.c", "int t;\n");
  nav_frames(r.rig);
  EXPECT_FALSE(r.editor().side_panel_open);
  click_nav(r.rig, "Outline toggle");
  EXPECT_TRUE(r.editor().side_panel_open);
  EXPECT_GT(r.editor().layout().side_panel_width, 0);
  EXPECT_TRUE(r.editor().layout().nav_buttons.count("Panel Definition"));
  click_nav(r.rig, "Outline toggle");
  EXPECT_FALSE(r.editor().side_panel_open);
  // Too narrow for the panel: it is not drawn.
  EditorRig narrow{300, 400};
  narrow.editor().side_panel_open = true;
  narrow.open_kept("n.c", "int n;\n");
  nav_frames(narrow);
  // The panel is still switched on, but without the room for it none of its buttons may be there
  // to click.
  EXPECT_FALSE(narrow.editor().layout().nav_buttons.count("Panel Definition"));
}

TEST(CodeNavigationPanel, ACodeActionWithoutAKindShowsItsTitleAloneAndANeitherActionIsRefused) {
  NavRig r;
  r.rig.open_kept("k.c", "int k;\n");
  nav_frames(r.rig);
  lsp::LspCodeAction plain;
  plain.title = "Plain title";
  // With an empty kind the label must not end in a pair of empty brackets.
  plain.kind = "";
  lsp::LspCodeAction kinded;
  kinded.title = "Extract";
  kinded.kind = "refactor.extract";
  r.editor().code_actions = {plain, kinded};
  nav_frames(r.rig);
  const std::vector<std::string> texts = r.rig.ui().texts();
  EXPECT_TRUE(has_line(texts, "Plain title"));
  EXPECT_TRUE(has_line(texts, "Extract (refactor.extract)"));
  // The first action has neither an edit nor a command. Choosing it has to give a message and not
  // fail silently.
  r.editor().choose_code_action(0);
  ASSERT_TRUE(r.editor().edit_message);
  EXPECT_EQ(*r.editor().edit_message, "This action is a server command and will not be executed.");
}

TEST(RenameCommand, AnErrorAnswerAndEmptyNames) {
  NavRig r;
  r.editor().side_panel_open = true;
  r.rig.open_kept("r.c", "int value;\n");
  nav_frames(r.rig);
  r.drain();
  // Offset 5 is inside "value", so the prompt has a symbol to rename.
  r.tab().file.selections.set_caret(5, false);
  r.editor().open_rename_prompt();
  // An empty name sends nothing; blanks go as typed.
  r.editor().rename_input = "";
  r.editor().request_rename();
  EXPECT_FALSE(r.last_sent<lsp::command::Rename>());
  r.editor().rename_input = std::string(10'000, ' ');
  nav_frames(r.rig, 2);
  r.editor().request_rename();
  const auto sent = r.last_sent<lsp::command::Rename>();
  ASSERT_TRUE(sent);
  // The name is passed on unchanged, neither trimmed nor shortened.
  EXPECT_EQ(sent->new_name, std::string(10'000, ' '));
  // Carries the fields that match it to the request and no edits, which is how a failed rename
  // arrives.
  lsp::event::Rename failed;
  failed.uri = sent->uri;
  failed.request_token = sent->request_token;
  failed.version = sent->version;
  r.client().rename_results.push_back(failed);
  nav_frames(r.rig, 2);
  EXPECT_EQ(r.editor().status_text(), "Rename returned no edits; the symbol is unchanged.");
  EXPECT_EQ(r.tab().file.document.to_utf8(), "int value;\n");
  // The answer also ends the prompt, even though nothing was renamed.
  EXPECT_FALSE(r.editor().rename_input);
}

}  // namespace
}  // namespace vessarin::editor
