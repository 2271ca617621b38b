// Updates as a window feature: its logic step drains the update channel,
// hands a downloaded update over to the updater, and starts the one
// automatic check of the process; the window's "Check for Updates…" and the
// banner's buttons start the jobs. The state lives here (update_state.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "settings_pages/about_page.hpp"
#include "ui/color.hpp"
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
  // Opens a web address in the browser (the About page's links).
  std::function<void(std::string_view)> open_link;
  // The About page's purge of saved chats: whether a chat of the open project
  // runs, and emptying the shown chat after a purge.
  std::function<bool()> project_run_active;
  std::function<void()> reset_session;
};

// The About page's update row from the update state: the check's enabled
// states, "Download & restart" only in Available, the state's text and colour
// (none: the weak text colour).
struct UpdateRowLook {
  bool check_enabled = true;
  bool download_shown = false;
  std::string text;
  std::optional<ui::Color32> colour;
};
UpdateRowLook update_row_look(const UpdateState& state);
inline constexpr ui::Color32 kUpdateFailedRed = ui::Color32::rgb(208, 87, 87);

class UpdatesFeature final : public Feature {
 public:
  // `settings` is read only: the recent projects it clears go to the window
  // as a SetSettings command; `settings_file` is for its folder and the
  // hand-over's last save.
  UpdatesFeature(ui::Context ctx, CommandList& commands, const WindowFacts& window, const settings::Settings& settings,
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
  // The About page, and what its requests do.
  void draw_about(ui::Context& ctx);

  ui::Context ctx_;
  CommandList& commands_;
  const WindowFacts& window_;
  const settings::Settings& settings_;
  settings::SettingsFile& settings_file_;
  UpdatesParts parts_;
  UpdateFlow flow_;
  // The saved-chats purge: its confirmation and its last message.
  bool purge_pending_ = false;
  std::optional<std::string> purge_message_;
  // The purge runs on the blocking pool; its outcome waits here for a frame,
  // which drops it when another project is open by then.
  struct PurgeJob {
    std::mutex mu;
    std::filesystem::path project;
    std::optional<settings_pages::PurgeOutcome> outcome;
  };
  std::shared_ptr<PurgeJob> purge_job_;
  void take_purge_outcome();
  ExitWatchdog watchdog_;  // last: stopped and joined first
};

}  // namespace vessarin::app::updates
