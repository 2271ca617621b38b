// The side bar's Search view in the real program on a private Xvfb: the view
// chosen from the palette, a word typed with xdotool into its field, the
// status line with "- live results", a click on the hit opening the file in
// the editor, also far down a file not open yet, in sight; an empty
// workspace shows "No matches found". Every step waits
// for drawn frames.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/panel_screen.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

class SearchViewGui : public PanelScreenTest {
 protected:
  stdfs::path project() const { return home_.path() / "shop"; }

  // Opens the Search view from the command palette and clicks its field.
  void open_search_view() {
    ASSERT_NO_FATAL_FAILURE(wait_ready());
    ASSERT_NO_FATAL_FAILURE(focus_window());
    ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
    ASSERT_TRUE(wait_for_text("Type a command\u2026"));
    ASSERT_NO_FATAL_FAILURE(type("View: Search"));
    ASSERT_TRUE(input().burst({"key", "Return"}));
    const auto shown = wait_for_text("Type to search across this workspace");
    ASSERT_TRUE(shown) << "the Search view did not show";
    // The field's hint lies below the view's "SEARCH" header.
    std::optional<ui::Rect> header;
    for (const ReportedText& t : shown->texts) {
      if (t.text == "SEARCH") header = t.rect;
    }
    ASSERT_TRUE(header);
    std::optional<ui::Rect> hint;
    for (const ReportedText& t : shown->texts) {
      if (t.text == "Search" && t.rect.y0 > header->y1 && (!hint || t.rect.y0 < hint->y0)) hint = t.rect;
    }
    ASSERT_TRUE(hint) << "no search field";
    click(static_cast<int>(hint->x0 + 4), static_cast<int>((hint->y0 + hint->y1) / 2));
  }
};

TEST_F(SearchViewGui, TypingSearchesLiveAndAClickOpensTheHit) {
  stdfs::create_directories(project() / "src");
  ASSERT_TRUE(fs::write_file_atomic(project() / "src" / "shelf.rs",
                                    "fn main() {}\n\nlet gui_needle_marker = 7;\n")
                  .ok());
  ASSERT_NO_FATAL_FAILURE(start(project()));
  ASSERT_NO_FATAL_FAILURE(open_search_view());
  ASSERT_NO_FATAL_FAILURE(type("gui_needle"));
  const auto found = wait_for_text("1 results in 1 file");
  ASSERT_TRUE(found) << "no result line";
  ASSERT_TRUE(wait_for_text("- live results"));
  std::optional<ui::Rect> hit;
  for (const ReportedText& t : found->texts) {
    if (t.text.find("marker = 7") != std::string::npos) hit = t.rect;
  }
  ASSERT_TRUE(hit) << "no hit row";
  click(static_cast<int>((hit->x0 + hit->x1) / 2), static_cast<int>((hit->y0 + hit->y1) / 2));
  // The editor shows the file beside the side bar.
  const auto opened = watch_.wait_for([&](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.text.find("gui_needle_marker") != std::string::npos && t.rect.x0 > hit->x1) return true;
    }
    return false;
  });
  EXPECT_TRUE(opened) << "the editor did not open the hit";
}

TEST_F(SearchViewGui, AHitFarDownAFileNotOpenYetIsInSight) {
  stdfs::create_directories(project());
  std::string text;
  for (int i = 1; i <= 3000; ++i) {
    text += i == 2500 ? std::string("let far_needle_marker = 7;\n") : "row " + std::to_string(i) + "\n";
  }
  ASSERT_TRUE(fs::write_file_atomic(project() / "long.txt", text).ok());
  ASSERT_NO_FATAL_FAILURE(start(project()));
  ASSERT_NO_FATAL_FAILURE(open_search_view());
  ASSERT_NO_FATAL_FAILURE(type("far_needle"));
  const auto found = wait_for_text("1 results in 1 file");
  ASSERT_TRUE(found) << "no result line";
  std::optional<ui::Rect> hit;
  for (const ReportedText& t : found->texts) {
    if (t.text.find("marker = 7") != std::string::npos) hit = t.rect;
  }
  ASSERT_TRUE(hit) << "no hit row";
  click(static_cast<int>((hit->x0 + hit->x1) / 2), static_cast<int>((hit->y0 + hit->y1) / 2));
  // The editor draws the hit's line, and none of the file's first lines.
  const auto in_editor = [&](const ReportedText& t) { return t.rect.x0 > hit->x1; };
  const auto opened = watch_.wait_for([&](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (in_editor(t) && t.text.find("far_needle_marker") != std::string::npos) return true;
    }
    return false;
  });
  ASSERT_TRUE(opened) << "the editor did not show the hit";
  for (const ReportedText& t : opened->texts) {
    for (const char* early : {"row 1", "row 2", "row 3"}) {
      EXPECT_FALSE(in_editor(t) && (t.text == early || t.text.ends_with(std::string(" ") + early))) << t.text;
    }
  }
}

TEST_F(SearchViewGui, AnEmptyWorkspaceFindsNothing) {
  stdfs::create_directories(project());
  ASSERT_NO_FATAL_FAILURE(start(project()));
  ASSERT_NO_FATAL_FAILURE(open_search_view());
  ASSERT_NO_FATAL_FAILURE(type("anything"));
  EXPECT_TRUE(wait_for_text("No matches found"));
  EXPECT_TRUE(wait_for_text("0 results in 0 files"));
}

}  // namespace
}  // namespace vessarin::app::testing
