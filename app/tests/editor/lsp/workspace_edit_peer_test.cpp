// clangd renames a function used in two files of a small C project through
// the editor: F2 and the new name in the box, the reply's "changes" for both
// files listed in the window, Apply changing the open tab in memory and
// writing the closed file, and git showing exactly the renamed identifiers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor/editor_support.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/scoped_env.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/env.hpp"

namespace vessarin::editor {
namespace {

namespace stdfs = std::filesystem;
namespace vt = vessarin::testing;
using testing::EditorRig;

std::string run(const stdfs::path& dir, const std::string& command) {
  const std::string line = "cd '" + dir.string() + "' && " + command + " 2>&1";
  std::string out;
  if (FILE* p = ::popen(line.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

void frames(EditorRig& rig, int n) {
  for (int i = 0; i < n; ++i) rig.frame();
}

TEST(WorkspaceEditPeer, ClangdRenamesAFunctionUsedInTwoFiles) {
  REQUIRE_PEER("clangd");
  REQUIRE_PEER("git");
  EditorRig rig;
  const stdfs::path root = rig.root();
  const std::string main_text = "int compute(int x);\n\nint main(void) { return compute(3); }\n";
  const std::string util_text = "int compute(int x) { return x * 2; }\n";
  rig.file("main.c", main_text);
  rig.file("util.c", util_text);
  const std::string db = "[{\"directory\":\"" + root.string() + "\",\"file\":\"main.c\",\"command\":\"cc -c main.c\"},"
                         "{\"directory\":\"" + root.string() + "\",\"file\":\"util.c\",\"command\":\"cc -c util.c\"}]";
  rig.file("compile_commands.json", db);
  rig.file(".gitignore", ".cache/\n.vessarin/\ncompile_commands.json\n");
  run(root, "git init -q && git add -A && git -c user.name=t -c user.email=t@t commit -qm base");

  rig.open_file(root / "main.c");
  rig.editor().tabs()[0].preview = false;
  // The background index of the closed file is what lets the rename reach it.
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
  // clangd writes a file's index shard before it loads it: until it has, a
  // rename reaches the open file only. A definition that lands in util.c
  // shows the index loaded; Alt+Left comes back to the call.
  Editor& editor = rig.editor();
  const std::size_t call = main_text.find("compute(3)") + 2;
  ASSERT_TRUE(vt::wait_until(
      [&] {
        if (!editor.pending_navigation) {
          for (std::size_t i = 0; i < editor.tabs().size(); ++i) {
            if (editor.tabs()[i].file.path.filename() == "main.c") editor.set_active(i);
          }
          editor.active_tab()->file.selections.set_caret(call, false);
          rig.ui().key(ui::Key::F12);
        }
        frames(rig, 2);
        const OpenTab* shown = editor.active_tab();
        return editor.status_text() == "Opened Definition." && shown != nullptr &&
               shown->file.path.filename() == "util.c";
      },
      std::chrono::seconds(60)))
      << editor.status_text();
  rig.ui().key(ui::Key::Left, ui::Mods{.alt = true});
  frames(rig, 3);
  ASSERT_EQ(editor.active_tab()->file.path.filename(), "main.c");
  // util.c stays a closed file: the rename writes it on disk.
  for (std::size_t i = editor.tabs().size(); i-- > 0;) {
    if (editor.tabs()[i].file.path.filename() == "util.c") editor.close_tab(i);
  }
  frames(rig, 2);
  ASSERT_EQ(editor.tabs().size(), 1u);

  OpenTab& tab = *editor.active_tab();
  tab.file.selections.set_caret(call, false);
  rig.ui().key(ui::Key::F2);
  frames(rig, 3);
  ASSERT_TRUE(rig.editor().rename_input);
  EXPECT_EQ(*rig.editor().rename_input, "compute");
  // The name typed over the box's text.
  for (int i = 0; i < 7; ++i) {
    rig.ui().key(ui::Key::Backspace);
    frames(rig, 2);
  }
  rig.ui().text("total");
  frames(rig, 1);
  ASSERT_EQ(*rig.editor().rename_input, "total");
  rig.ui().key(ui::Key::Enter);
  frames(rig, 2);
  ASSERT_TRUE(vt::wait_until(
      [&] {
        rig.frame();
        return rig.editor().pending_workspace_edit.has_value() || rig.editor().edit_message.has_value();
      },
      std::chrono::seconds(30)))
      << rig.editor().status_text();
  ASSERT_FALSE(rig.editor().edit_message) << *rig.editor().edit_message;
  EXPECT_EQ(rig.editor().status_text(), "Rename edits are ready to apply.");
  frames(rig, 3);
  const auto& lines = rig.editor().layout().workspace_edit_lines;
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  std::string listed = (*lines)[0] + "\n" + (*lines)[1];
  EXPECT_NE(listed.find((root / "main.c").string() + " (2 edits)"), std::string::npos) << listed;
  EXPECT_NE(listed.find((root / "util.c").string() + " (1 edits)"), std::string::npos) << listed;

  const auto& buttons = rig.editor().layout().dialog_buttons;
  ASSERT_TRUE(buttons.count("Apply"));
  rig.click(buttons.at("Apply"));
  frames(rig, 2);
  // The closed file is written on the pool; the tab changes when it answers.
  ASSERT_TRUE(vt::wait_until([&] {
    rig.frame();
    return !rig.editor().workspace_edit_busy();
  }));
  EXPECT_FALSE(rig.editor().pending_workspace_edit);
  EXPECT_FALSE(rig.editor().edit_message);
  EXPECT_EQ(tab.file.document.to_utf8(), "int total(int x);\n\nint main(void) { return total(3); }\n");
  EXPECT_TRUE(tab.dirty());
  EXPECT_EQ(vt::read_text(root / "main.c"), main_text) << "the open tab changes in memory";
  EXPECT_EQ(vt::read_text(root / "util.c"), "int total(int x) { return x * 2; }\n");
  // Saved, git sees the identifiers and nothing else.
  rig.ui().key(ui::Key::S, ui::Mods{.ctrl = true});
  // The save is written on the pool: frames until it has landed.
  ASSERT_TRUE(vt::wait_until([&] {
    rig.frame();
    return !tab.dirty() && !rig.editor().saves_pending();
  })) << rig.editor().status_text();
  EXPECT_EQ(run(root, "git diff --word-diff=porcelain --word-diff-regex=[A-Za-z_0-9]+ -U0 | grep -E '^[-+][^-+]'"),
            "-compute\n+total\n-compute\n+total\n-compute\n+total\n");
}

// clangd's fix for a misspelt name comes as a code action with an edit:
// Ctrl+. lists it, a click applies it to the open tab.
TEST(WorkspaceEditPeer, ClangdOffersTheTypoFixAndApplyingItFixesTheLine) {
  REQUIRE_PEER("clangd");
  EditorRig rig;
  const std::string text = "int f(int value) {\n  return valeu;\n}\n";
  rig.open_kept("v.c", text);
  OpenTab& tab = rig.editor().tabs()[0];
  ASSERT_TRUE(vt::wait_until([&] {
    rig.frame();
    return !tab.view.language_state.diagnostics.empty();
  })) << "clangd publishes the undeclared name";
  tab.file.selections.set_caret(text.find("valeu") + 2, false);
  std::optional<std::size_t> fix;
  ASSERT_TRUE(vt::wait_until(
      [&] {
        if (!rig.editor().pending_code_actions) {
          rig.ui().key(ui::Key::Period, ui::Mods{.ctrl = true});
        }
        frames(rig, 2);
        for (std::size_t i = 0; i < rig.editor().code_actions.size(); ++i) {
          if (rig.editor().code_actions[i].title.find("change 'valeu' to 'value'") != std::string::npos) fix = i;
        }
        return fix.has_value();
      },
      std::chrono::seconds(30)))
      << rig.editor().status_text();
  frames(rig, 2);
  const auto& buttons = rig.editor().layout().dialog_buttons;
  const std::string key = "Code action " + std::to_string(*fix);
  ASSERT_TRUE(buttons.count(key));
  rig.click(buttons.at(key));
  frames(rig, 2);
  ASSERT_TRUE(vt::wait_until([&] {
    rig.frame();
    return !rig.editor().workspace_edit_busy();
  }));
  EXPECT_FALSE(rig.editor().edit_message);
  EXPECT_EQ(tab.file.document.to_utf8(), "int f(int value) {\n  return value;\n}\n");
}

// pyright answers with "documentChanges" whose version is null: one
// document, so the edit applies at once, planned from the open tab's text.
TEST(WorkspaceEditPeer, PyrightRenamesInsideOneModuleAtOnce) {
  REQUIRE_PEER("node");
  const stdfs::path bin = vt::npm_dir() / ".bin";
  if (!stdfs::exists(bin / "pyright-langserver")) {
    PEER_UNAVAILABLE("pyright is missing from " + vt::npm_dir().string() + "; run scripts/deps");
  }
  vt::ScopedEnv path("PATH", bin.string() + ":" + env::text("PATH").value_or("/usr/bin:/bin"));
  EditorRig rig;
  const std::string text = "def helper():\n    return 1\n\n\nvalue = helper()\n";
  rig.open_kept("main.py", text);
  OpenTab& tab = rig.editor().tabs()[0];
  tab.file.selections.set_caret(text.find("helper()") + 1, false);
  // The first replies may come before the module is analysed: asked again
  // until one carries the edit.
  ASSERT_TRUE(vt::wait_until(
      [&] {
        rig.frame();
        if (tab.file.document.to_utf8() != text) return true;
        if (!rig.editor().pending_rename && !rig.editor().workspace_edit_busy()) {
          rig.editor().open_rename_prompt();
          *rig.editor().rename_input = "assist";
          rig.editor().request_rename();
        }
        return false;
      },
      std::chrono::seconds(60)))
      << rig.editor().status_text();
  EXPECT_FALSE(rig.editor().pending_workspace_edit) << "one document applies without the window";
  EXPECT_FALSE(rig.editor().edit_message);
  EXPECT_EQ(rig.editor().status_text(), "Rename edits are ready to apply.");
  EXPECT_EQ(tab.file.document.to_utf8(), "def assist():\n    return 1\n\n\nvalue = assist()\n");
  EXPECT_EQ(vt::read_text(rig.root() / "main.py"), text);
  EXPECT_EQ(tab.file.document.undo_stack().size(), 1u);
}

}  // namespace
}  // namespace vessarin::editor
