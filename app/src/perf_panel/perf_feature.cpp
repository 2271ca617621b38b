/*
 * Connects the performance panel to the window: install registers a draw callback and a toggle
 * handler, and both work on the one dock_ kept here. Settings are never changed in place; each
 * path edits a copy and pushes it as a command only when it has to be stored.
 */
#include "perf_panel/perf_feature.hpp"

#include "settings/settings.hpp"
#include "ui/icons.hpp"

namespace vessarin::perf_panel {

PerformanceFeature::PerformanceFeature(ui::Context ctx, const app::WindowFacts& window, app::CommandList& commands,
                                       app::DockableState& state)
    : ctx_(ctx), window_(window), commands_(commands), state_(state) {}

// Both callbacks capture this, so the feature must stay alive and in place for as long as the
// window can call them.
void PerformanceFeature::install(app::FeatureSetup& setup) {
  registry_ = &setup.places;
  // The panel samples the span recorder once it has been shown.
  setup.places.add(app::DockableEntry{
      app::DockSlot::Performance, "Performance", ui::code_point(ui::Icon::ArrowsLeftRight),
      [this](ui::Context& ctx, app::DockableState& state, const app::DockFrame& frame, app::DockPhase phase) {
        // The panel edits a copy of its section; a change is the window's to store.
        settings::PerformanceSettings section = window_.settings();
        // Holds pointers to locals and window data, so it is good for this one draw only.
        const PerfDockInputs in{&window_.frame_times(), window_.ui_build_ms(), window_.any_run_active(), &section,
                                registry_};
        if (draw_performance_dock(ctx, dock_, state, frame, phase, in)) {
          commands_.push(app::cmd::SetSettings<settings::PerformanceSettings>{std::move(section)});
        }
      }});
  setup.handlers.on<app::cmd::TogglePerformanceOverlay>([this](const app::cmd::TogglePerformanceOverlay&) { toggle(); });
}

void PerformanceFeature::toggle() {
  settings::DockablesSettings docks = window_.settings();
  // With the switch off and the panel closed, the first toggle stores the switch and opens; the
  // next one only closes.
  if (toggle_performance_overlay(dock_, state_, docks)) {
    commands_.push(app::cmd::SetSettings<settings::DockablesSettings>{std::move(docks)});
  }
  ctx_.request_repaint("performance toggled");
}

}  // namespace vessarin::perf_panel
