// The Performance dockable: the panel of frame-rate figures, wake causes,
// hot spans and rendering controls, drawn in the shared seam dockable (its
// tab "P" on the agent seam or its floating "PERF" button), and the gate
// that lets the span recorder sample once the panel has been shown.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// The figures without drawing (`perf_figures.hpp`: `frame_rate_stats` and `history_percentiles` over the frame
// times, `PerfSnapshot` refreshed at most every 500 ms on the recorder's clock, `format_memory_size`,
// `sampling_badge`, `build_compact_report`); this panel and its dock (`draw_performance_panel`, `PerformanceDock`,
// `draw_performance_dock` setting `perf::set_perf_ui_active`, `toggle_performance_overlay` for
// `cmd::TogglePerformanceOverlay`, its own `SeamGeometry`), with the "Retained state" rows from the registry's
// sources. Probe scene "performance".
// The dockable's feature is `perf_feature.hpp`.
#pragma once

#include <deque>
#include <optional>

#include "dockable_overlay/overlay_geometry.hpp"
#include "dockable_overlay/seam_dockable.hpp"
#include "perf_panel/perf_figures.hpp"
#include "platform/process_memory.hpp"
#include "settings/settings.hpp"
#include "ui/context.hpp"
#include "window_api/dockables.hpp"
#include "window_api/registry.hpp"

namespace vessarin::perf_panel {

// What the panel's controls asked for this frame; the dock acts on them at
// the end of the same frame.
struct PerfPanelRequests {
  bool copy = false;
  bool settings_changed = false;
};

// The "Scroll speed" row: a slider 20..240 bound to `speed` (clamped first);
// a move raises `changed`, nothing lowers it.
void draw_scroll_speed_setting(float& speed, bool& changed);

// The panel's content below the shared header, `width` points wide.
void draw_performance_panel(const PerfFigures& figures, settings::PerformanceSettings& settings,
                            PerfPanelRequests& requests,
                            float width, float height);

// The floating "PERF" button, kept 8 points inside the screen (at the left or
// top margin when the screen is too small for both).
inline constexpr float kPerfFabWidth = 68;
inline constexpr float kPerfFabHeight = 30;
inline constexpr float kPerfFabMargin = 8;
dockable_overlay::Point clamp_perf_fab_position(const ui::Rect& screen, float x, float y);

// The dockable's own state beside the window's record of it.
struct PerformanceDock {
  PerfSnapshot snapshot;
  platform::ProcessMemoryReader memory{platform::current_process_id()};
  bool shown = false;  // the panel has been shown since start-up; never cleared
  dockable_overlay::SeamDockableLook look = performance_dock_look();
  static dockable_overlay::SeamDockableLook performance_dock_look();
};

// What the window tells the dock each frame.
struct PerfDockInputs {
  const std::deque<float>* frame_times = nullptr;
  float ui_build_ms = 0;
  bool run_active = false;
  settings::PerformanceSettings* settings = nullptr;  // the section the panel edits
  // Where the views' retained-state sources are registered (none: no rows).
  const app::Registry* registry = nullptr;
};

// Gathers one frame's figures (records the "perf.panel" wake, asks for a
// frame in 250 ms, refreshes the snapshot and the memory figure).
PerfFigures gather_perf_figures(ui::Context& ctx, PerformanceDock& dock, const PerfDockInputs& in);

// Sets the recorder's gate from the dock's state, then draws the dockable's
// piece of `phase`. True when the settings are to be saved.
bool draw_performance_dock(ui::Context& ctx, PerformanceDock& dock, app::DockableState& state,
                           const app::DockFrame& frame, app::DockPhase phase, const PerfDockInputs& in);

// The status bar's and the command list's toggle: shows the dockable (its
// switch on; true when it was off and the settings are to be saved), marks
// it shown and flips it open or closed.
bool toggle_performance_overlay(PerformanceDock& dock, app::DockableState& state,
                                settings::DockablesSettings& settings);

}  // namespace vessarin::perf_panel
