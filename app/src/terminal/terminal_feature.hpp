// The embedded terminal as a window feature: the tabs and shells of the open
// workspace (built once, drained every logic pass), the watch over the
// agents' background jobs, the Console dock that shows both (the Console
// slot's dockable: the TERMINAL and TASKS tabs, toggled by Ctrl+`, Alt+T and
// cmd::ToggleConsole), and the window's command to run a line in a new
// terminal session.
// The Console dock itself (tab, panel, FAB, popper, grips) is `console_dock.hpp`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/job_table.hpp"
#include "terminal/panel.hpp"
#include "util/notice_sink.hpp"
#include "window_api/dockables.hpp"
#include "window_api/feature.hpp"
#include "window_api/retained_state.hpp"

namespace vessarin::settings {
struct Settings;
}  // namespace vessarin::settings

namespace vessarin::app {

class TerminalFeature final : public Feature, public RetainedStateSource {
 public:
  // Why a command could not run in the terminal, told where its asker looks
  // (`for_sign_in`: the asker was a sign-in waiting on its login).
  using RefusalSink = std::function<void(const std::string& text, bool for_sign_in)>;

  // What the Console needs besides the panel; each may be absent (a test of
  // the terminal alone): the window's commands ("Open in chat", the Tasks
  // tab's introduction shown, the font size and default shell chosen in the
  // console as the terminal's settings section), the window's record of the
  // Console slot and the program's job table.
  struct ConsoleServices {
    CommandList* commands = nullptr;
    DockableState* dock = nullptr;
    jobs::JobTable* jobs = nullptr;
  };

  // The panel takes the terminal's settings (docked or not, the default
  // shell) as they are when the window is built.
  TerminalFeature(ui::Context ctx, const WindowFacts& window, const settings::Settings& settings,
                  NoticeSink notices, RefusalSink refused);
  TerminalFeature(ui::Context ctx, const WindowFacts& window, const settings::Settings& settings,
                  NoticeSink notices, RefusalSink refused, ConsoleServices console);
  std::string_view name() const override { return "terminal"; }
  void install(FeatureSetup& setup) override;
  void logic(ui::Context& ctx) override;
  // "terminal slots/live {}/{} raw {}B jobs {}": the tabs, those with a
  // running shell, the bytes they hold outside their emulators (start-up
  // capture, a chunk fed in part, input the shell has not taken) and the
  // workspace's background jobs as last listed.
  void retained_state_rows(RetainedStateRows& rows) const override;

  terminal::TerminalPanel& panel() { return *panel_; }
  // The open workspace's jobs as the last logic pass listed them.
  const std::vector<jobs::BackgroundJobInfo>& jobs() const { return jobs_; }

 private:
  void draw_dock(ui::Context& ctx, DockableState& state, const DockFrame& frame, DockPhase phase);
  void sync_dock(DockableState& state);
  void draw_tasks_chip(ui::Context& ctx, DockableState& state, const DockFrame& frame);
  void draw_console_body(ui::Context& ctx, DockableState& state, const DockFrame& frame, float e);
  void draw_tab_strip_frame(ui::Context& ctx, float inset);
  void save_pending_settings();
  void note_intro_shown();

  ui::Context ctx_;
  const WindowFacts& window_;
  RefusalSink refused_;
  bool typed_for_sign_in_ = false;
  ConsoleServices services_;
  std::unique_ptr<terminal::TerminalPanel> panel_;
  std::vector<jobs::BackgroundJobInfo> jobs_;
  // The Console record as last made one with the panel's flags: a change
  // since then came from the dock (its buttons, a click away, another
  // dockable opening) and wins over the flags.
  struct Synced {
    bool open = false;
    bool locked = false;
    bool attached = true;
  } synced_;
  // cmd::MarkConsoleIntroSeen was pushed: the setting changes only after the
  // window runs the command, and the frames before that must not push again.
  bool intro_seen_pushed_ = false;
};

}  // namespace vessarin::app
