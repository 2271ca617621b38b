// The logic pass on a headless context whose frame clock the test sets: the
// extension and agents-file stamps, the idle
// trace, the theme reload notice, and operator notices shown as transcript
// notes on the UI thread.
#include "main/logic_pass.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <limits>
#include <thread>

#include <sys/stat.h>

#include "agent/roster/roster.hpp"
#include "extension_dockable/extensions_feature.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "support/files.hpp"
#include "support/settings_change.hpp"
#include "support/unprivileged_user.hpp"
#include "support/wait.hpp"
#include "support/window_test_support.hpp"
#include "terminal/terminal_feature.hpp"
#include "theme/theme_state.hpp"

namespace vessarin::app::testing {
namespace {

using vessarin::testing::TempDir;
using extension_dockable::extensions_stamp;
using extension_dockable::ExtensionsFeature;

// A user folder of its own and, optionally, a workspace.
struct LogicFixture {
  TempDir home{"logic-pass"};
  TempDir project{"logic-project"};
  ScopedEnv env;
  ui::Context ctx;
  std::unique_ptr<App> app;

  explicit LogicFixture(bool with_workspace, bool idle_trace = false,
                        const std::function<void(const stdfs::path& config)>& before = {}) {
    env.set("HOME", home.path().string());
    env.set("XDG_DATA_HOME", (home.path() / "data").string());
    env.set("XDG_CONFIG_HOME", (home.path() / "config").string());
    env.set("XDG_CACHE_HOME", (home.path() / "cache").string());
    env.set("SDL_AUDIODRIVER", "dummy");
    env.set("VESSARIN_PHONE_PORT", "0");
    env.unset("VESSARIN_SHOT");
    if (idle_trace) {
      env.set("VESSARIN_IDLE_TRACE", "");
    } else {
      env.unset("VESSARIN_IDLE_TRACE");
    }
    if (before) before(config());
    LaunchArgs launch;
    if (with_workspace) launch.args = {project.path().string()};
    app = App::create(ctx, launch);
  }
  void frame(double t) {
    ctx.begin_frame(t, std::nullopt);
    app->logic(ctx);
  }
  std::vector<std::string> notes() {
    std::vector<std::string> out;
    for (const auto& e : app->agent_side().panel().visible().transcript.entries) {
      if (e.role == sessions::EntryRole::Note) out.push_back(e.text);
    }
    return out;
  }
  stdfs::path config() const { return home.path() / "config" / "vessarin"; }
};

void set_mtime(const stdfs::path& p, int seconds_ahead) {
  stdfs::last_write_time(p, stdfs::file_time_type::clock::now() + std::chrono::seconds(seconds_ahead));
}

TEST(LogicPass, StampsOfFoldersAndFilesThatCannotBeRead) {
  TempDir dir("logic-stamps");
  EXPECT_FALSE(extensions_stamp(std::nullopt));
  EXPECT_FALSE(agents_stamp(std::nullopt));
  EXPECT_FALSE(extensions_stamp(dir.path()));
  EXPECT_FALSE(agents_stamp(dir.path()));
  // Links to nothing read as absent times.
  stdfs::create_directories(dir.path() / ".vessarin" / "brain");
  stdfs::create_symlink(dir.path() / "gone", dir.path() / ".vessarin" / "extensions");
  stdfs::create_symlink(dir.path() / "gone.json", dir.path() / ".vessarin" / "brain" / "agents.json");
  EXPECT_FALSE(extensions_stamp(dir.path()));
  EXPECT_FALSE(agents_stamp(dir.path()));
  // The newest of the folder and its manifests.
  stdfs::remove(dir.path() / ".vessarin" / "extensions");
  const stdfs::path manifest = dir.path() / ".vessarin" / "extensions" / "a" / "extension.json";
  vessarin::testing::write_text(manifest, "{}");
  set_mtime(manifest, 60);
  const auto stamp = extensions_stamp(dir.path());
  ASSERT_TRUE(stamp);
  EXPECT_EQ(*stamp, static_cast<std::uint64_t>(stdfs::last_write_time(manifest).time_since_epoch().count()));
}

TEST(LogicPass, StampChangesCountPresenceAndValue) {
  std::optional<std::uint64_t> stored;
  struct Step {
    std::optional<std::uint64_t> now;
    bool changed;
  } steps[] = {{std::nullopt, false}, {7, true},  {7, false}, {9, true},
               {std::nullopt, true},  // the workspace closed: one rescan
               {std::nullopt, false}, {0, true}};
  for (const Step& s : steps) {
    EXPECT_EQ(take_stamp_change(stored, s.now), s.changed);
    EXPECT_EQ(stored, s.now);
  }
}

TEST(LogicPass, AChangedAgentsFileRefreshesTheRosterWhenItsTimeChanges) {
  LogicFixture f(true);
  double t = 0.1;
  f.frame(t);
  // The file's time is read by a job at most once a second: frames a
  // quarter second apart until `answers` more answers were taken.
  auto poll_answers = [&](std::uint64_t more) {
    const std::uint64_t want = f.app->logic_state().agents_stamp.answers() + more;
    return vessarin::testing::wait_until([&] {
      f.frame(t += 0.25);
      return f.app->logic_state().agents_stamp.answers() >= want;
    });
  };
  ASSERT_TRUE(poll_answers(1));
  const stdfs::path agents = f.project.path() / ".vessarin" / "brain" / "agents.json";
  ASSERT_TRUE(stdfs::exists(agents));
  // The roster itself is read by a job the change asked.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    f.frame(t += 0.25);
    return !f.app->agent_side().panel().roster_reading() && !f.app->agent_side().panel().services.roster.empty();
  }));
  const std::size_t seeded = f.app->agent_side().panel().services.roster.size();
  ASSERT_GT(seeded, 0u);
  // A roster of one agent, written with the old time kept: not read again.
  const auto before = stdfs::last_write_time(agents);
  vessarin::testing::write_text(
      agents, agent::roster::agents_file_text({agent::roster::Agent::from_class("Solo", agent::roster::AgentClass::Scout, {})},
                                              true));
  stdfs::last_write_time(agents, before);
  ASSERT_TRUE(poll_answers(2));
  EXPECT_EQ(f.app->agent_side().panel().services.roster.size(), seeded);
  // Its time moves: a later pass reads it, once.
  set_mtime(agents, 45);
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    f.frame(t += 0.25);
    return f.app->agent_side().panel().services.roster.size() == 1u;
  }));
  EXPECT_EQ(f.app->agent_side().panel().services.roster[0].display_name, "Solo");
  f.app->agent_side().panel().services.roster.clear();
  ASSERT_TRUE(poll_answers(2));
  EXPECT_TRUE(f.app->agent_side().panel().services.roster.empty());
}

