// How the window reads what agents ask of it through the app-control tools:
// the permission-mode words, the on/off words of a setting, which settings an
// agent may change, and what each panel name opens. Pure rules over the
// settings and the shell's view state; AgentSide::apply_app_control carries
// them out (agent_side_requests.cpp).
#pragma once

#include <optional>
#include <string_view>

#include "agent/model/events.hpp"
#include "agent_panel/agent_panel.hpp"
#include "app_control/app_request_channel.hpp"
#include "main/shell/shell_state.hpp"
#include "settings/settings.hpp"
#include "ui/context.hpp"

namespace vessarin::app {

// Trimmed and lower-cased: "plan"; "auto", "acceptedits", "accept-edits",
// "accept edits"; "yolo", "bypass", "bypass permissions", "fullaccess",
// "full-access", "full access". Anything else: none.
std::optional<settings::PermissionMode> parse_permission_mode(std::string_view value);

// Trimmed and lower-cased, "1", "on", "yes", "true" and "enabled" are on;
// every other value is off.
bool setting_word_on(std::string_view value);

// What a setting request did to the settings.
enum class SettingChange : std::uint8_t {
  Ignored,  // unknown key or value: nothing changed
  Saved,    // a field was set; its section is to be stored and saved at once
  Theme,    // the theme is to be applied by name (the theme state saves it)
};

// A setting request read against the settings: what it does, and for Saved
// the section holding the set field, whole.
struct SettingRequest {
  SettingChange change = SettingChange::Ignored;
  std::optional<settings::SectionValue> section;
};

// Reads key/value against `settings` (every key but "theme", which the
// caller applies with the theme list). Unknown keys and unreadable values
// change nothing.
SettingRequest setting_request(const settings::Settings& settings, std::string_view key, std::string_view value);

// What opening a panel by name does besides showing the side bar.
struct PanelEffect {
  std::optional<SidebarView> tab;
  std::optional<CentreView> centre;
  bool invalidate_source_control = false;
  bool settings_window = false;
  bool account_manager = false;
  bool learning_center = false;
};
// The name matched exactly (lower case, no trimming); unknown: no effect.
PanelEffect panel_effect(std::string_view name);

// The app-control request a tool posted to the window, as the action the
// window applies, and back (the window keeps the last one it was given).
agent::AppAction app_action_from_request(const app_control::AppRequest& request);
app_control::AppRequest app_request_from_action(const agent::AppAction& action);
// Where a posted request's work reports back: its run's chat (none when the
// run has no chat session).
std::optional<agent_panel::CrossProjectOrigin> origin_of_posted(const app_control::AppRequestOrigin& origin,
                                                                const app_control::AppRequest& request);

}  // namespace vessarin::app
