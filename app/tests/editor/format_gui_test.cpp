// Formatting in the real program under a private Xvfb, with Prettier chosen
// and format on save switched on in settings.json before the start: a messy
// JavaScript file opened from the Explorer and saved with Ctrl+S is written
// as Prettier prints it, the window drawing frames while Prettier runs; the
// toolbar's "Format Document" formats a second file.
#include <gtest/gtest.h>

#include <string>

#include "platform/process.hpp"
#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/frame_input.hpp"
#include "support/side_bar_window.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace format_gui_test {

namespace vt = vessarin::testing;

class FormatGui : public SideBarWindowTest {
 protected:
  FormatGui() : SideBarWindowTest("format-gui-home") {}
  bool click_row(const std::string& text) {
    return click_when(
        [&](const ReportedText& t) { return t.text == text && t.rect.x0 > kActivityBarWidth && t.rect.x1 < 420; },
        text);
  }
  // The editor's row that shows `text`, once drawn.
  std::optional<ReportedText> editor_row(const std::string& text) {
    std::optional<ReportedText> row;
    (void)watch_.wait_for([&](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (t.text.find(text) != std::string::npos && t.rect.x0 > 300) row = t;
      }
      return row.has_value();
    });
    return row;
  }
  std::string prettier_of(const stdfs::path& prettier, const stdfs::path& file, const std::string& text) {
    platform::ProcessSpec spec;
    spec.argv = {prettier.string(), "--stdin-filepath", file.string()};
    spec.stdin_payload = text;
    spec.timeout = std::chrono::seconds(60);
    const auto r = platform::run_process(spec);
    EXPECT_TRUE(r && r->success());
    return r ? r->stdout_text : std::string();
  }
};

TEST_F(FormatGui, CtrlSSavesPrettiersOutputAndTheToolbarFormatsAnother) {
  REQUIRE_PEER("node");
  const stdfs::path prettier = vt::npm_dir() / ".bin" / "prettier";
  if (!stdfs::exists(prettier)) PEER_UNAVAILABLE("prettier is missing; run scripts/deps");
  // Prettier waits for the test's go-ahead, so frames can be seen meanwhile.
  const stdfs::path go = home_.path() / "go";
  write_stub("prettier", "while [ ! -e '" + go.string() + "' ]; do sleep 0.02; done\nexec '" + prettier.string() +
                             "' \"$@\"\n");
  {
    const stdfs::path config = home_.path() / ".config" / "vessarin";
    stdfs::create_directories(config);
    settings::Settings s = settings::Settings::defaults();
    s.onboarding_done = true;
    s.editor.format_on_save = true;
    s.editor.formatter = settings::EditorFormatter::Prettier;
    settings::SettingsFile file(config, nullptr);
    ASSERT_TRUE(s.save(file).ok());
  }
  const std::string messy = "const  a = {x:1,y:[1,2,3]}\nfunction   f( q ){return q*2}\n";
  const std::string second = "let   b=[ 1,2 ]\n";
  vt::write_text(proj() / "messy.js", messy);
  vt::write_text(proj() / "second.js", second);
  const std::string expected = prettier_of(prettier, proj() / "messy.js", messy);
  ASSERT_NE(expected, messy);
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(show_explorer());
  ASSERT_TRUE(click_row("messy.js"));
  const std::optional<ReportedText> row = editor_row("function   f( q )");
  ASSERT_TRUE(row) << "the file did not open";
  // Into the text, then Ctrl+S.
  auto before = watch_.input();
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>(row->rect.x1) + 40, static_cast<int>((row->rect.y0 + row->rect.y1) / 2)));
  ASSERT_TRUE(watch_.wait_for_input_past(before + 1));
  ASSERT_TRUE(xdo_.run({"windowfocus", "--sync", *window_}));
  FrameInput input(x_->display(), watch_);
  ASSERT_TRUE(input.chord("ctrl", "s"));
  // Prettier is held: the window still handles input and draws, and the
  // file is not written yet.
  for (int i = 0; i < 3; ++i) {
    before = watch_.input();
    ASSERT_TRUE(xdo_.run({"mousemove_relative", "--sync", "--", "3", "0"}));
    ASSERT_TRUE(watch_.wait_for_input_past(before)) << "no frame while Prettier ran";
  }
  EXPECT_EQ(vt::read_text(proj() / "messy.js"), messy);
  vt::write_text(go, "");
  ASSERT_TRUE(vt::wait_until([&] { return vt::read_text(proj() / "messy.js") == expected; }, std::chrono::seconds(60)))
      << vt::read_text(proj() / "messy.js");
  // The second file through the toolbar's button (formatted, not saved).
  ASSERT_TRUE(click_row("second.js"));
  ASSERT_TRUE(editor_row("let   b=[ 1,2 ]")) << "the second file did not open";
  ASSERT_TRUE(click_when([](const ReportedText& t) { return t.text == "Format Document (Shift+Alt+F)"; },
                         "the toolbar's Format Document"));
  const std::string formatted = prettier_of(prettier, proj() / "second.js", second);
  const std::string first_line = formatted.substr(0, formatted.find('\n'));
  ASSERT_TRUE(watch_.wait_for(shows(first_line))) << "not formatted: " << first_line;
  (void)x_->grab(artifacts_dir() / "format-document.png");
  EXPECT_EQ(vt::read_text(proj() / "second.js"), second);
}

}  // namespace format_gui_test
}  // namespace vessarin::app::testing
