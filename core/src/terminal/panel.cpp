#include "terminal/panel.hpp"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>

#include "perf/perf_recorder.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::terminal {

namespace {

std::uint64_t panel_saturating_next(std::uint64_t id) {
  return id == std::numeric_limits<std::uint64_t>::max() ? id : id + 1;
}

TerminalSession panel_fresh_tab(std::uint64_t id, ShellProfile profile) {
  TerminalSession tab;
  tab.id = id;
  tab.profile = profile;
  return tab;
}

}  // namespace

TerminalPanel::TerminalPanel(TerminalPanelOptions options) : options_(std::move(options)) {
  available_profiles = available_shell_profiles();
  default_profile = choose_default_profile(options_.default_shell_setting, available_profiles);
  console.attached = options_.attached;
  sessions.push_back(panel_fresh_tab(1, default_profile));
  active_id = 1;
  next_id = 2;
}

TerminalSession* TerminalPanel::find(std::uint64_t id) {
  for (auto& s : sessions) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

TerminalSession* TerminalPanel::active() { return active_id ? find(*active_id) : nullptr; }

bool TerminalPanel::profile_available(ShellProfile profile) const {
  return std::find(available_profiles.begin(), available_profiles.end(), profile) != available_profiles.end();
}

ShellProfile TerminalPanel::refresh_shell_profiles() {
  available_profiles = available_shell_profiles();
  if (!profile_available(default_profile))
    default_profile = available_profiles.empty() ? default_shell_profile() : available_profiles.front();
  for (auto& s : sessions) {
    if (!profile_available(s.profile)) s.profile = default_profile;
  }
  return default_profile;
}

void TerminalPanel::reset_to_one_tab() {
  for (auto& s : sessions) s.stop();
  sessions.clear();
  sessions.push_back(panel_fresh_tab(1, default_profile));
  active_id = 1;
  next_id = 2;
  loaded_workspace.reset();
  renaming_id.reset();
  rename_text.clear();
  console.terminal_focus = false;
}

void TerminalPanel::align_with_workspace(const std::filesystem::path& workspace) {
  if (loaded_workspace && *loaded_workspace == workspace) return;
  if (loaded_workspace) save_sessions();
  load_sessions(workspace);
}

void TerminalPanel::start(TerminalSession& session, const std::filesystem::path& workspace) {
  session.stop();
  StartRequest request;
  request.command = shell_launch_command(session.profile);
  request.env = terminal_child_environment();
  request.cwd = workspace;
  request.rows = grid.rows;
  request.cols = grid.cols;
  request.waker = options_.waker;
  auto live = start_live_terminal(request, session.profile);
  if (!live) {
    session.error = live.error().message;
    return;
  }
  session.live = std::move(*live);
}

void TerminalPanel::ensure_active_session(const std::filesystem::path& workspace) {
  align_with_workspace(workspace);
  if (!sessions.empty()) {
    if (!active()) active_id = sessions.front().id;
  } else {
    sessions.push_back(panel_fresh_tab(next_id, default_profile));
    active_id = next_id;
    next_id = panel_saturating_next(next_id);
  }
  TerminalSession& tab = *active();
  if (tab.live && tab.live->working_folder == workspace) return;
  start(tab, workspace);
}

void TerminalPanel::drain(const std::optional<std::filesystem::path>& workspace) {
  if (!profile_available(default_profile)) refresh_shell_profiles();
  for (auto& s : sessions) {
    if (!profile_available(s.profile)) {
      s.profile = default_profile;
      s.stop();
    }
  }
  if (workspace) {
    align_with_workspace(*workspace);
    for (auto& s : sessions) {
      if (s.live && s.live->working_folder != *workspace) s.stop();
    }
    if (console.open && console.tab == ConsoleTab::Terminal) ensure_active_session(*workspace);
  } else if (loaded_workspace || sessions.size() != 1 || sessions.front().live) {
    if (loaded_workspace) save_sessions();
    reset_to_one_tab();
  }

  perf::PerfScope scope("terminal.drain");
  // Input first, so a shell that has started reading again gets what waits.
  for (auto& s : sessions) {
    if (s.live) s.live->flush_input();
  }
  // Output within the frame's budget, a piece per tab in turn, starting
  // with a different tab each frame so none is starved under a flood. The
  // budget is in bytes and in time: libvterm moves the whole screen for each
  // line it scrolls, so a flood of short lines (`yes`) costs far more per
  // byte than ordinary output.
  std::size_t budget = kDrainBudget;
  const auto deadline = std::chrono::steady_clock::now() + kDrainTimeBudget;
  const std::size_t count = sessions.size();
  if (count > 0) {
    bool progress = true;
    while (budget > 0 && progress) {
      progress = false;
      for (std::size_t k = 0; k < count && budget > 0; ++k) {
        TerminalSession& s = sessions[(drain_turn_ + k) % count];
        if (!s.live) continue;
        const std::size_t fed = s.live->feed_output(std::min(budget, kDrainPiece));
        budget -= fed;
        if (fed > 0) progress = true;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
    }
    drain_turn_ = (drain_turn_ + 1) % count;
  }
  bool waiting = false;
  last_drain_bytes_ = kDrainBudget - budget;
  for (auto& s : sessions) {
    if (!s.live) continue;
    LiveTerminal& live = *s.live;
    // Answers to the program's queries (device status, size reports). A
    // program that floods queries without reading its input gets none while
    // the queue is long.
    std::string answers = live.emulator->take_answers();
    if (!answers.empty() && live.queued_input() <= kAnswerQueueLimit) {
      live.input.append(answers);
      live.flush_input();
    }
    if (live.output_waiting()) waiting = true;
    if (live.child) (void)live.child->poll_exit();
  }
  scope.end();
  if (waiting && options_.waker) options_.waker(std::chrono::milliseconds(0));
}

Status TerminalPanel::run_in_terminal(const std::optional<std::filesystem::path>& workspace, std::string_view text) {
  if (!workspace) return Error("No workspace open for the embedded terminal.");
  console.open = true;
  console.tab = ConsoleTab::Terminal;
  console.terminal_focus = true;
  ensure_active_session(*workspace);
  TerminalSession* tab = active();
  if (tab && tab->live) {
    tab->live->emulator->clear_selection();
    scroll_to_bottom(*tab);
    tab->live->scroll_accumulator = 0.0f;
    write_to_pty(*tab, text);
    write_to_pty(*tab, "\r");
    if (options_.waker) options_.waker(std::chrono::milliseconds(0));
    return {};
  }
  if (tab && tab->error) return Error(*tab->error);
  return Error("Embedded terminal is not available.");
}

void TerminalPanel::resize(GridSize size) {
  size.rows = std::max<std::uint16_t>(size.rows, 1);
  size.cols = std::max<std::uint16_t>(size.cols, 1);
  if (size.rows == grid.rows && size.cols == grid.cols) return;
  grid = size;
  if (TerminalSession* tab = active()) resize_session(*tab, grid.rows, grid.cols);
}

void TerminalPanel::load_sessions(const std::filesystem::path& workspace) {
  const std::filesystem::path path = terminal_sessions_path(workspace);
  TerminalSessionsDoc doc;
  if (auto text = fs::read_file(path)) {
    auto parsed = parse_terminal_sessions(*text);
    if (parsed) {
      doc = std::move(*parsed);
    } else {
      const Clock& clock = options_.clock ? *options_.clock : system_clock();
      auto moved = fs::move_aside_corrupt(path, clock);
      const std::string told = "The terminal tabs of this workspace could not be read (" + parsed.error().message +
                               "); " + (moved ? "the file was moved to " + moved->string() : "the file stays as it is") +
                               " and the terminal starts with one tab.";
      if (options_.notices) {
        options_.notices->notify(told);
      } else {
        std::cerr << told << '\n';
      }
    }
  }
  for (auto& s : sessions) s.stop();
  sessions.clear();
  renaming_id.reset();
  rename_text.clear();
  console.terminal_focus = false;
  std::uint64_t largest = 0;
  for (const auto& meta : doc.sessions) {
    const std::string_view name = text::trim(meta.name);
    if (meta.id == 0 || name.empty()) continue;
    // A repeated id keeps its first tab: lookups by id find only that one.
    if (find(meta.id)) continue;
    largest = std::max(largest, meta.id);
    TerminalSession tab;
    tab.id = meta.id;
    tab.title = std::string(name);
    tab.custom_name = meta.custom_name;
    tab.profile = parse_shell_profile(meta.profile).value_or(default_profile);
    sessions.push_back(std::move(tab));
  }
  if (sessions.empty()) {
    sessions.push_back(panel_fresh_tab(1, default_profile));
    active_id = 1;
    largest = 1;
  } else {
    active_id = doc.active_id && find(*doc.active_id) ? *doc.active_id : sessions.front().id;
  }
  next_id = std::max<std::uint64_t>(panel_saturating_next(largest), 2);
  loaded_workspace = workspace;
}

void TerminalPanel::save_sessions() {
  if (!loaded_workspace) return;
  TerminalSessionsDoc doc;
  doc.active_id = active_id;
  for (const auto& s : sessions)
    doc.sessions.push_back({s.id, s.title, s.custom_name, std::string(shell_stored_name(s.profile))});
  const std::filesystem::path path = terminal_sessions_path(*loaded_workspace);
  std::string text;
  try {
    text = format_terminal_sessions(doc);
  } catch (const std::exception& e) {
    std::cerr << "terminal roster save failed: " << e.what() << '\n';
    return;
  }
  // The folder is made by the write; either failure names the path and the
  // system's text.
  if (auto written = fs::write_file_atomic(path, text); !written) {
    const Error& e = written.error();
    std::cerr << "terminal roster save failed: " << path.string() << ": "
              << (e.os_code != 0 ? std::string(std::strerror(e.os_code)) : e.message) << '\n';
  }
}

}  // namespace vessarin::terminal
