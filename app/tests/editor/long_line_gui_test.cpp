// A file of one five-megabyte line in the real program under a private Xvfb:
// opened from the Explorer, Ctrl+End takes the view to the line's end, tens
// of millions of points to the right, and a word typed there is drawn at the
// end of the row in sight, where the caret is.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/files.hpp"
#include "support/frame_input.hpp"
#include "support/side_bar_window.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace long_line_gui_test {

namespace vt = vessarin::testing;

class LongLineGui : public SideBarWindowTest {
 protected:
  LongLineGui() : SideBarWindowTest("long-line-gui-home") {}
  // The editor's text (right of the Explorer) that `pick` accepts, once drawn.
  std::optional<ReportedText> editor_text(const std::function<bool(const std::string&)>& pick) {
    std::optional<ReportedText> row;
    (void)watch_.wait_for([&](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (t.rect.x0 > 300 && pick(t.text)) row = t;
      }
      return row.has_value();
    });
    return row;
  }
  std::string drawn_text() {
    std::string out;
    if (const auto f = watch_.last()) {
      for (const ReportedText& t : f->texts) {
        if (t.rect.x0 > 300) out += "[" + t.text.substr(t.text.size() > 60 ? t.text.size() - 60 : 0) + "]";
      }
    }
    return out;
  }
};

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(LongLineGui, AWordTypedAtTheEndOfAFiveMegabyteLineIsDrawnThere) {
  std::string line;
  line.reserve(5'000'100);
  for (std::size_t i = 0; line.size() < 5'000'000; ++i) line += "word" + std::to_string(i % 10) + " ";
  line += "the line ends here";
  vt::write_text(proj() / "long.txt", line);
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(show_explorer());
  ASSERT_TRUE(click_when(
      [&](const ReportedText& t) { return t.text == "long.txt" && t.rect.x0 > kActivityBarWidth && t.rect.x1 < 420; },
      "long.txt"));
  const std::optional<ReportedText> row =
      editor_text([](const std::string& t) { return t.find("word0 word1 word2") != std::string::npos; });
  ASSERT_TRUE(row) << "long.txt did not open; drawn: " << drawn_text();
  auto before = watch_.input();
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>(row->rect.x0 + 40),
                         static_cast<int>((row->rect.y0 + row->rect.y1) / 2)));
  ASSERT_TRUE(watch_.wait_for_input_past(before + 1));
  ASSERT_TRUE(xdo_.run({"windowfocus", "--sync", *window_}));
  FrameInput input(x_->display(), watch_);
  ASSERT_TRUE(input.chord("ctrl", "End"));
  // The row in sight ends with the line's end: the view went there.
  const std::optional<ReportedText> end =
      editor_text([](const std::string& t) { return ends_with(t, "the line ends here"); });
  ASSERT_TRUE(end) << "the line's end was not drawn after Ctrl+End; drawn: " << drawn_text();
  ASSERT_TRUE(input.type(" typed"));
  // What is typed is drawn at the row's end in sight, on the same row, where
  // the caret went with it.
  const std::optional<ReportedText> typed =
      editor_text([](const std::string& t) { return ends_with(t, "the line ends here typed"); });
  ASSERT_TRUE(typed) << "the typed word was not drawn at the line's end; drawn: " << drawn_text();
  EXPECT_NEAR((typed->rect.y0 + typed->rect.y1) / 2, (end->rect.y0 + end->rect.y1) / 2, 2.0);
  EXPECT_GT(typed->rect.x1, typed->rect.x0);
}

}  // namespace long_line_gui_test
}  // namespace vessarin::app::testing
