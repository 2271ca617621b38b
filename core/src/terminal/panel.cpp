#include "terminal/panel.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>

#include "perf/perf_recorder.hpp"
#include "util/blocking_pool.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::terminal {

// What a read of a workspace's tab list found, for the frame to take.
struct TerminalSessionsRead {
  std::filesystem::path workspace;
  TerminalSessionsDoc doc;
  std::optional<std::string> notice;
};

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

TerminalSessionsRead read_sessions_file(const std::filesystem::path& workspace, const Clock& clock) {
  TerminalSessionsRead out;
  out.workspace = workspace;
  const std::filesystem::path path = terminal_sessions_path(workspace);
  if (auto text = fs::read_file(path)) {
    auto parsed = parse_terminal_sessions(*text);
    if (parsed) {
      out.doc = std::move(*parsed);
    } else {
      auto moved = fs::move_aside_corrupt(path, clock);
      out.notice = "The terminal tabs of this workspace could not be read (" + parsed.error().message + "); " +
                   (moved ? "the file was moved to " + moved->string() : "the file stays as it is") +
                   " and the terminal starts with one tab.";
    }
  }
  return out;
}

void write_sessions_file(const std::filesystem::path& path, const std::string& text) {
  // The folder is made by the write; either failure names the path and the
  // system's text.
  if (auto written = fs::write_file_atomic(path, text); !written) {
    const Error& e = written.error();
    std::cerr << "terminal roster save failed: " << path.string() << ": "
              << (e.os_code != 0 ? std::string(std::strerror(e.os_code)) : e.message) << '\n';
  }
}

}  // namespace

// The sessions files' lane: reads and writes run on the blocking pool one
// after another, in the order the frame asked for them, so a read of a
// workspace always sees the tab list saved before it.
struct TerminalPanel::SessionsFiles {
  std::mutex mu;
  std::condition_variable idle;
  std::deque<std::function<void()>> queue;
  bool running = false;
  // The newest text per file not yet written; its write is queued once.
  std::map<std::filesystem::path, std::string> unwritten;
  std::optional<TerminalSessionsRead> loaded;

  static void push(const std::shared_ptr<SessionsFiles>& self, std::function<void()> task) {
    {
      std::lock_guard lock(self->mu);
      self->queue.push_back(std::move(task));
      if (self->running) return;
      self->running = true;
    }
    try {
      BlockingPool::global().post([self] { self->run(); });
    } catch (...) {
      // No worker to be had: the lane runs here rather than losing a save.
      self->run();
    }
  }

  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mu);
        if (queue.empty()) {
          running = false;
          idle.notify_all();
          return;
        }
        task = std::move(queue.front());
        queue.pop_front();
      }
      task();
    }
  }
};

TerminalPanel::TerminalPanel(TerminalPanelOptions options)
    : options_(std::move(options)), files_(std::make_shared<SessionsFiles>()) {
  available_profiles = available_shell_profiles();
  default_profile = choose_default_profile(options_.default_shell_setting, available_profiles);
  console.attached = options_.attached;
  sessions.push_back(panel_fresh_tab(1, default_profile));
  active_id = 1;
  next_id = 2;
}

TerminalPanel::~TerminalPanel() { wait_for_sessions_files(); }