TEST(LogicPass, ExtensionsLoadAtStartAndAProjectManifestEditRescansOnce) {
  LogicFixture f(true, false, [](const stdfs::path& config) {
    // The per-user folder: data/vessarin/extensions beside config/vessarin.
    const stdfs::path user = config.parent_path().parent_path() / "data" / "vessarin" / "extensions";
    vessarin::testing::write_text(user / "u" / "extension.json", R"({"id":"same.id","name":"User copy"})");
  });
  ExtensionsFeature& ext = f.app->feature<ExtensionsFeature>();
  ASSERT_EQ(ext.installed_extensions().size(), 1u);
  EXPECT_FALSE(ext.installed_extensions()[0].in_project);
  double t = 0.1;
  f.frame(t);
  // A scan the first frames started reads the folder as it was: it answers
  // before the manifest is written, so the rescan below is the edit's.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    f.frame(t += 0.25);
    return !ext.manager_dialog_pending();
  }));
  // The manifests are looked at by a job at most once a second: frames a
  // quarter second apart until the scan count moves.
  auto scans_after = [&](std::uint64_t from) {
    return vessarin::testing::wait_until([&] {
      f.frame(t += 0.25);
      return ext.extension_scans() > from && !ext.manager_dialog_pending();
    });
  };
  const stdfs::path manifest = f.project.path() / ".vessarin" / "extensions" / "p" / "extension.json";
  vessarin::testing::write_text(manifest, R"({"id":"same.id","name":"Project copy","views":[{"id":"v","title":"V"}]})");
  set_mtime(manifest, 30);
  ASSERT_TRUE(scans_after(ext.extension_scans()));
  ASSERT_EQ(ext.installed_extensions().size(), 1u);
  EXPECT_EQ(ext.installed_extensions()[0].manifest.name, "Project copy");
  EXPECT_TRUE(ext.installed_extensions()[0].in_project);
  ext.selected_extension_view() = extensions::ExtensionViewSelection{"same.id", "v"};
  ext.extensions_changed()->store(false);
  const std::uint64_t scans = ext.extension_scans();
  // Looks that find the same time read nothing again.
  for (int i = 0; i < 12; ++i) f.frame(t += 0.25);
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    f.frame(t += 0.25);
    return !ext.manager_dialog_pending();
  }));
  EXPECT_EQ(ext.extension_scans(), scans);
  // An edit that drops the view: one rescan, and the remembered view goes.
  vessarin::testing::write_text(manifest, "{\"id\":\"same.id\",\"name\":\"Edited\"}");
  set_mtime(manifest, 60);
  ext.extensions_changed()->store(false);
  ASSERT_TRUE(scans_after(scans));
  EXPECT_EQ(ext.extension_scans(), scans + 1);
  EXPECT_EQ(ext.installed_extensions()[0].manifest.name, "Edited");
  EXPECT_FALSE(ext.selected_extension_view().has_value());
  // The watcher's flag alone asks for a scan too.
  ext.extensions_changed()->store(true);
  ASSERT_TRUE(scans_after(scans + 1));
  EXPECT_EQ(ext.extension_scans(), scans + 2);
}

