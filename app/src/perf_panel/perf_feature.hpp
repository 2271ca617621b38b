// The Performance dockable as a window feature: it registers the dockable for
// the Performance slot (drawn by the docks pass with the window's record of
// it) and carries out cmd::TogglePerformanceOverlay, the status bar's and the
// command list's toggle. Its rendering controls change the operator's
// settings, which it saves at once.
#pragma once

#include "perf_panel/perf_panel.hpp"
#include "window_api/feature.hpp"

namespace vessarin::settings {
class SettingsFile;
}

namespace vessarin::perf_panel {

class PerformanceFeature final : public app::Feature {
 public:
  // `state` is the window's record of the Performance slot; it outlives the
  // feature (both belong to the window). The settings the panel changes go
  // to the window as SetSettings commands on `commands`.
  PerformanceFeature(ui::Context ctx, const app::WindowFacts& window, app::CommandList& commands,
                     app::DockableState& state);
  std::string_view name() const override { return "performance"; }
  void install(app::FeatureSetup& setup) override;

  // Shows the dockable (its switch on, stored when it was off) and flips it
  // open or closed.
  void toggle();
  const PerformanceDock& dock() const { return dock_; }
  // The dock's copy of the span recorder, which the status bar's readout
  // refreshes too (one 500 ms throttle for both).
  PerfSnapshot& snapshot() { return dock_.snapshot; }

 private:
  ui::Context ctx_;
  const app::WindowFacts& window_;
  app::CommandList& commands_;
  app::DockableState& state_;
  // The registry the views' retained-state sources are in (set at install).
  const app::Registry* registry_ = nullptr;
  PerformanceDock dock_;
};

}  // namespace vessarin::perf_panel
