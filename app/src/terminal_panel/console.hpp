// The console around the terminal: its header (the TERMINAL and TASKS
// captions, the running-jobs badge, the collapse, lock, attach and restart
// buttons), the watch that
// opens the console on Tasks when an agent starts a background job and
// closes it when the last one is gone, and the Tasks tab's job cards with
// their actions. The flags it acts on are the panel's `ConsoleFlags`; the
// dock that places all this is the terminal feature's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_table.hpp"
#include "terminal/panel.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::app::terminal_panel {

inline constexpr ui::Color32 kTaskAmber = ui::Color32::rgb(255, 180, 84);
inline constexpr ui::Color32 kTaskGreen = ui::Color32::rgb(57, 217, 138);
inline constexpr ui::Color32 kTaskRed = ui::Color32::rgb(255, 107, 107);

// "9s", "3m 07s", "1h 02m".
std::string elapsed_text(std::uint64_t seconds);

struct JobStatusLook {
  std::string text;
  ui::Color32 color;
};
JobStatusLook job_status(const jobs::BackgroundJobInfo& job);

// The jobs of the open workspace (none without one), in the table's order.
std::vector<jobs::BackgroundJobInfo> workspace_jobs(const jobs::JobTable* table,
                                                    const std::optional<std::filesystem::path>& workspace);
std::size_t running_count(const std::vector<jobs::BackgroundJobInfo>& jobs);

// Closing by the operator: on Tasks it is remembered as a dismissal.
void collapse_console(terminal::ConsoleFlags& flags);
// Opening from the dock's own button: Tasks while jobs run, else the
// terminal with the keyboard.
void open_console_from_button(terminal::ConsoleFlags& flags, std::size_t running);
// Ctrl+`, Alt+T, the palette: an open console closes, a closed one opens on
// the terminal with the keyboard.
void toggle_console(terminal::ConsoleFlags& flags);
// The console open on the terminal at once; the shells looked up again on
// the blocking pool, and the active tab's shell stopped once they are in (the
// next drain starts another).
void restart_active_terminal(terminal::TerminalPanel& panel);

// One frame of the watch, after the terminal's drain; true while a job runs
// (the caller repaints within 0.8 s so elapsed times keep counting).
bool watch_background_jobs(terminal::ConsoleFlags& flags, const std::vector<jobs::BackgroundJobInfo>& jobs);

// What the header's buttons ask of the dock that places the Console: the
// attachment to switch to (the dock applies it at the start of its next
// pass). Collapse, lock and restart act on the panel's flags at once.
struct ConsoleHeaderClicks {
  std::optional<bool> attach;
};

// The header row: captions, badge, then the header buttons at its right end
// (`trailing` points left free after them).
ConsoleHeaderClicks draw_console_tabs(ui::Context& ctx, terminal::TerminalPanel& panel,
                                      const std::vector<jobs::BackgroundJobInfo>& jobs, float trailing = 0);
bool console_tab_label(ui::Context& ctx, const char* caption, bool selected);
// The Console's own buttons, from the right: collapse and lock while it is
// open, attach or detach, restart the active terminal.
ConsoleHeaderClicks draw_console_header_buttons(ui::Context& ctx, terminal::TerminalPanel& panel);
// The width those buttons take.
float console_header_buttons_width(bool open);

// The Tasks tab: the count, "Clear finished", the cards (or the
// introduction when the workspace has no jobs); true when it drew the
// introduction.
bool draw_tasks_tab(ui::Context& ctx, terminal::TerminalPanel& panel, jobs::JobTable* table,
                    const std::vector<jobs::BackgroundJobInfo>& jobs,
                    const std::optional<std::filesystem::path>& workspace);
void draw_background_job_card(ui::Context& ctx, terminal::ConsoleFlags& flags, jobs::JobTable* table,
                              const jobs::BackgroundJobInfo& job);
void draw_background_jobs_intro(ui::Context& ctx);

// What "Copy output" puts on the clipboard: the full output when the table
// still has it (not blank), else the card's tail; empty: nothing.
std::string job_output_to_copy(const jobs::JobTable* table, const jobs::BackgroundJobInfo& job);
// "Open in chat": the request, replacing one still pending.
void request_open_in_chat(terminal::ConsoleFlags& flags, const jobs::BackgroundJobInfo& job);

}  // namespace vessarin::app::terminal_panel