TEST(LogicPass, IdleTraceArmsOnTheFirstFrameAndPrintsAtMostOnceASecond) {
  LogicFixture f(true, /*idle_trace=*/true);
  ASSERT_TRUE(f.app->logic_state().idle_trace);
  struct Step {
    double t;
    bool prints;
  } steps[] = {{0.5, false}, {1.0, false}, {1.49, false}, {1.5, true}, {1.7, false}, {2.49, false}, {2.6, true}};
  for (const Step& s : steps) {
    f.app->count_ui_pass();
    ::testing::internal::CaptureStderr();
    f.frame(s.t);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The pass's own line; the git watcher traces its batches on its own
    // thread too, whenever they come.
    EXPECT_EQ(err.find("[idle-trace] logic_ticks=") != std::string::npos, s.prints) << s.t << ": " << err;
    if (s.t == 1.5) {
      EXPECT_NE(err.find("[idle-trace] logic_ticks=4 ui_frames=4 requested_repaint="), std::string::npos) << err;
    }
    if (s.t == 2.6) {
      // The counters restarted after the last line.
      EXPECT_NE(err.find("logic_ticks=3 ui_frames=3 "), std::string::npos) << err;
    }
  }
  // No frame, no line: the trace runs only inside the pass.
  EXPECT_EQ(f.app->logic_state().idle_trace->logic_ticks, 0u);
}

