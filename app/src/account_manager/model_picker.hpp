// The run-settings popup (model, thinking effort, permission mode), the label
// of the current model, the rules that keep the choices valid, and the five
// one-value files that keep them across restarts. The pure rules are separate
// from the drawing so that they can be checked without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "settings/model_choices.hpp"
#include "settings/user_files.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/widgets.hpp"

namespace vessarin::credentials {
class SecretStore;
class GrokSessions;
class CodexSessions;
}

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel {

struct ModelListState;
struct ModelPickerView;

// What the model page can offer: the subscription sign-ins (filled by the
// provider sign-in sessions; until they join the window, none is stored) and
// the usable accounts (enabled, with their credential).
struct PickerSources {
  bool grok_session = false;
  bool chatgpt_session = false;
  std::optional<std::string> github_login;
  std::vector<credentials::Account> usable_accounts;
  // Who is signed in, for the group subtitles: the Grok session's e-mail and
  // name, the ChatGPT session's e-mail and plan.
  std::optional<std::string> grok_email;
  std::optional<std::string> grok_name;
  std::optional<std::string> codex_email;
  std::optional<std::string> codex_plan;
  bool any() const { return grok_session || chatgpt_session || github_login || !usable_accounts.empty(); }
};

// Fills the two subscription sign-ins of `sources` from the stored (cached)
// sessions: whether each is stored and who it names. A null source counts as
// not signed in.
void add_subscription_sessions(PickerSources& sources, credentials::GrokSessions* grok,
                               credentials::CodexSessions* codex);
// The same from the credential files' last read on the pool (nothing before
// the first): what the frames show.
void add_subscription_sessions(PickerSources& sources, const PanelServices& panel);

// The accounts of `panel` that are enabled and have their credential.
std::vector<credentials::Account> usable_panel_accounts(const PanelServices& panel, credentials::SecretStore& secrets);

// 12 -> "12", 2.5 -> "2.5", 0.25 -> "0.25": no decimals from 10 up, two from
// 1, three below, trailing zeros and point removed.
std::string format_credit_price(double price);

// The label of the current model: "{label} · {model}" for a usable selected
// account, else by the provider family.
std::string model_chip_label(const PanelServices& panel, std::string_view grok_model,
                             const std::vector<credentials::Account>& usable);

// Whether the current route takes a thinking effort, and its levels and
// default (Auto for a Grok reasoning model, Medium for Codex).
struct EffortRoute {
  std::vector<agent::ReasoningEffort> levels;
  agent::ReasoningEffort fallback = agent::ReasoningEffort::Auto;
};
EffortRoute effort_route(const PanelServices& panel, std::string_view grok_model);
std::string_view effort_label(agent::ReasoningEffort effort);
// "Plan", "Accept", "Full": the mode as the tab and the composer chip show it.
std::string_view mode_short_label(settings::PermissionMode mode);

// The files the choices are kept in, for the five writers below.
struct ChoiceFiles {
  settings::UserFolders folders;
};
void save_active_provider(const ChoiceFiles& files, settings::ActiveProvider provider);
void save_codex_model(const ChoiceFiles& files, std::string_view model);
void save_copilot_model(const ChoiceFiles& files, std::string_view model);
void save_reasoning_effort(const ChoiceFiles& files, agent::ReasoningEffort effort);
void save_selected_account(const ChoiceFiles& files, const std::optional<settings::AccountSelection>& selection);
// A route that does not offer the current effort gets its default (saved at
// once), as the popup's Effort page would set it. Returns the route.
EffortRoute check_effort_for_route(PanelServices& panel, std::string_view grok_model, const ChoiceFiles& files);

// Model page, step 2: the Grok, Codex and Copilot model ids are kept among
// what their lists offer (each change saved at once).
void keep_model_ids_valid(PanelServices& panel, std::string& grok_model, const ChoiceFiles& files);
// Model page, step 5 (also run when the accounts are reloaded): without a
// selected account, move the provider family to one that is signed in, else
// select the first usable account's first model. Returns whether anything
// changed.
bool move_to_usable_provider(PanelServices& panel, const PickerSources& sources, const ChoiceFiles& files);

struct ModelEntry {
  std::string id;
  std::string label;
  std::string detail;
};
struct ModelGroup {
  std::string id;
  std::string title;
  std::optional<std::string> subtitle;
  std::vector<ModelEntry> entries;
  std::optional<std::string> refresh_hint;
};
// Model page, step 7: the groups in their fixed order.
std::vector<ModelGroup> build_model_groups(const PanelServices& panel, const ModelListState& lists, const PickerSources& sources,
                                           std::string_view grok_model);
// A click on a group's refresh button ("grok" or "copilot"): the Grok list
// is asked again even after a finished refresh; the Copilot list unless its
// refresh runs.
void refresh_model_group(PanelServices& panel, ModelListState& lists, std::string_view group);
// The refresh button of a group's header, with the group's hint on hover.
ui::ButtonResponse draw_refresh_button(ui::Context& ctx, std::string_view hint);
// Model page, step 14: picks (group, model) and saves what changed.
void pick_model(PanelServices& panel, ModelPickerView& picker, std::string_view group, std::string_view model, std::string& grok_model,
                const ChoiceFiles& files);

// One 28-point row "{check}  {label}" with the description as hover text.
ui::ButtonResponse draw_option_row(ui::Context& ctx, std::string_view check, std::string_view label,
                                   std::string_view description);

// One frame of the popup's content. `close` is set when the popup is to
// close (Done, Manage, Open Account Manager).
void draw_run_settings_popup(ui::Context& ctx, PanelServices& panel, ModelListState& lists, ModelPickerView& picker, app::CommandList& commands, const PickerSources& sources,
                             std::string& grok_model, settings::PermissionMode& mode, ui::Color32 accent,
                             const ChoiceFiles& files, bool& close);
// The popup body at its fixed width of 340 points.
void run_settings_popup_body(ui::Context& ctx, PanelServices& panel, ModelListState& lists, ModelPickerView& picker, app::CommandList& commands, const PickerSources& sources,
                             std::string& grok_model, settings::PermissionMode& mode, ui::Color32 accent,
                             const ChoiceFiles& files, bool& close);

// Copies the choices restored at start-up into the panel.
void adopt_model_choices(PanelServices& panel, const settings::ModelChoices& choices);
// The panel's model choice in its stored form (what a run start resolves its
// route from).
settings::ModelChoices model_choices_of(const PanelServices& panel);

// The panel's answer to "is a model connected" must be asked again: the
// accounts or the choice changed, so the run start's cached answer goes.
void invalidate_model_connection(PanelServices& panel);

}  // namespace vessarin::agent_panel
