// The Explorer in the real program under a private Xvfb, read from its frame
// report: the activity bar's Explorer item shows the workspace, a click opens
// a folder, a file made on disk appears once the workspace watcher reports
// it, a text file opens in the editor and a PDF goes to the system opener (a
// stand-in xdg-open first on PATH that records its argument). The tree's
// actions: "New file" makes a named file and opens its tab, whose text takes
// the keyboard (typed and saved, it is on disk); its row's menu
// lists its entries, opens the preview, and reveals the file through a
// stand-in gdbus, or through xdg-open of its folder when that call fails.
// A Java file, which no syntax tree serves, opens with its keywords in the
// keyword colour of its TextMate grammar.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "git/base/git_test_repo.hpp"
#include "main/shell/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "support/files.hpp"
#include "support/side_bar_window.hpp"
#include "support/wait.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace explorer_gui_test {

class ExplorerGui : public SideBarWindowTest {
 protected:
  ExplorerGui() : SideBarWindowTest("explorer-gui-home") {}
  void SetUp() override {
    REQUIRE_PEER("git");
    SideBarWindowTest::SetUp();
  }
  // A row of the side bar (right of the activity bar, left of the centre).
  bool click_row(const std::string& text) {
    return click_when([&](const ReportedText& t) { return t.text == text && t.rect.x0 > kActivityBarWidth && t.rect.x1 < 420; },
                      text);
  }
};

TEST_F(ExplorerGui, BrowsesFollowsTheDiskAndOpensFiles) {
  git::testing::isolate_git_config();
  git::testing::git_ok(home_.path(), {"init", "-q", proj().string()});
  vessarin::testing::write_text(proj() / "src" / "main.rs", "fn main() {}\n");
  vessarin::testing::write_text(proj() / "src" / "notes.txt", "hello from the notes file\n");
  vessarin::testing::write_text(proj() / "manual.pdf", "%PDF-1.4\n");
  const stdfs::path opened_log = home_.path() / "xdg-open.log";
  write_stub("xdg-open", "printf '%s\\n' \"$1\" >> '" + opened_log.string() + "'\n");

  ASSERT_NO_FATAL_FAILURE(start_on_project());

  // A fresh profile opens on the Explorer; otherwise its activity item shows it.
  std::string explorer_glyph;
  text::append_utf8(explorer_glyph, activity_item_icon(SidebarView::Files));
  const auto first = watch_.wait_for([&](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.text == explorer_glyph || t.text == "Files") return true;
    }
    return false;
  });
  ASSERT_TRUE(first) << "no activity bar";
  if (!shows("Files")(*first) && !shows("No folder open.")(*first)) {
    ASSERT_TRUE(click_when(
        [&](const ReportedText& t) { return t.text == explorer_glyph && t.rect.x1 < kActivityBarWidth; },
        "the Explorer item"));
  }
  ASSERT_TRUE(watch_.wait_for(shows("Files"))) << "the Explorer did not show";
  ASSERT_TRUE(click_row("src"));
  ASSERT_TRUE(watch_.wait_for(shows("main.rs"))) << "src did not open";
  (void)x_->grab(artifacts_dir() / "explorer-src.png");

  // Made outside the program: shown once the watcher reports the change.
  vessarin::testing::write_text(proj() / "src" / "new.rs", "");
  ASSERT_TRUE(watch_.wait_for(shows("new.rs"))) << "the new file never appeared";

  ASSERT_TRUE(click_row("notes.txt"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.text.find("hello from the notes file") != std::string::npos) return true;
    }
    return false;
  })) << "the text file did not open in the editor";

  ASSERT_TRUE(click_row("manual.pdf"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    return stdfs::exists(opened_log) && vessarin::testing::read_text(opened_log) == (proj() / "manual.pdf").string() + "\n";
  })) << "the PDF did not reach the system opener";
}

TEST_F(ExplorerGui, AJavaFileOpensWithItsKeywordsInTheKeywordColour) {
  git::testing::isolate_git_config();
  git::testing::git_ok(home_.path(), {"init", "-q", proj().string()});
  vessarin::testing::write_text(proj() / "Main.java", "public class Main {}\n");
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
    ASSERT_TRUE(click_when(
        [&](const ReportedText& t) { return t.text == explorer_glyph && t.rect.x1 < kActivityBarWidth; },
        "the Explorer item"));
  }
  ASSERT_TRUE(click_row("Main.java"));
  // The line in the editor (reported with its gutter number): plain text
  // would have none of the keyword colour, "public" and "class" take it.
  std::optional<ui::Rect> line;
  std::string drawn;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    drawn.clear();
    for (const ReportedText& t : f.texts) drawn += "[" + t.text + "]";
    return (line = text_rect(f, [](const ReportedText& t) {
              return t.text.find("public class Main {}") != std::string::npos;
            })).has_value();
  })) << "the Java file did not open in the editor: " << drawn;
  const Rgb keyword{0x56, 0x9C, 0xD6};
  double share = 0;
  int n = 0;
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    const auto shot = grab_window(x_->display(), *window_, "explorer-java-" + std::to_string(n++ % 2) + ".png");
    if (!shot) return false;
    share = share_of_colour(*shot, static_cast<int>(line->x0), static_cast<int>(line->y0),
                            static_cast<int>(line->x1), static_cast<int>(line->y1), keyword, 24);
    return share > 0.01;
  })) << "share of the keyword colour " << share;
}

