// The language commands in the real program under a private Xvfb with
// clangd, read from the frame report: a C file opened from the Explorer, a
// click on a call, F12 shows the other file's tab with the toolbar's "Opened
// Definition." and Alt+Left comes back; the toolbar's toggle shows the Code
// Navigation panel, whose outline lists the file's functions and Problems
// its error, whose workspace symbol search finds the other file's function,
// and whose rename box sends F2's new name to the workspace-edit window.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "main/shell/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/side_bar_window.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace navigation_gui_test {

using namespace std::chrono_literals;

class NavigationGui : public SideBarWindowTest {
 protected:
  NavigationGui() : SideBarWindowTest("navigation-gui-home") {}
  bool click_row(const std::string& text) {
    return click_when(
        [&](const ReportedText& t) { return t.text == text && t.rect.x0 > kActivityBarWidth && t.rect.x1 < 420; },
        text);
  }
  std::string dump() const {
    std::string out;
    if (const auto f = watch_.last()) {
      for (const ReportedText& t : f->texts) out += "[" + t.text + " @" + std::to_string(static_cast<int>(t.rect.x0)) + "]";
    }
    return out;
  }
};

constexpr const char* kMainCall = "  return compute(3);";
constexpr const char* kUtilLine = "int compute(int x) { return x * 2; }";

bool shows_row(const ReportedFrame& f, const std::string& row) {
  for (const ReportedText& t : f.texts) {
    if (t.text.find(row) != std::string::npos && t.rect.x0 > 300) return true;
  }
  return false;
}

TEST_F(NavigationGui, F12OnACallOpensTheOtherFileAndAltLeftReturns) {
  REQUIRE_PEER("clangd");
  const stdfs::path root = proj();
  vessarin::testing::write_text(root / "main.c", std::string("int compute(int x);\n\nint main(void) {\n") + kMainCall +
                                                     "\n}\n");
  vessarin::testing::write_text(root / "util.c", std::string(kUtilLine) + "\n");
  vessarin::testing::write_text(
      root / "compile_commands.json",
      "[{\"directory\":\"" + root.string() + "\",\"file\":\"main.c\",\"command\":\"cc -c main.c\"},"
      "{\"directory\":\"" + root.string() + "\",\"file\":\"util.c\",\"command\":\"cc -c util.c\"}]");
  // clangd from the machine's PATH.
  for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
    const stdfs::path clangd = stdfs::path(dir) / "clangd";
    if (stdfs::exists(clangd) && !stdfs::exists(bin() / "clangd")) stdfs::create_symlink(clangd, bin() / "clangd");
  }
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(show_explorer());
  ASSERT_TRUE(click_row("main.c"));
  std::optional<ui::Rect> row;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    return (row = text_rect(f, [](const ReportedText& t) {
              return t.text.find(kMainCall) != std::string::npos && t.rect.x0 > 300;
            })).has_value();
  })) << "the file did not open: " << dump();
  // The click lands inside "compute": the row's characters are evenly wide.
  const std::string call = kMainCall;
  const float advance = (row->x1 - row->x0) / static_cast<float>(call.size());
  const int x = static_cast<int>(row->x0 + advance * (static_cast<float>(call.find("compute")) + 3.5f));
  const auto before = watch_.input();
  ASSERT_TRUE(xdo_.click(*window_, x, static_cast<int>((row->y0 + row->y1) / 2)));
  ASSERT_TRUE(watch_.wait_for_input_past(before + 1));
  // clangd answers with the declaration beside the call until it has read
  // the other file: F12 again until the definition opens.
  bool opened = false;
  for (int attempt = 0; attempt < 30 && !opened; ++attempt) {
    ASSERT_TRUE(xdo_.key("F12"));
    opened = watch_
                 .wait_for([](const ReportedFrame& f) { return shows_row(f, kUtilLine) && shows("Opened Definition.")(f); },
                           2s)
                 .has_value();
  }
  ASSERT_TRUE(opened) << "F12 did not open util.c: " << dump();
  ASSERT_TRUE(xdo_.key("alt+Left"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return shows_row(f, "int main(void) {"); }))
      << "Alt+Left did not return: " << dump();
}

class NavigationGuiProject : public NavigationGui {
 protected:
  void write_project() {
    const stdfs::path root = proj();
    vessarin::testing::write_text(root / "main.c", std::string("int compute(int x);\n\nint main(void) {\n") +
                                                       kMainCall + "\n  return missing;\n}\n");
    vessarin::testing::write_text(root / "util.c", std::string(kUtilLine) + "\n\nint helper_total(void) { return 7; }\n");
    vessarin::testing::write_text(
        root / "compile_commands.json",
        "[{\"directory\":\"" + root.string() + "\",\"file\":\"main.c\",\"command\":\"cc -c main.c\"},"
        "{\"directory\":\"" + root.string() + "\",\"file\":\"util.c\",\"command\":\"cc -c util.c\"}]");
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
      const stdfs::path clangd = stdfs::path(dir) / "clangd";
      if (stdfs::exists(clangd) && !stdfs::exists(bin() / "clangd")) stdfs::create_symlink(clangd, bin() / "clangd");
    }
  }
  // Clicks inside the word `word` of the text row holding `row`.
  void click_in_row(const std::string& row, const std::string& word) {
    std::optional<ui::Rect> at;
    std::string run;
    ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (t.text.find(row) != std::string::npos && t.rect.x0 > 300) {
          at = t.rect;
          run = t.text;
          return true;
        }
      }
      return false;
    })) << "no row " << row << ": " << dump();
    const float advance = (at->x1 - at->x0) / static_cast<float>(run.size());
    const int x = static_cast<int>(at->x0 + advance * (static_cast<float>(run.find(word)) + 2.5f));
    const auto before = watch_.input();
    ASSERT_TRUE(xdo_.click(*window_, x, static_cast<int>((at->y0 + at->y1) / 2)));
    ASSERT_TRUE(watch_.wait_for_input_past(before + 1));
  }
};

