#include "update/updates_feature.hpp"

#include <utility>

#include "settings/settings.hpp"
#include "update/update_banner.hpp"

namespace vessarin::app::updates {

UpdatesFeature::UpdatesFeature(ui::Context ctx, CommandList& commands, const WindowFacts& window,
                               settings::Settings& settings, settings::SettingsFile& settings_file,
                               UpdatesParts parts)
    : ctx_(std::move(ctx)),
      commands_(commands),
      window_(window),
      settings_(settings),
      settings_file_(settings_file),
      parts_(std::move(parts)) {}

void UpdatesFeature::install(FeatureSetup& setup) {
  setup.handlers.on<cmd::CheckForUpdates>([this](const cmd::CheckForUpdates&) {
    commands_.push(cmd::OpenSettingsPage{SettingsCategory::About});
    check_now();
  });
  setup.places.add_top_banner(TopBannerEntry{
      "update_banner", [this] { return banner_shown(flow_); },
      [this](ui::Context& ctx) { draw_update_banner_host(ctx, flow_, BannerActions{[this] { download_now(); }}); },
      kUpdateAccent, kUpdateRowHeight});
}

void UpdatesFeature::check_now() { start_manual_check(flow_, parts_.env, parts_.post, ctx_); }

void UpdatesFeature::download_now() { start_download(flow_, parts_.env, parts_.post, ctx_); }

void UpdatesFeature::logic(ui::Context& ctx) {
  drain_update_results(flow_);
  if (flow_.state.status == UpdateStatus::Installing && !flow_.handed_over) {
    ApplyHooks hooks;
    hooks.save_settings = [this] { (void)settings_.save(settings_file_); };
    hooks.any_run_active = [this] { return window_.any_run_active(); };
    hooks.close_window = [this, &ctx] {
      ctx.send_viewport_command(ui::ViewportCommand::close_window());
      watchdog_.start(parts_.watchdog_seconds);
    };
    hooks.pid = parts_.pid;
    apply_downloaded_update(flow_, parts_.env, hooks);
  }
  start_update_check_once(flow_, parts_.env, parts_.post, ctx);
  if (flow_.release_notes_requested) {
    flow_.release_notes_requested = false;
    commands_.push(cmd::OpenDialog{std::string(kWhatsNewDialog)});
  }
}

}  // namespace vessarin::app::updates