TEST(IdleTraceLine, ViewportFlagsAndCauses) {
  ui::Context ctx;
  ui::FrameFacts facts;
  facts.time = 3.0;
  facts.viewport.focused = true;
  facts.viewport.minimized = false;
  facts.viewport.occluded = false;
  ctx.begin_frame(std::move(facts));
  IdleTraceCounters counters{2.0, 7, 5};
  const auto line = idle_trace_tick(counters, ctx);
  ASSERT_TRUE(line);
  EXPECT_NE(line->find(" viewport={focused=Some(true), minimized=Some(false), maximized=None, occluded=false, "
                       "visible=Some(true)} causes=none"),
            std::string::npos)
      << *line;
  EXPECT_EQ(counters.logic_ticks, 0u);
  EXPECT_EQ(counters.next_print_at, 4.0);

  ui::FrameFacts hidden;
  hidden.time = 5.0;
  hidden.viewport.occluded = true;
  ctx.begin_frame(std::move(hidden));
  const auto occluded = idle_trace_tick(counters, ctx);
  ASSERT_TRUE(occluded);
  EXPECT_NE(occluded->find("minimized=None, maximized=None, occluded=true, visible=Some(false)}"), std::string::npos)
      << *occluded;
}

TEST(LogicPass, ANoticeFromAWorkerThreadAppearsOnceAsANote) {
  LogicFixture f(true);
  f.frame(0.1);
  const std::size_t before = f.notes().size();
  (void)f.ctx.take_repaint_deadline();
  std::thread worker([&] { f.app->engine().notices().notify("The secrets file was damaged and moved aside."); });
  worker.join();
  EXPECT_TRUE(f.ctx.repaint_requested());  // the notice asks for the frame that shows it
  f.frame(0.2);
  f.frame(0.3);
  const auto notes = f.notes();
  ASSERT_EQ(notes.size(), before + 1);
  EXPECT_EQ(notes.back(), "The secrets file was damaged and moved aside.");
}

TEST(LogicPass, StartUpNoticesArePostedOnTheFirstPass) {
  LogicFixture f(true, false, [](const stdfs::path& config) {
    vessarin::testing::write_text(config / "settings.json", "{ not json");
  });
  EXPECT_TRUE(f.notes().empty());
  f.frame(0.1);
  const auto notes = f.notes();
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes.front().find("settings.json"), std::string::npos) << notes.front();
  f.frame(0.2);
  EXPECT_EQ(f.notes().size(), notes.size());
}

TEST(LogicPass, ABrokenThemeFileIsPostedAndTheSlugStays) {
  LogicFixture f(true);
  f.frame(0.1);
  const std::string slug = f.app->settings().theme;
  vessarin::testing::write_text(f.config() / "themes" / "broken.toml", "name = [unterminated");
  vessarin::testing::write_text(f.config() / "themes" / "broken2.toml", "= nothing");
  f.app->themes().changed->store(true);
  // The folder is read by a job; a later pass shows its answer.
  double t = 0.2;
  auto reloaded = [&] {
    for (const auto& n : f.notes()) {
      if (n.rfind("Theme reload: ", 0) == 0) return true;
    }
    return false;
  };
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    f.frame(t += 0.01);
    return reloaded();
  }));
  f.frame(t += 0.01);
  const auto notes = f.notes();
  int theme_notes = 0;
  for (const auto& n : notes) theme_notes += n.rfind("Theme reload: ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(theme_notes, 1);
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes.back().find(". Active theme remains `" + slug + "`."), std::string::npos) << notes.back();
  EXPECT_TRUE(f.app->themes().status);
  EXPECT_EQ(f.app->settings().theme, slug);
}

bool file_holds(const stdfs::path& path, const std::string& text) {
  std::error_code ec;
  return stdfs::exists(path, ec) && vessarin::testing::read_text(path).find(text) != std::string::npos;
}

TEST(LogicPass, APickedThemeIsWrittenToTheSettingsFileByAJob) {
  LogicFixture f(true);
  f.frame(0.1);
  f.app->run_command(cmd::ApplyTheme{"win95"});
  EXPECT_EQ(f.app->settings().theme, "win95");
  f.frame(0.2);  // the window's save point, the next logic pass
  EXPECT_TRUE(vessarin::testing::wait_until(
      [&] { return file_holds(f.config() / "settings.json", "\"theme\": \"win95\""); }));
}

