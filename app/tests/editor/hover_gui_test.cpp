// Hover in the real program under a private Xvfb, with clangd as the C++
// language server: a C++ file opened from the Explorer and clicked into, the
// pointer resting on a call shows the server's hover text in the popup
// (read from the frame report).
#include <gtest/gtest.h>

#include <string>

#include "main/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "support/files.hpp"
#include "support/side_bar_window.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace hover_gui_test {

class HoverGui : public SideBarWindowTest {
 protected:
  HoverGui() : SideBarWindowTest("hover-gui-home") {}
  bool click_row(const std::string& text) {
    return click_when(
        [&](const ReportedText& t) { return t.text == text && t.rect.x0 > kActivityBarWidth && t.rect.x1 < 420; },
        text);
  }
  std::string dump() const {
    std::string out;
    if (const auto f = watch_.last()) {
      for (const ReportedText& t : f->texts) out += "[" + t.text + "]";
    }
    return out;
  }
};

TEST_F(HoverGui, RestingOnACallShowsTheServersHoverText) {
  REQUIRE_PEER("clangd");
  vessarin::testing::write_text(proj() / "main.cpp",
                                "// Adds two numbers.\nint add_numbers(int a, int b) { return a + b; }\n"
                                "int main() { return add_numbers(1, 2); }\n");
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(show_explorer());
  ASSERT_TRUE(click_row("main.cpp"));
  std::optional<ReportedText> row;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.text.find("return add_numbers(1, 2)") != std::string::npos && t.rect.x0 > 300) row = t;
    }
    return row.has_value();
  })) << "the file did not open: " << dump();
  // Into the editor, then the pointer on "add_numbers" of the call.
  auto before = watch_.input();
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>(row->rect.x1) + 40, static_cast<int>((row->rect.y0 + row->rect.y1) / 2)));
  ASSERT_TRUE(watch_.wait_for_input_past(before + 1));
  const std::size_t at = row->text.find("add_numbers(1");
  const float per_char = (row->rect.x1 - row->rect.x0) / static_cast<float>(row->text.size());
  const int x = static_cast<int>(row->rect.x0 + per_char * (static_cast<float>(at) + 3.5f));
  const int y = static_cast<int>((row->rect.y0 + row->rect.y1) / 2);
  // One rest, while the server is likely still starting: the request waits
  // for it and the popup shows without the pointer moving again.
  ASSERT_TRUE(xdo_.pointer_to(*window_, x, y));
  ASSERT_TRUE(xdo_.run({"mousemove_relative", "--sync", "1", "0"}));
  const std::optional<ReportedFrame> shown = watch_.wait_for(shows("function add_numbers"));
  ASSERT_TRUE(shown) << "no hover text: " << dump();
  (void)x_->grab(artifacts_dir() / "hover-popup.png");
  // The popup holds the server's text, the doc comment among it.
  int comments = 0;
  for (const ReportedText& t : shown->texts) {
    if (t.text.find("Adds two numbers.") != std::string::npos) ++comments;
  }
  EXPECT_EQ(comments, 2) << "the comment in the text and in the popup: " << dump();
}

}  // namespace hover_gui_test
}  // namespace vessarin::app::testing