bool starts_with_text(const ReportedFrame& f, const std::string& prefix) {
  for (const ReportedText& t : f.texts) {
    if (t.text.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST_F(NavigationGuiProject, ThePanelListsOutlineProblemsSymbolsAndRenamesThroughTheDialog) {
  REQUIRE_PEER("clangd");
  write_project();
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  // Room for the panel beside the text, between the Explorer and the agent
  // panel.
  ASSERT_NO_FATAL_FAILURE(show_explorer());
  ASSERT_TRUE(xdo_.window_size(*window_, 1900, 1040));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.width >= 1800 && shows("Files")(f); }))
      << "the window did not grow: " << (watch_.last() ? watch_.last()->width : 0);
  // The first click after the resize may meet the old layout: again until
  // the file shows.
  bool opened = false;
  for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
    ASSERT_TRUE(click_row("main.c"));
    opened = watch_.wait_for([](const ReportedFrame& f) { return shows_row(f, kMainCall); }, 5s).has_value();
  }
  ASSERT_TRUE(opened) << dump();
  // The toolbar's toggle.
  std::string toggle;
  text::append_utf8(toggle, U'\uE2F2');
  // The toggle stands left of Back on the toolbar's row.
  std::optional<ui::Rect> back;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    return (back = text_rect(f, [](const ReportedText& t) { return t.text == "Back (Alt+Left)"; })).has_value();
  }));
  ASSERT_TRUE(click_when(
      [&](const ReportedText& t) {
        return t.text == toggle && t.rect.x1 <= back->x0 && t.rect.y1 >= back->y0 - 8 && t.rect.y0 <= back->y1 + 8;
      },
      "the toggle"));
  ASSERT_TRUE(watch_.wait_for(shows("Outline"), 10s)) << dump();
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return starts_with_text(f, "main  3:5") && starts_with_text(f, "error  main.c:5:10");
  })) << "the outline and Problems: " << dump();
  ASSERT_TRUE(watch_.wait_for(shows("1 errors, 0 warnings"))) << dump();
  // A workspace symbol search from the panel's field.
  std::optional<ui::Rect> label;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    return (label = text_rect(f, [](const ReportedText& t) { return t.text == "Workspace symbols"; })).has_value();
  }));
  const float line = label->y1 - label->y0;
  auto before = watch_.input();
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>(label->x0 + 20), static_cast<int>(label->y1 + line)));
  ASSERT_TRUE(watch_.wait_for_input_past(before + 1));
  bool found = false;
  ASSERT_TRUE(xdo_.type("helper_total"));
  for (int attempt = 0; attempt < 20 && !found; ++attempt) {
    ASSERT_TRUE(xdo_.key("Return"));
    found = watch_.wait_for([](const ReportedFrame& f) { return starts_with_text(f, "helper_total  3:5"); }, 3s)
                .has_value();
  }
  ASSERT_TRUE(found) << "the search did not list helper_total: " << dump();
  ASSERT_TRUE(click_when([](const ReportedText& t) { return t.text.rfind("helper_total  3:5", 0) == 0; },
                         "the symbol"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return shows_row(f, "int helper_total(void)") && starts_with_text(f, "Ln 3,");
  })) << "the caret did not go to the symbol: " << dump();
  // F2 on the call in main.c, a new name, Enter: the dialog lists both
  // files; Apply renames in both.
  ASSERT_TRUE(click_row("main.c"));
  ASSERT_NO_FATAL_FAILURE(click_in_row(kMainCall, "compute"));
  ASSERT_TRUE(xdo_.key("F2"));
  ASSERT_TRUE(watch_.wait_for(shows("Rename"))) << dump();
  ASSERT_TRUE(watch_.wait_for(shows("Enter a new name, then apply the validated rename."))) << dump();
  ASSERT_TRUE(xdo_.key("ctrl+a"));
  ASSERT_TRUE(xdo_.type("total"));
  ASSERT_TRUE(xdo_.key("Return"));
  ASSERT_TRUE(watch_.wait_for(shows("Apply workspace edit?"))) << "no dialog: " << dump();
  ASSERT_TRUE(click_when([](const ReportedText& t) { return t.text == "Apply"; }, "Apply"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return shows_row(f, "  return total(3);"); }))
      << "main.c did not change: " << dump();
  ASSERT_TRUE(click_row("util.c"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return shows_row(f, "int total(int x)"); }))
      << "util.c did not change: " << dump();
}

}  // namespace navigation_gui_test
}  // namespace vessarin::app::testing