void TerminalPanel::wait_for_sessions_files() const {
  std::unique_lock lock(files_->mu);
  files_->idle.wait(lock, [&] { return !files_->running && files_->queue.empty(); });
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

// The PATH search's answer, shared with its job.
struct TerminalPanel::ProfileSearch {
  std::mutex mu;
  std::optional<std::vector<ShellProfile>> found;
};

void TerminalPanel::refresh_shell_profiles(bool restart_active) {
  restart_after_search_ = restart_after_search_ || restart_active;
  if (profile_search_) return;
  auto search = std::make_shared<ProfileSearch>();
  try {
    BlockingPool::global().post([search, waker = options_.waker] {
      std::vector<ShellProfile> found = available_shell_profiles();
      {
        std::lock_guard lock(search->mu);
        search->found = std::move(found);
      }
      if (waker) waker(std::chrono::milliseconds(0));
    });
  } catch (...) {
    // No worker to be had: the list stays as it is; a restart still restarts.
    if (std::exchange(restart_after_search_, false)) {
      if (TerminalSession* s = active()) s->stop();
    }
    return;
  }
  profile_search_ = std::move(search);
}

bool TerminalPanel::take_shell_profiles() {
  if (!profile_search_) return false;
  std::optional<std::vector<ShellProfile>> found;
  {
    std::lock_guard lock(profile_search_->mu);
    found = std::exchange(profile_search_->found, std::nullopt);
  }
  if (!found) return false;
  profile_search_.reset();
  available_profiles = std::move(*found);
  if (!profile_available(default_profile))
    default_profile = available_profiles.empty() ? ShellProfile::Sh : available_profiles.front();
  for (auto& s : sessions) {
    if (!profile_available(s.profile)) s.profile = default_profile;
  }
  if (std::exchange(restart_after_search_, false)) {
    if (TerminalSession* s = active()) s->stop();
  }
  return true;
}

void TerminalPanel::reset_to_one_tab() {
  for (auto& s : sessions) s.stop();
  sessions.clear();
  sessions.push_back(panel_fresh_tab(1, default_profile));
  active_id = 1;
  next_id = 2;
  loaded_workspace.reset();
  loading_workspace_.reset();
  waiting_input_.clear();
  typed_before_start_ = false;
  renaming_id.reset();
  rename_text.clear();
  console.terminal_focus = false;
}

void TerminalPanel::align_with_workspace(const std::filesystem::path& workspace) {
  if (loaded_workspace && *loaded_workspace == workspace) return;
  if (loading_workspace_ && *loading_workspace_ == workspace) return;
  if (loaded_workspace) save_sessions();
  load_sessions(workspace);
}

void TerminalPanel::start(TerminalSession& session, const std::filesystem::path& workspace) {
  // The error of the last attempt stays shown until this one answers.
  retire_live_terminal(std::move(session.live));
  StartRequest request;
  request.command = shell_launch_command(session.profile);
  request.env = terminal_child_environment();
  request.cwd = workspace;
  request.rows = grid.rows;
  request.cols = grid.cols;
  request.waker = options_.waker;
  session.live = begin_live_terminal(request, session.profile);
}

void TerminalPanel::settle_starts() {
  for (auto& s : sessions) {
    if (!s.live) continue;
    std::optional<Status> settled = s.live->settle_start();
    if (!settled) continue;
    const bool typed = typed_before_start_ && active_id == s.id;
    if (typed) typed_before_start_ = false;
    if (*settled) {
      s.error.reset();
    } else {
      s.error = settled->error().message;
      retire_live_terminal(std::move(s.live));
      if (typed) refused_typing_ = s.error;
    }
  }
}

void TerminalPanel::type_waiting_input() {
  if (waiting_input_.empty()) return;
  TerminalSession* tab = active();
  if (tab == nullptr || !tab->live) return;
  write_to_pty(*tab, waiting_input_);
  waiting_input_.clear();
}

void TerminalPanel::ensure_active_session(const std::filesystem::path& workspace) {
  align_with_workspace(workspace);
  if (!loaded_workspace || *loaded_workspace != workspace) return;  // the tabs still load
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
  take_loaded_sessions();
  settle_starts();
  {
    std::lock_guard lock(system_terminal_start->mu);
    if (system_terminal_start->answer) {
      system_terminal_notice = std::move(*system_terminal_start->answer);
      system_terminal_start->answer.reset();
    }
  }
  take_shell_profiles();
  // A default shell that is gone is looked for again; until the search
  // answers, no tab moves to it and no shell starts on it.
  if (!profile_available(default_profile)) refresh_shell_profiles();
  const bool default_settled = profile_available(default_profile);
  for (auto& s : sessions) {
    if (default_settled && !profile_available(s.profile)) {
      s.profile = default_profile;
      s.stop();
    }
  }
  if (workspace) {
    align_with_workspace(*workspace);
    for (auto& s : sessions) {
      if (s.live && s.live->working_folder != *workspace) s.stop();
    }
    if (default_settled && console.open && console.tab == ConsoleTab::Terminal) ensure_active_session(*workspace);
    type_waiting_input();
  } else if (loaded_workspace || loading_workspace_ || sessions.size() != 1 || sessions.front().live) {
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
  if (!loaded_workspace) {
    // Typed into the active tab once the tabs are read and its shell runs.
    waiting_input_.append(text);
    waiting_input_.append("\r");
    typed_before_start_ = true;
    return {};
  }
  TerminalSession* tab = active();
  if (tab && tab->error) return Error(*tab->error);
  if (tab && tab->live) {
    if (tab->live->starting()) typed_before_start_ = true;
    tab->live->emulator->clear_selection();
    scroll_to_bottom(*tab);
    tab->live->scroll_accumulator = 0.0f;
    write_to_pty(*tab, text);
    write_to_pty(*tab, "\r");
    if (options_.waker) options_.waker(std::chrono::milliseconds(0));
    return {};
  }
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
  const bool focus = console.terminal_focus;
  reset_to_one_tab();
  console.terminal_focus = focus;
  loading_workspace_ = workspace;
  const Clock* clock = options_.clock;
  SessionsFiles::push(files_, [files = files_.get(), workspace, clock, waker = options_.waker] {
    TerminalSessionsRead answer = read_sessions_file(workspace, clock ? *clock : system_clock());
    {
      std::lock_guard lock(files->mu);
      files->loaded = std::move(answer);
    }
    if (waker) waker(std::chrono::milliseconds(0));
  });
}

bool TerminalPanel::system_terminal_starting() const {
  std::lock_guard lock(system_terminal_start->mu);
  return system_terminal_start->pending || system_terminal_start->answer.has_value();
}

bool TerminalPanel::take_loaded_sessions() {
  std::optional<TerminalSessionsRead> answer;
  {
    std::lock_guard lock(files_->mu);
    answer.swap(files_->loaded);
  }
  // An answer for a workspace no longer asked for is dropped.
  if (!answer || !loading_workspace_ || *loading_workspace_ != answer->workspace) return false;
  if (answer->notice) {
    if (options_.notices) {
      options_.notices->notify(*answer->notice);
    } else {
      std::cerr << *answer->notice << '\n';
    }
  }
  const TerminalSessionsDoc& doc = answer->doc;
  for (auto& s : sessions) s.stop();
  sessions.clear();
  renaming_id.reset();
  rename_text.clear();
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
  loaded_workspace = answer->workspace;
  loading_workspace_.reset();
  return true;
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
  bool queue_write = false;
  {
    std::lock_guard lock(files_->mu);
    const bool fresh = files_->unwritten.insert_or_assign(path, std::move(text)).second;
    queue_write = fresh;
  }
  if (!queue_write) return;  // the queued write takes the newer text
  SessionsFiles::push(files_, [files = files_.get(), path] {
    std::string newest;
    {
      std::lock_guard lock(files->mu);
      auto it = files->unwritten.find(path);
      if (it == files->unwritten.end()) return;
      newest = std::move(it->second);
      files->unwritten.erase(it);
    }
    write_sessions_file(path, newest);
  });
}

}  // namespace vessarin::terminal
