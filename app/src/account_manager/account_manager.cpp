/*
 * Draws the modal that manages accounts and subscriptions, and keeps its form, the accounts file
 * and the panel in step. show_account_manager_host runs once per frame: it takes finished results,
 * draws, then acts on what was clicked. Work on files, secrets and the network goes to jobs, which
 * hold copies and a channel but not the AccountManager, and a later frame drains their answers.
 * Jobs that read the accounts file carry a serial from one counter, so an overtaken answer can be
 * dropped. A successful save or removal sets accounts_changed, which starts another job to reload
 * the panel.
 */
#include "account_manager/account_manager.hpp"

#include "account_manager/account_host.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

#include "agent/providers/account_models.hpp"
#include "account_manager/provider_sign_in.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_text/text_helpers.hpp"
#include "credentials/provider_kinds.hpp"
#include "credentials/secret_store.hpp"
#include "settings/account_setup.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::accounts {

namespace {

using credentials::Account;
using credentials::AccountMode;

// A connection test that finds 1 to 40 models checks them in the form by itself. From 41 on they
// are listed unchecked for the user to choose.
constexpr std::size_t kAddedModelsLimit = 40;

bool kind_offers(const credentials::ProviderKindInfo& k, AccountMode m) {
  return std::find(k.modes.begin(), k.modes.end(), m) != k.modes.end();
}

// The kinds the form offers: those connected by a key or run locally.
std::vector<const credentials::ProviderKindInfo*> form_kinds() {
  // The pointers refer to elements of the list that provider_kinds() returns, so that list must
  // outlive this vector. A kind offering both modes is listed once.
  std::vector<const credentials::ProviderKindInfo*> out;
  for (const auto& k : credentials::provider_kinds()) {
    if (kind_offers(k, AccountMode::ApiKey) || kind_offers(k, AccountMode::Local)) out.push_back(&k);
  }
  return out;
}

// An unknown kind takes no key, so the form shows no key field for it.
bool kind_takes_key(std::string_view kind) {
  const auto* k = credentials::provider_kind_info(kind);
  return k != nullptr && (kind_offers(*k, AccountMode::ApiKey));
}

// ImGui calls this when the text outgrows its buffer or changes length. The string is resized
// first, which may move its storage, and Buf must then point at the new place, or ImGui would go
// on writing to the old one. BufTextLen leaves out the terminator, as std::string's size does.
int resize_manager_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}

// A single-line field over a std::string; `masked` shows dots.
bool manager_input(const char* id, const char* hint, std::string& text, bool masked) {
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
  if (masked) flags |= ImGuiInputTextFlags_Password;
  // Room for 64 characters is set aside so that short texts do not reallocate while they are
  // typed. The size passed below is capacity() + 1 because a std::string also has room for its
  // terminator.
  if (text.capacity() < 64) text.reserve(64);
  return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, flags, resize_manager_string, &text);
}

