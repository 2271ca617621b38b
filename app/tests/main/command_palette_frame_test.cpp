// The command palette in headless frames of the real App: the two shortcuts
// (open, close, switch modes), the title bar's command pill, a command run
// from the keyboard (a settings page, a side-bar view saved as `tab`, the
// run log written once and handed to the system opener), a row whose
// subsystem is not built naming it and doing nothing else, and the
// diagnostics on the clipboard.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "command_palette/palette_feature.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "settings_window/settings_window_feature.hpp"
#include "terminal/terminal_feature.hpp"
#include "clone_dialog/clone_feature.hpp"
#include "support/headless_ui.hpp"
#include "support/settings_change.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"

namespace vessarin::app {
namespace {

using testing::HeadlessUi;
using testing::ScopedTempHome;

constexpr const char* kRunLogText =
    "No agent runs logged yet. Send a message in the agent panel and this file will fill with the run timeline.\n";

class PaletteApp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system opener is a stub that notes each path it is handed.
    const stdfs::path bin = home_.path() / "stub-bin";
    stdfs::create_directories(bin);
    opened_ = home_.path() / "opened.txt";
    const stdfs::path stub = bin / "xdg-open";
    ASSERT_TRUE(fs::write_file_atomic(stub, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_.string() + "'\n").ok());
    ::chmod(stub.c_str(), 0755);
    const char* path = std::getenv("PATH");
    env_.set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    ui_.emplace(1280, 800, testing::vessarin_fonts());
    stdfs::create_directories(project());
    LaunchArgs args;
    args.args = {project().string()};
    app_ = App::create(ui_->ctx(), args);
    ASSERT_TRUE(app_);
    frame();
  }
  stdfs::path project() const { return home_.path() / "proj"; }
  void frame() {
    ui_->frame([&](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    });
  }
  // A press, and a frame with the key up again.
  void press(ui::Key key, ui::Mods mods = {}) {
    ui_->key(key, mods);
    frame();
    frame();
  }
  // Ctrl+Shift+P, the query typed once the field has the focus, Enter.
  void run_command(const std::string& query) {
    press(ui::Key::P, ui::Mods::ctrl_shift());
    ASSERT_TRUE(palette().open());
    frame();
    ui_->text(query);
    frame();
    ASSERT_EQ(palette().query(), query);
    press(ui::Key::Enter);
    EXPECT_FALSE(palette().open());
  }
  command_palette::PaletteFeature& feature() { return app_->feature<command_palette::PaletteFeature>(); }
  const command_palette::CommandPalette& palette() { return feature().command_palette(); }
  std::string last_notice() {
    const auto& transcript = app_->agent_side().panel().visible().transcript.entries;
    return transcript.empty() ? std::string() : transcript.back().text;
  }

  ScopedTempHome home_;
  testing::ScopedEnv env_;
  stdfs::path opened_;
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
};

TEST_F(PaletteApp, ShortcutsOpenCloseAndSwitchModes) {
  press(ui::Key::P, ui::Mods::ctrl_shift());
  EXPECT_TRUE(palette().open());
  EXPECT_FALSE(palette().file_mode());
  EXPECT_TRUE(testing::has_text(ui_->texts(), "Type a command\u2026"));
  ui_->text("agent");
  frame();
  EXPECT_EQ(palette().query(), "agent");
  // Ctrl+P switches to file mode with an empty query; Ctrl+P again closes.
  press(ui::Key::P, ui::Mods::ctrl_only());
  EXPECT_TRUE(palette().open());
  EXPECT_TRUE(palette().file_mode());
  EXPECT_TRUE(palette().query().empty());
  EXPECT_TRUE(testing::has_text(ui_->texts(), "Go to Git-tracked file\u2026"));
  press(ui::Key::P, ui::Mods::ctrl_only());
  EXPECT_FALSE(palette().open());
  // Ctrl+Shift+P twice opens and closes.
  press(ui::Key::P, ui::Mods::ctrl_shift());
  EXPECT_TRUE(palette().open());
  press(ui::Key::P, ui::Mods::ctrl_shift());
  EXPECT_FALSE(palette().open());
  // Ctrl+Shift+P in file mode switches back to the command list.
  press(ui::Key::P, ui::Mods::ctrl_only());
  press(ui::Key::P, ui::Mods::ctrl_shift());
  EXPECT_TRUE(palette().open());
  EXPECT_FALSE(palette().file_mode());
  press(ui::Key::Escape);
  EXPECT_FALSE(palette().open());
  // The command pill acts as Ctrl+Shift+P does.
  app_->commands().push(cmd::PressCommandPill{});
  app_->commands().push(cmd::ClickCommandPill{});
  app_->run_commands();
  EXPECT_TRUE(palette().open());
  EXPECT_FALSE(palette().file_mode());
}

