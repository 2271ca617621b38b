// The whole-document scans of a long file answer from the pool: the outline
// without server symbols and the popup's words and names follow what was
// typed at the end of a file of almost two million characters, a later
// frame showing them, while the frames in between show the last answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/view/editor_view.hpp"
#include "editor_support.hpp"
#include "support/wait.hpp"

namespace vessarin::editor {
namespace scans_test {

using testing::ViewTabRig;
using vessarin::testing::wait_until;

// Just under the scans' size limit: a table of numbers (no words, no
// symbols) and one function.
std::string long_c_file() {
  std::string text = "static const int table[] = {\n";
  while (text.size() < 1'900'000) text += "  1024, 2048, 4096, 8192, 16384, 32768, 65536,\n";
  text += "};\nint first_function(void) { return table[0]; }\n";
  return text;
}

struct LongFileRig : ViewTabRig {
  LongFileRig() : ViewTabRig(long_c_file(), "big.c") {
    rig.editor().side_panel_open = true;
    rig.frame();
    rig.click(view().text_left() + 2, view().first_row_top() + line_height() / 2);
    caret_to_end();
    rig.frame();
  }
  EditorDocument& doc() { return tab().file.document; }
  void caret_to_end() { sel().set_selection_ranges({{doc().size(), doc().size()}}, doc().size()); }
  void type(const std::string& text) {
    rig.ui().text(text);
    rig.frame();
  }
  bool outline_has(const std::string& line) {
    const auto& lines = rig.editor().layout().panel_lines;
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool outline_starts(const std::string& start) {
    const auto& lines = rig.editor().layout().panel_lines;
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
  }
  bool popup_offers(const std::string& label) {
    const complete::CompletionState& c = view().popups.completion.state;
    return c.open && std::any_of(c.items.begin(), c.items.end(), [&](const auto& e) { return e.label == label; });
  }
};

TEST(LongDocumentScans, TheOutlineListsAFunctionTypedAtTheEnd) {
  LongFileRig r;
  ASSERT_TRUE(wait_until([&] {
    r.rig.frame();
    return r.outline_starts("first_function  ");
  }));
  const std::size_t lines = r.doc().line_count();
  r.type("int zeta_total(void) { return 1; }\n");
  const std::string typed = "zeta_total  " + std::to_string(lines) + ":5";
  // The frame of the keystroke still shows the last answer.
  EXPECT_FALSE(r.outline_has(typed));
  ASSERT_TRUE(wait_until([&] {
    r.rig.frame();
    return r.outline_has(typed);
  }));
}

TEST(LongDocumentScans, ItsFirstLettersOfferTheTypedFunctionInThePopup) {
  LongFileRig r;
  r.type("int zeta_total(void) { return 1; }\n");
  r.type("ze");
  ASSERT_TRUE(wait_until([&] {
    r.rig.frame();
    return r.popup_offers("zeta_total");
  }));
  r.type("t");
  ASSERT_TRUE(wait_until([&] {
    r.rig.frame();
    return r.popup_offers("zeta_total");
  }));
  EXPECT_EQ(r.view().popups.completion.state.prefix, "zet");
}

}  // namespace scans_test
}  // namespace vessarin::editor
