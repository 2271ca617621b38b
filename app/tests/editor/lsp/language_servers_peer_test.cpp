// Real servers behind the editor's frames: clangd on a C file whose name
// needs escaping ("ä+@ b.c", which clangd writes back encoded its own way)
// and pyright on a Python type error. The diagnostics reach the view, their
// strokes are painted under the faulty line, and fixing the line clears them.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>

#include "editor/editor_support.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "lsp/file_uri.hpp"
#include "support/peers.hpp"
#include "support/scoped_env.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/env.hpp"

namespace vessarin::editor {
namespace {

namespace vt = vessarin::testing;
using testing::EditorRig;

// Vertices the last frame drew in `color` between `top` and `bottom`.
int painted(ui::Color32 color, float top, float bottom) {
  int count = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col == color.packed() && v.pos.y >= top && v.pos.y <= bottom) ++count;
    }
  }
  return count;
}

// Opens `name`, waits for its diagnostics and their stroke under `line`,
// then replaces [from, to) with `fix` and waits for both to go.
void diagnose_and_fix(EditorRig& rig, const std::string& name, const std::string& text, std::size_t line,
                      std::size_t from, std::size_t to, const std::string& fix) {
  rig.open_kept(name, text);
  OpenTab& tab = rig.editor().tabs()[rig.editor().active()];
  ASSERT_TRUE(vt::wait_until([&] {
    rig.frame();
    return !tab.view.language_state.diagnostics.empty();
  })) << "the server publishes the file's diagnostics";
  const lsp::LspDiagnostic& d = tab.view.language_state.diagnostics.front();
  EXPECT_EQ(d.severity, lsp::DiagnosticSeverity::Error) << d.message;
  EXPECT_EQ(d.range.start_line, line) << d.message;
  EXPECT_TRUE(rig.editor().lsp_client().diagnostics_by_uri.count(lsp::file_uri_from_path(tab.file.path)));
  rig.frame();
  const float row_top =
      tab.view.first_row_top() + static_cast<float>(line - tab.view.text.drawn_first) * tab.view.line_height();
  const ui::Color32 error = diagnostic_color(lsp::DiagnosticSeverity::Error, true);
  EXPECT_GT(painted(error, row_top, row_top + tab.view.line_height()), 0) << "a stroke under the faulty line";
  EXPECT_EQ(painted(error, row_top - 3 * tab.view.line_height(), row_top - 0.5f), 0) << "none above it";
  tab.file.document.replace_range(from, to, std::string_view(fix));
  ASSERT_TRUE(vt::wait_until([&] {
    rig.frame();
    return tab.view.language_state.diagnostics.empty();
  })) << "the fixed line's diagnostics go";
  rig.frame();
  EXPECT_EQ(painted(error, row_top, row_top + tab.view.line_height()), 0);
}

TEST(EditorLanguageServersPeer, ClangdMarksAnUndeclaredIdentifierInAnOddlyNamedFile) {
  REQUIRE_PEER("clangd");
  EditorRig rig;
  const std::string text = "int main(void) {\n  return undeclared_thing;\n}\n";
  const std::size_t at = text.find("undeclared_thing");
  diagnose_and_fix(rig, "odd/\xC3\xA4+@ b.c", text, 1, at, at + 16, "0");
}

TEST(EditorLanguageServersPeer, PyrightMarksATypeError) {
  REQUIRE_PEER("node");
  const std::filesystem::path bin = vt::npm_dir() / ".bin";
  if (!std::filesystem::exists(bin / "pyright-langserver")) {
    PEER_UNAVAILABLE("pyright is missing from " + vt::npm_dir().string() + "; run scripts/deps");
  }
  vt::ScopedEnv path("PATH", bin.string() + ":" + env::text("PATH").value_or("/usr/bin:/bin"));
  EditorRig rig;
  const std::string text = "def f() -> int:\n    return 1\n\nx: int = \"text\"\n";
  const std::size_t at = text.find("\"text\"");
  diagnose_and_fix(rig, "main.py", text, 3, at, at + 6, "2");
}

}  // namespace
}  // namespace vessarin::editor