TEST_F(ExplorerGui, MakesAFileAndActsFromItsMenu) {
  git::testing::isolate_git_config();
  git::testing::git_ok(home_.path(), {"init", "-q", proj().string()});
  vessarin::testing::write_text(proj() / "README.txt", "readme\n");
  const stdfs::path bus_log = home_.path() / "gdbus.log";
  const stdfs::path opened_log = home_.path() / "xdg-open.log";
  write_stub("gdbus", "printf '%s\\n' \"$@\" > '" + bus_log.string() + "'\n");
  write_stub("xdg-open", "printf '%s\\n' \"$1\" >> '" + opened_log.string() + "'\n");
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
    ASSERT_TRUE(click_when(
        [&](const ReportedText& t) { return t.text == explorer_glyph && t.rect.x1 < kActivityBarWidth; },
        "the Explorer item"));
  }
  ASSERT_TRUE(watch_.wait_for(shows("README.txt"))) << "the Explorer did not show";

  // The toolbar's glyphs read as one run: refresh, new folder, new file.
  std::string new_file;
  text::append_utf8(new_file, 0xE236);
  std::optional<ui::Rect> bar;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    return (bar = text_rect(f, [&](const ReportedText& t) { return t.text.find(new_file) != std::string::npos; }))
        .has_value();
  }));
  // The side bar slides in: the toolbar is clicked once two frames in a row
  // (each after a small pointer move) drew it at one place.
  for (int i = 0; i < 100; ++i) {
    const auto moved = watch_.input();
    ASSERT_TRUE(xdo_.run({"mousemove_relative", "--sync", "--", i % 2 ? "-1" : "1", "0"}));
    ASSERT_TRUE(watch_.wait_for_input_past(moved));
    const auto last = watch_.last();
    ASSERT_TRUE(last);
    const std::optional<ui::Rect> now =
        text_rect(*last, [&](const ReportedText& t) { return t.text.find(new_file) != std::string::npos; });
    if (now && *now == *bar) break;
    bar = now;
    ASSERT_TRUE(bar) << "the toolbar went away";
  }
  const auto before = watch_.input();
  const std::uint64_t before_frame = watch_.last() ? watch_.last()->frame : 0;
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>(bar->x1 - bar->width() / 6), static_cast<int>((bar->y0 + bar->y1) / 2)));
  ASSERT_TRUE(watch_.wait_for_input_past(before + 1));
  // The field's hint shows until the field takes the focus, which can be the
  // very next frame: any frame since the click counts.
  ASSERT_TRUE(eventually([&] {
    for (const ReportedFrame& f : watch_.recent(400)) {
      if (f.frame > before_frame && shows("filename.rs")(f)) return true;
    }
    return false;
  }, 30s)) << "no name field";
  // The hint goes once the field has the keyboard focus.
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return !shows("filename.rs")(f); })) << "never focused";
  ASSERT_TRUE(xdo_.type("notes.md"));
  ASSERT_TRUE(xdo_.key("Return"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return stdfs::exists(proj() / "notes.md"); })) << "not made";
  EXPECT_EQ(stdfs::file_size(proj() / "notes.md"), 0u);
  // Its row in the tree and its tab in the editor.
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    int seen = 0;
    for (const ReportedText& t : f.texts) seen += t.text.find("notes.md") != std::string::npos ? 1 : 0;
    return seen >= 2;
  })) << "no editor tab";
  // The new file's text has the keyboard: what is typed goes into it.
  ASSERT_TRUE(xdo_.type("abc"));
  ASSERT_TRUE(xdo_.key("ctrl+s"));
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return vessarin::testing::read_text(proj() / "notes.md") == "abc"; }))
      << "typing did not reach the new file: \"" << vessarin::testing::read_text(proj() / "notes.md") << "\"";
  const auto named = [](const ReportedFrame& f) {
    int n = 0;
    for (const ReportedText& t : f.texts) n += t.text == "notes.md" ? 1 : 0;
    return n;
  };

  // The program's own files may still join the listing and move the rows,
  // so a menu that came up for another row is closed and asked for again.
  const auto right_click_row = [&] {
    for (int attempt = 0; attempt < 4; ++attempt) {
      std::optional<ui::Rect> at;
      ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
        return (at = text_rect(f, [](const ReportedText& t) {
                  return t.text == "notes.md" && t.rect.x0 > kActivityBarWidth && t.rect.x1 < 420;
                })).has_value();
      }));
      const auto n = watch_.input();
      ASSERT_TRUE(xdo_.click(*window_, static_cast<int>((at->x0 + at->x1) / 2), static_cast<int>((at->y0 + at->y1) / 2), 3));
      ASSERT_TRUE(watch_.wait_for_input_past(n + 1));
      const auto menu = watch_.wait_for(shows("Reveal in File Manager"));
      ASSERT_TRUE(menu) << "no menu";
      if (shows("Open preview")(*menu)) return;
      ASSERT_TRUE(xdo_.key("Escape"));
      ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return !shows("Reveal in File Manager")(f); }));
    }
    FAIL() << "the menu never came up for notes.md";
  };
  const auto choose = [&](const std::string& words) {
    ASSERT_TRUE(click_when([&](const ReportedText& t) { return t.text.find(words) != std::string::npos; }, words));
  };
  ASSERT_NO_FATAL_FAILURE(right_click_row());
  const auto menu = watch_.wait_for(shows("Reveal in File Manager"));
  ASSERT_TRUE(menu);
  for (const char* entry : {"New File", "New Folder", "Open preview", "Open in default app"}) {
    std::string all;
    for (const ReportedText& t : menu->texts) all += "[" + t.text + "]";
    EXPECT_TRUE(shows(entry)(*menu)) << entry << " " << all;
  }
  const int named_before = named(*menu);
  ASSERT_NO_FATAL_FAILURE(choose("Open preview"));
  // The preview window's tab names the file too.
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return named(f) > named_before; })) << "no preview window";

  ASSERT_NO_FATAL_FAILURE(right_click_row());
  ASSERT_NO_FATAL_FAILURE(choose("Reveal in File Manager"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    return stdfs::exists(bus_log) &&
           vessarin::testing::read_text(bus_log).find("['file://" + (proj() / "notes.md").string() + "']") !=
               std::string::npos;
  })) << "gdbus was not asked";
  EXPECT_FALSE(stdfs::exists(opened_log));

  // The call fails: the folder goes to xdg-open.
  write_stub("gdbus", "exit 1\n");
  ASSERT_NO_FATAL_FAILURE(right_click_row());
  ASSERT_NO_FATAL_FAILURE(choose("Reveal in File Manager"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    return stdfs::exists(opened_log) && vessarin::testing::read_text(opened_log) == proj().string() + "\n";
  })) << "the folder did not reach xdg-open";
}

