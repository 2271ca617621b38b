// The places of the window that features fill, and what fills them: centre
// views, side-bar views, detail windows, dialogs, dockables, status-bar items,
// palette commands and the work done at the frame's fixed points. Each is a
// typed entry (its draw, title, icon and when it is shown) registered once,
// while the App is built; the frame draws the registered entries at their
// fixed places and offers nothing else, so a view that is not part of the
// build has no button and draws nothing.
//
// Entries are looked up by their id; registering an id twice, or an entry
// without its draw, is a programming error and throws std::invalid_argument.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// What features and the window share, plain data over `ui` that knows nothing of the App: the place ids
// (`view_ids.hpp`: `CentreView`, `SidebarView`, `SettingsCategory`), the commands features push (`app_command.hpp`,
// `CommandList`), this registry, the Performance panel's retained-state rows (`retained_state.hpp`: `RetainedRow`,
// `RetainedStateRows`, `RetainedStateSource`), a seam dockable's state (`dockables.hpp`: `DockableState`,
// `DockSlot`, `DockPhase`, `DockFrame`) and the feature interface (window_api/feature.hpp).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "window_api/app_command.hpp"
#include "window_api/dockables.hpp"
#include "window_api/retained_state.hpp"
#include "window_api/view_ids.hpp"

namespace vessarin::app {

// What a view is told about the frame it draws in.
struct ViewFrame {
  bool settling = false;         // the window is resizing or scrolling: no costly effects
  bool reduced_effects = false;  // the operator's setting
};

// Whether an entry is offered right now (its button drawn, its window shown);
// an empty predicate: always.
using ShownWhen = std::function<bool()>;
using ViewDraw = std::function<void(ui::Context& ctx, const ViewFrame& frame)>;

struct CentreViewEntry {
  CentreView id = CentreView::Editor;
  std::string title;  // the activity bar's tooltip
  char32_t icon = 0;  // a glyph of the icon font
  ViewDraw draw;      // inside the centre region's panel
  ShownWhen shown;
};

struct SideBarViewEntry {
  SidebarView id = SidebarView::Files;
  std::string title;
  char32_t icon = 0;
  ViewDraw draw;  // inside the side bar
  ShownWhen shown;
};

// A window that draws itself on top of the regions while it is open: detail
// windows (a mission's, a memory's) and dialogs (clone, backups, settings).
struct WindowEntry {
  std::string id;
  std::string title;
  std::function<void()> open;  // what cmd::OpenDialog runs (dialogs); may be empty for detail windows
  ShownWhen shown;             // open now: drawn this frame
  std::function<void(ui::Context& ctx)> draw;
};

// A page of the settings window, drawn in its page column while its category
// is chosen; the window lists only the categories that have one.
struct SettingsPageEntry {
  SettingsCategory category = SettingsCategory::General;
  std::function<void(ui::Context& ctx)> draw;
};

// One item of the status bar, left to right in registration order.
struct StatusBarItem {
  std::string id;
  std::function<void(ui::Context& ctx)> draw;
  ShownWhen shown;
};

// A command the palette offers: a title (under its category) for the
// command it pushes.
struct PaletteCommand {
  std::string id;
  std::string title;
  char32_t icon = 0;
  AppCommand command;
  ShownWhen shown;
  std::string category = "Application";
};

// A view an installed, enabled extension contributes to the side bar.
struct ExtensionSideBarItem {
  std::string extension_id;
  std::string view_id;
  std::string title;
  char32_t icon = 0;  // a glyph of the icon font
};

// The side bar's extension views, registered once by the extensions
// subsystem: what the enabled extensions contribute now (the activity bar
// lists them after the built-in items, in this order), and the drawing of
// one of them (its title row and body) inside the side bar.
class ExtensionSideBarViews {
 public:
  virtual ~ExtensionSideBarViews() = default;
  virtual std::vector<ExtensionSideBarItem> items() = 0;
  virtual void draw(ui::Context& ctx, const ExtensionSideBarItem& item, const ViewFrame& frame) = 0;
};

// Where the window's parts register their rectangles for a guided tour,
// registered once by the tours: while a tour is active the activity bar
// empties the map at the start of its items and registers each anchored
// button; the current step's anchor keeps a click on its item from folding
// the side bar. A window that is an anchor tells when the operator closed it:
// a step waiting for that window moves on, unless it waits for Next.
class TourAnchors {
 public:
  virtual ~TourAnchors() = default;
  virtual bool active() = 0;
  virtual void clear() = 0;
  virtual void add(std::string_view anchor, const ui::Rect& rect) = 0;
  virtual std::optional<std::string> current() = 0;  // the current step's anchor
  virtual void closed(std::string_view anchor) = 0;
};

// Work a feature does at a fixed point of the frame rather than in a place
// of its own; the frame says where each kind runs.
struct FrameStepEntry {
  std::string id;
  std::function<void(ui::Context& ctx)> draw;
};

// The side bar's open extension view, kept by the extensions feature: while
// one is open it takes the built-in view's place and no built-in item is
// selected. The activity bar opens and closes it; a built-in view shown
// closes it. Not saved.
class ExtensionViewChoice {
 public:
  virtual ~ExtensionViewChoice() = default;
  virtual bool any_open() const = 0;
  virtual bool is_open(const ExtensionSideBarItem& item) const = 0;
  virtual void open(const ExtensionSideBarItem& item) = 0;
  virtual void close() = 0;
};

// A banner across the window below the title strip (the update banner),
// framed by the window in its accent and drawn only while `shown` holds.
struct TopBannerEntry {
  std::string id;
  ShownWhen shown;
  std::function<void(ui::Context& ctx)> draw;
  ui::Color32 accent;
  float row_height = 34;  // the content's height inside the frame
};

// A feature's keyboard shortcuts, read at the window's global-shortcut point
// of the frame, before any side bar, centre or field sees the keys.
struct ShortcutReader {
  std::string id;
  std::function<void(ui::Context& ctx)> read;  // reads (and takes) its keys
};

// True when `shown` is empty or answers true.
bool offered(const ShownWhen& shown);

class Registry {
 public:
  void add(CentreViewEntry entry);
  void add(SideBarViewEntry entry);
  void add_detail_window(WindowEntry entry);
  void add_dialog(WindowEntry entry);
  // A modal the frame draws after the window's own warnings (forms and
  // dashboards a feature opens on request), in registration order.
  void add_modal(WindowEntry entry);
  // A dialog drawn before the dialog `later` when that one is registered
  // already (so `later` lies on top of it); else added at the end, as
  // add_dialog does (a dialog registered afterwards comes after it anyway).
  void add_dialog_before(std::string_view later, WindowEntry entry);
  // One entry per slot.
  void add(DockableEntry entry);
  // Once: the extensions subsystem's dockables.
  void set_extension_dockables(ExtensionDockables dockables);
  // Once each: the extensions' side-bar views, the tours' anchor map, the
  // side bar's open extension view.
  void set_extension_side_bar_views(std::shared_ptr<ExtensionSideBarViews> views);
  void set_tour_anchors(std::shared_ptr<TourAnchors> anchors);
  void set_extension_view_choice(std::shared_ptr<ExtensionViewChoice> choice);
  void add(StatusBarItem item);
  void add(PaletteCommand command);
  // One page per category.
  void add(SettingsPageEntry page);
  // A view's retained-state rows for the performance panel; the source
  // outlives the registry's use of it (both belong to the App). The same
  // source twice, or a null one, throws.
  void add_retained_state(const RetainedStateSource* source);
  // Runs at the start of the frame, before any region is drawn, unless the
  // window is in screenshot mode (the on-demand captures).
  void add_frame_start(FrameStepEntry entry);
  // Drawn over everything after the modals (the toasts), in registration order.
  void add_overlay(FrameStepEntry entry);
  // Drawn over everything after the account manager and before the floating
  // tools (the command palette), in registration order.
  void add_top_overlay(FrameStepEntry entry);
  // Drawn last of the UI pass, above everything (the floating tools too),
  // after the frame registered its tour anchors: the tour's spotlight.
  void add_spotlight(FrameStepEntry entry);
  // Read at the window's global-shortcut point, in registration order.
  void add_shortcut_reader(ShortcutReader reader);
  // Drawn below the title strip, in registration order.
  void add_top_banner(TopBannerEntry entry);