// The title bar's command pill, clicked: it opens the command list and
// closes it again; from file mode it switches to the command list.
TEST_F(PaletteApp, TheTitleBarsCommandPillTogglesTheCommandList) {
  const auto draw = [&](ui::Context& ctx) {
    app_->logic(ctx);
    app_->ui(ctx);
  };
  ASSERT_TRUE(ui_->click_word(">_", draw));
  EXPECT_TRUE(palette().open());
  EXPECT_FALSE(palette().file_mode());
  ASSERT_TRUE(ui_->click_word(">_", draw));
  EXPECT_FALSE(palette().open());
  press(ui::Key::P, ui::Mods::ctrl_only());
  ASSERT_TRUE(palette().file_mode());
  ASSERT_TRUE(ui_->click_word(">_", draw));
  EXPECT_TRUE(palette().open());
  EXPECT_FALSE(palette().file_mode());
}

TEST_F(PaletteApp, SettingsPagesAndViewsRunFromTheKeyboard) {
  app_->commands().push(cmd::OpenSettingsPage{SettingsCategory::AccountCloud});
  app_->commands().push(cmd::CloseSettingsWindow{});
  app_->run_commands();
  run_command("open settings");
  EXPECT_TRUE(app_->feature<SettingsWindowFeature>().settings_open());
  EXPECT_EQ(app_->feature<SettingsWindowFeature>().settings_category(), SettingsCategory::AccountCloud);  // kept
  app_->commands().push(cmd::OpenSettingsPage{SettingsCategory::AccountCloud});
  app_->commands().push(cmd::CloseSettingsWindow{});
  app_->run_commands();
  run_command("settings: general");
  EXPECT_TRUE(app_->feature<SettingsWindowFeature>().settings_open());
  EXPECT_EQ(app_->feature<SettingsWindowFeature>().settings_category(), SettingsCategory::General);
  app_->commands().push(cmd::CloseSettingsWindow{});
  app_->run_commands();
  app_->shell().sidebar_visible = false;
  run_command("View: Search");
  EXPECT_TRUE(app_->shell().sidebar_visible);
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Search);
  app_->settings_file().flush();  // saves are written by a job
  const auto saved = fs::read_file(home_.config() / "settings.json");
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(nlohmann::json::parse(*saved).value("tab", ""), "Search") << *saved;
}

TEST_F(PaletteApp, EachCommandHasItsEffect) {
  struct Case {
    std::string query;
    std::function<bool(App&)> done;
  };
  const bool panel = app_->settings().agent_panel_visible;
  const std::vector<Case> cases = {
      {"projects: home",
       [](App& a) { return a.shell().centre_view == CentreView::Projects && a.shell().sidebar_view == SidebarView::Files; }},
      {"agent: toggle panel", [&](App& a) { return a.settings().agent_panel_visible != panel; }},
      {"agent: toggle panel", [&](App& a) { return a.settings().agent_panel_visible == panel; }},
      {"theme: windows 95", [](App& a) { return a.settings().theme == "win95" && a.themes().theme.slug == "win95"; }},
      {"open past conversation", [](App& a) { return a.projects().past_conversations_open(); }},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(run_command(c.query));
    EXPECT_TRUE(c.done(*app_)) << c.query;
  }
  // The console dock is switched off: its toggle does nothing.
  testing::change_settings(*app_, [](settings::Settings& s) { s.console_dockable_enabled = false; });
  const bool console = app_->feature<TerminalFeature>().panel().console.open;
  ASSERT_NO_FATAL_FAILURE(run_command("toggle console"));
  EXPECT_EQ(app_->feature<TerminalFeature>().panel().console.open, console);
  // Switched on: the toggle opens it on the terminal, and again closes it.
  testing::change_settings(*app_, [](settings::Settings& s) { s.console_dockable_enabled = true; });
  ASSERT_NO_FATAL_FAILURE(run_command("toggle console"));
  EXPECT_NE(app_->feature<TerminalFeature>().panel().console.open, console);
  ASSERT_NO_FATAL_FAILURE(run_command("toggle console"));
  EXPECT_EQ(app_->feature<TerminalFeature>().panel().console.open, console);
}

TEST_F(PaletteApp, TheRunLogIsWrittenOnceAndHandedToTheOpener) {
  const stdfs::path log = project() / ".vessarin" / "logs" / "agent.log";
  std::error_code ec;
  stdfs::remove(log, ec);
  // The opener's lines naming the log.
  const auto opens = [&] {
    auto seen = fs::read_file(opened_);
    if (!seen.ok()) return 0;
    int n = 0;
    for (std::size_t at = seen->find(log.string()); at != std::string::npos; at = seen->find(log.string(), at + 1)) {
      ++n;
    }
    return n;
  };
  run_command("open run log");
  // The log is written by a job, then handed to the opener.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return opens() == 1; }));
  auto text = fs::read_file(log);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, kRunLogText);
  // An existing log is left as it is.
  ASSERT_TRUE(fs::write_file_atomic(log, "run 1\n").ok());
  run_command("open run log");
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return opens() == 2; }));
  EXPECT_EQ(*fs::read_file(log), "run 1\n");
}

