// Go to definition in the real program under a private Xvfb with clangd: a
// C file opened from the Explorer, a click on a call, F12 shows the other
// file's tab with the toolbar's "Opened Definition." (read from the frame
// report), and Alt+Left comes back to the first file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "main/shell_state.hpp"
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
      for (const ReportedText& t : f->texts) out += "[" + t.text + "]";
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
  std::string explorer_glyph;
  text::append_utf8(explorer_glyph, activity_item_icon(SidebarView::Files));
  const auto first = watch_.wait_for([&](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.text == explorer_glyph || t.text == "Files") return true;
    }
    return false;
  });
  ASSERT_TRUE(first) << "no activity bar";
  if (!shows("Files")(*first)) {
    ASSERT_TRUE(
        click_when([&](const ReportedText& t) { return t.text == explorer_glyph && t.rect.x1 < kActivityBarWidth; },
                   "the Explorer item"));
  }
  ASSERT_TRUE(watch_.wait_for(shows("Files"))) << "the Explorer did not show";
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

}  // namespace navigation_gui_test
}  // namespace vessarin::app::testing