  // The registered entry, or null.
  const CentreViewEntry* centre_view(CentreView id) const;
  const SideBarViewEntry* side_bar_view(SidebarView id) const;
  // A registered side-bar view whose condition holds now.
  bool offers_side_bar_view(SidebarView id) const;
  const WindowEntry* dialog(std::string_view id) const;
  const SettingsPageEntry* settings_page(SettingsCategory category) const;
  const DockableEntry* dockable(DockSlot slot) const;
  const ExtensionDockables* extension_dockables() const {
    return extension_dockables_ ? &*extension_dockables_ : nullptr;
  }
  ExtensionSideBarViews* extension_side_bar_views() const { return extension_side_bar_views_.get(); }
  TourAnchors* tour_anchors() const { return tour_anchors_.get(); }
  ExtensionViewChoice* extension_view_choice() const { return extension_view_choice_.get(); }

  // Every entry of a kind, in registration order.
  const std::vector<CentreViewEntry>& centre_views() const { return centre_views_; }
  const std::vector<SideBarViewEntry>& side_bar_views() const { return side_bar_views_; }
  const std::vector<WindowEntry>& detail_windows() const { return detail_windows_; }
  const std::vector<WindowEntry>& dialogs() const { return dialogs_; }
  const std::vector<WindowEntry>& modals() const { return modals_; }
  const std::vector<DockableEntry>& dockables() const { return dockables_; }
  const std::vector<StatusBarItem>& status_bar_items() const { return status_bar_items_; }
  const std::vector<PaletteCommand>& palette_commands() const { return palette_commands_; }
  const std::vector<SettingsPageEntry>& settings_pages() const { return settings_pages_; }
  const std::vector<const RetainedStateSource*>& retained_state_sources() const { return retained_state_sources_; }
  // Every source's rows for this frame.
  RetainedStateRows retained_state_rows() const;
  const std::vector<FrameStepEntry>& frame_starts() const { return frame_starts_; }
  const std::vector<FrameStepEntry>& overlays() const { return overlays_; }
  const std::vector<FrameStepEntry>& top_overlays() const { return top_overlays_; }
  const std::vector<TopBannerEntry>& top_banners() const { return top_banners_; }
  const std::vector<FrameStepEntry>& spotlights() const { return spotlights_; }
  const std::vector<ShortcutReader>& shortcut_readers() const { return shortcut_readers_; }

 private:
  std::vector<CentreViewEntry> centre_views_;
  std::vector<SideBarViewEntry> side_bar_views_;
  std::vector<WindowEntry> detail_windows_;
  std::vector<WindowEntry> dialogs_;
  std::vector<WindowEntry> modals_;
  std::vector<DockableEntry> dockables_;
  std::optional<ExtensionDockables> extension_dockables_;
  std::shared_ptr<ExtensionSideBarViews> extension_side_bar_views_;
  std::shared_ptr<TourAnchors> tour_anchors_;
  std::shared_ptr<ExtensionViewChoice> extension_view_choice_;
  std::vector<StatusBarItem> status_bar_items_;
  std::vector<PaletteCommand> palette_commands_;
  std::vector<SettingsPageEntry> settings_pages_;
  std::vector<const RetainedStateSource*> retained_state_sources_;
  std::vector<FrameStepEntry> frame_starts_;
  std::vector<FrameStepEntry> overlays_;
  std::vector<FrameStepEntry> top_overlays_;
  std::vector<TopBannerEntry> top_banners_;
  std::vector<FrameStepEntry> spotlights_;
  std::vector<ShortcutReader> shortcut_readers_;
};

}  // namespace vessarin::app
