// The Extensions dock: every view an enabled extension places as a dockable
// gets an entry of its own, a tab on the agent seam (docked) or a floating
// button (its FAB) that opens the view's panel beside it. The entries are
// reconciled with the extension list in every logic step and drawn by the
// docks pass through the window's seam-dockable toolbox
// (dockable_overlay/seam_dockable.hpp); they are never saved.
//
// Each entry keeps what the toolbox draws from in the record every seam
// dockable shares (`dock`): `dock.attached` is the entry's docked place,
// `dock.open` its open panel, `dock.locked` its "lock open", `dock.fab` the
// FAB's place once moved or undocked, `dock.request` a change of place asked
// for (applied once by the docks pass, which opens the panel), and
// `dock.handle_rect` / `dock.fab_rect` where the tab or the FAB was drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dockable_overlay/seam_dockable.hpp"
#include "extension_dockable/extension_host.hpp"
#include "extensions/live_sources.hpp"
#include "extensions/loader.hpp"
#include "window_api/dockables.hpp"

namespace vessarin::app::extension_dockable {

// The anchor as an entry keeps it: 0.12..0.5, 0.22 when not a number. The
// look hands the toolbox the same range, so a drag of the tab, the grip or a
// FAB docked again keeps it there.
float extension_dock_anchor(float ratio);

struct ExtensionDockEntry {
  std::string extension_id;
  std::string view_id;
  std::string extension_name;  // refreshed in every sync
  std::string title;           // refreshed in every sync
  std::string icon;            // refreshed in every sync
  // An action clicked in the panel, run at the end of the panel pass.
  std::optional<extensions::ExtAction> pending_action;
  // Its place along the seam: 0.12..0.5 of the seam's height, so the tabs
  // stay in the seam's upper half, beside the agent's composer-free area.
  DockableState dock;

  bool docked() const { return dock.attached; }
  bool open() const { return dock.open; }
  bool locked_open() const { return dock.locked; }
  float anchor() const { return extension_dock_anchor(dock.anchor_ratio); }
};

// The FAB's text: the title's first three ASCII letters or digits,
// upper-cased; "EXT" when it has none.
std::string extension_fab_label(std::string_view title);

// Reconciles `docks` with the dock views of the enabled extensions: gone
// views' entries dropped (the others keep their order), names, titles and
// icons refreshed, and each new view appended docked and closed, its tab at
// 0.16 + 0.08 x its index among the dock views (kept within 0.12..0.5).
void sync_extension_docks(std::vector<ExtensionDockEntry>& docks,
                          const std::vector<extensions::InstalledExtension>& extensions,
                          const std::vector<std::string>& disabled);

// The look the toolbox draws an entry with: its pieces' ids from the
// extension's and the view's id, the icon's glyph on the tab, the FAB's
// label, the title in the header and the hover texts.
dockable_overlay::SeamDockableLook extension_dock_look(const ExtensionDockEntry& entry);

// What the passes draw with.
struct ExtensionDockScene {
  ExtensionHost& host;
  const HostScene& scene;
  const extensions::WorkbenchSnapshot& facts;
  const std::vector<std::string>& disabled;
};

enum class ExtensionDockPass : std::uint8_t { Panel, Handle };

// Draws the entries whose docked place equals `docked` in one pass: their
// panels (the view's body under the header; a clicked action taken and run
// through the host once the pass is done) or their tabs and FABs. A false
// `animate` keeps closed tabs at their full width.
void draw_extension_dockable(ui::Context& ctx, std::vector<ExtensionDockEntry>& docks,
                             const ExtensionDockScene& scene, const DockFrame& frame, bool docked,
                             ExtensionDockPass pass, bool animate);

// The automatic data pass of the open entries' views (before any panel).
void refresh_open_extension_docks(const std::vector<ExtensionDockEntry>& docks, ExtensionHost& host,
                                  const HostScene& scene);

// The docks pass's view of the entries.
std::vector<ExtensionDockView> extension_dock_views(std::vector<ExtensionDockEntry>& docks);

}  // namespace vessarin::app::extension_dockable
