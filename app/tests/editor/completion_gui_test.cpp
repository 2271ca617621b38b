// Completion in the real program under a private Xvfb, with no language
// server on PATH: a Rust file opened from the Explorer, a prefix typed with
// the keyboard lists the document's word in the popup (read from the frame
// report), Enter inserts it, one Ctrl+Z takes the insertion back, and a
// click on the listed row accepts it again.
#include <gtest/gtest.h>

#include <string>

#include "main/shell/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "support/files.hpp"
#include "support/side_bar_window.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace completion_gui_test {

class CompletionGui : public SideBarWindowTest {
 protected:
  CompletionGui() : SideBarWindowTest("completion-gui-home") {}
  bool click_row(const std::string& text) {
    return click_when(
        [&](const ReportedText& t) { return t.text == text && t.rect.x0 > kActivityBarWidth && t.rect.x1 < 420; },
        text);
  }
  // The last frame's runs, for a failure's message.
  std::string dump() const {
    std::string out;
    if (const auto f = watch_.last()) {
      for (const ReportedText& t : f->texts)
        out += "[" + t.text + " @" + std::to_string(static_cast<int>(t.rect.x0)) + "]";
    }
    return out;
  }
};

// A popup row: the entry's label after its badge, not a line of the text.
bool lists(const ReportedFrame& f, const std::string& label) {
  for (const ReportedText& t : f.texts) {
    if (t.text.size() >= label.size() && t.text.ends_with(label) && t.text.find("let") == std::string::npos &&
        t.text.find(' ') != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(CompletionGui, APrefixListsTheWordEnterInsertsItAsOneUndoStepAndAClickAccepts) {
  vessarin::testing::write_text(proj() / "src" / "main.rs", "fn main() {}\n");
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(show_explorer());
  ASSERT_TRUE(click_row("src"));
  ASSERT_TRUE(click_row("main.rs"));
  // The text's row, clicked right of its end: the caret lands after "}".
  std::optional<ui::Rect> row;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    return (row = text_rect(f,
                            [](const ReportedText& t) {
                              return t.text.find("fn main() {}") != std::string::npos && t.rect.x0 > 300;
                            }))
        .has_value();
  })) << "the file did not open: "
      << dump();
  const auto before = watch_.input();
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>(row->x1) + 40, static_cast<int>((row->y0 + row->y1) / 2)));
  ASSERT_TRUE(watch_.wait_for_input_past(before + 1));
  ASSERT_TRUE(xdo_.key("End"));
  ASSERT_TRUE(xdo_.key("Return"));
  ASSERT_TRUE(xdo_.type("let counter = 1; cou"));
  ASSERT_TRUE(watch_.wait_for(shows("let counter = 1; cou"))) << "the typing did not land";
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return lists(f, "counter"); }))
      << "the popup did not list counter: " << dump();
  (void)x_->grab(artifacts_dir() / "completion-popup.png");

  ASSERT_TRUE(xdo_.key("Return"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return shows("let counter = 1; counter")(f) && !lists(f, "counter");
  })) << "Enter did not insert the entry: "
      << dump();

  ASSERT_TRUE(xdo_.key("ctrl+z"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return shows("let counter = 1; cou")(f) && !shows("let counter = 1; counter")(f);
  })) << "one Ctrl+Z did not take the insertion back: "
      << dump();

  // A click on the listed row accepts it too.
  ASSERT_TRUE(xdo_.type("n"));
  std::optional<ui::Rect> entry;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    if (!lists(f, "counter")) return false;
    entry = text_rect(f, [](const ReportedText& t) {
      return t.text.ends_with("counter") && t.text.find("let") == std::string::npos;
    });
    return entry.has_value();
  })) << "the popup did not list counter again: "
      << dump();
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>((entry->x0 + entry->x1) / 2),
                         static_cast<int>((entry->y0 + entry->y1) / 2)));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return shows("let counter = 1; counter")(f) && !lists(f, "counter");
  })) << "a click did not accept the entry: "
      << dump();
}

}  // namespace completion_gui_test
}  // namespace vessarin::app::testing
