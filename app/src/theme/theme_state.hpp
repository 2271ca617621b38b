// The window's themes: the theme list, the active theme (a copy of a list
// entry), the status line about themes, the pending name of a theme being
// created, and the flag the themes-folder watcher raises. Start-up, switching
// and the reload after a change on disk.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// A theme file mapped onto `ui::Visuals` (`theme_visuals.hpp`), this state, and the theme settings section
// (`theme_section.hpp`), whose requests to the composer, the agent panel and the editor are commands. Theme files
// and the built-ins are the engine's themes area.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "git/base/debounced_watch.hpp"
#include "settings/settings.hpp"
#include "themes/theme_registry.hpp"
#include "ui/context.hpp"
#include "util/notice_sink.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::theme {

namespace stdfs = std::filesystem;
using themes::ThemeSpec;

struct ThemeState {
  themes::ThemeRegistry registry;
  ThemeSpec theme = themes::builtin_themes().front();
  // The colour warning, a reload error or the outcome of creating a theme.
  std::optional<std::string> status;
  // Present exactly while the name row of a new theme is open.
  std::optional<std::string> new_theme_name;
  // Raised by the folder watcher (any thread), taken by the logic pass.
  std::shared_ptr<std::atomic<bool>> changed = std::make_shared<std::atomic<bool>>(false);
  // The themes-folder watcher, or none (no folder, or it could not start).
  std::unique_ptr<git::DebouncedWatcher> watcher;
  // Runs the folder's reload as a job (the window's pool); none: the reload
  // reads the folder in the caller.
  std::function<void(std::function<void()>)> post;
  // The reload job's answer: the list read again and its errors.
  struct Reload {
    std::mutex mu;
    std::optional<std::pair<themes::ThemeRegistry, std::vector<std::string>>> answer;
  };
  std::shared_ptr<Reload> reload = std::make_shared<Reload>();
  bool reload_running = false;
  // A theme made from the current one by a job (its file written, the list
  // read again); applied by the themes section's next draw.
  struct Create {
    std::mutex mu;
    std::optional<Result<themes::CreatedTheme>> created;
    themes::ThemeRegistry registry;
    std::vector<std::string> errors;
  };
  std::shared_ptr<Create> create = std::make_shared<Create>();
  bool create_running = false;
};

// Start-up: seeds the folder (`dir` absent: built-ins only, nothing written),
// loads the list (its errors are not reported at start-up), makes the
// settings' theme the active one and stores the resolved slug back in the
// settings. The look is applied by the caller on the UI thread.
void start_themes(ThemeState& state, settings::GeneralSettings& settings, std::optional<stdfs::path> dir);

// The one way to switch the theme while the program runs: the general
// section with `slug` as given goes to `store` (the window stores it at once
// and saves it), the active theme becomes its resolution, the look is
// applied and the status becomes the colour warning (or empty).
void select_theme(ThemeState& state, const settings::GeneralSettings& settings, const app::SettingsStore& store,
                  const ui::Context& ctx, std::string_view slug);

// Takes the changed flag; when it was raised reloads the list, re-resolves
// the settings' theme and applies it. A reload error becomes the status and
// an operator notice; otherwise the status is the colour warning. True when
// it reloaded.
bool reload_themes_if_changed(ThemeState& state, const settings::GeneralSettings& settings, const ui::Context& ctx,
                              const NoticeSink& notices);

// "Theme reload: {error}. Active theme remains `{slug}`."
std::string theme_reload_notice(std::string_view error, std::string_view slug);

}  // namespace vessarin::theme