// clear() alone only drops the length and leaves the characters in the buffer, so they are
// overwritten first.
void wipe_text(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

// A typed URL wins, then the kind's default; an unknown kind or one without a default gives an
// empty string. The test and the save both use this, so an account is saved with the same URL it
// was tested with.
std::string base_url_of_form(const AccountManager& m) {
  if (!m.form_base_url.empty()) return m.form_base_url;
  const auto* k = credentials::provider_kind_info(m.form_kind);
  return k != nullptr && k->default_base_url ? std::string(*k->default_base_url) : std::string();
}

// A caller that sets services.post decides where jobs run; otherwise they go to the shared
// blocking pool.
void post_account_job(const AccountServices& services, std::function<void()> job) {
  if (services.post) {
    services.post(std::move(job));
  } else {
    BlockingPool::global().post(std::move(job));
  }
}

// Reads the accounts from the config folder anew on each call. It is called from inside jobs,
// because it waits on the disk.
std::vector<Account> read_accounts(const settings::UserFolders& folders, const NoticeSink& notices) {
  return credentials::load_accounts_from(folders.config, system_clock(), notices).accounts;
}

// The repaint is what brings a frame that drains the answer; without it the answer could wait
// until some other event redraws the window. If the channel does not take the answer there is
// nothing to show, and no repaint is asked for.
void send_account_answer(const ChannelPtr<AccountsAnswer>& out, ui::Context& ctx, AccountsAnswer answer) {
  if (out->send(std::move(answer))) ctx.request_repaint("account manager");
}

struct SubscriptionInfo {
  const char* name;
  const char* about;
};

SubscriptionInfo subscription_info(Subscription which) {
  switch (which) {
    case Subscription::Grok:
      return {"Grok", "Your xAI account, signed in through the browser."};
    case Subscription::ChatGpt:
      return {"ChatGPT", "Your ChatGPT plan for the Codex models, signed in through the browser."};
    case Subscription::GitHub:
      return {"GitHub", "GitHub Copilot, signed in with the GitHub command-line tool (gh)."};
  }
  return {"", ""};
}

// Returns a reference into the view, so the view must outlive it. GitHub leaves the switch and
// uses the return after it.
const std::optional<std::string>& subscription_login(const SubscriptionView& view, Subscription which) {
  switch (which) {
    case Subscription::Grok:
      return view.grok;
    case Subscription::ChatGpt:
      return view.chatgpt;
    case Subscription::GitHub:
      break;
  }
  return view.github;
}

// Also the order of the rows under SUBSCRIPTIONS.
constexpr Subscription kSubscriptions[] = {Subscription::Grok, Subscription::ChatGpt, Subscription::GitHub};

// Writes to action only on a click, so the caller's 0 stays when nothing is chosen.
void draw_subscription_detail(AccountManager& m, Subscription which, std::uint8_t& action) {
  const SubscriptionInfo info = subscription_info(which);
  ImGui::TextUnformatted(info.name);
  ImGui::TextDisabled("%s", info.about);
  ImGui::Dummy(ImVec2(0, 6));
  const bool connected = subscription_login(m.subscriptions, which).has_value();
  const std::string state = subscription_state_text(m.subscriptions, which);
  // The joined string is a temporary that lives until the end of the full expression, so its
  // c_str() is valid throughout the call.
  ImGui::TextUnformatted(connected ? ("Signed in: " + state).c_str() : state.c_str());
  ImGui::Dummy(ImVec2(0, 6));
  // The GitHub sign-in is gh's own interactive login: it is typed into the
  // Console's terminal, where the operator answers it (a login made in any
  // other terminal is found by the panel's recheck as well).
  ImGui::PushID(info.name);
  if (ImGui::Button(connected ? "Sign out" : "Sign in")) action = subscription_action(m.subscriptions, which);
  ImGui::PopID();
}

}  // namespace

std::string subscription_state_text(const SubscriptionView& view, Subscription which) {
  const std::optional<std::string>& login = subscription_login(view, which);
  return login ? *login : std::string("Not connected");
}

// The session decides whether a Grok or ChatGPT login counts as connected; an email without a
// session shows as not connected. The other fields only pick the text: Grok uses email, then name,
// then "signed in", and ChatGPT uses email, then plan, then "ChatGPT". A ChatGPT session with no
// email and the plan "plus" therefore shows "plus".
SubscriptionView subscription_view_of(const agent_panel::PickerSources& sources) {
  SubscriptionView v;
  if (sources.grok_session) {
    v.grok = sources.grok_email ? *sources.grok_email : sources.grok_name ? *sources.grok_name : "signed in";
  }
  if (sources.chatgpt_session) {
    v.chatgpt = sources.codex_email ? *sources.codex_email : sources.codex_plan ? *sources.codex_plan : "ChatGPT";
  }
  v.github = sources.github_login;
  return v;
}

// Maps the connected state to the opposite action: sign out when there is a login, sign in when
// there is none. It travels as a byte through the drawing functions, where 0 stands for no action.
std::uint8_t subscription_action(const SubscriptionView& view, Subscription which) {
  using agent_panel::ProviderSignInAction;
  const bool connected = subscription_login(view, which).has_value();
  ProviderSignInAction a = ProviderSignInAction::None;
  switch (which) {
    case Subscription::Grok:
      a = connected ? ProviderSignInAction::GrokSignOut : ProviderSignInAction::GrokSignIn;
      break;
    case Subscription::ChatGpt:
      a = connected ? ProviderSignInAction::ChatGptSignOut : ProviderSignInAction::ChatGptSignIn;
      break;
    case Subscription::GitHub:
      a = connected ? ProviderSignInAction::GitHubSignOut : ProviderSignInAction::GitHubSignIn;
      break;
  }
  return static_cast<std::uint8_t>(a);
}

