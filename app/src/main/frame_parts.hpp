// Pieces of the window's frame that belong to no feature: the computer-control
// overlay, the input that holds background work back, settling after a resize
// or a scroll, the window-wide shortcuts, the resize edges of a window without
// the system's frame, and the theme's effects over the regions. `App::ui` calls
// them in its order; each reads and writes only what it is handed.
#pragma once

#include <vector>

#include "main/shell/shell_state.hpp"
#include "ui/context.hpp"
#include "window_api/feature.hpp"

#include "codec/codec_view.hpp"

namespace vessarin::desktop {
class ControlSession;
}
namespace vessarin::agent_panel {
class ControlOverlayHost;
}
namespace vessarin::perf {
class JobGate;
}
namespace vessarin::theme {
struct ThemeState;
}

namespace vessarin::app {

// The main viewport's rectangle in screen points.
ui::Rect viewport_rect();

// While an agent controls the computer: the "Vessarin is controlling"
// overlay (its own OS window, placed once per activation in the lower right
// corner of the main window's monitor) and the cursor badge beside the
// pointer, repainted every 50 ms; floating windows of the main window where
// there are no OS windows. A session still marked active after the last run
// ended is switched off first. The overlay reads its chat and stops through
// `overlay` (the agent panel's host).
void draw_computer_control_overlay(ui::Context& ctx, ShellState& shell, desktop::ControlSession& control,
                                   bool any_run_active, agent_panel::ControlOverlayHost& overlay, bool reduced_effects,
                                   const std::optional<codec::CodecImage>& avatar);

// Input this frame (keys, clicks, scrolling, a pointer that moved) holds the
// gated background jobs back for the quiet time.
void note_input_activity(ui::Context& ctx, perf::JobGate& gate);

// Whether the frame draws settled (plain, without effects): for a moment
// after the window's geometry changed or it scrolled, and always with
// reduced effects.
bool frame_settling(ui::Context& ctx, ShellState& shell, bool reduced_effects);

// The window-wide keys, read before any field sees them: Ctrl+` and Alt+T
// (the console), Alt+A (the agent panel), Ctrl+Shift+S (a screenshot, pushed),
// then every registered shortcut reader in its order.
struct GlobalKeys {
  bool console = false;
  bool agent_panel = false;
};
GlobalKeys read_global_shortcuts(ui::Context& ctx, CommandList& commands, const Registry& places);

// The eight invisible resize handles along the window's edges, when the
// window draws its own frame and is not maximised.
void draw_edge_zones(ui::Context& ctx);

// The theme's status line over the centre (the last of `bevelled`), the
// bevels around the regions and the scanlines (not while settling, with
// reduced effects or while a button is held).
void draw_theme_effects(const theme::ThemeState& themes, const std::vector<ui::Rect>& bevelled, bool settling,
                        bool scanlines_on);

}  // namespace vessarin::app
