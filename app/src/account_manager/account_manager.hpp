// The Account Manager: the modal where the operator connects API-key and
// local model accounts. Its state lives in the window (`AccountManager`);
// `open_account_manager` opens it; `show_account_manager_host` hosts it every
// frame (connection test results, the account jobs' answers, the modal, the
// reload of the panel's accounts after a change). The accounts file and the
// secret store are read and written only by jobs on the blocking pool.
// `draw_account_manager_window` is the content frame, with the account
// sections on the left and one account's form on the right. The left column's SUBSCRIPTIONS entries (Grok, ChatGPT, GitHub)
// show who is signed in; their detail's Sign in / Sign out hands a provider
// sign-in action back to the host, which passes it to the agent panel.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// SUBSCRIPTIONS (Grok, ChatGPT, GitHub) read who is signed in again only when the panel's sign-in state moves; API
// KEYS and LOCAL have their forms. Beside it, below the agent panel: the run-settings popup (`model_picker.hpp`, its
// view and the model lists' state `picker_state.hpp`), the model lists' refreshes (`model_lists.hpp`), the provider
// sign-ins (`provider_sign_in.hpp`), the composer's and the picker's accent (`accent_tint.hpp`); what they ask of the
// panel goes through `AccountHost` (`account_host.hpp`, the panel's agent_panel/hosts/panel_account_host.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "account_manager/model_picker.hpp"
#include "account_manager/picker_state.hpp"
#include "chat_parts/panel_services.hpp"
#include "credentials/accounts.hpp"
#include "settings/user_files.hpp"
#include "ui/context.hpp"
#include "ui/widgets.hpp"
#include "util/channel.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::agent_panel {
class AccountHost;
}

namespace vessarin::credentials {
class SecretStore;
}

