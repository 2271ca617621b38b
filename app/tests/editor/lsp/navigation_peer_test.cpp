// clangd on a two-file C project with its compile_commands.json, through the
// editor in headless frames: F12 on a call opens the other file at the
// definition and Alt+Left comes back; Shift+F12 lists the references in the
// Code Navigation panel; the panel's outline lists the file's functions, its
// Problems the file's error, and a workspace symbol search finds a function
// whose click puts the caret on it. And organize imports from a scripted
// python3 server, as no pinned server offers it as an edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "editor/editor_support.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/wait.hpp"

namespace vessarin::editor {
namespace {

namespace stdfs = std::filesystem;
namespace vt = vessarin::testing;
using testing::EditorRig;

void peer_frames(EditorRig& rig, int n) {
  for (int i = 0; i < n; ++i) rig.frame();
}

bool lists(EditorRig& rig, const std::string& line) {
  const auto& lines = rig.editor().layout().panel_lines;
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Draws frames until `done`, asking again with `ask` whenever the last
// request was answered without it (clangd answers empty until it has
// parsed the file).
bool until(EditorRig& rig, const std::function<void()>& ask, const std::function<bool()>& done) {
  return vt::wait_until(
      [&] {
        if (!rig.editor().pending_navigation && !done()) ask();
        peer_frames(rig, 2);
        return done();
      },
      std::chrono::seconds(60));
}

TEST(NavigationPeer, ClangdDefinitionReferencesOutlineProblemsAndWorkspaceSymbols) {
  REQUIRE_PEER("clangd");
  EditorRig rig{1200, 800};
  const stdfs::path root = rig.root();
  const std::string main_text =
      "int compute(int x);\n\nint main(void) {\n  int a = compute(3);\n  return compute(a) + missing;\n}\n";
  const std::string util_text = "int compute(int x) { return x * 2; }\n\nint helper_total(void) { return 7; }\n";
  rig.file("main.c", main_text);
  rig.file("util.c", util_text);
  rig.file("compile_commands.json",
           "[{\"directory\":\"" + root.string() + "\",\"file\":\"main.c\",\"command\":\"cc -c main.c\"},"
           "{\"directory\":\"" + root.string() + "\",\"file\":\"util.c\",\"command\":\"cc -c util.c\"}]");
  rig.open_file(root / "main.c");
  rig.editor().tabs()[0].preview = false;
  rig.editor().side_panel_open = true;
  // The index of the closed file is what lets the definition reach it.
  ASSERT_TRUE(vt::wait_until(
      [&] {
        rig.frame();
        std::error_code ec;
        for (const auto& e : stdfs::recursive_directory_iterator(root / ".cache", ec)) {
          if (e.path().filename().string().rfind("util.c.", 0) == 0) return true;
        }
        return false;
      },
      std::chrono::seconds(60)))
      << "clangd indexes the project";
  Editor& editor = rig.editor();
  const std::size_t call = main_text.find("compute(3)") + 2;
  editor.tabs()[0].file.selections.set_caret(call, false);

  // F12: the other file at the definition. Until clangd has loaded the
  // index it wrote, it names the declaration in main.c: the jump is asked
  // again from the call.
  const auto at_definition = [&] {
    const OpenTab* shown = editor.active_tab();
    return editor.status_text() == "Opened Definition." && shown != nullptr && shown->file.path.filename() == "util.c" &&
           !editor.loads_pending();
  };
  ASSERT_TRUE(until(
      rig,
      [&] {
        for (std::size_t i = 0; i < editor.tabs().size(); ++i) {
          if (editor.tabs()[i].file.path.filename() == "main.c") editor.set_active(i);
        }
        editor.active_tab()->file.selections.set_caret(call, false);
        rig.ui().key(ui::Key::F12);
      },
      at_definition))
      << editor.status_text();
  OpenTab* tab = editor.active_tab();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->file.path.filename(), "util.c");
  EXPECT_EQ(tab->file.selections.selections.front().head, util_text.find("compute") + 7);
  ASSERT_TRUE(editor.navigation_entry);
  EXPECT_EQ(editor.navigation_entry->origin_path, "main.c");
  EXPECT_EQ(editor.navigation_entry->identifier, "compute");
  EXPECT_EQ(editor.navigation_entry->source, "lsp");
  ASSERT_EQ(editor.navigation_entry->definitions.size(), 1u);
  EXPECT_EQ(editor.navigation_entry->definitions[0].path, "util.c");
  EXPECT_EQ(editor.navigation_entry->definitions[0].start_line, 1u);
  EXPECT_TRUE(editor.navigation_entry->answers("main.c", 4, 12));
  // Alt+Left: back at the call.
  rig.ui().key(ui::Key::Left, ui::Mods{.alt = true});
  peer_frames(rig, 3);
  tab = editor.active_tab();
  EXPECT_EQ(tab->file.path.filename(), "main.c");
  EXPECT_EQ(tab->file.selections.selections.front().head, call);

  // Shift+F12: the declaration and both calls (and the definition) listed.
  ASSERT_TRUE(until(
      rig, [&] { rig.ui().key(ui::Key::F12, ui::Mods{.shift = true}); },
      [&] { return editor.peek && editor.peek->results.size() >= 3; }))
      << editor.status_text();
  peer_frames(rig, 2);
  EXPECT_NE(editor.status_text().find(" results. Choose a location below."), std::string::npos);
  EXPECT_TRUE(lists(rig, "main.c  4:11")) << "the first call";
  EXPECT_TRUE(lists(rig, "main.c  5:10")) << "the second call";

  // The outline and Problems of the panel.
  ASSERT_TRUE(vt::wait_until([&] {
    rig.frame();
    return lists(rig, "main  3:5") && lists(rig, "1 errors, 0 warnings");
  })) << "outline and problems";
  bool listed_error = false;
  for (const std::string& line : editor.layout().panel_lines) {
    listed_error = listed_error || (line.rfind("error  main.c:5:23  ", 0) == 0);
  }
  EXPECT_TRUE(listed_error);

  // A workspace symbol search for the other file's function.
  editor.workspace_symbol_query = "helper_total";
  ASSERT_TRUE(vt::wait_until(
      [&] {
        if (!editor.pending_workspace_symbols) editor.search_workspace_symbols();
        peer_frames(rig, 2);
        return !editor.lsp_client().workspace_symbol_results.empty();
      },
      std::chrono::seconds(60)));
  peer_frames(rig, 2);
  const auto& buttons = editor.layout().nav_buttons;
  ASSERT_TRUE(buttons.count("Workspace symbol 0"));
  rig.click(buttons.at("Workspace symbol 0"));
  peer_frames(rig, 2);
  tab = editor.active_tab();
  EXPECT_EQ(tab->file.path.filename(), "util.c");
  EXPECT_EQ(tab->file.document.line_of_char(tab->file.selections.selections.front().head), 2u);
}

// A scripted server that answers initialize and, for source.organizeImports,
// one action whose edit sorts the first two lines.
constexpr const char* kOrganizeServer = R"PY(
import json, sys
def read():
    length = 0
    while True:
        line = sys.stdin.buffer.readline()
        if not line:
            sys.exit(0)
        line = line.strip()
        if not line:
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    return json.loads(sys.stdin.buffer.read(length))
def send(message):
    body = json.dumps(message).encode()
    sys.stdout.buffer.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    sys.stdout.buffer.flush()
while True:
    m = read()
    method = m.get("method")
    if method == "initialize":
        send({"jsonrpc": "2.0", "id": m["id"], "result": {"capabilities": {"textDocumentSync": 1, "codeActionProvider": True}}})
    elif method == "shutdown":
        send({"jsonrpc": "2.0", "id": m["id"], "result": None})
    elif method == "exit":
        sys.exit(0)
    elif method == "textDocument/codeAction":
        uri = m["params"]["textDocument"]["uri"]
        only = m["params"]["context"].get("only", [])
        result = []
        if "source.organizeImports" in only:
            edit = {"changes": {uri: [{"range": {"start": {"line": 0, "character": 0}, "end": {"line": 2, "character": 0}},
                                       "newText": "import os\nimport sys\n"}]}}
            result = [{"title": "Organize Imports", "kind": "source.organizeImports", "edit": edit}]
        send({"jsonrpc": "2.0", "id": m["id"], "result": result})
    elif "id" in m:
        send({"jsonrpc": "2.0", "id": m["id"], "result": None})
)PY";

TEST(NavigationPeer, AScriptedServerOrganizesImportsBeforeASave) {
  REQUIRE_PEER("python3");
  EditorRig rig;
  const stdfs::path script = rig.file("organize_server.py", kOrganizeServer);
  LspClient& client = rig.editor().lsp_client();
  client.worker_config.server_override =
      lsp::LspWorkerConfig::ServerOverride{*vt::find_program("python3"), {script.string()}};
  rig.settings().organize_imports_on_save = true;
  rig.open_kept("m.py", "import sys\nimport os\n");
  const stdfs::path file = rig.root() / "m.py";
  peer_frames(rig, 3);
  // Shift+Alt+O on its own.
  ASSERT_TRUE(vt::wait_until(
      [&] {
        if (!rig.editor().pending_organize_imports) rig.ui().key(ui::Key::O, ui::Mods{.shift = true, .alt = true});
        peer_frames(rig, 2);
        return rig.editor().status_text() == "Imports organized.";
      },
      std::chrono::seconds(30)))
      << rig.editor().status_text();
  OpenTab& tab = rig.editor().tabs()[0];
  EXPECT_EQ(tab.file.document.to_utf8(), "import os\nimport sys\n");
  // Again unsorted, then Ctrl+S: sorted and saved.
  tab.file.document.replace_range(0, tab.file.document.size(), std::string_view("import sys\nimport os\n"));
  peer_frames(rig, 2);
  rig.ui().key(ui::Key::S, ui::Mods{.ctrl = true});
  ASSERT_TRUE(vt::wait_until(
      [&] {
        peer_frames(rig, 1);
        return vt::read_text(file) == "import os\nimport sys\n" && !rig.editor().saves_pending();
      },
      std::chrono::seconds(30)))
      << vt::read_text(file);
  EXPECT_FALSE(tab.dirty());
}

}  // namespace
}  // namespace vessarin::editor