// Called every frame the manager is open, so it rebuilds the view only when one of four values
// differs from the last time: the sign-in status, the GitHub login, the running flag or the ticket
// of the last connection read. The ticket catches a new read that left the other three as they
// were; with no read yet it counts as 0.
void refresh_subscription_view(AccountManager& m, const agent_panel::PanelServices& panel, const agent_panel::ModelListState& lists,
                               const AccountServices& services) {
  const std::uint64_t read = panel.github.connection_facts ? panel.github.connection_facts->ticket : 0;
  auto key = std::make_tuple(lists.sign_in_status, panel.github.github_login, lists.sign_in_in_progress, read);
  if (m.subscriptions_key == key) return;
  m.subscriptions_key = std::move(key);
  const std::optional<std::string> status = lists.sign_in_status;
  m.subscriptions = subscription_view_of(services.subscriptions ? services.subscriptions() : agent_panel::PickerSources{});
  // subscription_view_of builds a new view from the sources alone, so the status and the running
  // flag have to be filled in after it.
  m.subscriptions.status = status;
  m.subscriptions.browser_sign_in_running = lists.sign_in_in_progress;
}

void open_account_manager(AccountManager& m, const AccountServices& services) {
  m.open = true;
  // The accounts file is read by a job; the sections say "Loading…" until
  // its answer.
  m.accounts_loading = true;
  // A higher serial means a job asked for later. Open, save, remove and panel reload jobs all draw
  // from this counter.
  const std::uint64_t serial = ++m.account_jobs;
  post_account_job(services, [out = m.account_answers, folders = services.folders, notices = services.notices,
                              ctx = services.ctx, serial]() mutable {
    AccountsAnswer answer;
    answer.kind = AccountsAnswer::Kind::Open;
    answer.serial = serial;
    answer.accounts = read_accounts(folders, notices);
    send_account_answer(out, ctx, std::move(answer));
  });
  m.busy = false;
  m.status.reset();
  m.status_is_error = false;
  // Without a key the next refresh_subscription_view reads the sources again, even if nothing has
  // changed since the manager was last open.
  m.subscriptions_key.reset();
}

void apply_test_result(AccountManager& m, const TestResult& result) {
  m.busy = false;
  // The result holds either an error text or the list of model ids. An error leaves the form's
  // models and the earlier fetched list as they are.
  if (const auto* error = std::get_if<std::string>(&result)) {
    m.status = "Connection failed: " + *error;
    m.status_is_error = true;
    return;
  }
  const auto& ids = std::get<std::vector<std::string>>(result);
  const std::size_t n = ids.size();
  std::size_t added = 0;
  // Ids already in the form are not added twice, and added counts the new ones. If the server
  // lists 3 models and the form has 1 of them, added is 2 and the status reads "found 3 models (2
  // new, checked)".
  if (n >= 1 && n <= kAddedModelsLimit) {
    for (const auto& id : ids) {
      if (std::find(m.form_models.begin(), m.form_models.end(), id) == m.form_models.end()) {
        m.form_models.push_back(id);
        ++added;
      }
    }
    // A default the user has chosen is kept. Otherwise the first model of the form becomes the
    // default, which may be one that was there before the test.
    if (!m.form_default_model || m.form_default_model->empty()) {
      if (!m.form_models.empty()) {
        m.form_default_model = m.form_models.front();
      } else {
        m.form_default_model.reset();
      }
    }
  }
  // The whole list is kept, also above the limit, because the detail column offers these ids as
  // check boxes.
  m.fetched_models = ids;
  if (n == 0) {
    m.status = "Connected \u2014 server returned no models. Type a model id below.";
  } else if (n > kAddedModelsLimit) {
    m.status = "Connected \u2014 found " + std::to_string(n) +
               " models. Check the ones you want (list is large), then Save.";
  } else if (added > 0) {
    m.status = "Connected \u2014 found " + std::to_string(n) + " models (" + std::to_string(added) +
               " new, checked). Save to keep.";
  } else {
    m.status = "Connected \u2014 found " + std::to_string(n) + " models (already in your list).";
  }
  m.status_is_error = false;
}

void drain_test_results(AccountManager& m) {
  while (auto result = m.test_results->try_recv()) apply_test_result(m, *result);
}