namespace vessarin::accounts {

// One connection test's outcome: the model ids the server listed, or an error text.
using TestResult = std::variant<std::vector<std::string>, std::string>;

// The subscription entries, top to bottom.
enum class Subscription : std::uint8_t { Grok, ChatGpt, GitHub };

// What the SUBSCRIPTIONS entries show, as the host last read it: who is
// signed in to each (none: not connected) and the panel's sign-in status.
struct SubscriptionView {
  std::optional<std::string> grok;
  std::optional<std::string> chatgpt;
  std::optional<std::string> github;
  std::optional<std::string> status;
  bool browser_sign_in_running = false;
  bool operator==(const SubscriptionView&) const = default;
};

// The entry's state text: the account label or login, else "Not connected".
std::string subscription_state_text(const SubscriptionView& view, Subscription which);
// The view of what `sources` found (the sessions' labels, the GitHub login).
SubscriptionView subscription_view_of(const agent_panel::PickerSources& sources);

// What an account job answered: Open's read, or a Save's or Remove's write
// (its refusal's text, or the account written), each with the accounts file
// as the job left it. `serial` orders them; an older one than the last taken
// goes.
struct AccountsAnswer {
  enum class Kind : std::uint8_t { Open, Save, Remove };
  Kind kind = Kind::Open;
  std::uint64_t serial = 0;
  std::vector<credentials::Account> accounts;
  std::optional<std::string> error;
  std::string saved_id;
  std::string saved_label;
};

// The panel's accounts read again after a change, with the credential files
// read over them (which of them have their key).
struct PanelAccountsAnswer {
  std::uint64_t serial = 0;
  std::vector<credentials::Account> accounts;
  agent_panel::ModelConnectionFacts connection;
};

struct AccountManager {
  bool open = false;
  // The subscription entry shown in the detail column (none: the account
  // form), and what the entries show.
  std::optional<Subscription> subscription;
  SubscriptionView subscriptions;
  // What the host last read the sessions for: the panel's status line, the
  // GitHub login, whether a browser sign-in ran and which read of the
  // credential files the panel shows. The sessions are read again only when
  // one of them moves.
  std::optional<std::tuple<std::optional<std::string>, std::optional<std::string>, bool, std::uint64_t>>
      subscriptions_key;
  ChannelPtr<TestResult> test_results = make_channel<TestResult>();
  std::vector<std::string> form_models;
  std::optional<std::string> form_default_model;
  std::vector<std::string> fetched_models;
  std::optional<std::string> status;
  bool status_is_error = false;
  bool drawn_this_frame = false;
  ui::Rect drawn_rect;  // the window's rectangle when it was last drawn
  bool accounts_changed = false;
  // The accounts as read when the manager opened, a test is running.
  std::vector<credentials::Account> accounts;
  bool busy = false;
  // The account jobs: Open's read on the pool (the sections say "Loading…"),
  // a Save or Remove on the pool (its buttons are off), the panel's reload
  // after a change; their answers and the serials that order them.
  bool accounts_loading = false;
  bool saving = false;
  bool panel_reloading = false;
  ChannelPtr<AccountsAnswer> account_answers = make_channel<AccountsAnswer>();
  ChannelPtr<PanelAccountsAnswer> panel_answers = make_channel<PanelAccountsAnswer>();
  std::uint64_t account_jobs = 0;
  std::uint64_t account_answer_taken = 0;
  std::uint64_t panel_answer_taken = 0;
  // The form: the account being edited (none: a new one) and its fields.
  std::optional<std::string> editing_id;
  std::string form_kind = "custom";
  std::string form_label;
  std::string form_base_url;
  std::string form_key;  // typed, never shown; wiped after Save
  bool form_enabled = true;
  std::string form_typed_model;  // a model id typed beside the check list
};

// Where the manager keeps accounts, keys and the selection.
struct AccountServices {
  settings::UserFolders folders;
  credentials::SecretStore* secrets = nullptr;
  NoticeSink notices = NoticeSink::standard_error();
  // The subscription sign-ins that are stored (Grok, ChatGPT, the GitHub
  // login); none: no sign-in is known.
  std::function<agent_panel::PickerSources()> subscriptions;
  // Runs an account job (the accounts file, the secret store) off the
  // window's thread; empty: the blocking pool.
  std::function<void(std::function<void()>)> post;
  // Asked for a repaint when an account job answers.
  ui::Context ctx;
};

// Opens the manager: asks a job to read the accounts again, clears the busy
// flag and the status line.
void open_account_manager(AccountManager& manager, const AccountServices& services);
// Takes the account jobs' answers (Open's read, Save, Remove) in order; true
// when one was taken.
bool drain_account_answers(AccountManager& manager);

// Host step 2: takes every waiting test result into the form and the status.
void drain_test_results(AccountManager& manager);
// Applies one result (the rule of the drain, for callers and checks).
void apply_test_result(AccountManager& manager, const TestResult& result);

// Starts a connection test of the form on the blocking pool. With
// `stored_key_of` (and no key typed), the job tests with that account's
// stored key, read from `secrets` there.
void start_connection_test(AccountManager& manager, ui::Context ctx, credentials::SecretStore* secrets = nullptr,
                           std::optional<std::string> stored_key_of = std::nullopt);
// Loads one account into the form, or a fresh form of `kind`.
void edit_account(AccountManager& manager, const credentials::Account& account);
void new_account_form(AccountManager& manager, std::string_view kind);
// Save and Remove: a job writes through the core road; its answer, taken
// by `drain_account_answers`, sets the status and `accounts_changed`. False
// when another Save or Remove still runs (nothing asked).
bool save_form(AccountManager& manager, const AccountServices& services);
bool remove_edited_account(AccountManager& manager, const AccountServices& services);

// The 26 x 26 point close button; true when clicked.
bool small_close_button(ui::Context& ctx, std::string_view id);
// The left column: SUBSCRIPTIONS with the panel's sign-in status at its
// foot, then the API KEYS and LOCAL sections with their add entries.
void draw_account_sections(ui::Context& ctx, AccountManager& manager);
// The right column: the chosen subscription's Sign in / Sign out, or the
// chosen account's form. Returns the provider sign-in action chosen in it
// this frame (0 none).
std::uint8_t draw_account_manager_detail(ui::Context& ctx, AccountManager& manager, const AccountServices& services);
// The action of a subscription's button: sign in when not connected, else
// sign out.
std::uint8_t subscription_action(const SubscriptionView& view, Subscription which);
// Reads the sessions again when the panel's sign-in state moved (or never
// was read since the manager opened).
void refresh_subscription_view(AccountManager& manager, const agent_panel::PanelServices& panel, const agent_panel::ModelListState& lists,
                               const AccountServices& services);
// The whole content: title row, introduction, the two columns.
void draw_account_manager_window(ui::Context& ctx, bool& close, AccountManager& manager,
                                 const AccountServices& services, std::uint8_t& action);

// Host step 6: after a change, a job reads the panel's accounts again and
// which of them have their key; `drain_panel_accounts` takes its answer:
// the panel's accounts, a selection that is no longer usable dropped, a
// usable account selected when nothing is chosen, and the panel's model
// connection marked to be asked again. True when an answer was taken.
void reload_panel_accounts(AccountManager& manager, const agent_panel::PanelServices& panel,
                           const AccountServices& services);
bool drain_panel_accounts(AccountManager& manager, agent_panel::PanelServices& panel, const AccountServices& services);

// What the host did in a frame: the manager closed (`account_manager_closed`),
// the panel's accounts were reloaded.
struct HostOutcome {
  bool closed = false;
  bool accounts_reloaded = false;
};
// The account manager host, every frame.
HostOutcome show_account_manager_host(ui::Context& ctx, AccountManager& manager, agent_panel::AccountHost& host,
                               const AccountServices& services);

}  // namespace vessarin::accounts
