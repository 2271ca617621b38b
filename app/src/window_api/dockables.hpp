// What a seam dockable and the window share: the dockable's state record, the
// places of the docks pass it is drawn at, and what it is told about the
// frame. A seam dockable sits on the agent seam (the left edge of the agent
// panel) as a tab that opens a docked panel, or floats as a button (its FAB)
// that opens a popper beside it. The window keeps one record per built-in
// dockable (its persisted part comes from the settings at start-up), hands it
// to the dockable's drawing and writes what changed back to the settings; the
// geometry and painting every dockable shares is app/src/dockable_overlay.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/context.hpp"

namespace vessarin::app {

// A request to change where a dockable lives, set by its header's dock
// button or a drop near the seam; the docks pass applies it once.
enum class DockRequest : std::uint8_t { None, Float, Attach };

// The built-in dockables, in the order the one-open-at-a-time rule looks at
// them.
enum class DockSlot : std::uint8_t { Learning, Debug, Performance, Console };
inline constexpr std::size_t kDockSlotCount = 4;

// A FAB's top-left corner.
using DockPoint = std::pair<float, float>;

// What the settings are to be told of a dockable's place.
struct PendingDockSave {
  bool attached = true;
  float anchor = 0.5f;
  // The Console's panel size (a height of 0: automatic); none for the others.
  std::optional<float> width;
  std::optional<float> height;
  bool operator==(const PendingDockSave&) const = default;
};

// One dockable's state. The window may close a dockable by clearing `open`
// (another one opened, its switch was turned off); its drawing sees that on
// its next pass.
struct DockableState {
  bool attached = true;
  bool open = false;
  bool locked = false;  // "Lock open": a click away or another dockable opening leaves it open
  DockRequest request = DockRequest::None;
  bool changed = false;      // a request was applied: the drawing runs its transition
  float anchor_ratio = 0.5f;  // the handle's place along the seam, 0.05..0.95
  std::optional<DockPoint> fab;
  std::optional<PendingDockSave> pending_save;
  std::optional<DockPoint> pending_fab_save;
  // The place and the FAB position to write, taken once by the docks pass.
  std::optional<PendingDockSave> take_pending_save() { return std::exchange(pending_save, std::nullopt); }
  std::optional<DockPoint> take_pending_fab_save() { return std::exchange(pending_fab_save, std::nullopt); }
  // As drawn in the last frame (for click-away and placing the panel).
  std::optional<ui::Rect> handle_rect;
  std::optional<ui::Rect> fab_rect;
  std::optional<ui::Rect> panel_rect;
};

// The places of the docks pass a dockable is drawn at.
enum class DockPhase : std::uint8_t {
  Prepare,   // before any panel (extension dockables)
  Panel,     // the docked panel (or the Console's popper)
  Handle,    // the tab on the seam (or the Console's FAB)
  Floating,  // the floating button and its popper, over the windows on top
};

// What a dockable is told about the frame it draws in.
struct DockFrame {
  ui::Rect seam;    // the agent panel's rectangle; empty while the panel is hidden
  ui::Rect screen;  // the window's content rectangle
  bool compact_tabs = false;
  bool settling = false;
  bool reduced_effects = false;
  bool seam_shown() const { return seam.width() > 0 && seam.height() > 0; }
};

// A built-in dockable its feature registers (in its install): its slot
// decides where the docks pass draws it and which settings keep its place;
// `draw` is called at each of its slot's phases with the window's record.
struct DockableEntry {
  DockSlot slot = DockSlot::Console;
  std::string title;
  char32_t icon = 0;
  std::function<void(ui::Context& ctx, DockableState& state, const DockFrame& frame, DockPhase phase)> draw;
};

// One extension dockable: its stable key (the extension's id and the view's
// id joined by a zero character) and its state, kept in the extension's own
// view record.
struct ExtensionDockView {
  std::string key;
  DockableState* state = nullptr;
};

// The extension dockables, registered once by the extensions subsystem:
// the views installed now, and their drawing at each phase.
struct ExtensionDockables {
  std::function<std::vector<ExtensionDockView>()> views;
  std::function<void(ui::Context& ctx, const DockFrame& frame, DockPhase phase)> draw;
};

// The key of an extension view.
std::string extension_dock_key(std::string_view extension_id, std::string_view view_id);

}  // namespace vessarin::app
