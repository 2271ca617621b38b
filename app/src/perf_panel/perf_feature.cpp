#include "perf_panel/perf_feature.hpp"

#include "settings/settings.hpp"
#include "ui/icons.hpp"

namespace vessarin::perf_panel {

PerformanceFeature::PerformanceFeature(ui::Context ctx, const app::WindowFacts& window, settings::Settings& settings,
                                       settings::SettingsFile& settings_file, app::DockableState& state)
    : ctx_(ctx), window_(window), settings_(settings), settings_file_(settings_file), state_(state) {}

void PerformanceFeature::install(app::FeatureSetup& setup) {
  registry_ = &setup.places;
  // The panel samples the span recorder once it has been shown.
  setup.places.add(app::DockableEntry{
      app::DockSlot::Performance, "Performance", ui::code_point(ui::Icon::ArrowsLeftRight),
      [this](ui::Context& ctx, app::DockableState& state, const app::DockFrame& frame, app::DockPhase phase) {
        const PerfDockInputs in{&window_.frame_times(), window_.ui_build_ms(), window_.any_run_active(), &settings_,
                                registry_};
        if (draw_performance_dock(ctx, dock_, state, frame, phase, in)) save_settings();
      }});
  setup.handlers.on<app::cmd::TogglePerformanceOverlay>([this](const app::cmd::TogglePerformanceOverlay&) { toggle(); });
}

void PerformanceFeature::toggle() {
  if (toggle_performance_overlay(dock_, state_, settings_)) save_settings();
  ctx_.request_repaint("performance toggled");
}

void PerformanceFeature::save_settings() { (void)settings_.save(settings_file_); }

}  // namespace vessarin::perf_panel
