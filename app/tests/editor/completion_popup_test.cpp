// The view's completion popup in headless frames: typing opens it and
// follows the word, a digit first does not, Ctrl+Space opens it waiting
// (undrawn while empty), Up and Down wrap, Escape closes, Enter accepts as
// one undo step with one caret, a selection set from outside closes it, and
// long details and documentation are cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/view/completion_popup.hpp"
#include "editor/view/editor_view.hpp"
#include "editor_support.hpp"

namespace vessarin::editor {
namespace completion_popup_test {

using testing::ViewTabRig;
using ui::Key;
using ui::Mods;

struct PopupRig : ViewTabRig {
  explicit PopupRig(std::string_view text, const std::string& name = "a.rs") : ViewTabRig(text, name) {
    rig.click(view().text_left() + 2, view().first_row_top() + line_height() / 2);
    sel().set_selection_ranges({{doc().size(), doc().size()}}, doc().size());
    rig.frame();
  }
  EditorDocument& doc() { return tab().file.document; }
  complete::CompletionState& popup() { return view().popups.completion.state; }
  void type(const std::string& text) {
    rig.ui().text(text);
    rig.frame();
    rig.frame();
  }
  void key(Key k, Mods m = {}) {
    rig.ui().key(k, m);
    rig.frame();
    rig.frame();
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& e : popup().items) out.push_back(e.label);
    return out;
  }
};

TEST(CompletionPopup, TypingOpensFollowsAndAccepts) {
  PopupRig r("fn main() {}\nlet counter = 1; counting = 2;\n");
  r.type("c");
  ASSERT_TRUE(r.popup().open);
  r.type("ou");
  ASSERT_TRUE(r.popup().open);
  EXPECT_EQ(r.popup().prefix, "cou");
  const auto shown = r.labels();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0], "counter");
  EXPECT_EQ(shown[1], "counting");
  r.key(Key::Down);
  EXPECT_EQ(r.popup().selected, 1u);
  r.key(Key::Down);
  EXPECT_EQ(r.popup().selected, 0u);
  r.key(Key::Up);
  EXPECT_EQ(r.popup().selected, 1u);
  const std::size_t steps = r.doc().undo_stack().size();
  r.key(Key::Enter);
  EXPECT_FALSE(r.popup().open);
  EXPECT_EQ(r.doc().to_utf8(), "fn main() {}\nlet counter = 1; counting = 2;\ncounting");
  ASSERT_EQ(r.sel().selections.size(), 1u);
  EXPECT_EQ(r.sel().selections[0].head, r.doc().size());
  EXPECT_EQ(r.sel().selections[0].anchor, r.doc().size());
  EXPECT_EQ(r.doc().undo_stack().size(), steps + 1);
  ASSERT_TRUE(r.doc().undo());
  EXPECT_EQ(r.doc().to_utf8(), "fn main() {}\nlet counter = 1; counting = 2;\ncou");
}

TEST(CompletionPopup, ADigitFirstStaysClosedAndCtrlSpaceWaitsUndrawn) {
  PopupRig r("x 2nd_word 2nd_other\n");
  r.type("2n");
  EXPECT_FALSE(r.popup().open);
  r.key(Key::Space, Mods::ctrl_only());
  EXPECT_TRUE(r.popup().open);
  EXPECT_TRUE(r.popup().explicit_request);
  // Words that start with a digit are never offered: open and empty.
  EXPECT_TRUE(r.popup().items.empty());
  r.key(Key::Escape);
  EXPECT_FALSE(r.popup().open);

  PopupRig empty("");
  empty.key(Key::Space, Mods::ctrl_only());
  EXPECT_TRUE(empty.popup().open);
  EXPECT_TRUE(empty.popup().items.empty());
  // Not drawn and not in the way: Enter still breaks the line.
  empty.key(Key::Enter);
  EXPECT_EQ(empty.doc().to_utf8(), "\n");
}

TEST(CompletionPopup, CloseOnAWordElsewhereASelectionOrManyCarets) {
  PopupRig r("alpha alps\n");
  r.type("al");
  ASSERT_TRUE(r.popup().open);
  r.type(" ");
  EXPECT_FALSE(r.popup().open);
  r.type("al");
  ASSERT_TRUE(r.popup().open);
  r.view().set_selection(r.sel(), 0, 0, RevealMode::Both);
  EXPECT_FALSE(r.popup().open);
  r.sel().set_selection_ranges({{r.doc().size(), r.doc().size()}}, r.doc().size());
  r.type("p");
  ASSERT_TRUE(r.popup().open);
  r.sel().set_selection_ranges({{0, 0}, {r.doc().size(), r.doc().size()}}, r.doc().size());
  r.type("h");
  EXPECT_FALSE(r.popup().open);
}

TEST(CompletionPopup, DetailAndDocumentationAreCut) {
  const std::string detail(60, 'd');
  EXPECT_EQ(first_chars(detail, kCompletionDetailChars).size(), 48u);
  const std::string doc(1000, 'x');
  EXPECT_EQ(first_chars(doc, kCompletionDocChars).size(), 280u);
  EXPECT_EQ(first_chars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(first_chars("ab", 48), "ab");
}

}  // namespace completion_popup_test
}  // namespace vessarin::editor
