// The Theme section of the settings window: the theme buttons, the active
// theme and its file, the status line, the naming row of a new theme, and
// the actions that hand a theme to an agent for restyling. Built-in themes
// are read-only here: the way to a custom look is a new theme file (a copy of
// the current theme) that an agent then edits while the reload shows it live.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"
#include "theme/theme_state.hpp"
#include "ui/context.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::theme {

// A wrapping row of one selectable button per theme, labelled with its label,
// selected when its slug equals `current_slug` byte for byte. A click sets
// `current_slug` to that theme's slug; true when one was clicked. `rects`:
// where each button was drawn, in list order.
bool draw_theme_buttons(ui::Context& ctx, const std::vector<ThemeSpec>& themes, std::string& current_slug,
                        std::vector<ui::Rect>* rects = nullptr);

// Where the section drew its controls this frame, by name: "theme:<slug>",
// "new_theme", "modify_with_ai", "open_in_editor", "name_field", "create",
// "cancel" (like a widget's response rectangle).
struct ThemeSectionLayout {
  std::vector<std::pair<std::string, ui::Rect>> items;
};

// The whole section, top to bottom, in the available width. What it asks of
// the window goes on `commands`: "Modify with AI" puts the restyle prompt in
// the composer, shows the agent panel and closes the settings window; "Open
// in editor" opens the theme file and closes the settings window.
ThemeSectionLayout draw_themes_section(ui::Context& ctx, ThemeState& state, const settings::GeneralSettings& settings,
                                       const app::SettingsStore& store, app::CommandList& commands);

// Creates a theme from the active one under the pending name and selects it;
// the outcome (or the first reload error) becomes the status. Closes the row.
// With the state's jobs the file is written and the list read by a job, and
// take_created_theme (the section's draw) applies its answer.
void create_theme_from_current(ThemeState& state, const settings::GeneralSettings& settings,
                               const app::SettingsStore& store, const ui::Context& ctx);
void take_created_theme(ThemeState& state, const settings::GeneralSettings& settings,
                        const app::SettingsStore& store, const ui::Context& ctx);

// Whether the active theme may be restyled (it is not a built-in).
bool active_theme_editable(const ThemeState& state);
// The file part of the active line: "hacker.toml", the whole path when the
// name is not UTF-8, or "(no themes directory)".
std::string active_theme_file_text(const ThemeState& state);
std::string restyle_prompt(std::string_view label);
std::string created_theme_status(std::string_view name);

inline constexpr std::string_view kReadOnlyNote =
    "Built-in themes are read-only. Make your own to customize it with the agent.";
inline constexpr std::string_view kEditableNote =
    "Restyle this theme with the agent \xE2\x80\x94 just describe the look you want and watch it change live.";
inline constexpr std::string_view kNewThemeLabel = "\xEE\x87\x8A  New theme from current";  // U+E1CA
inline constexpr std::string_view kModifyWithAiLabel = "\xEE\x9A\xA2  Modify with AI";     // U+E6A2
inline constexpr std::string_view kOpenInEditorLabel = "\xEE\x86\xBC  Open in editor";     // U+E1BC

}  // namespace vessarin::theme
