// The dockables settings tab: a small tab near the bottom of the agent seam
// whose popper holds one switch per seam dockable of this build and the
// "Compact tabs" switch. The tab draws and reports the switch clicked; the
// docks pass writes the setting, saves at once and closes a dockable
// switched off.
#pragma once

#include <optional>
#include <string_view>

#include "dockable_overlay/overlay_geometry.hpp"
#include "ui/context.hpp"
#include "window_api/dockables.hpp"

namespace vessarin::app::docks {

struct DockablesSettingsTab {
  bool open = false;  // the popper; not persisted
  std::optional<ui::Rect> handle_rect;
  std::optional<ui::Rect> popper_rect;
};

// The switches offered, each for a dockable this build has.
struct DockableRows {
  bool console = false;
  bool performance = false;
  bool debug = false;
  bool learning = false;
  bool any() const { return console || performance || debug || learning; }
};

enum class DockRow { Console, Performance, Debug, Learning, CompactTabs };
struct RowClick {
  DockRow row = DockRow::CompactTabs;
  bool value = false;  // the new value: the opposite of the current one
};

// The current values of the five switches.
struct RowValues {
  bool console = false, performance = false, debug = false, learning = false, compact = false;
};

// The tab's rectangle for a width on the seam: 40 tall, anchored 30 points
// above the seam's bottom (within 24 of its top and 4 of its bottom).
ui::Rect settings_handle_rect(const ui::Rect& seam, float width);
// The popper's rectangle beside the tab: 200..260 wide as the room left of
// the seam allows, its top 72 % of its assumed 192 points above the tab's
// centre, kept inside the screen (`height` is the height it draws at).
ui::Rect settings_popper_rect(const ui::Rect& seam, const ui::Rect& handle, const ui::Rect& screen, float height);

// A full-width switch row 28 points high; true when clicked.
bool dockable_toggle_row(ui::Context& ctx, std::string_view label, std::string_view description, bool on);

// The tab and, while open, its popper (the seam shown); the switch clicked.
std::optional<RowClick> draw_dockables_settings(ui::Context& ctx, DockablesSettingsTab& tab, const DockFrame& frame,
                                                const DockableRows& rows, const RowValues& values);

}  // namespace vessarin::app::docks