// Runs for a new form as well as for a saved account, whose id comes in stored_key_of. The context
// is taken by value because the job keeps it beyond this frame; secrets is a plain pointer and
// must outlive the job.
void start_connection_test(AccountManager& m, ui::Context ctx, credentials::SecretStore* secrets,
                           std::optional<std::string> stored_key_of) {
  m.busy = true;
  m.status = "Testing\u2026";
  m.status_is_error = false;
  // The key goes to the job by value and nowhere else. The model listing
  // blocks on the network, so it runs on the blocking pool, never the UI
  // thread; a saved account's stored key is read there too.
  if (!m.form_key.empty()) stored_key_of.reset();
  BlockingPool::global().post([results = m.test_results, key = m.form_key, url = base_url_of_form(m), ctx, secrets,
                               stored_key_of = std::move(stored_key_of)]() mutable {
    // Reached with an id only when no key was typed. If the store has no key for the account, key
    // stays empty and the listing is tried without one.
    if (stored_key_of && secrets != nullptr) {
      // An Account that carries nothing but the id is enough to ask for the name its key is stored
      // under.
      Account a;
      a.id = *stored_key_of;
      if (auto stored = secrets->get(a.secret_key_name())) key = std::move(*stored);
    }
    auto listed = agent::providers::fetch_account_models(key, url);
    // The key is needed for the listing alone, so it is wiped before the answer is sent, on
    // success and on failure alike.
    wipe_text(key);
    if (listed) {
      results->send(TestResult(std::move(*listed)));
    } else {
      results->send(TestResult(listed.error().message));
    }
    // Asked after the send, so that the frame it brings finds the result in the channel.
    ctx.request_repaint("account test");
  });
}

// Loads a saved account into the form and replaces what was typed there. The selected subscription
// is cleared because the detail column shows it in place of the form while it is set. The key is
// wiped so that one typed for another account is not saved to this one, and the fetched models go
// because they came from the other account's server.
void edit_account(AccountManager& m, const Account& a) {
  m.subscription.reset();
  m.editing_id = a.id;
  m.form_kind = a.provider;
  m.form_label = a.label;
  m.form_base_url = a.base_url.value_or("");
  wipe_text(m.form_key);
  m.form_models = a.models;
  m.form_default_model = a.default_model;
  m.form_enabled = a.enabled;
  m.fetched_models.clear();
  m.status.reset();
}

// An unset editing_id is what makes the form a new account: the save then passes no id, and Remove
// is not offered.
void new_account_form(AccountManager& m, std::string_view kind) {
  m.subscription.reset();
  m.editing_id.reset();
  // The new string is complete before the assignment, so kind may be a view of form_kind itself,
  // as it is after a removal.
  m.form_kind = std::string(kind);
  m.form_label.clear();
  m.form_base_url.clear();
  wipe_text(m.form_key);
  m.form_models.clear();
  m.form_default_model.reset();
  m.form_enabled = true;
  m.fetched_models.clear();
  m.status.reset();
}

// Returns true when a job was posted, not when the account is saved; the outcome arrives through
// drain_account_answers. While an earlier save or removal is running, or without a secret store,
// nothing is posted.
bool save_form(AccountManager& m, const AccountServices& services) {
  if (m.saving || services.secrets == nullptr) return false;
  settings::AccountSetup setup;
  setup.id = m.editing_id;
  setup.provider = m.form_kind;
  setup.label = m.form_label;
  setup.base_url = base_url_of_form(m);
  setup.models = m.form_models;
  setup.default_model = m.form_default_model;
  setup.enabled = m.form_enabled;
  // An empty key field sends no key at all, rather than an empty one.
  if (!m.form_key.empty()) setup.api_key = m.form_key;
  m.saving = true;
  m.status = "Saving\u2026";
  m.status_is_error = false;
  const std::uint64_t serial = ++m.account_jobs;
  // The key goes to the job in the setup and is wiped there once written.
  post_account_job(services, [out = m.account_answers, folders = services.folders, secrets = services.secrets,
                              notices = services.notices, ctx = services.ctx, setup = std::move(setup),
                              serial]() mutable {
    AccountsAnswer answer;
    answer.kind = AccountsAnswer::Kind::Save;
    answer.serial = serial;
    auto saved = settings::add_or_update_account(folders, *secrets, setup, notices);
    if (setup.api_key) wipe_text(*setup.api_key);
    if (saved) {
      answer.saved_id = saved->id;
      answer.saved_label = saved->label;
    } else {
      answer.error = saved.error().message;
    }
    // Read after a failure too, because drain_account_answers replaces the shown list with
    // whatever the answer carries.
    answer.accounts = read_accounts(folders, notices);
    send_account_answer(out, ctx, std::move(answer));
  });
  return true;
}

// Follows the same path as save_form and shares its saving flag, so the two cannot run at the same
// time. The job gets a copy of the id, so choosing another row meanwhile does not change which
// account is removed.
bool remove_edited_account(AccountManager& m, const AccountServices& services) {
  if (!m.editing_id || m.saving || services.secrets == nullptr) return false;
  m.saving = true;
  m.status = "Removing\u2026";
  m.status_is_error = false;
  const std::uint64_t serial = ++m.account_jobs;
  post_account_job(services, [out = m.account_answers, folders = services.folders, secrets = services.secrets,
                              notices = services.notices, ctx = services.ctx, id = *m.editing_id,
                              serial]() mutable {
    AccountsAnswer answer;
    answer.kind = AccountsAnswer::Kind::Remove;
    answer.serial = serial;
    auto removed = settings::remove_account(folders, *secrets, id, notices);
    if (!removed) answer.error = removed.error().message;
    answer.accounts = read_accounts(folders, notices);
    send_account_answer(out, ctx, std::move(answer));
  });
  return true;
}

