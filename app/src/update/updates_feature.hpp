// Updates as a window feature: its logic step drains the update channel,
// hands a downloaded update over to the updater, and starts the one
// automatic check of the process; the window's "Check for Updates…" and the
// banner's buttons start the jobs. The state lives here (update_state.hpp).
#pragma once

#include <cstdint>

#include "update/update_state.hpp"
#include "window_api/feature.hpp"

namespace vessarin::settings {
class SettingsFile;
}

namespace vessarin::app::updates {

struct UpdatesParts {
  UpdateEnv env;
  JobPoster post;
  std::uint32_t pid = 0;
  // After a hand-over: how long closing may take before the process ends.
  int watchdog_seconds = 10;
};

class UpdatesFeature final : public Feature {
 public:
  UpdatesFeature(ui::Context ctx, CommandList& commands, const WindowFacts& window, settings::Settings& settings,
                 settings::SettingsFile& settings_file, UpdatesParts parts);
  std::string_view name() const override { return "updates"; }
  void install(FeatureSetup& setup) override;
  void logic(ui::Context& ctx) override;

  UpdateFlow& flow() { return flow_; }
  // The drain, for the settings window's first step.
  void drain() { drain_update_results(flow_); }
  void check_now();
  void download_now();

 private:
  ui::Context ctx_;
  CommandList& commands_;
  const WindowFacts& window_;
  settings::Settings& settings_;
  settings::SettingsFile& settings_file_;
  UpdatesParts parts_;
  UpdateFlow flow_;
  ExitWatchdog watchdog_;  // last: stopped and joined first
};

}  // namespace vessarin::app::updates
