#include "theme/theme_state.hpp"

#include "theme/theme_visuals.hpp"

namespace vessarin::theme {

void start_themes(ThemeState& state, settings::GeneralSettings& settings, std::optional<stdfs::path> dir) {
  state.registry.dir = std::move(dir);
  state.registry.themes.clear();
  themes::seed_theme_folder(state.registry);
  (void)themes::load_theme_registry(state.registry);
  state.theme = themes::resolve_theme_by_slug(state.registry.themes, settings.theme);
  settings.theme = state.theme.slug;
}

void select_theme(ThemeState& state, const settings::GeneralSettings& settings, const app::SettingsStore& store,
                  const ui::Context& ctx, std::string_view slug) {
  settings::GeneralSettings next = settings;
  next.theme = std::string(slug);
  state.theme = themes::resolve_theme_by_slug(state.registry.themes, slug);
  apply_theme(state.theme, ctx);
  state.status = themes::theme_color_warning(state.theme);
  // A failed save is the settings store's to report; the theme stays applied.
  store(std::move(next));
}

std::string theme_reload_notice(std::string_view error, std::string_view slug) {
  return "Theme reload: " + std::string(error) + ". Active theme remains `" + std::string(slug) + "`.";
}

bool reload_themes_if_changed(ThemeState& state, const settings::GeneralSettings& settings, const ui::Context& ctx,
                              const NoticeSink& notices) {
  std::vector<std::string> errors;
  if (state.post) {
    // The folder is read by a job; its answer is applied in a later step,
    // and a change meanwhile starts the next read after it.
    std::optional<std::pair<themes::ThemeRegistry, std::vector<std::string>>> answer;
    {
      std::lock_guard lock(state.reload->mu);
      answer = std::exchange(state.reload->answer, std::nullopt);
    }
    if (!answer) {
      if (state.reload_running || !state.changed->exchange(false)) return false;
      state.reload_running = true;
      state.post([reload = state.reload, registry = state.registry, ctx]() mutable {
        std::vector<std::string> found = themes::load_theme_registry(registry);
        {
          std::lock_guard lock(reload->mu);
          reload->answer.emplace(std::move(registry), std::move(found));
        }
        ctx.request_repaint("themes read");
      });
      return false;
    }
    state.reload_running = false;
    state.registry = std::move(answer->first);
    errors = std::move(answer->second);
  } else {
    // Taken by a swap: a change that lands during the reload raises it again.
    if (!state.changed->exchange(false)) return false;
    errors = themes::load_theme_registry(state.registry);
  }
  state.theme = themes::resolve_theme_by_slug(state.registry.themes, settings.theme);
  apply_theme(state.theme, ctx);
  if (!errors.empty()) {
    state.status = errors.front();
    notices.notify(theme_reload_notice(errors.front(), settings.theme));
  } else {
    state.status = themes::theme_color_warning(state.theme);
  }
  return true;
}

}  // namespace vessarin::theme
