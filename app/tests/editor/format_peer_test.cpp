// Formatting with real programs: stand-in Prettier scripts (a failure with
// its error text, one that never ends, one that prints bytes that are not
// UTF-8, one that prints 100 MB), where Prettier is taken from, the real
// Prettier on a 5,000-line file, clangd against clang-format, and a scripted
// python3 server that organizes imports and formats before a save.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "editor/editor_support.hpp"
#include "editor/format.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/env.hpp"

namespace vessarin::editor {
namespace {

namespace stdfs = std::filesystem;
namespace vt = vessarin::testing;
using testing::EditorRig;

// Missing parent folders are made and an existing script is overwritten, so a test can swap the
// program between runs. The `#!` line and the execute bits are what let the file be started
// directly. The path is returned so that the call can stand where a program is expected.
stdfs::path fmt_script(const stdfs::path& path, const std::string& body) {
  stdfs::create_directories(path.parent_path());
  vt::write_text(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

void fmt_peer_frames(EditorRig& rig, int n = 1) {
  for (int i = 0; i < n; ++i) rig.frame();
}

// Two frames follow the key, so that the editor has handled it before the caller looks at the
// state or presses again.
void fmt_peer_press(EditorRig& rig, ui::Key key, ui::Mods mods) {
  rig.ui().key(key, mods);
  fmt_peer_frames(rig, 2);
}

// PATH with `first` in front of the system folders, and a HOME without
// programs of its own.
struct FmtPath {
  // The order of the members matters: `home_env` is built from `home`, so the folder has to exist
  // first, and on the way out the variable goes before the folder does.
  vt::TempDir home{"fmt-home"};
  vt::ScopedEnv path;
  vt::ScopedEnv home_env;
  // `first` is searched before the PATH the test was started with, which stays in place because
  // the scripts need `cat`, `sed` and `sleep`. Tests that expect no Prettier at all rely on that
  // older PATH holding none.
  explicit FmtPath(const stdfs::path& first)
      : path("PATH", first.string() + ":" + env::text("PATH").value_or("/usr/bin:/bin")),
        home_env("HOME", home.path().string()) {}
};

TEST(PrettierRun, FailuresAreReportedWithTheirTexts) {
  vt::TempDir dir{"fmt-scripts"};
  const CancelFlag stop;
  struct Case {
    std::string name;
    std::string body;
    std::string error;
  };
  // Each script empties its input first, so the run ends for the reason under test and not over
  // unread input. The exit code and the trimmed error text make up the first message. Octal 351 is
  // the byte 0xE9, which cannot stand before a newline in UTF-8. The last prints 100,000,000 bytes
  // against a limit of 33,554,432.
  const std::vector<Case> cases{
      {"exit2", "cat >/dev/null\necho '  [error] x.js: SyntaxError  ' >&2\nexit 2\n",
       "prettier exited 2: [error] x.js: SyntaxError"},
      {"latin1", "cat >/dev/null\nprintf 'caf\\351\\n'\n", "prettier emitted non-UTF-8"},
      {"huge", "cat >/dev/null\nhead -c 100000000 /dev/zero | tr '\\0' a\n", "prettier output is larger than 32 MiB"},
  };
  for (const Case& c : cases) {
    const stdfs::path program = fmt_script(dir.path() / c.name, c.body);
    const PrettierOutcome out =
        run_prettier(program, dir.path() / "x.js", "let a=1\n", kPrettierLimit, kPrettierMaxOutput, stop);
    // A failed run gives no output at all, not even the part that arrived before the limit was
    // passed.
    EXPECT_FALSE(out.output) << c.name;
    EXPECT_EQ(out.error, c.error) << c.name;
  }
  // A file that is not a program does not start.
  vt::write_text(dir.path() / "plain", "x");
  const PrettierOutcome plain =
      run_prettier(dir.path() / "plain", dir.path() / "x.js", "", kPrettierLimit, kPrettierMaxOutput, stop);
  // Only the start is compared, as the rest of the message is the reason the start failed.
  EXPECT_EQ(plain.error.rfind("prettier spawn failed: ", 0), 0u) << plain.error;
  // Input and output pass whole, both pipes read while it runs.
  const stdfs::path echo = fmt_script(dir.path() / "echo", "cat\necho done >&2\n");
  // 300,001 bytes are more than a Linux pipe holds by default. `cat` stops reading once its own
  // output is full, so a caller that wrote everything before reading would hang. The line on
  // stderr does not make a run that exits with 0 a failure.
  std::string big(300'000, 'x');
  big += "\n";
  const PrettierOutcome same = run_prettier(echo, dir.path() / "x.js", big, kPrettierLimit, kPrettierMaxOutput, stop);
  EXPECT_EQ(same.output, big);
}

TEST(PrettierRun, OneThatNeverEndsTimesOutAndItsProcessGroupIsGone) {
  vt::TempDir dir{"fmt-scripts"};
  const stdfs::path pid_file = dir.path() / "pid";
  // The shell starts `sleep` as a child of its own, notes that child's id and waits. Killing just
  // the shell would leave the `sleep` running, so its id is the one worth watching.
  const stdfs::path program =
      fmt_script(dir.path() / "slow", "sleep 30 &\necho $! > '" + pid_file.string() + "'\nwait\n");
  // The limit of 300 ms is far below the 30 s sleep, yet has to leave the script time to write the
  // id that is read below.
  const PrettierOutcome out = run_prettier(program, dir.path() / "x.js", "a\n", std::chrono::milliseconds(300),
                                           kPrettierMaxOutput, CancelFlag{});
  EXPECT_EQ(out.error, "prettier timed out");
  const int pid = std::stoi(vt::read_text(pid_file));
  // Polled, because a killed process can stay visible for a moment until it has been reaped.
  EXPECT_TRUE(vt::wait_until([&] { return !platform::process_alive(pid); })) << "the sleep outlived the run";
}

TEST(PrettierRun, AWorkspaceCopyOnlyWhenAllowedOneOnPathEitherWay) {
  vt::TempDir workspace{"fmt-ws"};
  vt::TempDir bin{"fmt-bin"};
  const stdfs::path local = fmt_script(workspace.path() / "node_modules" / ".bin" / "prettier", "cat\n");
  {
    // The block ends this PATH before the next FmtPath is made. `bin` is still empty here, so the
    // workspace copy is the only one that can be found, and only when it is allowed.
    const FmtPath path(bin.path());
    EXPECT_EQ(find_prettier(workspace.path(), false), std::nullopt);
    EXPECT_EQ(find_prettier(workspace.path(), true), local);
  }
  const stdfs::path global = fmt_script(bin.path() / "prettier", "cat\n");
  const FmtPath path(bin.path());
  EXPECT_EQ(find_prettier(workspace.path(), false), global);
  // When both exist and the workspace is allowed, its own copy comes before the one on PATH.
  EXPECT_EQ(find_prettier(workspace.path(), true), local);
  EXPECT_EQ(find_prettier(std::nullopt, false), global);
  // A folder of that name is no program.
  stdfs::remove(local);
  // A folder exists and normally has execute bits too, so a test of either alone would accept it.
  // The search has to pass over it and go on to PATH.
  stdfs::create_directories(local);
  EXPECT_EQ(find_prettier(workspace.path(), true), global);
}

// The editor with a stand-in Prettier on PATH that squeezes runs of spaces.
struct PrettierRig {
  // The members are built in this order: the folder, then the PATH that names it, then the editor,
  // which so starts with the changed environment. No script exists until `program` is called.
  vt::TempDir bin{"fmt-bin"};
  FmtPath path{bin.path()};
  EditorRig rig{1200, 800};
  PrettierRig() { rig.settings().formatter = settings::EditorFormatter::Prettier; }
  void program(const std::string& body) { fmt_script(bin.path() / "prettier", body); }
  // Looked up anew at each call, so it follows the active tab. A reference kept from it must not
  // be used once that tab is closed.
  OpenTab& tab() { return rig.editor().tabs()[rig.editor().active()]; }
  void open(const std::string& name, const std::string& text) {
    rig.open_kept(name, text);
    fmt_peer_frames(rig, 3);
  }
  void format() { fmt_peer_press(rig, ui::Key::F, ui::Mods{.shift = true, .alt = true}); }
  // Draws a frame before each look, so the editor goes on working during the wait. The result is
  // false when the wait runs out, which the callers assert on.
  bool finish() {
    return vt::wait_until([&] {
      fmt_peer_frames(rig);
      return !rig.editor().prettier_running();
    });
  }
};

TEST(PrettierFormat, AppliesAsOneUndoStepOffTheFrame) {
  PrettierRig r;
  // It waits for a go-ahead file, so frames are seen while it runs.
  const stdfs::path go = r.bin.path() / "go";
  // The loop holds the run until the test writes the `go` file. The sed pattern is one space
  // followed by any number more, so each run of spaces shrinks to one: "a  b   c" becomes "a b c".
  r.program("while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\nsed 's/  */ /g'\n");
  r.open("m.txt", "a  b   c\n");
  r.tab().file.selections.set_caret(3, false);
  const std::size_t undo_before = r.tab().file.document.undo_stack().size();
  r.format();
  ASSERT_TRUE(r.rig.editor().prettier_running());
  fmt_peer_frames(r.rig, 5);
  // The file `go` does not exist yet, so the run cannot have ended. Five frames drawn meanwhile
  // show that the editor does not wait for it.
  EXPECT_TRUE(r.rig.editor().prettier_running()) << "the frames went on while it ran";
  vt::write_text(go, "");
  ASSERT_TRUE(r.finish());
  EXPECT_EQ(r.tab().file.document.to_utf8(), "a b c\n");
  EXPECT_EQ(r.tab().file.document.undo_stack().size(), undo_before + 1);
  // It is the offset that stays, not the character: 3 was just before "b" in the old text and is
  // just after it in the new one.
  EXPECT_EQ(r.tab().file.selections.selections.front().head, 3u) << "the caret stays";
  ASSERT_TRUE(r.tab().file.document.undo());
  EXPECT_EQ(r.tab().file.document.to_utf8(), "a  b   c\n");
}

TEST(PrettierFormat, EqualOutputSelectionStaleClosedAndMissing) {
  PrettierRig r;
  r.program("sed 's/  */ /g'\n");
  r.open("m.txt", "a b\n");
  // The reference serves up to the point where the tab is closed, and is not used after that.
  EditorDocument& doc = r.tab().file.document;
  // Equal output: the document and its history stay.
  const std::uint64_t version = doc.version();
  r.format();
  ASSERT_TRUE(r.finish());
  // The version would give away an edit that put the same text back, which comparing the texts
  // could not.
  EXPECT_EQ(doc.version(), version);
  EXPECT_TRUE(doc.undo_stack().empty());
  // With a selection the whole-file message, the text unchanged.
  doc.insert(0, "x  ");
  // The text now has two spaces in a row, so a run that was applied in spite of the selection
  // would show as "x a b".
  r.tab().file.selections.set_selection_ranges({{0, 2}}, doc.size());
  r.format();
  ASSERT_TRUE(r.finish());
  EXPECT_EQ(doc.to_utf8(), "x  a b\n");
  EXPECT_EQ(r.rig.editor().edit_message,
            std::optional<std::string>("Prettier formats the whole file. Use the language server for selection format."));
  // Typing while it runs: the result is discarded.
  const stdfs::path go = r.bin.path() / "go";
  r.program("while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\nsed 's/  */ /g'\n");
  // The selection has to go first, or the request would end in the message above and no run would
  // start.
  r.tab().file.selections.set_caret(0, false);
  r.format();
  // Typed while the script is held, so the text differs from what Prettier was given by the time
  // its output comes. The double space left in "yx  a b" shows that the output was not applied.
  doc.insert(0, "y");
  vt::write_text(go, "");
  ASSERT_TRUE(r.finish());
  EXPECT_EQ(doc.to_utf8(), "yx  a b\n");
  EXPECT_EQ(r.rig.editor().status_text(), "Formatting result was discarded because the file changed.");
  // A tab closed while its run goes on: the run is dropped.
  stdfs::remove(go);
  r.format();
  ASSERT_TRUE(r.rig.editor().prettier_running());
  r.rig.editor().close_tab(r.rig.editor().active());
  // Checked without a frame in between: closing the tab ends the run's hold on the editor at once.
  // The file written next lets a script that is still waiting come to its end.
  EXPECT_FALSE(r.rig.editor().prettier_running());
  vt::write_text(go, "");
  // No Prettier anywhere.
  stdfs::remove(r.bin.path() / "prettier");
  r.open("n.txt", "q\n");
  r.format();
  EXPECT_EQ(r.rig.editor().edit_message,
            std::optional<std::string>(
                "Prettier is selected but not installed in this workspace. Vessarin will not install npm packages."));
}

TEST(PrettierFormat, ASaveWaitsForItAndAFailureStillSaves) {
  PrettierRig r;
  r.rig.settings().format_on_save = true;
  r.program("sed 's/  */ /g'\n");
  r.open("m.txt", "a  b\n");
  const stdfs::path file = r.rig.root() / "m.txt";
  r.tab().file.document.insert(0, "c  ");
  fmt_peer_press(r.rig, ui::Key::S, ui::Mods{.ctrl = true});
  ASSERT_TRUE(vt::wait_until([&] {
    fmt_peer_frames(r.rig);
    // Both have to be over before the file is read: the sequence that formats ahead of the write,
    // and the write itself. Here "c  a  b" is formatted first, so the disk gets "c a b".
    return !r.rig.editor().save_sequence() && !r.rig.editor().saves_pending();
  }));
  EXPECT_EQ(vt::read_text(file), "c a b\n");
  EXPECT_FALSE(r.tab().dirty());
  r.program("cat >/dev/null\necho broken >&2\nexit 2\n");
  r.tab().file.document.insert(0, "d  ");
  fmt_peer_press(r.rig, ui::Key::S, ui::Mods{.ctrl = true});
  ASSERT_TRUE(vt::wait_until([&] {
    fmt_peer_frames(r.rig);
    return !r.rig.editor().save_sequence() && !r.rig.editor().saves_pending();
  }));
  // The double space after "d" reached the disk: the text was saved as typed although formatting
  // failed, and the failure is shown as a message.
  EXPECT_EQ(vt::read_text(file), "d  c a b\n");
  EXPECT_EQ(r.rig.editor().edit_message, std::optional<std::string>("prettier exited 2: broken"));
}

TEST(PrettierFormat, RealPrettierFormatsALargeFileAsItsOwnCommandLineDoes) {
  REQUIRE_PEER("node");
  const stdfs::path bin = vt::npm_dir() / ".bin";
  if (!stdfs::exists(bin / "prettier")) {
    PEER_UNAVAILABLE("prettier is missing from " + vt::npm_dir().string() + "; run scripts/deps");
  }
  const FmtPath path(bin);
  EditorRig rig{1200, 800};
  rig.settings().formatter = settings::EditorFormatter::Prettier;
  std::string text;
  for (int i = 0; i < 5000; ++i) {
    // Doubled spaces, missing blanks and single quotes on every line give Prettier something to
    // change throughout the file.
    text += "const  v" + std::to_string(i) + " = {a:1,b:[1,2,3],c:'x'+" + std::to_string(i) + "}\n";
  }
  rig.open_kept("big.js", text);
  fmt_peer_frames(rig, 3);
  const stdfs::path file = rig.root() / "big.js";
  platform::ProcessSpec spec;
  // The path tells Prettier which parser and settings to use while the text comes through stdin.
  // Using the editor's own path for the file keeps both runs under the same rules.
  spec.argv = {(bin / "prettier").string(), "--stdin-filepath", file.string()};
  spec.stdin_payload = text;
  spec.timeout = std::chrono::seconds(60);
  const auto expected = platform::run_process(spec);
  ASSERT_TRUE(expected && expected->success()) << (expected ? expected->stderr_text : expected.error().message);
  // More than 65,536 bytes, the usual size of a Linux pipe, so the comparison also covers output
  // that must be read while the program is still running.
  ASSERT_GT(expected->stdout_text.size(), 64u << 10);
  fmt_peer_press(rig, ui::Key::F, ui::Mods{.shift = true, .alt = true});
  ASSERT_TRUE(vt::wait_until(
      [&] {
        fmt_peer_frames(rig);
        return !rig.editor().prettier_running();
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(rig.editor().edit_message, std::nullopt);
  EXPECT_EQ(rig.editor().tabs()[0].file.document.to_utf8(), expected->stdout_text);
}

TEST(LanguageServerFormat, ClangdFormatsAsClangFormatDoes) {
  REQUIRE_PEER("clangd");
  REQUIRE_PEER("clang-format");
  EditorRig rig{1200, 800};
  rig.settings().indent_width = 2;
  const std::string text = "int   main( void ){\nint x=1;   if(x){return 2;}\n      return 0;}\n";
  rig.open_kept("c/fmt.c", text);
  const stdfs::path file = rig.root() / "c" / "fmt.c";
  platform::ProcessSpec spec;
  spec.argv = {vt::find_program("clang-format")->string(), "--assume-filename=" + file.string()};
  spec.stdin_payload = text;
  spec.timeout = std::chrono::seconds(60);
  const auto expected = platform::run_process(spec);
  ASSERT_TRUE(expected && expected->success());
  // If the input were already formatted, the final comparison would hold even if the editor did
  // nothing.
  ASSERT_NE(expected->stdout_text, text);
  ASSERT_TRUE(vt::wait_until(
      [&] {
        // The server may not be ready for the first request, so the key is pressed again whenever
        // none is pending. Pressing it on every pass would pile new requests on one still waiting
        // for its answer.
        if (!rig.editor().pending_format) fmt_peer_press(rig, ui::Key::F, ui::Mods{.shift = true, .alt = true});
        fmt_peer_frames(rig, 2);
        return rig.editor().status_text() == "Formatting complete.";
      },
      std::chrono::seconds(60)))
      << rig.editor().status_text();
  EXPECT_EQ(rig.editor().tabs()[0].file.document.to_utf8(), expected->stdout_text);
}

// A scripted server that organizes imports (sorts the first two lines) and
// formats (removes the trailing blank lines).
constexpr const char* kFmtServer = R"PY(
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
texts = {}
while True:
    m = read()
    method = m.get("method")
    params = m.get("params") or {}
    if method == "initialize":
        send({"jsonrpc": "2.0", "id": m["id"], "result": {"capabilities": {
            "textDocumentSync": 1, "codeActionProvider": True, "documentFormattingProvider": True}}})
    elif method == "shutdown":
        send({"jsonrpc": "2.0", "id": m["id"], "result": None})
    elif method == "exit":
        sys.exit(0)
    elif method == "textDocument/didOpen":
        texts[params["textDocument"]["uri"]] = params["textDocument"]["text"]
    elif method == "textDocument/didChange":
        texts[params["textDocument"]["uri"]] = params["contentChanges"][-1]["text"]
    elif method == "textDocument/codeAction":
        uri = params["textDocument"]["uri"]
        result = []
        if "source.organizeImports" in params["context"].get("only", []):
            edit = {"changes": {uri: [{"range": {"start": {"line": 0, "character": 0}, "end": {"line": 2, "character": 0}},
                                       "newText": "import os\nimport sys\n"}]}}
            result = [{"title": "Organize Imports", "kind": "source.organizeImports", "edit": edit}]
        send({"jsonrpc": "2.0", "id": m["id"], "result": result})
    elif method == "textDocument/formatting":
        lines = texts.get(params["textDocument"]["uri"], "").split("\n")
        keep = "\n".join(lines).rstrip("\n") + "\n"
        end = {"line": len(lines), "character": 0}
        send({"jsonrpc": "2.0", "id": m["id"], "result": [
            {"range": {"start": {"line": 0, "character": 0}, "end": end}, "newText": keep}]})
    elif "id" in m:
        send({"jsonrpc": "2.0", "id": m["id"], "result": None})
)PY";

TEST(LanguageServerFormat, AScriptedServerOrganizesAndFormatsBeforeTheSave) {
  REQUIRE_PEER("python3");
  EditorRig rig{1200, 800};
  const stdfs::path script = rig.file("fmt_server.py", kFmtServer);
  // Set before the Python file is opened, so that opening it starts the script and not an
  // installed server.
  rig.editor().lsp_client().worker_config.server_override =
      lsp::LspWorkerConfig::ServerOverride{*vt::find_program("python3"), {script.string()}};
  rig.settings().organize_imports_on_save = true;
  rig.settings().format_on_save = true;
  rig.open_kept("m.py", "import os\n");
  const stdfs::path file = rig.root() / "m.py";
  // Wait for the server: a lone organize imports answers once it is up.
  ASSERT_TRUE(vt::wait_until(
      [&] {
        if (!rig.editor().pending_organize_imports) fmt_peer_press(rig, ui::Key::O, ui::Mods{.shift = true, .alt = true});
        fmt_peer_frames(rig, 2);
        return rig.editor().status_text() == "Imports organized.";
      },
      std::chrono::seconds(30)))
      << rig.editor().status_text();
  OpenTab& tab = rig.editor().tabs()[0];
  // Both steps are needed to reach the expected file: the imports are in the wrong order and blank
  // lines trail. Organizing gives "import os\nimport sys\n\n\n", and formatting then cuts the end
  // down to one newline.
  tab.file.document.replace_range(0, tab.file.document.size(), std::string_view("import sys\nimport os\n\n\n"));
  fmt_peer_frames(rig, 2);
  fmt_peer_press(rig, ui::Key::S, ui::Mods{.ctrl = true});
  ASSERT_TRUE(vt::wait_until(
      [&] {
        fmt_peer_frames(rig);
        return !rig.editor().save_sequence() && !rig.editor().saves_pending();
      },
      std::chrono::seconds(30)));
  // The script formats its own copy of the text and replaces the whole document with it. The
  // organized text therefore has to reach the server before the format request, or the old import
  // order would come back.
  EXPECT_EQ(vt::read_text(file), "import os\nimport sys\n");
  EXPECT_FALSE(tab.dirty());
}

}  // namespace
}  // namespace vessarin::editor
