// Backing up and restoring in the real program on a private Xvfb, driven
// with xdotool and read through the frame report, with a stand-in `zenity`
// that answers the folder a step wrote for it and a stand-in `xdg-open` that
// notes what it was asked to open: the palette's "Export Data…" writes a
// bundle whose project brain matches the project's; the Data & Backup page
// (reached with the gear) shows the outcome, opens the bundle's folder,
// copies a folder's path and opens the export dialog; "Restore from a
// backup…" restores the project into an empty folder and the bundle's
// settings over the window's, which keeps them when a switch is flipped
// afterwards; a bundle with a link at its settings file is refused on the
// page with no dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "main/sidebar/activity_button.hpp"
#include "support/files.hpp"
#include "support/panel_screen.hpp"
#include "support/shell_output.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/x11_harness.hpp"

namespace vessarin::app::testing {
namespace {

std::string quoted(const stdfs::path& p) { return "'" + p.string() + "'"; }

class BackupGui : public PanelScreenTest {
 protected:
  stdfs::path bin() const { return home_.path() / "bin"; }
  stdfs::path zenity_answer() const { return home_.path() / "zenity-answer"; }
  stdfs::path opened() const { return home_.path() / "opened"; }
  void write_stub(const std::string& name, const std::string& body) const {
    vessarin::testing::write_text(bin() / name, "#!/bin/sh\n" + body);
    stdfs::permissions(bin() / name, stdfs::perms::owner_all);
  }
  // The stand-ins first on the program's PATH.
  platform::EnvChanges env_with_stubs() const {
    write_stub("zenity", "cat " + quoted(zenity_answer()) + "\n");
    write_stub("xdg-open", "echo \"$1\" >> " + quoted(opened()) + "\n");
    platform::EnvChanges env = isolated_env(home_.path());
    const char* path = std::getenv("PATH");
    env.set["PATH"] = bin().string() + ":" + (path ? path : "/usr/bin:/bin");
    env.set["SDL_AUDIODRIVER"] = "dummy";
    return env;
  }
  // What the next folder dialog answers.
  void next_pick(const stdfs::path& folder) const {
    vessarin::testing::write_text(zenity_answer(), folder.string() + "\n");
  }
  // The first run holding `text` (with `at_end`, ending with it).
  static std::optional<ui::Rect> run_rect(const ReportedFrame& frame, const std::string& text, bool at_end = false) {
    for (const ReportedText& run : frame.texts) {
      const std::string t = squeeze_spaces(run.text);
      if (at_end ? t.ends_with(text) : t.find(text) != std::string::npos) return run.rect;
    }
    return std::nullopt;
  }
  // Clicks the middle of the first run holding `text` once two frames in a
  // row draw it at the same place (a modal fits itself over its first frames).
  void click_text(const std::string& text, bool at_end = false) {
    std::optional<ui::Rect> before;
    for (int tries = 0; tries < 100; ++tries) {
      const auto drawn = wait_for_text(text);
      ASSERT_TRUE(drawn) << "never drawn: " << text;
      const std::optional<ui::Rect> now = run_rect(*drawn, text, at_end);
      if (now && before && *now == *before) {
        click(static_cast<int>((now->x0 + now->x1) / 2), static_cast<int>((now->y0 + now->y1) / 2));
        return;
      }
      before = now;
      nudge();
    }
    FAIL() << "never drawn still: " << text;
  }
  bool gone_from_screen(const std::string& text) {
    return watch_.wait_for([&](const ReportedFrame& f) {
      return squeeze_spaces(f.all_text()).find(text) == std::string::npos;
    }).has_value();
  }
  // The activity bar's gear: 36 points below the lowest item of its foot.
  void open_settings_with_the_gear() {
    std::vector<int> rows;
    for (const ReportedText& t : watch_.last()->texts) {
      if (t.rect.x1 < kActivityBarWidth && t.rect.y0 > 40) rows.push_back(static_cast<int>((t.rect.y0 + t.rect.y1) / 2));
    }
    std::sort(rows.begin(), rows.end());
    ASSERT_FALSE(rows.empty());
    click(static_cast<int>(kActivityBarWidth / 2), rows.back() + 36);
    ASSERT_TRUE(wait_for_text("Hide codec")) << "the gear did not open Settings on General";
  }
  // Turns the wheel over the page column until `text` shows above the
  // settings window's Close row: up to the page's top first, then down.
  std::optional<ui::Rect> scroll_to(const std::string& text) {
    for (const bool up : {true, false}) {
      for (int i = 0; i < 15; ++i) {
        const auto last = watch_.last();
        if (!last) return std::nullopt;
        const auto close = run_rect(*last, "Close");
        const auto row = run_rect(*last, text);
        if (close && row && row->y0 > 40 && row->y1 < close->y0 - 40) return row;
        if (!close) return std::nullopt;
        (void)input().wheel(static_cast<int>(close->x0) - 100, static_cast<int>(close->y0) - 120, up, 2);
        nudge();
      }
    }
    return std::nullopt;
  }
  // The brains compared without what no category carries (the index and
  // the project's chat threads).
  std::string diff(const stdfs::path& a, const stdfs::path& b) const {
    return vessarin::testing::shell_output("diff -r -x .index -x threads " + quoted(a) + " " + quoted(b) +
                                           " 2>&1 && echo same");
  }
};

TEST_F(BackupGui, ExportThePageAndARestoreInTheRealWindow) {
  REQUIRE_PEER("diff");
  REQUIRE_PEER("jq");
  REQUIRE_PEER("xclip");
  const stdfs::path shop = home_.path() / "work" / "shop";
  const stdfs::path brain = shop / ".vessarin" / "brain";
  vessarin::testing::write_text(brain / "brain.toml", "version = 1\n");
  vessarin::testing::write_text(brain / "memories.json", R"([{"id":"m1","text":"the shop sells tea"}])");
  vessarin::testing::write_text(brain / "skills/review/SKILL.md", "# Review\n");
  vessarin::testing::write_text(brain / "quests.json", "[]");
  stdfs::create_directories(home_.path() / "saves");
  ASSERT_NO_FATAL_FAILURE(start(shop, env_with_stubs()));
  ASSERT_NO_FATAL_FAILURE(focus_window());

  // 1. The palette's export, every part ticked as the dialog opens.
  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026")) << "the palette did not open";
  ASSERT_NO_FATAL_FAILURE(type("Export Data"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("Tick what you want to include, then choose where to save.")) << "no export dialog";
  next_pick(home_.path() / "saves");
  ASSERT_NO_FATAL_FAILURE(click_text("Choose folder & export"));
  ASSERT_TRUE(gone_from_screen("Tick what you want to include")) << "the export dialog stayed open";
  std::optional<stdfs::path> bundle;
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(home_.path() / "saves", ec)) {
      if (stdfs::exists(e.path() / "manifest.json")) bundle = e.path();
    }
    return bundle.has_value();
  })) << "no bundle was written";
  EXPECT_EQ(bundle->filename().string().rfind("Vessarin Backup ", 0), 0u) << *bundle;
  EXPECT_EQ(diff(brain, *bundle / "projects/shop/brain"), "same\n");

  // 2. The page: the outcome, its folder opened, a path copied, the export
  // dialog opened again.
  ASSERT_NO_FATAL_FAILURE(open_settings_with_the_gear());
  ASSERT_NO_FATAL_FAILURE(click_text("Data & Backup"));
  ASSERT_TRUE(wait_for_text("Where your data lives")) << "the page did not open";
  ASSERT_TRUE(scroll_to("Open folder")) << squeeze_spaces(watch_.last()->all_text());
  ASSERT_TRUE(wait_for_text("Backup created \u2014 1 project plus your global environment."));
  ASSERT_NO_FATAL_FAILURE(click_text("Open folder"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    return vessarin::testing::read_text(opened()) == bundle->string() + "\n";
  })) << "xdg-open got: " << vessarin::testing::read_text(opened());
  ASSERT_TRUE(scroll_to("Global data & settings"));
  const auto title = run_rect(*watch_.last(), "Global data & settings");
  const auto close = run_rect(*watch_.last(), "Close");
  ASSERT_TRUE(title && close);
  // The row's two buttons sit at its right end, left of the page's scroll
  // bar: copy, then open.
  bool copied = false;
  const int y = static_cast<int>((title->y0 + title->y1) / 2);
  for (int x = static_cast<int>(close->x1) - 30; x > close->x1 - 140 && !copied; x -= 6) {
    click(x, y);
    copied = run_on_display(x_->display(), {"xclip", "-o", "-selection", "clipboard"}) ==
             std::optional<std::string>(config_dir().string());
  }
  EXPECT_TRUE(copied) << "the clipboard never held " << config_dir();
  ASSERT_TRUE(scroll_to("Create a backup\u2026"));
  ASSERT_NO_FATAL_FAILURE(click_text("Create a backup\u2026"));
  ASSERT_TRUE(wait_for_text("Tick what you want to include, then choose where to save.")) << "no export dialog";
  ASSERT_NO_FATAL_FAILURE(click_text("Cancel"));
  ASSERT_TRUE(gone_from_screen("Tick what you want to include"));

  // 3 and 4. The bundle's settings differ from the window's in one key; the
  // project goes into an empty folder.
  {
    const stdfs::path s = *bundle / "global/settings.json";
    const std::string edited = vessarin::testing::shell_output("jq -c '.agent_handles_campaigns = false' " + quoted(s));
    ASSERT_FALSE(edited.empty());
    vessarin::testing::write_text(s, edited);
  }
  // A short path: the dialog's row shows it whole.
  const vessarin::testing::TempDir elsewhere("bk");
  const stdfs::path target = elsewhere.path() / "shop";
  stdfs::create_directories(target);
  next_pick(*bundle);
  ASSERT_TRUE(scroll_to("Restore from a backup\u2026"));
  ASSERT_NO_FATAL_FAILURE(click_text("Restore from a backup\u2026"));
  ASSERT_TRUE(wait_for_text("Bring in")) << "no import dialog";
  next_pick(target);
  ASSERT_NO_FATAL_FAILURE(click_text("Choose folder\u2026"));
  ASSERT_TRUE(wait_for_text(target.string())) << "the row did not take the folder";
  ASSERT_NO_FATAL_FAILURE(click_text("Import", /*at_end=*/true));  // the button, not the warning above it
  ASSERT_TRUE(gone_from_screen("Bring in")) << "the import dialog stayed open";
  // The outcome's row, at the page's foot.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return scroll_to("Dismiss").has_value(); }))
      << squeeze_spaces(watch_.last()->all_text());
  ASSERT_TRUE(wait_for_text("Restored \u2014 1 project imported.")) << squeeze_spaces(watch_.last()->all_text());
  ASSERT_TRUE(wait_for_text("Restart Vessarin to finish applying imported settings and themes."));
  EXPECT_EQ(diff(*bundle / "projects/shop/brain", target / ".vessarin/brain"), "same\n");
  EXPECT_EQ(settings_jq(".agent_handles_campaigns"), "false\n");

  // A switch of the General page flipped after the restore saves the
  // settings the restore brought in, not the ones held before it.
  ASSERT_NO_FATAL_FAILURE(click_text("General"));
  const auto label = scroll_to("Reduced visual effects");
  ASSERT_TRUE(label) << squeeze_spaces(watch_.last()->all_text());
  const auto right = run_rect(*watch_.last(), "Close");
  ASSERT_TRUE(right);
  bool ticked = false;
  for (int x = static_cast<int>(right->x1) - 20; x > right->x1 - 100 && !ticked; x -= 6) {
    click(x, static_cast<int>(label->y1));
    ticked = vessarin::testing::wait_until([&] { return settings_jq(".reduced_effects") == "true\n"; }, 2s);
  }
  EXPECT_TRUE(ticked) << "settings.json never held reduced_effects";
  EXPECT_EQ(settings_jq(".agent_handles_campaigns"), "false\n");

  // 5. A bundle with a link at its settings file: the page names it and no
  // dialog opens.
  const stdfs::path linked = *bundle / "global/settings.json";
  stdfs::remove(linked);
  stdfs::create_symlink(config_dir() / "settings.json", linked);
  ASSERT_NO_FATAL_FAILURE(click_text("Data & Backup"));
  next_pick(*bundle);
  ASSERT_TRUE(scroll_to("Restore from a backup\u2026"));
  ASSERT_NO_FATAL_FAILURE(click_text("Restore from a backup\u2026"));
  ASSERT_TRUE(wait_for_text("That folder isn't a Vessarin backup: global/settings.json in the backup is a link"))
      << squeeze_spaces(watch_.last()->all_text());
  EXPECT_EQ(squeeze_spaces(watch_.last()->all_text()).find("Bring in"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::app::testing
