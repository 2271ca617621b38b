// Completion and hover from real servers in the editor's headless frames:
// clangd lists a struct's fields after "s.", pyright completes "os.pa" to
// "os.path" through resolve and answers hover on it with its documentation.
#include <gtest/gtest.h>

#include <string>

#include "editor/editor_support.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "support/peers.hpp"
#include "support/scoped_env.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/env.hpp"

namespace vessarin::editor {
namespace language_requests_test {

namespace vt = vessarin::testing;
using testing::EditorRig;

// Drives an editor frame by frame against a language server: a file is opened with the caret at
// its end, text is typed, and the completion list, document and hover state are polled. Each wait
// draws a frame before it looks, because the editor takes up server replies in its frames. A
// completion must be listed before Enter is pressed, since the key accepts what the popup holds at
// that moment.
struct PeerRig {
  EditorRig rig;
  void open(const std::string& name, const std::string& text) {
    rig.open_kept(name, text);
    for (int i = 0; i < 3; ++i) rig.frame();
    rig.click(view().text_left() + 2, view().first_row_top() + testing::ViewTabRig::line_height() / 2);
    // Takes the pointer off the text so that its resting place after the click asks for no hover.
    rig.ui().move(-50, -50);
    // The click landed on the first row; typing has to continue at the end of the text, so the
    // caret is put there explicitly.
    tab().file.selections.set_selection_ranges({{doc().size(), doc().size()}}, doc().size());
    rig.frame();
  }
  // Looked up anew on each call, so no reference is held here while the tab list changes.
  OpenTab& tab() { return rig.editor().tabs()[rig.editor().active()]; }
  EditorView& view() { return tab().view; }
  EditorDocument& doc() { return tab().file.document; }
  bool listed(const std::string& label) {
    for (const auto& e : view().popups.completion.state.items) {
      if (e.label == label) return true;
    }
    return false;
  }
  // One frame per call: text passed in two calls reaches the editor in two separate frames.
  void type(const std::string& text) {
    rig.ui().text(text);
    rig.frame();
  }
};

TEST(LanguageRequestsPeer, ClangdCompletesAStructsFields) {
  REQUIRE_PEER("clangd");
  PeerRig r;
  // The text stops right after "s", so the typed "." forms "s." inside an unfinished function
  // body.
  r.open("c/s.c", "struct S{int alpha;} s;\nint main(void) { s");
  r.type(".");
  ASSERT_TRUE(vt::wait_until([&] {
    r.rig.frame();
    return r.listed("alpha");
  })) << "clangd lists the field";
  r.rig.ui().key(ui::Key::Enter);
  ASSERT_TRUE(vt::wait_until([&] {
    r.rig.frame();
    return r.doc().to_utf8().ends_with("{ s.alpha");
  })) << r.doc().to_utf8();
}

TEST(LanguageRequestsPeer, PyrightCompletesThroughResolveAndAnswersHover) {
  REQUIRE_PEER("node");
  const std::filesystem::path bin = vt::npm_dir() / ".bin";
  if (!std::filesystem::exists(bin / "pyright-langserver")) {
    PEER_UNAVAILABLE("pyright is missing from " + vt::npm_dir().string() + "; run scripts/deps");
  }
  // Set before the rig exists, so a server it starts can be found in the npm directory first.
  // Being declared earlier, it also outlives the rig and restores PATH only after the rig is
  // destroyed.
  vt::ScopedEnv path("PATH", bin.string() + ":" + env::text("PATH").value_or("/usr/bin:/bin"));
  PeerRig r;
  r.open("main.py", "import os\n");
  r.type("os.");
  r.type("pa");
  // Being listed isn't enough: "path" has to be the first entry, because the Enter below is sent
  // without moving the selection.
  ASSERT_TRUE(vt::wait_until([&] {
    r.rig.frame();
    return !r.view().popups.completion.state.items.empty() &&
           r.view().popups.completion.state.items.front().label == "path";
  })) << "pyright lists os.path first";
  ASSERT_TRUE(r.view().popups.completion.state.items.front().data) << "its items carry resolve data";
  r.rig.ui().key(ui::Key::Enter);
  // An entry with data is inserted only once its resolve request is settled, so the text may
  // change several frames after the key.
  ASSERT_TRUE(vt::wait_until([&] {
    r.rig.frame();
    return r.doc().to_utf8() == "import os\nos.path";
  })) << r.doc().to_utf8();
  // Rest the pointer on "path".
  const float cw = ui::monospace_font(EditorView::kFontSize)->GetCharAdvance('0');
  const float lh = testing::ViewTabRig::line_height();
  // Column 4.3 of the second row is inside the "a" of "os.path", where "path" covers columns 3 to
  // 6. The pointer then stays still, as the hover is asked for only after a rest.
  r.rig.ui().move(r.view().text_left() + cw * 4.3f, r.view().first_row_top() + lh * 1.5f);
  ASSERT_TRUE(vt::wait_until([&] {
    r.rig.frame();
    return r.view().popups.hover.text.has_value();
  })) << "pyright answers the hover";
  EXPECT_NE(r.view().popups.hover.text->text.find("path"), std::string::npos) << r.view().popups.hover.text->text;
}

}  // namespace language_requests_test
}  // namespace vessarin::editor
