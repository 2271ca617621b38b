// The terminal panel: the operator's terminal tabs of the open workspace, one
// per application, touched only on the UI thread. It starts the active tab's
// shell when the console shows the terminal, feeds every tab's output into
// its emulator once a frame (within a byte budget, tab by tab in turn),
// writes queued input and the emulators' answers back, keeps the tab list of
// each workspace in its terminal-sessions.json, and types command lines into
// the active terminal for the rest of the program. It knows no UI type: the
// window hands it a repaint waker.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The terminal's engine side, no UI types: shell kinds and their launch commands and environment
// (`shell_profile.hpp`, `VESSARIN_TERMINAL_SHELL` overriding); the libvterm emulator (`emulator.hpp`: 10,000
// scroll-back lines as text and attribute runs, none on the alternate screen, selections, modes, the key, paste and
// mouse encoders); tabs and their shells (`session.hpp`: `TerminalSession`, `LiveTerminal`, a reader thread into a
// bounded 1 MiB channel, queued non-blocking input; shells start and stop on the blocking pool, a starting tab
// keeping what is typed); this panel (the per-frame `drain` within 256 KiB and 5 ms, `run_in_terminal`, resize)
// and the saved tab list (`saved_sessions.hpp`, read and written on the pool in one lane). The pseudo-terminal is
// platform/pty.hpp; the window drains the panel every logic pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "terminal/saved_sessions.hpp"
#include "terminal/session.hpp"
#include "terminal/shell_profile.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}  // namespace vessarin

namespace vessarin::terminal {

// Output bytes fed into the emulators per frame, all tabs together.
inline constexpr std::size_t kDrainBudget = 256 * 1024;
// And the time they may take: a frame's drain stays under 8 ms in a flood of
// short lines (the last piece may run past the mark).
inline constexpr std::chrono::milliseconds kDrainTimeBudget{5};
// What one tab is fed at a time before the next tab's turn.
inline constexpr std::size_t kDrainPiece = 1024;

enum class ConsoleTab : std::uint8_t { Terminal, Tasks };

// What "Open in chat" on a job's card asks of the agent panel: the tool card
// that started the job (by its call id, else a shell card running the same
// command).
struct ToolCardFocusRequest {
  std::optional<std::string> tool_call_id;
  std::string command;
};

struct ConsoleFlags {
  bool open = false;
  ConsoleTab tab = ConsoleTab::Terminal;
  bool terminal_focus = false;
  bool attached = true;
  // Collapsed by the operator while on Tasks: the last job ending leaves it closed.
  bool tasks_dismissed = false;
  bool opened_from_fab = false;
  bool lock_open = false;
  // The job watch: the first frame's jobs fill the seen set without opening
  // the console; later ids not in it are new.
  bool job_set_ready = false;
  bool had_jobs = false;
  std::unordered_set<std::uint64_t> seen_job_ids;
  // Taken by the window's next logic pass; a newer one replaces it.
  std::optional<ToolCardFocusRequest> tool_card_focus_request;
};

struct GridSize {
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
};

struct TerminalPanelOptions {
  RepaintWaker waker;
  bool attached = true;                 // the setting terminal_attached
  std::string default_shell_setting;    // the setting terminal_default_shell
  const Clock* clock = nullptr;         // for the moved-aside name; the system clock when null
  // A moved-aside file is told here; standard error without one.
  std::optional<NoticeSink> notices;
};

class TerminalPanel {
 public:
  explicit TerminalPanel(TerminalPanelOptions options);
  // Waits for the sessions file's last write.
  ~TerminalPanel();
  TerminalPanel(const TerminalPanel&) = delete;
  TerminalPanel& operator=(const TerminalPanel&) = delete;

