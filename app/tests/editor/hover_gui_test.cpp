// Hover in the real program under a private Xvfb, with clangd as the C++
// language server: a C++ file opened from the Explorer and clicked into, the
// pointer resting on a call shows the server's hover text in the popup
// (read from the frame report); resting on the last character of a call of
// an undeclared name shows clangd's problem, and the popup stays when the
// pointer goes on to the status bar; a call typed into `main` brings the
// signature popup with the first parameter underlined (read from pixels).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "main/shell/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "support/files.hpp"
#include "support/side_bar_window.hpp"
#include "support/wait.hpp"
#include "support/x11_harness.hpp"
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
  // Opens main.cpp from the Explorer and waits for the row holding `line`.
  std::optional<ReportedText> open_main(const std::string& line) {
    EXPECT_NO_FATAL_FAILURE(start_on_project());
    EXPECT_NO_FATAL_FAILURE(show_explorer());
    EXPECT_TRUE(click_row("main.cpp"));
    return row_of(line);
  }
  std::optional<ReportedText> row_of(const std::string& line) {
    std::optional<ReportedText> row;
    const bool seen = watch_.wait_for([&](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (t.text.find(line) != std::string::npos && t.rect.x0 > 300) row = t;
      }
      return row.has_value();
    }).has_value();
    EXPECT_TRUE(seen) << "no row with " << line << ": " << dump();
    return row;
  }
  // The x of column `column` (fractional) of a monospace row.
  static int x_of(const ReportedText& row, float column) {
    const float per_char = (row.rect.x1 - row.rect.x0) / static_cast<float>(row.text.size());
    return static_cast<int>(row.rect.x0 + per_char * column);
  }
  // The word of `row` starting with `start`, as a run of its own.
  static std::optional<ReportedText> word_of(const ReportedText& row, const std::string& start) {
    std::size_t from = 0;
    for (const auto& [x0, x1] : row.words) {
      while (from < row.text.size() && row.text[from] == ' ') ++from;
      std::size_t to = row.text.find(' ', from);
      if (to == std::string::npos) to = row.text.size();
      if (row.text.compare(from, start.size(), start) == 0) {
        ReportedText w = row;
        w.text = row.text.substr(from, to - from);
        w.rect.x0 = x0;
        w.rect.x1 = x1;
        return w;
      }
      from = to;
    }
    return std::nullopt;
  }
  static int mid_y(const ReportedText& row) { return static_cast<int>((row.rect.y0 + row.rect.y1) / 2); }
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


// The problem's range ends after its last character, and the pointer on
// that character's right half is nearest to that end: the message shows
// there, at the pointer, and stays while the pointer is on the status bar.
TEST_F(HoverGui, AProblemShowsOnItsLastCharacterAndStaysOffTheText) {
  REQUIRE_PEER("clangd");
  vessarin::testing::write_text(proj() / "main.cpp",
                                "int add_numbers(int a, int b) { return a + b; }\n"
                                "int other() { return undeclared_name(3); }\n");
  const std::optional<ReportedText> row = open_main("return undeclared_name(3)");
  ASSERT_TRUE(row);
  auto before = watch_.input();
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>(row->rect.x1) + 40, mid_y(*row)));
  ASSERT_TRUE(watch_.wait_for_input_past(before + 1));
  // The row's run starts with the line number: the word's own extent
  // gives the columns.
  const std::string name = "undeclared_name";
  const std::optional<ReportedText> word = word_of(*row, name);
  ASSERT_TRUE(word) << dump();
  const int x = x_of(*word, static_cast<float>(name.size()) - 0.3f);
  const int y = mid_y(*row);
  // A warp is one motion; a second, still on the right half, is the rest
  // a hand makes (as the test above).
  ASSERT_TRUE(xdo_.pointer_to(*window_, x, y));
  ASSERT_TRUE(xdo_.run({"mousemove_relative", "--sync", "1", "0"}));
  const std::string message = "undeclared identifier 'undeclared_name'";
  const auto popup_below = [&](int px, int py) {
    return [=](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (t.text.find(message) != std::string::npos && t.rect.y0 >= static_cast<float>(py + 8) &&
            t.rect.x0 >= static_cast<float>(px) && t.rect.x0 < static_cast<float>(px + 40)) {
          return true;
        }
      }
      return false;
    };
  };
  // The server may still be starting: the problem comes when it has read the file.
  const bool shown = watch_.wait_for(popup_below(x, y), std::chrono::seconds(60)).has_value();
  if (!shown) (void)grab_window(x_->display(), *window_, "hover-problem-missing.png");
  ASSERT_TRUE(shown) << "no problem in the popup at " << x << "," << y << " (word " << word->rect.x0 << "-"
                     << word->rect.x1 << "): " << dump();
  // Onto the status bar: the pointer is off the text, the popup stays put.
  const std::optional<ReportedFrame> last = watch_.last();
  ASSERT_TRUE(last);
  const int status_y = static_cast<int>(last->height - kStatusBarHeight / 2);
  ASSERT_TRUE(xdo_.pointer_to(*window_, x, status_y));
  const std::optional<ReportedFrame> off = watch_.wait_for([&](const ReportedFrame& f) {
    return static_cast<int>(f.pointer_y) == status_y;
  });
  ASSERT_TRUE(off);
  EXPECT_TRUE(popup_below(x, y)(*off)) << "the popup went with the pointer: " << dump();
  (void)grab_window(x_->display(), *window_, "hover-problem-stays.png");
}