TEST_F(ExplorerGui, AMarkdownFilesPreviewShowsItsFlowchartOnAWhiteCard) {
  git::testing::isolate_git_config();
  git::testing::git_ok(home_.path(), {"init", "-q", proj().string()});
  vessarin::testing::write_text(proj() / "flow.md",
                                "# Flow\n\n```mermaid\ngraph TD\n  A[Write the plan] --> B{Reviewed?}\n"
                                "  B -->|yes| C[Ship it]\n```\n\nThe end.\n");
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
    ASSERT_TRUE(click_when(
        [&](const ReportedText& t) { return t.text == explorer_glyph && t.rect.x1 < kActivityBarWidth; },
        "the Explorer item"));
  }
  ASSERT_TRUE(click_row("flow.md"));
  // The tab's eye, left of its close glyph.
  std::string eye;
  text::append_utf8(eye, 0xE220);
  std::optional<ui::Rect> at;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    return (at = text_rect(f, [&](const ReportedText& t) {
              return t.text.find(eye) != std::string::npos && t.rect.x0 > 420;
            })).has_value();
  })) << "no eye on the tab";
  const auto before = watch_.input();
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>(at->x0) + 6, static_cast<int>((at->y0 + at->y1) / 2)));
  ASSERT_TRUE(watch_.wait_for_input_past(before + 1));
  ASSERT_TRUE(watch_.wait_for(shows("Rendering mermaid preview..."))) << "no pending box";
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return shows("The end.")(f) && !shows("Rendering mermaid preview...")(f) && !shows("preview unavailable")(f);
  })) << "the diagram never became a picture";
  // The white card: many opaque white pixels (nothing else in the dark window is).
  std::size_t white = 0;
  int n = 0;
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    const auto grab = grab_window(x_->display(), *window_, "explorer-mermaid-" + std::to_string(n++ % 2) + ".png");
    if (!grab) return false;
    white = 0;
    for (std::size_t i = 0; i + 3 < grab->pixels.size(); i += 4) {
      if (grab->pixels[i] == 255 && grab->pixels[i + 1] == 255 && grab->pixels[i + 2] == 255) ++white;
    }
    return white > 15000;
  })) << white << " white pixels";
}

}  // namespace explorer_gui_test
}  // namespace vessarin::app::testing
