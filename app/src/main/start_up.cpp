#include "main/start_up.hpp"

#include <future>
#include <iostream>

#include "app_start/migration.hpp"
#include "app_start/user_folders.hpp"
#include "main/app_shell.hpp"
#include "brand/brand.hpp"
#include "main/describe_app.hpp"
#include "main/update_hook.hpp"
#include "perf/startup_trace.hpp"
#include "platform/restarter.hpp"
#include "ui/fonts.hpp"
#include "util/env.hpp"

namespace vessarin::app {

ui::WindowOptions window_options(bool native_chrome, bool persist_window, const ui::RgbaImage& icon) {
  ui::WindowOptions o;
  o.title = kProductName;
  o.icon = icon;
  o.inner_width = kInitialWidth;
  o.inner_height = kInitialHeight;
  o.min_inner_width = kMinWidth;
  o.min_inner_height = kMinHeight;
  o.decorations = native_chrome;
  o.persist_window = persist_window;
  // The App installs its full atlas before its first frame; until then only
  // the splash draws.
  o.splash_fonts = true;
  return o;
}

int run_main(const std::vector<std::string>& args) {
  // The installer and update framework acts first: it may end the process.
  if (auto code = run_update_framework_hook(args)) return *code;

  // Restarter mode, started by a self-rebuild.
  if (platform::is_relaunch(args)) return platform::run_restarter(platform::parse_relaunch_args(args));

  // The icon is decoded and resized on a helper thread while the folders are
  // settled: it is the slowest of these steps and they do not depend on it
  // (without a spare thread it runs when asked for).
  auto icon_job = std::async(std::launch::async | std::launch::deferred,
                             [] { return window_icon_from_png(app_icon_png()); });

  // TLS: OpenSSL 3 is the cryptographic provider of every TLS connection
  //    here; it sets itself up on first use, so nothing is installed now.

  // Per-user folders and the one-time carry-over from the former name.
  // The App's fonts take longer to build than the window takes to open: they
  // are built from here, beside it, and construction takes them.
  ui::prebuild_app_fonts();

  perf::StartupSteps steps;
  steps.next("folders and migration");
  const auto report = app_start::startup_migration();
  if (const std::string line = app_start::migration_message(report); !line.empty()) {
    std::cerr << line << "\n";
  }

  // The global brain folder is an option of the engine, which App::create
  //    builds (engine::program_engine_options); nothing is set for the process.

  // What the DescribeApp tool answers (make_app_description_provider) is
  //    handed to the app-control tools where they are registered; nothing is
  //    installed for the process.

  // Window options.
  steps.next("window icon (waited for)");
  const ui::RgbaImage icon = icon_job.get();
  steps.end();
  const ui::WindowOptions options =
      window_options(env::flag("VESSARIN_NATIVE_CHROME", false), env::flag("VESSARIN_PERSIST_WINDOW", false), icon);

  // The window and its frame loop, with the boot shell as the application.
  const LaunchArgs launch{args};
  Status run = ui::run_native(kProductName, options, [launch](const ui::CreationContext&) {
    perf::StartupTrace::global().mark_once("window open");
    return std::make_unique<AppShell>([launch](ui::Context ctx) { return App::create(std::move(ctx), launch); });
  });
  if (!run.ok()) {
    std::cerr << "[vessarin] " << run.error().message << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vessarin::app