  std::vector<TerminalSession> sessions;
  std::optional<std::uint64_t> active_id;
  std::uint64_t next_id = 2;
  std::optional<std::filesystem::path> loaded_workspace;
  ShellProfile default_profile = ShellProfile::Sh;
  std::vector<ShellProfile> available_profiles;
  GridSize grid;
  // Points of the grid's monospace font (9 to 28; the setting
  // terminal_font_size), and a change waiting for the frame loop to save.
  float font_size = 13.0f;
  std::optional<float> pending_font_size_save;
  ConsoleFlags console;
  std::optional<std::uint64_t> renaming_id;
  std::string rename_text;
  // Why the outside terminal window did not start (shown above the grid).
  std::optional<std::string> system_terminal_notice;
  // The outside terminal window's start on the blocking pool leaves its
  // outcome here (nothing: it started; else why not); a drain moves it to
  // `system_terminal_notice`.
  struct OutsideStart {
    std::mutex mu;
    bool pending = false;
    std::optional<std::optional<std::string>> answer;
  };
  std::shared_ptr<OutsideStart> system_terminal_start = std::make_shared<OutsideStart>();
  bool system_terminal_starting() const;
  // The stored name of a new default profile, for the frame loop to save.
  std::optional<std::string> pending_default_profile_save;

  TerminalSession* find(std::uint64_t id);
  TerminalSession* active();

  // Makes sure the active tab exists and runs a shell in `workspace`.
  void ensure_active_session(const std::filesystem::path& workspace);
  // Once a frame, whether or not the console is shown.
  void drain(const std::optional<std::filesystem::path>& workspace);
  // Looks for the shells on PATH again, on the blocking pool; a drain takes
  // the answer (the list, a default that is still there, every tab on a
  // shell that is). `restart_active`: the active tab's shell stops once the
  // answer is in, so the next drain starts it again on a shell that exists.
  // One search at a time; a second ask while one runs only adds its restart.
  void refresh_shell_profiles(bool restart_active = false);
  bool refreshing_shell_profiles() const { return profile_search_ != nullptr; }
  // Types `text` and one "\r" into the active terminal, starting it first
  // (a shell still starting, or tabs still loading, get it once it runs).
  Status run_in_terminal(const std::optional<std::filesystem::path>& workspace, std::string_view text);
  // Sets the grid size and resizes the active live tab to it.
  void resize(GridSize size);

  // Reads the workspace's tab list on the blocking pool; until a drain takes
  // the answer the panel holds one fresh tab, starts no shell and saves
  // nothing (`sessions_loading`).
  void load_sessions(const std::filesystem::path& workspace);
  // Writes the tab list on the blocking pool, after the writes and reads
  // queued before it; a newer list for the same file replaces one not yet
  // written.
  void save_sessions();
  bool sessions_loading() const { return loading_workspace_.has_value(); }
  // The start error of a shell that run_in_terminal typed into before it
  // ran, once (its text is dropped with it), for the asker to be told.
  std::optional<std::string> take_refused_typing() { return std::exchange(refused_typing_, std::nullopt); }
  // Applies a finished read of the tab list (each drain does first); true
  // when it did.
  bool take_loaded_sessions();
  // Blocks until every queued read and write of the sessions files is done
  // (tests, and the panel's end).
  void wait_for_sessions_files() const;

  // The bytes the last drain fed (for the budget's check).
  std::size_t last_drain_bytes() const { return last_drain_bytes_; }

 private:
  void reset_to_one_tab();
  void align_with_workspace(const std::filesystem::path& workspace);
  void start(TerminalSession& session, const std::filesystem::path& workspace);
  bool profile_available(ShellProfile profile) const;
  void settle_starts();
  void type_waiting_input();

  bool take_shell_profiles();

  struct SessionsFiles;
  struct ProfileSearch;
  TerminalPanelOptions options_;
  std::shared_ptr<SessionsFiles> files_;
  std::optional<std::filesystem::path> loading_workspace_;
  // Typed by run_in_terminal while the tabs load.
  std::string waiting_input_;
  // The active tab's shell was typed into by run_in_terminal before it ran.
  bool typed_before_start_ = false;
  std::optional<std::string> refused_typing_;
  std::size_t drain_turn_ = 0;
  std::size_t last_drain_bytes_ = 0;
  std::shared_ptr<ProfileSearch> profile_search_;  // the PATH search in flight
  bool restart_after_search_ = false;
};

}  // namespace vessarin::terminal