// Takes all waiting answers in one go and returns true if at least one was current. An answer with
// a lower serial than one already taken is dropped, so an older reading of the file cannot replace
// a newer list.
bool drain_account_answers(AccountManager& m) {
  bool took = false;
  while (std::optional<AccountsAnswer> answer = m.account_answers->try_recv()) {
    // Every answer brings the accounts file as its job left it.
    m.accounts_loading = false;
    // Done before the age test: even an outdated answer means its job has ended, and Save and
    // Remove would stay disabled if the flag were not released.
    if (answer->kind != AccountsAnswer::Kind::Open) m.saving = false;
    // An answer older than one already taken is out of date.
    if (answer->serial < m.account_answer_taken) continue;
    m.account_answer_taken = answer->serial;
    took = true;
    m.accounts = std::move(answer->accounts);
    // An Open answer brings the list alone and leaves the form and its status untouched.
    if (answer->kind == AccountsAnswer::Kind::Open) continue;
    // On failure the form stays as typed, key included, so the user can correct it and try again.
    if (answer->error) {
      m.status = std::move(*answer->error);
      m.status_is_error = true;
      continue;
    }
    if (answer->kind == AccountsAnswer::Kind::Save) {
      // Once stored, the key leaves the form. Taking over the saved id turns a new form into an
      // edit, so the next Save updates that account instead of adding a second one.
      wipe_text(m.form_key);
      m.editing_id = answer->saved_id;
      m.status = "Saved " + ::vessarin::chat_text::ellipsize_middle(answer->saved_label, 60) + ".";
    } else {
      new_account_form(m, m.form_kind);
      m.status = "Removed.";
    }
    m.status_is_error = false;
    // Set after success only. show_account_manager_host sees it later in the same frame and asks
    // for the panel's reload.
    m.accounts_changed = true;
  }
  return took;
}

// The label is the same for every such button, so the caller's id keeps them apart. PopID submits
// no item, so the hover test still refers to the button.
bool small_close_button(ui::Context& ctx, std::string_view id) {
  ImGui::PushID(std::string(id).c_str());
  const bool clicked = ImGui::Button("\u2715", ImVec2(26, 26));
  ImGui::PopID();
  if (ImGui::IsItemHovered()) ui::tooltip("Close");
  return clicked;
}

void draw_account_sections(ui::Context& ctx, AccountManager& m) {
  // Draws one heading with the accounts of one mode and a row that starts a new account of
  // add_kind. While the file is being read it returns early, without the account rows or the add
  // row.
  const auto section = [&](const char* heading, AccountMode mode, std::string_view add_kind, const char* add_label) {
    ImGui::TextDisabled("%s", heading);
    if (m.accounts_loading) {
      // The accounts file is still being read.
      ImGui::TextDisabled("Loading\u2026");
      ImGui::Dummy(ImVec2(0, 6));
      return;
    }
    for (const Account& a : m.accounts) {
      if (a.mode != mode) continue;
      // Labels may repeat, so the account's id tells the rows apart for ImGui.
      ImGui::PushID(a.id.c_str());
      std::string row = ::vessarin::chat_text::ellipsize_middle(a.label, 28);
      if (!a.enabled) row += " (off)";
      // edit_account copies the account into the form and does not change m.accounts, so the loop
      // stays valid after a click.
      if (ui::selectable_row(ctx, row, m.editing_id == a.id, 24).clicked) edit_account(m, a);
      ImGui::PopID();
    }
    ImGui::PushID(heading);
    if (ui::selectable_row(ctx, add_label, false, 24).clicked) new_account_form(m, add_kind);
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 6));
  };
  ImGui::TextDisabled("SUBSCRIPTIONS");
  for (const Subscription which : kSubscriptions) {
    const SubscriptionInfo info = subscription_info(which);
    ImGui::PushID(info.name);
    const std::string row = std::string(info.name) + "  \u00b7  " +
                            ::vessarin::chat_text::ellipsize_middle(subscription_state_text(m.subscriptions, which), 20);
    if (ui::selectable_row(ctx, row, m.subscription == which, 24).clicked) m.subscription = which;
    ImGui::PopID();
  }
  if (m.subscriptions.status) ImGui::TextWrapped("%s", m.subscriptions.status->c_str());
  ImGui::Dummy(ImVec2(0, 6));
  section("API KEYS", AccountMode::ApiKey, "openai", "+  Add an API key");
  section("LOCAL", AccountMode::Local, "ollama", "+  Add a local model");
}