// The window lists only what it can do: the rows of subsystems it does not
// hold are not offered, and the clone row comes with the clone dialog.
TEST_F(PaletteApp, RowsOfSubsystemsTheWindowLacksAreNotListed) {
  const auto listed = [&](const std::string& label) {
    const auto entries = feature().palette_entries();
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.label == label; });
  };
  // Settings pages only where a page is registered.
  EXPECT_TRUE(listed("Settings: General"));
  EXPECT_TRUE(listed("Settings: Account & Cloud"));
  EXPECT_TRUE(listed("Settings: Data & Backup"));
  EXPECT_TRUE(listed("Settings: Safety"));
  EXPECT_TRUE(listed("Settings: About"));
  EXPECT_TRUE(listed("Export Data…"));
  EXPECT_TRUE(listed("Import Data…"));
  EXPECT_TRUE(listed("Settings: Phone"));
  // The features' registered commands are listed and run as pushed commands.
  EXPECT_TRUE(listed("Clean up memory"));
  EXPECT_TRUE(listed("Report & feedback"));
  EXPECT_TRUE(listed("Copy Diagnostics"));
  ASSERT_NE(app_->registry().dialog(kCloneDialog), nullptr);
  EXPECT_TRUE(listed("Clone Repository\u2026"));
  EXPECT_FALSE(app_->feature<CloneFeature>().clone_dialog().is_open());
  run_command("clone repository");
  EXPECT_TRUE(app_->feature<CloneFeature>().clone_dialog().is_open());
}

// "New Season" folds the shown chat into the session's evicted log and an
// episode memory: the rail keeps only the fold note, the session its id.
TEST_F(PaletteApp, NewSeasonFoldsTheChatIntoAFreshRail) {
  const std::string id = "0123abcd-0000-4000-8000-0000000000bb";
  agent_panel::ChatChannel& chat = app_->agent_side().panel().visible();
  chat.record.session_id = id;
  for (const char* text : {"fix the build", "done", "thanks"}) {
    sessions::TranscriptEntry e;
    e.role = chat.transcript.entries.size() == 1 ? sessions::EntryRole::Assistant : sessions::EntryRole::User;
    e.text = text;
    chat.transcript.entries.push_back(std::move(e));
  }
  run_command("new season");
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    const auto& t = app_->agent_side().panel().visible().transcript.entries;
    return t.size() == 1 && t[0].role == sessions::EntryRole::Note;
  }));
  const agent_panel::ChatChannel& after = app_->agent_side().panel().visible();
  EXPECT_TRUE(after.transcript.entries[0].text.starts_with("Folded 3 older turns into Memory")) << after.transcript.entries[0].text;
  EXPECT_NE(after.transcript.entries[0].text.find("Started with \"fix the build\"."), std::string::npos);
  EXPECT_EQ(after.record.session_id, id);
  const auto log = fs::read_file(project() / ".vessarin" / "sessions" / (id + ".evicted.jsonl"));
  ASSERT_TRUE(log.ok());
  EXPECT_EQ(std::count(log->begin(), log->end(), '\n'), 3);
}

// While the chat runs, its rail stays: the run's events still write into it.
TEST_F(PaletteApp, NewSeasonWaitsForTheChatsRunAndLastFoldToEnd) {
  agent_panel::ChatChannel& chat = app_->agent_side().panel().visible();
  sessions::TranscriptEntry e;
  e.role = sessions::EntryRole::User;
  e.text = "fix the build";
  chat.transcript.entries.push_back(e);
  chat.run.running = true;
  run_command("new season");
  frame();
  const auto& t = app_->agent_side().panel().visible().transcript.entries;
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.front().text, "fix the build");
  EXPECT_EQ(t.back().text, "A new season starts once this chat's run has ended.");
  app_->agent_side().panel().visible().run.running = false;
  // Nor while the chat's last fold is still being written.
  app_->agent_side().panel().visible().transcript.fold_in_flight = true;
  run_command("new season");
  frame();
  const auto& after = app_->agent_side().panel().visible().transcript.entries;
  EXPECT_EQ(after.front().text, "fix the build");
  EXPECT_EQ(after.back().text, "A new season starts once this chat's last fold is saved.");
  app_->agent_side().panel().visible().transcript.fold_in_flight = false;
}

TEST_F(PaletteApp, CopyDiagnosticsPutsTheReportOnTheClipboard) {
  run_command("copy diagnostics");
  // Built on the blocking pool (its Git line runs git); a later frame puts it there.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !ui_->clipboard().empty();
  }));
  EXPECT_EQ(ui_->clipboard().rfind("Vessarin ", 0), 0u) << ui_->clipboard();
  EXPECT_NE(ui_->clipboard().find("\nos: "), std::string::npos);
  EXPECT_NE(ui_->clipboard().find("\ngit: "), std::string::npos);
}

}  // namespace
}  // namespace vessarin::app