// "add_numbers(" typed in main asks for signature help; clangd's answer
// shows above the caret with the first parameter in the strong colour and
// underlined, the second plain.
TEST_F(HoverGui, TypingACallShowsTheSignatureWithTheFirstParameterMarked) {
  REQUIRE_PEER("clangd");
  vessarin::testing::write_text(proj() / "main.cpp",
                                "int add_numbers(int a, int b) { return a + b; }\n"
                                "int main() {\n"
                                "  int total = 0;\n"
                                "  return total;\n"
                                "}\n");
  const std::optional<ReportedText> row = open_main("int total = 0;");
  ASSERT_TRUE(row);
  auto before = watch_.input();
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>(row->rect.x1) + 40, mid_y(*row)));
  ASSERT_TRUE(watch_.wait_for_input_past(before + 1));
  ASSERT_TRUE(xdo_.key("Return"));
  ASSERT_TRUE(xdo_.type("add_numbers("));
  // The label as one run above the typed row; clangd may still be starting.
  std::optional<ReportedText> label;
  const auto signature = [&](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.text.starts_with("add_numbers(int a, int b)") && t.rect.y1 < row->rect.y1 + 4 && t.rect.x0 > 300) {
        label = t;
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(watch_.wait_for(signature, std::chrono::seconds(60))) << "no signature popup: " << dump();
  const std::size_t a = label->text.find("int a");
  const std::size_t b = label->text.find("int b");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  // The underline: 2 points tall, one below the font's line.
  const int y0 = static_cast<int>(label->rect.y1);
  const int y1 = y0 + 5;
  std::optional<ui::RgbaImage> shot;
  double under_a = 0, under_b = 1;
  // The popup's fill, left of the label inside its padding.
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    shot = grab_window(x_->display(), *window_, "signature-popup.png");
    if (!shot) return false;
    const Rgb fill = pixel(*shot, static_cast<int>(label->rect.x0) - 3, y0 + 2);
    const auto differs = [&](std::size_t from) {
      const int x0 = x_of(*label, static_cast<float>(from)) + 1;
      const int x1 = x_of(*label, static_cast<float>(from + 5)) - 1;
      return 1.0 - share_of_colour(*shot, x0, y0, x1, y1, fill, 24);
    };
    under_a = differs(a);
    under_b = differs(b);
    return under_a > 0.2 && under_b < 0.02;
  })) << "label at " << label->rect.x0 << "," << label->rect.y0 << "-" << label->rect.x1 << "," << label->rect.y1
       << "; under \"int a\": " << under_a << ", under \"int b\": " << under_b << " " << dump();
}

}  // namespace hover_gui_test
}  // namespace vessarin::app::testing