// Returns the sign-in action as a byte. Only the subscription page can give one other than 0; the
// account form starts its own jobs and returns 0.
std::uint8_t draw_account_manager_detail(ui::Context& ctx, AccountManager& m, const AccountServices& services) {
  if (m.subscription) {
    std::uint8_t action = 0;
    draw_subscription_detail(m, *m.subscription, action);
    return action;
  }
  const bool is_new = !m.editing_id;
  ImGui::TextUnformatted(is_new ? "New account" : "Account");
  // Kind.
  const auto kinds = form_kinds();
  // Looked up before the combo can change form_kind. In the frame of a change the help text and
  // the hints still belong to the old kind, while the key field below already follows the new one.
  const auto* current = credentials::provider_kind_info(m.form_kind);
  ImGui::SetNextItemWidth(300);
  // A kind that is not in the list is shown by its raw id.
  if (ImGui::BeginCombo("Kind", current != nullptr ? std::string(current->display_name).c_str() : m.form_kind.c_str())) {
    for (const auto* k : kinds) {
      if (ImGui::Selectable(std::string(k->display_name).c_str(), k->id == m.form_kind)) m.form_kind = std::string(k->id);
    }
    ImGui::EndCombo();
  }
  if (current != nullptr && !current->help_text.empty()) ImGui::TextDisabled("%s", std::string(current->help_text).c_str());
  ImGui::SetNextItemWidth(300);
  manager_input("Label", current != nullptr ? std::string(current->display_name).c_str() : "", m.form_label, false);
  const std::string url_hint = current != nullptr && current->default_base_url ? std::string(*current->default_base_url) : "";
  ImGui::SetNextItemWidth(300);
  manager_input("Base URL", url_hint.c_str(), m.form_base_url, false);
  if (kind_takes_key(m.form_kind)) {
    ImGui::SetNextItemWidth(300);
    manager_input("API key", is_new ? "paste your key" : "stored (type to replace)", m.form_key, true);
    ImGui::SameLine();
  }
  // busy stays set until apply_test_result, so a second test cannot be started while one is
  // running.
  ImGui::BeginDisabled(m.busy);
  if (ImGui::Button(m.busy ? "Testing\u2026" : "Test")) {
    // A saved account with no key typed is tested with its stored key.
    start_connection_test(m, ctx, services.secrets, m.editing_id);
  }
  ImGui::EndDisabled();

  // The model check list: the account's models, then what the server listed.
  std::vector<std::string> offered = m.form_models;
  for (const auto& id : m.fetched_models) {
    if (std::find(offered.begin(), offered.end(), id) == offered.end()) offered.push_back(id);
  }
  ImGui::TextUnformatted("Models");
  ui::ScrollAreaOptions opts;
  // Each row is 24 high with 4 to spare, within 28 to 100. No model or one gives 28, three give
  // 76, four give exactly 100, and from five on the list scrolls.
  opts.height = std::clamp(24.0f * static_cast<float>(offered.size()) + 4.0f, 28.0f, 100.0f);
  ui::scroll_area(ctx, "account_models", opts, [&] {
    ui::virtual_list(ctx, "account_model_rows", offered.size(), 24, [&](std::size_t i) {
      // id refers to offered, a copy made this frame, so adding to or erasing from form_models
      // below does not invalidate it.
      const std::string& id = offered[i];
      bool checked = std::find(m.form_models.begin(), m.form_models.end(), id) != m.form_models.end();
      ImGui::PushID(static_cast<int>(i));
      if (ui::checkbox(ctx, id, checked)) {
        if (checked) {
          m.form_models.push_back(id);
        } else {
          m.form_models.erase(std::remove(m.form_models.begin(), m.form_models.end(), id), m.form_models.end());
          // The default may not outlive its check mark, so unchecking that model clears it.
          if (m.form_default_model == id) m.form_default_model.reset();
        }
      }
      ImGui::PopID();
    });
  });
  ImGui::SetNextItemWidth(170);
  manager_input("##add_model", "model id", m.form_typed_model, false);
  ImGui::SameLine();
  // An id already in the list is not added again, but the field is cleared all the same. An empty
  // field does nothing.
  if (ImGui::Button("Add") && !m.form_typed_model.empty()) {
    if (std::find(m.form_models.begin(), m.form_models.end(), m.form_typed_model) == m.form_models.end()) {
      m.form_models.push_back(m.form_typed_model);
    }
    m.form_typed_model.clear();
  }
  ImGui::SameLine(0, 16);
  ImGui::SetNextItemWidth(170);
  if (ImGui::BeginCombo("Default model", m.form_default_model.value_or("").c_str())) {
    // Only checked models can be chosen as the default.
    for (const auto& id : m.form_models) {
      if (ImGui::Selectable(id.c_str(), m.form_default_model == id)) m.form_default_model = id;
    }
    ImGui::EndCombo();
  }
  ui::checkbox(ctx, "Enabled", m.form_enabled);
  ImGui::SameLine(0, 24);
  // A Save or Remove on the pool holds both until its answer.
  ImGui::BeginDisabled(m.saving);
  if (ImGui::Button("Save")) save_form(m, services);
  if (!is_new) {
    ImGui::SameLine();
    if (ImGui::Button("Remove")) remove_edited_account(m, services);
  }
  ImGui::EndDisabled();
  if (m.status) {
    const ImVec4 colour = m.status_is_error ? ImVec4(1.0f, 0.42f, 0.42f, 1.0f) : ImVec4(0.22f, 0.85f, 0.54f, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", m.status->c_str());
    ImGui::PopStyleColor();
  }
  return 0;
}

void draw_account_manager_window(ui::Context& ctx, bool& close, AccountManager& m, const AccountServices& services,
                                 std::uint8_t& action) {
  ImGui::BeginGroup();
  // An empty item 780 wide that gives the group its full width whatever is drawn below.
  ImGui::Dummy(ImVec2(780, 0));
  // Title row.
  ImGui::SetWindowFontScale(17.0f / ImGui::GetFontSize());
  ImGui::TextUnformatted(ui::icon_label(ui::Icon::IdentificationCard, "Account Manager").c_str());
  ImGui::SetWindowFontScale(1.0f);
  const std::string done = ui::icon_label(ui::Icon::Check, "Done");
  const float done_w = ImGui::CalcTextSize(done.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  // Puts the two buttons against the right edge: 780 less the Done button, the 26 wide close
  // button and the gap between them. With Done at 70 and a gap of 8 the row starts at 676, and 676
  // + 26 + 8 + 70 = 780.
  ImGui::SameLine(std::max(0.0f, 780.0f - done_w - 26 - ImGui::GetStyle().ItemSpacing.x));
  if (small_close_button(ctx, "account_manager_close")) close = true;
  ImGui::SameLine();
  if (ImGui::Button(done.c_str())) close = true;
  ImGui::TextWrapped(
      "Connect subscriptions, add your own API keys, or point at local models. Anything you set up here becomes "
      "selectable in the agent panel.");
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::Separator();
  // The columns take what is left of the height of 500 below the header, but at least 100. With
  // the cursor at 120 they are 380 high.
  const float rest = std::max(100.0f, 500.0f - ImGui::GetCursorPosY());
  ImGui::BeginChild("account_sections", ImVec2(220, rest), false);
  draw_account_sections(ctx, m);
  ImGui::EndChild();
  // A rule between the list and the detail, the columns' full height.
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
  // 220 and 520 leave 40 of the 780 for the rule and the spacing around it.
  ImGui::BeginChild("account_detail", ImVec2(520, rest), false);
  action = draw_account_manager_detail(ctx, m, services);
  ImGui::EndChild();
  ImGui::EndGroup();
}

// Reads the accounts again for the panel, in a job with a channel of its own. The serial comes
// from the shared counter, but it is compared only with panel_answer_taken, so the two kinds of
// answers do not push each other out.
void reload_panel_accounts(AccountManager& m, const agent_panel::PanelServices& panel, const AccountServices& services) {
  m.panel_reloading = true;
  const std::uint64_t serial = ++m.account_jobs;
  // What the read needs is gathered from the panel here, on the calling thread, and moved into the
  // job, which then does not touch the panel.
  agent_panel::ModelConnectionRead read = agent_panel::model_connection_read(panel);
  if (read.secrets == nullptr) read.secrets = services.secrets;
  post_account_job(services, [out = m.panel_answers, folders = services.folders, notices = services.notices,
                              ctx = services.ctx, read = std::move(read), serial]() mutable {
    PanelAccountsAnswer answer;
    answer.serial = serial;
    answer.accounts = read_accounts(folders, notices);
    // The connection is read for the accounts just loaded, so both halves of the answer describe
    // the same state. This has to come before read() is called.
    read.accounts = answer.accounts;
    answer.connection = read();
    if (out->send(std::move(answer))) ctx.request_repaint("account manager reload");
  });
}

// Puts reloaded accounts into the panel and then repairs its choice of account. Returns true if at
// least one current answer was taken; older ones are skipped.
bool drain_panel_accounts(AccountManager& m, agent_panel::PanelServices& panel, const AccountServices& services) {
  bool took = false;
  while (std::optional<PanelAccountsAnswer> answer = m.panel_answers->try_recv()) {
    if (answer->serial < m.panel_answer_taken) continue;
    m.panel_answer_taken = answer->serial;
    m.panel_reloading = false;
    took = true;
    panel.accounts = std::move(answer->accounts);
    agent_panel::take_model_connection(panel, std::move(answer->connection));
    // Computed after the new accounts and the connection are both in the panel, since it is asked
    // of the panel itself.
    const std::vector<Account> usable = agent_panel::keyed_usable_accounts(panel);
    const agent_panel::ChoiceFiles files{services.folders};
    // A chosen account that was removed or is no longer usable is dropped, and the empty choice is
    // saved too, so the files do not keep pointing at it.
    if (panel.selected_account) {
      const bool still = std::any_of(usable.begin(), usable.end(),
                                     [&](const Account& a) { return a.id == panel.selected_account->account_id; });
      if (!still) {
        panel.selected_account.reset();
        agent_panel::save_selected_account(files, std::nullopt);
      }
    }
    // Without a choice, runs would take a route that is not signed in: the
    // model picker's fallback runs here too, not only when its page is drawn.
    agent_panel::PickerSources sources = services.subscriptions ? services.subscriptions() : agent_panel::PickerSources{};
    // The sources come from the sign-ins, or are empty without them; the usable accounts are the
    // ones computed above for the new state.
    sources.usable_accounts = usable;
    agent_panel::move_to_usable_provider(panel, sources, files);
    agent_panel::invalidate_model_connection(panel);
  }
  return took;
}

// The manager's per-frame entry. While closed it returns at once and takes nothing from the
// channels. When open, results are drained before drawing, so the modal shows them in the same
// frame, and the clicks collected while drawing are acted on afterwards.
HostOutcome show_account_manager_host(ui::Context& ctx, AccountManager& m, agent_panel::AccountHost& host,
                                      const AccountServices& services) {
  HostOutcome out;
  if (!m.open) return out;
  // 1. The provider sign-ins' results (also while the panel is hidden), and
  // what the SUBSCRIPTIONS entries show.
  bool signed_in_or_out = host.poll_sign_in_results(ctx);
  // |= evaluates its right side even when the flag is already true, so each of these drains runs
  // every frame; || would skip the later ones.
  signed_in_or_out |= agent_panel::drain_github_sign_out(host.services(), host.model_lists());
  signed_in_or_out |= agent_panel::drain_model_connection(host.services());
  if (signed_in_or_out) ctx.request_repaint("account manager sign-in");
  refresh_subscription_view(m, host.services(), host.model_lists(), services);
  // 2. Connection tests, and the account jobs' answers.
  drain_test_results(m);
  drain_account_answers(m);
  // 3. The modal.
  bool close = false;
  std::uint8_t action = 0;
  // 780 and 500 are the width and height that draw_account_manager_window lays itself out for,
  // with 24 added to both. The lambda only fills close and action, which are handled once the
  // modal has ended.
  const ui::ModalResponse r = ui::Modal("account-manager-modal").size(780 + 24, 500 + 24).show(ctx, [&] {
    draw_account_manager_window(ctx, close, m, services, action);
  });
  m.drawn_this_frame = true;
  m.drawn_rect = r.rect;
  // 4. Closing.
  if (close || r.close_requested) {
    // The manager counts as not drawn from the closing frame on, although the modal was still
    // shown in it.
    m.open = false;
    m.drawn_this_frame = false;
    out.closed = true;
    ctx.request_repaint("account manager closed");
  }
  // 5. The sign-in action chosen in the detail column. None chosen leaves
  // the panel's cached connection answer alone: clearing it every frame
  // would read the sessions again every frame the manager is open.
  if (action != 0) agent_panel::handle_provider_sign_in(host, action, ctx);
  // 6. Reload after a change: asked of a job here, taken at a later frame.
  if (std::exchange(m.accounts_changed, false)) reload_panel_accounts(m, host.services(), services);
  // The answer normally comes in a later frame, but where services.post runs the job at once it
  // can be taken here already.
  if (drain_panel_accounts(m, host.services(), services)) out.accounts_reloaded = true;
  return out;
}

}  // namespace vessarin::accounts
