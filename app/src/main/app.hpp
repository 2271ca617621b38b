// The application state of the window. Construction (App::create) runs on the
// "vessarin-boot" worker while the splash shows; afterwards every frame goes to
// logic() and ui() on the UI thread. This is the seam the settings, themes,
// workspace and panels fill in; today it holds the workspace choice, the
// window background and screenshot mode, and draws the main frame with the
// window's own title bar.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/brand.hpp"
#include "app_control/app_request_channel.hpp"
#include "engine/engine.hpp"
#include "main/screenshot_mode.hpp"
#include "settings/model_choices.hpp"
#include "settings/settings.hpp"
#include "theme/theme_state.hpp"
#include "ui/context.hpp"
#include "ui/toolkit.hpp"

namespace vessarin::app {

namespace stdfs = std::filesystem;

// The command line the window was started with (the arguments after the
// program path).
struct LaunchArgs {
  std::vector<std::string> args;
};

// The workspace the command line names: the value of "--workspace" when it is
// a folder, else the first argument that names an existing folder; nullopt
// when neither does.
std::optional<stdfs::path> workspace_from_args(const std::vector<std::string>& args);

class App {
 public:
  // Builds the whole application state; may be called on any thread.
  static std::unique_ptr<App> create(ui::Context ctx, const LaunchArgs& launch);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The per-frame logic pass (before ui).
  void logic(ui::Context& ctx);
  // The per-frame UI pass.
  void ui(ui::Context& ctx);

  // The window's fill colour, RGBA bytes: the active theme's background.
  std::array<std::uint8_t, 4> background() const;
  // Writes the workspace UI state of every open project (active first).
  void save_workspace_ui_states();
  // Releases GPU objects of every open project (active first).
  void release_gl(ui::GlContext& gl);

  const std::optional<stdfs::path>& workspace() const { return workspace_; }

  // The window's engine: every engine-wide service of the agent runs this
  // window starts.
  engine::Engine& engine() { return *engine_; }
  // The channel the agent runs of this window post app-control requests to
  // (the engine's app-control tools are registered with it). Each post wakes
  // the frame loop, and logic() takes every pending request once per frame,
  // so a request is acted on without any input event.
  const std::shared_ptr<app_control::AppRequestChannel>& app_requests() const { return app_requests_; }
  // Carries out one request: a quit for restart closes the window; the others
  // are kept for the views that act on them.
  void handle_app_request(const app_control::AppRequest& request);
  const std::optional<app_control::AppRequest>& last_app_request() const { return last_app_request_; }
  const std::optional<stdfs::path>& shot_path() const { return shot_path_; }

  // The operator's settings (read and changed on the UI thread only). A
  // change is followed by settings().save(settings_file()), or, while
  // background results are handled, by settings_file().request_save(): the
  // next logic pass saves once.
  settings::Settings& settings() { return settings_; }
  settings::SettingsFile& settings_file() { return *settings_file_; }
  // The model choices and built-in model lists restored at start-up.
  const settings::ModelChoices& model_choices() const { return model_choices_; }

  // The theme list, the active theme, its status and the themes-folder watcher.
  theme::ThemeState& themes() { return themes_; }
  // Raised by the global-extensions watcher, taken by the logic pass.
  const std::shared_ptr<std::atomic<bool>>& extensions_changed() const { return extensions_changed_; }

 private:
  App() = default;
  // The theme's status line, bevel around the centre and scanline overlay.
  void draw_theme_effects(const ui::Rect& centre);

  ui::Context ctx_;
  std::optional<BrandTextureSlot> title_mark_;
  std::optional<stdfs::path> workspace_;
  std::optional<stdfs::path> shot_path_;
  std::optional<ScreenshotMode> shot_;
  // Held only by this App: its channel's waker wakes the frame loop while it lives.
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
  std::shared_ptr<app_control::AppRequestChannel> app_requests_;
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<settings::SettingsFile> settings_file_;  // refers to the engine's secret store
  settings::Settings settings_;
  settings::ModelChoices model_choices_;
  std::optional<app_control::AppRequest> last_app_request_;
  bool closing_ = false;  // a quit for restart was carried out
  theme::ThemeState themes_;
  bool theme_applied_ = false;  // the start-up theme is applied on the first logic pass (UI thread)
  std::shared_ptr<std::atomic<bool>> extensions_changed_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<git::DebouncedWatcher> extensions_watcher_;
};

}  // namespace vessarin::app
