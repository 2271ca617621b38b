#include "main/docks/dock_pass.hpp"

#include <algorithm>
#include <cmath>

#include "dockable_overlay/dock_rules.hpp"
#include "dockable_overlay/overlay_geometry.hpp"

namespace vessarin::app::docks {

namespace {

using dockable_overlay::apply_dock_request;
using dockable_overlay::default_anchor;
using dockable_overlay::usable_anchor;

constexpr DockSlot kOrder[] = {DockSlot::Learning, DockSlot::Debug, DockSlot::Performance, DockSlot::Console};

std::size_t index(DockSlot slot) { return static_cast<std::size_t>(slot); }

bool finite_point(const DockPoint& p) { return std::isfinite(p.first) && std::isfinite(p.second); }

// Stores a changed section of the docks' settings.
template <class S>
void store(DockPass& pass, S section) {
  if (pass.store) pass.store(std::move(section));
  ++pass.saves;
}

// A dockable's place into its two keys and its FAB into the third of its
// section, each stored.
template <class S>
void flush_place(DockPass& pass, DockableState& state, DockSlot slot, bool S::*attached_key, float S::*anchor_key,
                 settings::Position S::*fab_key) {
  if (auto place = state.take_pending_save()) {
    S s = pass.settings;
    s.*attached_key = place->attached;
    s.*anchor_key = usable_anchor(place->anchor, default_anchor(slot));
    store(pass, std::move(s));
  }
  if (auto fab = state.take_pending_fab_save()) {
    if (finite_point(*fab)) {
      S s = pass.settings;
      s.*fab_key = *fab;
      store(pass, std::move(s));
    }
  }
}

// The Performance dock writes its place at once when a request moved it,
// its FAB position as it stands (set or not).
void save_performance_now(DockPass& pass) {
  DockableState& p = pass.states.of(DockSlot::Performance);
  settings::PerformanceDockSettings s = pass.settings;
  s.performance_attached = p.attached;
  s.performance_dock_anchor_y = usable_anchor(p.anchor_ratio, default_anchor(DockSlot::Performance));
  s.performance_fab_pos = p.fab && finite_point(*p.fab) ? settings::Position(*p.fab) : std::nullopt;
  p.pending_save.reset();
  p.pending_fab_save.reset();
  store(pass, std::move(s));
}

void apply_requests(ui::Context& ctx, DockPass& pass, const std::vector<ExtensionDockView>& extensions) {
  bool applied = false;
  for (const ExtensionDockView& view : extensions) {
    if (view.state != nullptr) applied |= apply_dock_request(*view.state, view.state->anchor_ratio);
  }
  for (DockSlot slot : {DockSlot::Learning, DockSlot::Debug}) {
    applied |= apply_dock_request(pass.states.of(slot), default_anchor(slot));
  }
  if (apply_dock_request(pass.states.of(DockSlot::Performance), default_anchor(DockSlot::Performance))) {
    applied = true;
    save_performance_now(pass);
  }
  if (applied) ctx.request_repaint("dockable moved");
}

// Draws the registered dockable of `slot` at `phase` when its switch is on
// and `attached` matches.
void draw_slot(ui::Context& ctx, DockPass& pass, const DockFrame& frame, DockSlot slot, DockPhase phase,
               std::optional<bool> attached) {
  const DockableEntry* entry = pass.registry.dockable(slot);
  if (entry == nullptr || !enabled_setting(pass.settings, slot)) return;
  DockableState& state = pass.states.of(slot);
  if (attached && state.attached != *attached) return;
  entry->draw(ctx, state, frame, phase);
}

void apply_row(DockPass& pass, const RowClick& click) {
  settings::DockablesSettings s = pass.settings;
  const auto switch_slot = [&](DockSlot slot) {
    enabled_setting(s, slot) = click.value;
    if (!click.value) pass.states.of(slot).open = false;
  };
  switch (click.row) {
    case DockRow::Console:
      switch_slot(DockSlot::Console);
      break;
    case DockRow::Performance:
      switch_slot(DockSlot::Performance);
      break;
    case DockRow::Debug:
      switch_slot(DockSlot::Debug);
      break;
    case DockRow::Learning:
      switch_slot(DockSlot::Learning);
      break;
    case DockRow::CompactTabs:
      s.dockable_tabs_compact = click.value;
      break;
  }
  store(pass, std::move(s));
}

std::vector<ExtensionDockView> extension_views(const DockPass& pass) {
  const ExtensionDockables* ext = pass.registry.extension_dockables();
  return ext != nullptr ? ext->views() : std::vector<ExtensionDockView>{};
}

void draw_extensions(ui::Context& ctx, const DockPass& pass, const DockFrame& frame, DockPhase phase) {
  if (const ExtensionDockables* ext = pass.registry.extension_dockables()) ext->draw(ctx, frame, phase);
}

DockFrame with_settings(const DockFrame& frame, const settings::DockablesSettings& s) {
  DockFrame f = frame;
  f.compact_tabs = s.dockable_tabs_compact;
  return f;
}

}  // namespace

DockStates dock_states_from(const DockState& d) {
  DockStates out;
  const auto from = [](const DockPlace& place) {
    DockableState s;
    s.attached = place.attached;
    s.anchor_ratio = place.anchor_y;
    s.fab = place.floating_pos;
    return s;
  };
  out.of(DockSlot::Console) = from(d.terminal);
  out.of(DockSlot::Performance) = from(d.performance);
  out.of(DockSlot::Debug) = from(d.debug);
  out.of(DockSlot::Learning) = from(d.learning);
  return out;
}

OpenSnapshot take_open_snapshot(const DockStates& states, const std::vector<ExtensionDockView>& extensions) {
  OpenSnapshot snap;
  for (std::size_t i = 0; i < kDockSlotCount; ++i) snap.builtin[i] = states.slots[i].open;
  for (const ExtensionDockView& view : extensions) {
    if (view.state != nullptr && view.state->open) snap.extensions.push_back(view.key);
  }
  return snap;
}

void keep_one_open(const OpenSnapshot& before, DockStates& states, const std::vector<ExtensionDockView>& extensions) {
  std::optional<DockSlot> opener;
  for (DockSlot slot : kOrder) {
    if (states.of(slot).open && !before.builtin[index(slot)]) opener = slot;
  }
  if (opener) {
    for (DockSlot slot : kOrder) {
      DockableState& s = states.of(slot);
      if (slot != *opener && s.open && !s.locked) s.open = false;
    }
    for (const ExtensionDockView& view : extensions) {
      if (view.state != nullptr && !view.state->locked) view.state->open = false;
    }
  }
  const ExtensionDockView* ext_opener = nullptr;
  for (const ExtensionDockView& view : extensions) {
    const bool was_open = std::find(before.extensions.begin(), before.extensions.end(), view.key) !=
                          before.extensions.end();
    if (view.state != nullptr && view.state->open && !was_open) ext_opener = &view;
  }
  if (ext_opener == nullptr) return;
  for (DockSlot slot : kOrder) {
    DockableState& s = states.of(slot);
    if (!s.locked) s.open = false;
  }
  for (const ExtensionDockView& view : extensions) {
    if (&view != ext_opener && view.state != nullptr && !view.state->locked) view.state->open = false;
  }
}

bool enabled_setting(const settings::DockablesSettings& s, DockSlot slot) {
  return enabled_setting(const_cast<settings::DockablesSettings&>(s), slot);
}

bool& enabled_setting(settings::DockablesSettings& s, DockSlot slot) {
  switch (slot) {
    case DockSlot::Learning:
      return s.learning_dockable_enabled;
    case DockSlot::Debug:
      return s.debug_dockable_enabled;
    case DockSlot::Performance:
      return s.performance_dockable_enabled;
    case DockSlot::Console:
      return s.console_dockable_enabled;
  }
  return s.console_dockable_enabled;
}

DockableRows offered_rows(const DockPass& pass) {
  DockableRows rows;
  rows.console = pass.registry.dockable(DockSlot::Console) != nullptr;
  rows.performance = pass.registry.dockable(DockSlot::Performance) != nullptr;
  rows.debug = pass.dev_tools;
  rows.learning = pass.registry.dockable(DockSlot::Learning) != nullptr;
  return rows;
}

void flush_dock_settings(ui::Context& ctx, DockPass& pass) {
  // The terminal panel's font size and default shell are written first; they
  // join here with the terminal.
  DockableState& console = pass.states.of(DockSlot::Console);
  if (auto place = console.take_pending_save()) {
    settings::TerminalSettings s = pass.settings;
    s.terminal_attached = place->attached;
    if (place->width) s.terminal_dock_width = dockable_overlay::usable_console_width(*place->width);
    if (place->height) s.terminal_dock_height = dockable_overlay::usable_console_height(*place->height);
    s.terminal_dock_anchor_y = usable_anchor(place->anchor, default_anchor(DockSlot::Console));
    store(pass, std::move(s));
  }
  if (auto fab = console.take_pending_fab_save()) {
    if (finite_point(*fab)) {
      settings::TerminalSettings s = pass.settings;
      s.terminal_fab_pos = *fab;
      store(pass, std::move(s));
    }
  }
  if (apply_debug_choice(pass.debug)) ctx.request_repaint("debug dock choice");
  using settings::DebugDockSettings;
  using settings::LearningDockSettings;
  flush_place(pass, pass.states.of(DockSlot::Debug), DockSlot::Debug, &DebugDockSettings::debug_attached,
              &DebugDockSettings::debug_dock_anchor_y, &DebugDockSettings::debug_fab_pos);
  // A guided tour asked for by the Learning dock starts here (with the tours).
  flush_place(pass, pass.states.of(DockSlot::Learning), DockSlot::Learning, &LearningDockSettings::learning_attached,
              &LearningDockSettings::learning_dock_anchor_y, &LearningDockSettings::learning_fab_pos);
}

void draw_docks(ui::Context& ctx, DockPass& pass, const DockFrame& given, const std::function<void()>& centre) {
  const DockFrame frame = with_settings(given, pass.settings);
  const std::vector<ExtensionDockView> extensions = extension_views(pass);
  // 1-2.
  apply_requests(ctx, pass, extensions);
  const OpenSnapshot before = take_open_snapshot(pass.states, extensions);
  // 3.
  draw_extensions(ctx, pass, frame, DockPhase::Prepare);
  draw_extensions(ctx, pass, frame, DockPhase::Panel);
  // The Performance dock's panel also tells the profiling scopes it is
  // shown (its own drawing does, with the dock).
  draw_slot(ctx, pass, frame, DockSlot::Learning, DockPhase::Panel, true);
  draw_slot(ctx, pass, frame, DockSlot::Performance, DockPhase::Panel, true);
  // The Console in either form: its docked panel, or the popper of its
  // floating button, so the settings tab drawn after it lies above both.
  if (pass.settings.console_dockable_enabled) {
    draw_slot(ctx, pass, frame, DockSlot::Console, DockPhase::Panel, std::nullopt);
  } else {
    pass.states.of(DockSlot::Console).open = false;
  }
  // 7-9.
  draw_slot(ctx, pass, frame, DockSlot::Learning, DockPhase::Handle, true);
  draw_slot(ctx, pass, frame, DockSlot::Performance, DockPhase::Handle, true);
  draw_slot(ctx, pass, frame, DockSlot::Console, DockPhase::Handle, std::nullopt);
  draw_extensions(ctx, pass, frame, DockPhase::Handle);
  // 10.
  keep_one_open(before, pass.states, extensions);
  // The settings tab, while there is a dockable to switch.
  const DockableRows rows = offered_rows(pass);
  if (rows.any()) {
    const settings::DockablesSettings& s = pass.settings;
    const RowValues values{s.console_dockable_enabled, s.performance_dockable_enabled, s.debug_dockable_enabled,
                           s.learning_dockable_enabled, s.dockable_tabs_compact};
    if (auto click = draw_dockables_settings(ctx, pass.settings_tab, frame, rows, values)) {
      apply_row(pass, *click);
      ctx.request_repaint("dockable switched");
    }
  }
  // 12-13.
  flush_dock_settings(ctx, pass);
  if (centre) centre();
}

void draw_floating_tools(ui::Context& ctx, DockPass& pass, const DockFrame& given) {
  const DockFrame frame = with_settings(given, pass.settings);
  const std::vector<ExtensionDockView> extensions = extension_views(pass);
  // What opens here (a FAB's popper, the Debug dock) closes the others as
  // the docks pass does for what opens there.
  const OpenSnapshot before = take_open_snapshot(pass.states, extensions);
  draw_extensions(ctx, pass, frame, DockPhase::Floating);
  draw_slot(ctx, pass, frame, DockSlot::Performance, DockPhase::Floating, false);
  draw_slot(ctx, pass, frame, DockSlot::Learning, DockPhase::Floating, false);
  if (pass.dev_tools) {
    note_frame(ctx, pass.debug);
    if (pass.settings.debug_dockable_enabled) {
      draw_debug_dock(ctx, pass.debug, pass.states.of(DockSlot::Debug), frame);
    }
  }
  keep_one_open(before, pass.states, extensions);
}

}  // namespace vessarin::app::docks
