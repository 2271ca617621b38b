// Opening and saving in the real program under a private Xvfb: a 7 MiB file
// and a 20-line one opened from the Explorer are read on the pool, Ctrl+End
// reaches each one's last line, and what is typed there is written by Ctrl+S,
// after which the status bar's unsaved mark goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "support/files.hpp"
#include "support/frame_input.hpp"
#include "support/side_bar_window.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace editor_files_gui_test {

namespace vt = vessarin::testing;

class EditorFilesGui : public SideBarWindowTest {
 protected:
  EditorFilesGui() : SideBarWindowTest("editor-files-gui-home") {}
  bool click_row(const std::string& text) {
    return click_when(
        [&](const ReportedText& t) { return t.text == text && t.rect.x0 > kActivityBarWidth && t.rect.x1 < 420; },
        text);
  }
  // The editor's text (right of the Explorer) that holds `text`, once drawn.
  std::optional<ReportedText> editor_text(const std::string& text) {
    std::optional<ReportedText> row;
    (void)watch_.wait_for([&](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (t.text.find(text) != std::string::npos && t.rect.x0 > 300) row = t;
      }
      return row.has_value();
    });
    return row;
  }
  // A frame whose status bar does (or does not) read "Unsaved".
  static std::function<bool(const ReportedFrame&)> unsaved_mark(bool shown) {
    return [shown](const ReportedFrame& f) {
      const bool found =
          std::any_of(f.texts.begin(), f.texts.end(), [](const ReportedText& t) { return t.text == "Unsaved"; });
      return found == shown;
    };
  }
  // The editor's side of the last frame, for a failure's message.
  std::string drawn_text() {
    std::string out;
    if (const auto f = watch_.last()) {
      for (const ReportedText& t : f->texts) {
        if (t.rect.x0 > 300) out += "[" + t.text + "]";
      }
    }
    return out;
  }
  // Opens `name` from the Explorer, goes to its end, types there and saves.
  void open_type_and_save(const std::string& name, const std::string& first, const std::string& last,
                          const std::string& whole) {
    ASSERT_TRUE(click_row(name));
    const std::optional<ReportedText> row = editor_text(first);
    ASSERT_TRUE(row) << name << " did not open";
    auto before = watch_.input();
    // Into the text (its row runs under the side panel on the right).
    ASSERT_TRUE(xdo_.click(*window_, static_cast<int>((row->rect.x0 + row->rect.x1) / 2),
                           static_cast<int>((row->rect.y0 + row->rect.y1) / 2)));
    ASSERT_TRUE(watch_.wait_for_input_past(before + 1));
    ASSERT_TRUE(xdo_.run({"windowfocus", "--sync", *window_}));
    FrameInput input(x_->display(), watch_);
    ASSERT_TRUE(input.chord("ctrl", "End"));
    ASSERT_TRUE(editor_text(last)) << name << ": its last line was not drawn after Ctrl+End; drawn: " << drawn_text();
    ASSERT_TRUE(input.type(" typed"));
    ASSERT_TRUE(editor_text(last + " typed")) << name << ": the typed text was not drawn at the end";
    // The status bar marks the active file unsaved.
    ASSERT_TRUE(watch_.wait_for(unsaved_mark(true))) << name << ": no unsaved mark; drawn: " << drawn_text();
    ASSERT_TRUE(input.chord("ctrl", "s"));
    const std::string expected = whole + " typed";
    ASSERT_TRUE(vt::wait_until([&] { return vt::read_text(proj() / name) == expected; }, std::chrono::seconds(60)))
        << name << " on disk does not hold the typed text";
    ASSERT_TRUE(watch_.wait_for(unsaved_mark(false))) << name << ": the unsaved mark stayed after the save";
  }
};

TEST_F(EditorFilesGui, ALargeAndASmallFileOpenFromTheExplorerReachTheirEndAndSaveWhatIsTyped) {
  std::string large;
  for (std::size_t i = 1; large.size() < (7u << 20); ++i) {
    large += "large line " + std::to_string(i) + " holds some ordinary words of text\n";
  }
  large += "the last line of the large file";
  std::string small;
  for (int i = 1; i < 20; ++i) small += "small line " + std::to_string(i) + "\n";
  small += "small line 20 is the last";
  vt::write_text(proj() / "large.txt", large);
  vt::write_text(proj() / "small.txt", small);
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(show_explorer());
  ASSERT_NO_FATAL_FAILURE(open_type_and_save("large.txt", "large line 1 holds", "the last line of the large file", large));
  ASSERT_NO_FATAL_FAILURE(open_type_and_save("small.txt", "small line 1", "small line 20 is the last", small));
}

}  // namespace editor_files_gui_test
}  // namespace vessarin::app::testing
