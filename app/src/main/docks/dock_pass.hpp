// The docks pass: the seam dockables drawn around the centre in their fixed
// order, one open at a time, and their places written back to the settings.
//
// The window keeps a DockableState per built-in dockable (DockStates, taken
// from the settings at start-up); what draws each one is the DockableEntry
// its feature registered for its slot (window_api/dockables.hpp), and the
// extensions subsystem registers its dockables as one provider. A slot nobody
// registered draws nothing and offers no switch. The Debug dock is this
// pass's own, drawn only in builds with the development tools.
//
// draw_docks (with the centre), in order:
//  1 attach requests (extension dockables, Learning, Debug, Performance;
//    Performance saves at once)        8 the Console's handle or FAB
//  2 the open snapshot                  9 the extension dockables' handles
//  3 extension dockables: prepare, panels  10 one open at a time
//  4 the Learning panel (attached)     11 the dockables settings tab
//  5 the Performance panel (attached)  12 flush_dock_settings
//  6 the Console's panel or popper     13 the centre view
//  7 the Learning, Performance handles
// draw_floating_tools (after the overlays): the floating forms of the extension
// dockables, Performance and Learning, then the Debug dock; one open at a
// time again for what opened there. The floating Console is not among them:
// its popper and button are the docks pass's (6 and 8), under the settings
// tab and its popper.
#pragma once

#include <array>
#include <concepts>
#include <functional>
#include <string>
#include <vector>

#include "main/docks/debug_dock.hpp"
#include "main/docks/dock_state.hpp"
#include "main/docks/dockables_settings.hpp"
#include "settings/settings.hpp"
#include "ui/context.hpp"
#include "window_api/dockables.hpp"
#include "window_api/registry.hpp"

namespace vessarin::app::docks {

// One state per built-in dockable.
struct DockStates {
  std::array<DockableState, kDockSlotCount> slots;
  DockableState& of(DockSlot slot) { return slots[static_cast<std::size_t>(slot)]; }
  const DockableState& of(DockSlot slot) const { return slots[static_cast<std::size_t>(slot)]; }
};

// The built-in dockables' places as the settings left them (closed, unlocked).
DockStates dock_states_from(const DockState& docks);

// Which dockables were open before a part of the frame drew.
struct OpenSnapshot {
  std::array<bool, kDockSlotCount> builtin{};
  std::vector<std::string> extensions;  // the keys of the open extension dockables
};
OpenSnapshot take_open_snapshot(const DockStates& states, const std::vector<ExtensionDockView>& extensions);

// One dockable open at a time: the last built-in (Learning, Debug,
// Performance, Console) that opened since `before` closes every other one
// that is not locked; then the last extension dockable that opened does the
// same.
void keep_one_open(const OpenSnapshot& before, DockStates& states, const std::vector<ExtensionDockView>& extensions);

// The setting that switches a built-in dockable on.
bool& enabled_setting(settings::DockablesSettings& dockables, DockSlot slot);
bool enabled_setting(const settings::DockablesSettings& dockables, DockSlot slot);

// Everything the docks pass works on, handed in by the window each frame.
struct DockPass {
  const Registry& registry;
  DockStates& states;
  DockablesSettingsTab& settings_tab;
  DebugDock& debug;
  // The Debug dock and its switch exist (development builds: VESSARIN_DEV_TOOLS).
  bool dev_tools = false;
  // The window's settings, and where a changed section goes: the docks pass
  // changes only each built-in dock's place and the dock bar's switches
  // (the terminal, performance, debug, learning and dockables sections),
  // each stored at once.
  const settings::Settings& settings;
  SettingsStore store;
  // Sections stored so far (each changed place is stored at once).
  int saves = 0;
};

// Writes the pending places to the settings, each found item saved at once:
// the Console's place and size, then its FAB; the Debug dock's pending choice
// and then its place and FAB; the Learning dock's place and FAB. Taken once,
// so a second run in the frame finds nothing.
void flush_dock_settings(ui::Context& ctx, DockPass& pass);

// Steps 1 to 13 above; `centre` draws the centre view.
void draw_docks(ui::Context& ctx, DockPass& pass, const DockFrame& frame, const std::function<void()>& centre);
// The floating forms and the Debug dock, over the windows on top.
void draw_floating_tools(ui::Context& ctx, DockPass& pass, const DockFrame& frame);

// Which switches the dockables settings tab offers: one per dockable this
// build has.
DockableRows offered_rows(const DockPass& pass);

}  // namespace vessarin::app::docks
