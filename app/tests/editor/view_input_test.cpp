// The text view's keyboard in headless frames: a table of scripted keys and
// typed text over a file's text and selections, with the text, carets and
// triggers they leave; the clipboard, the shortcuts the view leaves to the
// editor, and bad input (many presses at once, invalid UTF-8 and very large
// pastes).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "editor/lsp/lsp_client.hpp"
#include "editor/view/editor_view.hpp"
#include "editor/view/view_input.hpp"
#include "editor_support.hpp"

namespace vessarin::editor {
namespace {

using testing::ViewTabRig;
using ui::Key;
using ui::Mods;

// One frame's input: a key press or typed text.
struct Step {
  Key key = Key::A;
  Mods mods;
  std::string text;  // typed instead of a key when not empty
};
Step press(Key key, Mods mods = {}) { return Step{key, mods, {}}; }
Step typed(std::string text) { return Step{Key::A, {}, std::move(text)}; }
const Mods kShift{false, true, false, false};

struct InputRig : ViewTabRig {
  explicit InputRig(std::string_view text, const std::string& name = "a.txt", bool tabs = false)
      : ViewTabRig(text, name) {
    if (tabs) rig.settings().indent_style = settings::IndentStyle::Tabs;
    const float x = view().text_left() + 2;
    const float y = view().first_row_top() + line_height() / 2;
    rig.click(x, y);
  }
  EditorDocument& doc() { return tab().file.document; }
  void select(const SelectionSnapshot& ranges) { sel().set_selection_ranges(ranges, doc().size()); }
  void run(const Step& s) {
    if (s.text.empty()) {
      rig.ui().key(s.key, s.mods);
    } else {
      rig.ui().text(s.text);
    }
    rig.frame();
    // A frame with the key up: the next press of the same key is a new one.
    rig.frame();
  }
  void run(const std::vector<Step>& steps) {
    for (const Step& s : steps) run(s);
  }
  SelectionSnapshot carets() { return sel().snapshot(); }
};

struct EditCase {
  const char* name;
  std::string file;
  std::string text;
  SelectionSnapshot selections;
  std::vector<Step> steps;
  std::string expected;
  SelectionSnapshot expected_selections;  // empty: not checked
  bool tabs = false;
};

std::string long_crlf_text() { return std::string(8000, 'x') + "\r\ny"; }

TEST(ViewInput, KeyTable) {
  const std::vector<EditCase> cases = {
      {"EnterKeepsCrlf", "a.txt", "a\r\nb", {{1, 1}}, {press(Key::Enter)}, "a\r\n\r\nb", {{3, 3}}},
      {"CrlfPastTheProbeIsIgnored", "a.txt", long_crlf_text(), {{0, 0}}, {press(Key::Enter)}, "\n" + long_crlf_text(),
       {{1, 1}}},
      {"EnterBetweenBraces", "a.c", "    {}", {{5, 5}}, {press(Key::Enter)}, "    {\n        \n    }", {{14, 14}}},
      {"EnterInsideAStringOnlyBreaks", "a.c", "x = \"()\"", {{6, 6}}, {press(Key::Enter)}, "x = \"(\n)\"", {{7, 7}}},
      {"EnterKeepsIndentation", "a.py", "  ab", {{3, 3}}, {press(Key::Enter)}, "  a\n  b", {{6, 6}}},
      {"EnterReplacesTheSelection", "a.txt", "abcd", {{1, 3}}, {press(Key::Enter)}, "a\nd", {{2, 2}}},
      {"BackspaceDeletesAPair", "a.txt", "()", {{1, 1}}, {press(Key::Backspace)}, "", {{0, 0}}},
      {"BackspaceMismatchedPair", "a.txt", "(]", {{1, 1}}, {press(Key::Backspace)}, "]", {{0, 0}}},
      {"BackspaceAtStartDoesNothing", "a.txt", "ab", {{0, 0}}, {press(Key::Backspace)}, "ab", {{0, 0}}},
      {"BackspaceOneGrapheme", "a.txt", "a\U0001F44D\U0001F3FD", {{3, 3}}, {press(Key::Backspace)}, "a", {{1, 1}}},
      {"BackspaceAtEveryCaret", "a.txt", "ab\ncd", {{2, 2}, {5, 5}}, {press(Key::Backspace)}, "a\nc",
       {{1, 1}, {3, 3}}},
      {"CtrlBackspaceByWord", "a.txt", "foo bar", {{7, 7}}, {press(Key::Backspace, Mods::ctrl_only())}, "foo ",
       {{4, 4}}},
      {"DeleteOneCharacter", "a.txt", "ab", {{0, 0}}, {press(Key::Delete)}, "b", {{0, 0}}},
      {"CtrlDeleteByWord", "a.txt", "foo bar", {{0, 0}}, {press(Key::Delete, Mods::ctrl_only())}, " bar", {{0, 0}}},
      {"CommentPythonAndBack", "a.py", "a\n\nb", {{0, 4}}, {press(Key::Slash, Mods::ctrl_only())}, "# a\n# \n# b",
       {{0, 10}}},
      {"UncommentPython", "a.py", "a\n\nb", {{0, 4}},
       {press(Key::Slash, Mods::ctrl_only()), press(Key::Slash, Mods::ctrl_only())}, "a\n\nb", {{0, 4}}},
      {"CommentRustAfterIndentation", "a.rs", "  x", {{1, 1}}, {press(Key::Slash, Mods::ctrl_only())}, "  // x",
       {{0, 6}}},
      {"CommentMarkdownNothing", "a.md", "text", {{1, 1}}, {press(Key::Slash, Mods::ctrl_only())}, "text", {{1, 1}}},
      {"CommentNoExtensionNothing", "Makefile", "all:", {{1, 1}}, {press(Key::Slash, Mods::ctrl_only())}, "all:",
       {{1, 1}}},
      {"TabAtCaret", "a.txt", "ab", {{1, 1}}, {press(Key::Tab)}, "a    b", {{5, 5}}},
      {"TabIndentsSelectedLines", "a.txt", "a\nb", {{0, 3}}, {press(Key::Tab)}, "    a\n    b", {{0, 11}}},
      {"ShiftTabTabUnitRemovesFourSpaces", "a.txt", "      x", {{7, 7}}, {press(Key::Tab, kShift)}, "  x", {{0, 3}},
       true},
      {"ShiftTabSpacesRemovesATab", "a.txt", "\t\tx", {{3, 3}}, {press(Key::Tab, kShift)}, "\tx", {{0, 2}}},
      {"TypedText", "a.txt", "", {{0, 0}}, {typed("hi")}, "hi", {{2, 2}}},
      {"TypedBracketPairs", "a.txt", "", {{0, 0}}, {typed("(")}, "()", {{1, 1}}},
      {"UndoAndRedo", "a.txt", "", {{0, 0}},
       {typed("ab"), press(Key::Z, Mods::ctrl_only()), press(Key::Z, Mods::ctrl_shift())}, "ab", {{2, 2}}},
      {"UndoThenCtrlY", "a.txt", "x", {{1, 1}},
       {press(Key::Enter), press(Key::Z, Mods::ctrl_only()), press(Key::Y, Mods::ctrl_only())}, "x\n", {{2, 2}}},
      {"SelectAllThenType", "a.txt", "abc\ndef", {{1, 1}}, {press(Key::A, Mods::ctrl_only()), typed("z")}, "z",
       {{1, 1}}},
      {"ShiftRightExtends", "a.txt", "abc", {{0, 0}}, {press(Key::Right, kShift), press(Key::Right, kShift)}, "abc",
       {{0, 2}}},
      {"CtrlRightByWord", "a.txt", "foo bar", {{0, 0}}, {press(Key::Right, Mods::ctrl_only())}, "foo bar", {{3, 3}}},
      {"DownAndEnd", "a.txt", "ab\ncdef", {{1, 1}}, {press(Key::Down), press(Key::End)}, "ab\ncdef", {{7, 7}}},
      {"CtrlEndAndShiftCtrlHome", "a.txt", "ab\ncd", {{1, 1}},
       {press(Key::End, Mods::ctrl_only()), press(Key::Home, Mods::ctrl_shift())}, "ab\ncd", {{5, 0}}},
      {"EscapeKeepsTheFirst", "a.txt", "abcdef", {{1, 1}, {3, 3}, {5, 5}}, {press(Key::Escape)}, "abcdef", {{1, 1}}},
      {"CutDeletesSelections", "a.txt", "hello world", {{0, 6}}, {press(Key::X, Mods::ctrl_only())}, "world",
       {{0, 0}}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    InputRig r(c.text, c.file, c.tabs);
    r.select(c.selections);
    r.run(c.steps);
    EXPECT_EQ(r.doc().to_utf8(), c.expected);
    if (!c.expected_selections.empty()) {
      EXPECT_EQ(r.carets(), c.expected_selections);
    }
  }
}

TEST(ViewInput, TriggersByExtension) {
  struct TriggerCase {
    const char* file;
    std::string typed;
    std::optional<std::string> completion;
  };
  const std::vector<TriggerCase> cases = {
      {"a.rs", ".", "."}, {"a.rs", "<", std::nullopt}, {"a.ts", "<", "<"},
      {"a.jsx", "@", "@"}, {"a.py", "#", std::nullopt}, {"a.rs", "x", std::nullopt},
  };
  // The language features take the triggers they send: with the servers
  // switched off they stay where the keys left them.
  const auto no_servers = [](InputRig& r) {
    settings::EditorLspSettings& lsp = r.rig.settings().lsp;
    lsp.rust = lsp.typescript = lsp.python = lsp.go = lsp.clangd = false;
  };
  for (const TriggerCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.typed);
    InputRig r("", c.file);
    no_servers(r);
    r.run(typed(c.typed));
    EXPECT_EQ(r.view().popups.triggers.completion, c.completion);
  }
  InputRig r("", "a.rs");
  no_servers(r);
  r.run(typed("f("));
  EXPECT_EQ(r.view().popups.triggers.signature, std::optional<std::string>("("));
  r.run(typed(";"));
  EXPECT_FALSE(r.view().popups.triggers.signature);
  EXPECT_TRUE(r.view().popups.triggers.drop_signature);
  EXPECT_EQ(r.view().popups.triggers.on_type_format, std::optional<std::string>(";"));
  r.run(press(Key::Space, Mods::ctrl_only()));
  EXPECT_TRUE(r.view().popups.triggers.explicit_request);
  r.run(press(Key::Enter));
  EXPECT_EQ(r.view().popups.triggers.on_type_format, std::optional<std::string>("\n"));
}

TEST(ViewInput, ClipboardCopyAndPaste) {
  InputRig r("ab\ncd");
  r.rig.ui().set_clipboard("keep");
  r.select({{1, 1}, {4, 4}});
  r.run(press(Key::C, Mods::ctrl_only()));
  EXPECT_EQ(r.rig.ui().clipboard(), "keep");
  r.select({{0, 1}, {3, 4}});
  r.run(press(Key::C, Mods::ctrl_only()));
  EXPECT_EQ(r.rig.ui().clipboard(), "a\nc");
  r.rig.ui().set_clipboard("XY");
  r.select({{1, 1}});
  r.run(press(Key::V, Mods::ctrl_only()));
  EXPECT_EQ(r.doc().to_utf8(), "aXYb\ncd");
  EXPECT_EQ(r.view().popups.triggers.last_paste, std::make_pair(std::size_t{1}, std::size_t{3}));
}

TEST(ViewInput, BadPastes) {
  InputRig r("");
  r.rig.ui().set_clipboard("a\xff" "b");
  r.run(press(Key::V, Mods::ctrl_only()));
  EXPECT_EQ(r.doc().to_utf8(), "a\xEF\xBF\xBD" "b");
  // A very large paste is one undo step.
  const std::string big(10 * 1024 * 1024, 'q');
  r.rig.ui().set_clipboard(big);
  r.run(press(Key::V, Mods::ctrl_only()));
  EXPECT_EQ(r.doc().size(), big.size() + 3);
  r.run(press(Key::Z, Mods::ctrl_only()));
  EXPECT_EQ(r.doc().to_utf8(), "a\xEF\xBF\xBD" "b");
}

TEST(ViewInput, ManyCharactersInOneFrame) {
  InputRig r("");
  r.run(typed(std::string(1000, 'k')));
  EXPECT_EQ(r.doc().to_utf8(), std::string(1000, 'k'));
  EXPECT_EQ(r.carets(), (SelectionSnapshot{{1000, 1000}}));
}

TEST(ViewInput, UnfocusedViewSeesNoKeys) {
  ViewTabRig r("ab");
  r.rig.ui().text("x");
  r.rig.frame();
  r.rig.ui().key(Key::Delete);
  r.rig.frame();
  EXPECT_EQ(r.tab().file.document.to_utf8(), "ab");
}

TEST(ViewInput, AModalDialogTakesTheKeys) {
  InputRig r("ab");
  const auto modal = [] {
    ImGui::OpenPopup("input_test_modal");
    if (ImGui::BeginPopupModal("input_test_modal", nullptr, ImGuiWindowFlags_NoSavedSettings)) ImGui::EndPopup();
  };
  r.rig.frame(modal);
  r.rig.ui().text("x");
  r.rig.ui().key(Key::Delete);
  r.rig.frame(modal);
  r.rig.frame(modal);
  EXPECT_EQ(r.doc().to_utf8(), "ab");
  EXPECT_FALSE(r.view().text.focused);
}

TEST(ViewInput, EditorShortcutStillFires) {
  InputRig r("ab");
  ASSERT_EQ(r.rig.editor().tabs().size(), 1u);
  r.run(press(Key::W, Mods::ctrl_only()));
  r.rig.frame();
  EXPECT_TRUE(r.rig.editor().tabs().empty());
}

TEST(ViewInput, CursorLspPositionCountsUtf16) {
  InputRig r("x\na\U0001F600b");
  r.select({{4, 4}});
  EXPECT_EQ(cursor_lsp_position(r.sel(), r.doc()), std::make_pair(std::uint32_t{1}, std::uint32_t{3}));
  r.select({{99, 99}});
  EXPECT_EQ(cursor_lsp_position(r.sel(), r.doc()), std::make_pair(std::uint32_t{1}, std::uint32_t{4}));
}

TEST(ViewInput, InputMethodComposesThenCommits) {
  InputRig r("ab");
  r.select({{1, 1}});
  r.rig.ui().preedit("\u306B\u307B", 9);
  r.rig.frame();
  EXPECT_EQ(r.view().text.preedit, "\u306B\u307B");
  EXPECT_EQ(r.view().text.preedit_cursor, 2u);  // past its end: clamped
  EXPECT_EQ(r.doc().to_utf8(), "ab");
  // Typed text while composing is the input method's.
  r.rig.ui().text("z");
  r.rig.frame();
  EXPECT_EQ(r.doc().to_utf8(), "ab");
  r.rig.ui().commit("(\u65E5");
  r.rig.frame();
  EXPECT_EQ(r.doc().to_utf8(), "a(\u65E5b");
  EXPECT_TRUE(r.view().text.preedit.empty());
  r.rig.frame();
  EXPECT_EQ(r.doc().to_utf8(), "a(\u65E5b");
  r.rig.ui().preedit("x", 1);
  r.rig.frame();
  r.rig.ui().ime_disable();
  r.rig.frame();
  EXPECT_TRUE(r.view().text.preedit.empty());
  EXPECT_EQ(r.doc().to_utf8(), "a(\u65E5b");
}

TEST(ViewInput, RepeatsEditButShortcutsFireOnce) {
  InputRig r("ab\U0001F44D\U0001F3FDcd");
  r.select({{6, 6}});
  r.run(press(Key::Backspace));
  // Each repeat reaches a frame of its own after a frame with the key up, as
  // the window's event gate hands them over.
  for (int i = 0; i < 2; ++i) {
    r.rig.ui().key_repeat(Key::Backspace);
    r.rig.frame();
    r.rig.frame();
  }
  // One grapheme each: "d", "c", then the thumb with its skin tone.
  EXPECT_EQ(r.doc().to_utf8(), "ab");
  // A held Ctrl+W closes one tab, not one per repeat.
  r.rig.open_kept("b.txt", "x");
  r.rig.frame();
  ASSERT_EQ(r.rig.editor().tabs().size(), 2u);
  r.run(press(Key::W, Mods::ctrl_only()));
  for (int i = 0; i < 3; ++i) {
    r.rig.ui().key_repeat(Key::W, Mods::ctrl_only());
    r.rig.frame();
    r.rig.frame();
  }
  r.rig.frame();
  EXPECT_EQ(r.rig.editor().tabs().size(), 1u);
}

TEST(ViewInput, CommentTokens) {
  EXPECT_EQ(line_comment_token("rs"), "//");
  EXPECT_EQ(line_comment_token("toml"), "#");
  EXPECT_EQ(line_comment_token("lua"), "--");
  EXPECT_EQ(line_comment_token("md"), "");
  EXPECT_EQ(line_comment_token(""), "");
}

}  // namespace
}  // namespace vessarin::editor