TEST(LogicPass, ASettingsFolderThatCannotBeWrittenIsReportedAndTheValuesStay) {
  RUN_AS_UNPRIVILEGED_USER();
  LogicFixture f(true);
  f.frame(0.1);
  f.app->settings_file().flush();
  const stdfs::path file = f.config() / "settings.json";
  const std::string before = stdfs::exists(file) ? vessarin::testing::read_text(file) : std::string();
  ASSERT_EQ(::chmod(f.config().c_str(), 0555), 0);
  f.app->run_command(cmd::ApplyTheme{"win95"});
  double t = 0.1;
  auto reported = [&] {
    for (const auto& n : f.notes()) {
      if (n.rfind("Your settings could not be saved: ", 0) == 0) return true;
    }
    return false;
  };
  const bool seen = vessarin::testing::wait_until([&] {
    f.frame(t += 0.01);
    return reported();
  });
  ASSERT_EQ(::chmod(f.config().c_str(), 0755), 0);
  EXPECT_TRUE(seen) << "no notice of the failed save";
  EXPECT_EQ(f.app->settings().theme, "win95") << "the value in memory stays";
  EXPECT_EQ(f.app->themes().theme.slug, "win95");
  EXPECT_EQ(stdfs::exists(file) ? vessarin::testing::read_text(file) : std::string(), before);
}

TEST(LogicPass, ScrollSpeedReachesTheToolkitAtLeastOne) {
  struct Case {
    float setting, want;
  } cases[] = {{100.0f, 100.0f}, {0.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f}, {-3.0f, 1.0f},
               {1.0f, 1.0f},     {250.5f, 250.5f}};
  for (const Case& c : cases) EXPECT_EQ(effective_scroll_speed(c.setting), c.want) << c.setting;
  LogicFixture f(true);
  change_settings(*f.app, [](settings::Settings& s) { s.scroll_speed = 40.0f; });
  f.frame(0.1);
  EXPECT_EQ(f.ctx.wheel_line_scroll_speed(), 40.0f);
}

// The terminal panel is built at start-up and drained by every logic pass:
// the open workspace's tabs are loaded at once, a shell starts only while the
// console shows the terminal, and its output reaches the emulator frame by
// frame.
TEST(LogicPassTest, DrainsTheTerminalPanelEveryPass) {
  // Set before the App starts: its jobs start processes (reading the
  // environment) on other threads from then on.
  ScopedEnv shell;
  shell.set("VESSARIN_TERMINAL_SHELL", "sh");
  LogicFixture f(true);
  f.frame(0.0);
  terminal::TerminalPanel& panel = f.app->feature<TerminalFeature>().panel();
  // The workspace's tab list is read on the blocking pool; frames go on until it is in.
  double t = 0.0;
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    f.frame(t += 0.016);
    return panel.loaded_workspace.has_value();
  }));
  ASSERT_EQ(panel.sessions.size(), 1u);
  EXPECT_EQ(panel.loaded_workspace, f.project.path());
  EXPECT_FALSE(panel.sessions.front().live);
  ASSERT_TRUE(panel.run_in_terminal(f.project.path(), "echo wired-$((1+1))").ok());
  // The command is typed before the shell has drawn its first prompt, so the
  // tty's echo of it comes first and the prompt may share the answer's line.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    f.frame(t += 0.016);
    const auto& live = panel.active()->live;
    for (int l = 0; live && l < live->emulator->rows(); ++l)
      if (live->emulator->line_text(l).ends_with("wired-2")) return true;
    return false;
  })) << panel.active()->error.value_or("no error") << " live " << (panel.active()->live != nullptr) << " loaded "
      << panel.loaded_workspace.value_or("none") << " bytes "
      << (panel.active()->live ? panel.active()->live->bytes_received : 0);
  EXPECT_EQ(panel.active()->live->working_folder, f.project.path());
}

}  // namespace
}  // namespace vessarin::app::testing
