// The controls around the terminal grid: the tab strip (select, rename,
// close, "New terminal"), the toolbar row (clear, copy, paste, font size, the
// default-shell menu and the active-shell picker), the grid's context menu,
// the outside terminal window and the notice of its failure. Each acts on the
// `TerminalPanel`; tab changes are saved with `save_sessions`, the font size
// and default profile are left pending for the window to save as settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/panel.hpp"
#include "terminal_panel/surface.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "util/result.hpp"

namespace vessarin::app::terminal_panel {

// What a frame of the strip asked for, applied after it is drawn.
struct TabRequests {
  bool rename_commit = false;
  bool rename_cancel = false;
  std::optional<std::uint64_t> rename_start;
  std::optional<std::uint64_t> select;
  std::optional<std::uint64_t> close;
  bool new_terminal = false;
};
// Applies them in order: rename commit or cancel, rename start, select,
// close, new terminal.
void apply_tab_requests(terminal::TerminalPanel& panel, const TabRequests& requests);

// A tab's width from its title: 7 points a byte plus 28, within 56..160.
float tab_width(std::string_view title);

// The font size moved by `delta` within 9..28 (13 when not a number); true
// when it changed, with the change left pending for saving.
bool change_font_size(terminal::TerminalPanel& panel, float delta);
// A new default profile for new tabs (pending for saving); the same one
// changes nothing.
void choose_default_shell(terminal::TerminalPanel& panel, terminal::ShellProfile profile);
// The active tab's profile changed and its shell stopped (the next drain
// starts the new one); the same profile leaves the session alone.
void choose_active_shell(terminal::TerminalPanel& panel, terminal::ShellProfile profile);

// The program line of the outside terminal window: `$TERMINAL` when set (a
// program name, run without a shell), else Debian's x-terminal-emulator.
std::vector<std::string> system_terminal_argv(const std::optional<std::string>& terminal_env);
// Starts it in `workspace` without waiting; a failure becomes the panel's
// notice, a start clears it.
void open_system_terminal(terminal::TerminalPanel& panel, const std::filesystem::path& workspace);

void draw_terminal_tab_strip(ui::Context& ctx, terminal::TerminalPanel& panel, ui::Color32 underline);
void draw_terminal_toolbar_row(ui::Context& ctx, terminal::TerminalPanel& panel);
void draw_canvas_context_menu(ui::Context& ctx, terminal::TerminalPanel& panel, terminal::TerminalSession& session,
                              const std::optional<std::filesystem::path>& workspace);
void draw_system_terminal_notice(ui::Context& ctx, terminal::TerminalPanel& panel);

// The toolbar, notice and context menu the surface places around the grid.
SurfaceSlots console_surface_slots(terminal::TerminalPanel& panel,
                                   const std::optional<std::filesystem::path>& workspace);

}  // namespace vessarin::app::terminal_panel
