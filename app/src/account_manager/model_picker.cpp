/*
 * Draws the run-settings popup with its Model, Effort and Mode pages and keeps the panel's
 * provider, model and effort choices consistent with what is signed in. On the Model page each
 * frame first repairs invalid model ids, then moves off a provider that is not signed in, starts
 * due refreshes, builds the model groups and draws them; a click is applied by pick_model once the
 * list is finished. A selected account takes precedence over the provider family throughout.
 * Choices are written through the save functions, except the Grok model and the permission mode,
 * which live in the caller's variables. The last functions copy the choices between the panel and
 * the settings.
 */
#include "account_manager/model_picker.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "account_manager/accent_tint.hpp"
#include "account_manager/model_lists.hpp"
#include "account_manager/picker_state.hpp"
#include "agent/providers/model_rules.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_text/text_helpers.hpp"
#include "credentials/codex_session.hpp"
#include "credentials/grok_session.hpp"
#include "credentials/secret_store.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::agent_panel {

namespace {

using agent::ReasoningEffort;
using settings::ActiveProvider;

std::string picker_lower(std::string_view s) {
  std::string out(s);
  // tolower() is undefined for negative values other than EOF, and plain char may be signed, so
  // the bytes of UTF-8 text are passed as unsigned char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Text of nothing but blanks gives an empty string, which callers treat as "not set". For " o3 "
// the bounds are 1 and 2, and the length 2 - 1 + 1 = 2 keeps both characters.
std::string picker_trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Returns a pointer into `list`, good only while that vector is alive and unchanged, or null when
// no account has the id.
const credentials::Account* picker_find_account(const std::vector<credentials::Account>& list, std::string_view id) {
  for (const auto& a : list) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

// The first of `texts` that is set and not empty.
std::optional<std::string> picker_first_text(std::initializer_list<const std::optional<std::string>*> texts) {
  // The list holds pointers, so each optional has to be a variable that lives through the call;
  // the text returned is a copy.
  for (const auto* t : texts) {
    if (*t && !(*t)->empty()) return **t;
  }
  return std::nullopt;
}

// The listed models come before the account's default. An empty result means the account names no
// model at all, and move_to_usable_provider passes over it.
std::string picker_first_model(const credentials::Account& a) {
  if (!a.models.empty()) return a.models.front();
  return a.default_model.value_or("");
}

const char* effort_description(ReasoningEffort e) {
  switch (e) {
    case ReasoningEffort::Auto: return "Use the model default (gpt-5.5 defaults to medium).";
    case ReasoningEffort::None: return "No reasoning, when supported: lowest latency and token use.";
    case ReasoningEffort::Minimal: return "Minimal reasoning, when supported.";
    case ReasoningEffort::Low: return "Light reasoning: faster and lower token use.";
    case ReasoningEffort::Medium: return "Balanced reasoning for most coding work.";
    case ReasoningEffort::High: return "More reasoning for harder debugging/planning.";
    case ReasoningEffort::XHigh: return "Extra High effort consumes usage limits faster.";
    case ReasoningEffort::Ultra: return "Ultra effort consumes usage limits fastest.";
  }
  // Reached only by a value outside the enumerators, for which draw_option_row then shows no
  // tooltip.
  return "";
}

}  // namespace

// Brings the panel's effort into the range of the current route and saves it only if it changed,
// which makes it cheap to call every frame. For example, XHigh chosen for Codex is not among the
// levels of a reasoning Grok model, so it becomes Auto there and is written. It reads the route
// from the panel, so provider and account have to be set before the call.
EffortRoute check_effort_for_route(PanelServices& panel, std::string_view grok_model, const ChoiceFiles& files) {
  EffortRoute route = effort_route(panel, grok_model);
  // A route without effort levels leaves the stored effort alone, so a stay on Copilot or on an
  // account does not lose the user's choice.
  if (route.levels.empty()) return route;
  if (std::find(route.levels.begin(), route.levels.end(), panel.reasoning_effort) == route.levels.end()) {
    panel.reasoning_effort = route.fallback;
    save_reasoning_effort(files, panel.reasoning_effort);
  }
  return route;
}

// The tab has room for a short word only, so these differ from the row labels of the Mode page:
// "Full" stands for "Full access" there.
std::string_view mode_short_label(settings::PermissionMode m) {
  switch (m) {
    case settings::PermissionMode::Plan: return "Plan";
    case settings::PermissionMode::AcceptEdits: return "Accept";
    case settings::PermissionMode::Bypass: return "Full";
  }
  return "Accept";
}

// Asks the session stores directly, while the overload below uses facts the panel already holds.
// Both only add to `sources`: they do not clear a flag that is already set, so the caller starts
// from a fresh value.
void add_subscription_sessions(PickerSources& sources, credentials::GrokSessions* grok,
                               credentials::CodexSessions* codex) {
  if (grok != nullptr) {
    if (auto session = grok->current_grok_session()) {
      sources.grok_session = true;
      sources.grok_email = session->email;
      sources.grok_name = session->name;
    }
  }
  if (codex != nullptr) {
    if (auto session = codex->load_codex_session()) {
      sources.chatgpt_session = true;
      sources.codex_email = session->email;
      sources.codex_plan = session->plan;
    }
  }
}

void add_subscription_sessions(PickerSources& sources, const PanelServices& panel) {
  const PanelRunServices* svc = panel.run_services.get();
  const std::optional<ModelConnectionFacts>& read = panel.github.connection_facts;
  // Until the connection facts have been read, nothing counts as signed in here and `sources`
  // stays as it was.
  if (svc == nullptr || !read) return;
  // Both are needed: the facts say whether a session was found, and the services say whether there
  // is a session store to use it through.
  if (svc->start.grok != nullptr && read->grok_signed_in) {
    sources.grok_session = true;
    sources.grok_email = read->grok_email;
    sources.grok_name = read->grok_name;
  }
  if (svc->start.codex != nullptr && read->codex_signed_in) {
    sources.chatgpt_session = true;
    sources.codex_email = read->codex_email;
    sources.codex_plan = read->codex_plan;
  }
}

std::vector<credentials::Account> usable_panel_accounts(const PanelServices& panel, credentials::SecretStore& secrets) {
  std::vector<credentials::Account> out;
  // The loop copies each account out of its reference wrapper, so the result stays valid when
  // panel.accounts is replaced later.
  for (const auto& a : credentials::usable_accounts(panel.accounts, secrets)) out.push_back(a.get());
  return out;
}

// Shows fewer decimals the larger the price is, then strips zeros that say nothing: 12.4 gives
// "12", 2.5 goes through "2.50" to "2.5", and 0.125 stays "0.125".
std::string format_credit_price(double price) {
  char buf[64];
  if (!std::isfinite(price)) return "0";
  // The branch looks at the unrounded price, so 9.999 takes the two-decimal form, prints "10.00"
  // and ends as "10" after stripping. The absolute value gives negative prices the same precision.
  if (std::fabs(price) >= 10) {
    std::snprintf(buf, sizeof buf, "%.0f", price);
  } else if (std::fabs(price) >= 1) {
    std::snprintf(buf, sizeof buf, "%.2f", price);
  } else {
    std::snprintf(buf, sizeof buf, "%.3f", price);
  }
  std::string s = buf;
  // Only a text with a decimal point is stripped; without this check "100" would shrink to "1".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    // Stripping "3.00" leaves "3.", so the bare point goes as well. The point also stops the loop
    // above, which is why "0.000" ends as "0" and not as an empty string.
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

std::string model_chip_label(const PanelServices& panel, std::string_view grok_model,
                             const std::vector<credentials::Account>& usable) {
  // The account's label is used only if the account is still among the usable ones; otherwise the
  // label falls through to the provider family below.
  if (panel.selected_account) {
    if (const auto* a = picker_find_account(usable, panel.selected_account->account_id)) {
      return a->label + " \u00b7 " + panel.selected_account->model_id;
    }
  }
  switch (panel.provider_family) {
    case ActiveProvider::Grok: return "Grok \u00b7 " + std::string(grok_model);
    case ActiveProvider::Codex: return "Codex \u00b7 " + credentials::codex_model_label(panel.codex_model);
    case ActiveProvider::Copilot:
      if (panel.copilot_model == "auto") {
        // With "auto" the chip also names the model in `selected_model` when there is one, as in
        // "Copilot · auto -> name".
        if (panel.selected_model) return "Copilot \u00b7 auto -> " + *panel.selected_model;
        return "Copilot \u00b7 auto";
      }
      return "Copilot \u00b7 " + panel.copilot_model;
  }
  return {};
}

// Empty `levels` is the sign for "no effort choice": the popup then disables the Effort tab and
// check_effort_for_route does nothing. Any selected account gives that result, whatever its model,
// because it is tested before the provider family.
EffortRoute effort_route(const PanelServices& panel, std::string_view grok_model) {
  EffortRoute r;
  if (panel.selected_account) return r;
  switch (panel.provider_family) {
    case ActiveProvider::Codex:
      r.levels = {ReasoningEffort::Low, ReasoningEffort::Medium, ReasoningEffort::High, ReasoningEffort::XHigh,
                  ReasoningEffort::Ultra};
      // The fallback has to be one of the levels listed above. If it were not,
      // check_effort_for_route would find the effort invalid again on every call and write the
      // file each time.
      r.fallback = ReasoningEffort::Medium;
      break;
    case ActiveProvider::Copilot: break;
    case ActiveProvider::Grok:
      // Only Grok models that reason take an effort; Auto is offered here and is the fallback,
      // whereas the Codex levels start at Low.
      if (agent::providers::grok_model_is_reasoning(grok_model)) {
        r.levels = {ReasoningEffort::Auto, ReasoningEffort::Low, ReasoningEffort::Medium, ReasoningEffort::High};
        r.fallback = ReasoningEffort::Auto;
      }
      break;
  }
  return r;
}

// Names as shown to the user, which are not all the enumerator names: Low reads "Light" and XHigh
// reads "Extra High".
std::string_view effort_label(ReasoningEffort e) {
  switch (e) {
    case ReasoningEffort::Auto: return "Auto";
    case ReasoningEffort::None: return "None";
    case ReasoningEffort::Minimal: return "Minimal";
    case ReasoningEffort::Low: return "Light";
    case ReasoningEffort::Medium: return "Medium";
    case ReasoningEffort::High: return "High";
    case ReasoningEffort::XHigh: return "Extra High";
    case ReasoningEffort::Ultra: return "Ultra";
  }
  return "Auto";
}

// Writers: failures leave the in-memory choice in force. In the window a job
// writes them (settings::ChoiceFileWriter).
void save_active_provider(const ChoiceFiles& f, ActiveProvider p) { (void)settings::write_active_provider(f.folders, p); }
// The id is trimmed on its way to the file, so blanks around it are not stored.
void save_codex_model(const ChoiceFiles& f, std::string_view m) { (void)settings::write_codex_model(f.folders, picker_trimmed(m)); }
void save_copilot_model(const ChoiceFiles& f, std::string_view m) {
  (void)settings::write_copilot_model(f.folders, picker_trimmed(m));
}
void save_reasoning_effort(const ChoiceFiles& f, ReasoningEffort e) { (void)settings::write_reasoning_effort(f.folders, e); }
void save_selected_account(const ChoiceFiles& f, const std::optional<settings::AccountSelection>& s) {
  (void)settings::write_selected_account(f.folders, s, /*by_choice_writer=*/true);
}

// Replaces model ids that can no longer be used, for all three subscriptions and not just the
// active one. It runs on every frame of the Model page, so each part writes its file only when the
// id really changes.
void keep_model_ids_valid(PanelServices& panel, std::string& grok_model, const ChoiceFiles& files) {
  const auto& grok_ids = panel.account_models;
  // A blank id takes the first listed model, or the built-in name while no list is there. An id
  // that is set is judged only against a list with entries, so an unloaded list does not throw
  // away the user's model. The new value goes back through the reference and is not saved here.
  if (picker_trimmed(grok_model).empty()) {
    grok_model = grok_ids.empty() ? std::string("grok-build") : grok_ids.front();
  } else if (!grok_ids.empty() && std::find(grok_ids.begin(), grok_ids.end(), grok_model) == grok_ids.end()) {
    grok_model = grok_ids.front();
  }

  const auto& codex = panel.codex_models;
  // Being listed is not enough: an id the rules call unsupported is replaced even if the account's
  // list still contains it.
  const bool codex_ok = std::find(codex.begin(), codex.end(), panel.codex_model) != codex.end() &&
                        !agent::providers::is_codex_unsupported_model(panel.codex_model);
  if (!codex_ok) {
    // Takes the first supported id of the list and falls back to the default when there is none.
    // If the list holds an unsupported A followed by a supported B, B is chosen.
    std::string next(settings::kDefaultCodexModel);
    for (const auto& id : codex) {
      if (!agent::providers::is_codex_unsupported_model(id)) {
        next = id;
        break;
      }
    }
    // With no supported id listed, the default itself can fail the test above on every frame.
    // Comparing first keeps that from writing the file each time.
    if (next != panel.codex_model) {
      panel.codex_model = next;
      save_codex_model(files, next);
    }
  }

  std::string copilot = panel.copilot_model;
  // Unlike the Grok id, the Copilot id is not kept while the list is empty: it goes back to the
  // default. With a list, an id missing from it is replaced by the first entry.
  if (panel.copilot_models.empty()) {
    copilot = std::string(settings::kDefaultCopilotModel);
  } else {
    const bool listed = std::any_of(panel.copilot_models.begin(), panel.copilot_models.end(),
                                    [&](const settings::CopilotModel& m) { return m.id == copilot; });
    if (!listed) copilot = panel.copilot_models.front().id;
  }
  if (copilot != panel.copilot_model) {
    panel.copilot_model = copilot;
    save_copilot_model(files, copilot);
  }
}

// Moves the choice to something that is connected when the current provider is not, and returns
// whether it moved. The order is the current provider, Grok, ChatGPT, GitHub, then the usable
// accounts. With Codex chosen and only a GitHub login present, for example, the family becomes
// Copilot and is saved.
bool move_to_usable_provider(PanelServices& panel, const PickerSources& src, const ChoiceFiles& files) {
  // An account the user picked is left in place; only the choice among the subscriptions is
  // corrected.
  if (panel.selected_account) return false;
  const auto fallback = [&]() -> bool {
    if (src.github_login) {
      if (panel.provider_family == ActiveProvider::Copilot) return false;
      panel.provider_family = ActiveProvider::Copilot;
      save_active_provider(files, panel.provider_family);
      return true;
    }
    for (const auto& a : src.usable_accounts) {
      const std::string model = picker_first_model(a);
      // A selection consists of an account and a model, so an account that names no model cannot
      // be selected and the next one is tried.
      if (model.empty()) continue;
      // The provider family keeps its old value here. That has no effect while the account is set,
      // since the readers in this code look at the account first.
      panel.selected_account = settings::AccountSelection{a.id, model};
      save_selected_account(files, panel.selected_account);
      return true;
    }
    return false;
  };
  const auto move_to = [&](ActiveProvider p) {
    panel.provider_family = p;
    save_active_provider(files, p);
    return true;
  };
  switch (panel.provider_family) {
    case ActiveProvider::Codex:
      if (src.chatgpt_session) return false;
      if (src.grok_session) return move_to(ActiveProvider::Grok);
      return fallback();
    case ActiveProvider::Copilot:
      if (src.github_login) return false;
      if (src.grok_session) return move_to(ActiveProvider::Grok);
      if (src.chatgpt_session) return move_to(ActiveProvider::Codex);
      return fallback();
    case ActiveProvider::Grok:
      if (src.grok_session) return false;
      if (src.chatgpt_session) return move_to(ActiveProvider::Codex);
      return fallback();
  }
  return false;
}

// Gives one group per signed-in subscription, then one per usable account. The ids "grok", "codex"
// and "copilot" are the ones refresh_model_group and pick_model test for; every other group
// carries its account's id, which pick_model stores as the selection.
std::vector<ModelGroup> build_model_groups(const PanelServices& panel, const ModelListState& lists, const PickerSources& src,
                                           std::string_view grok_model) {
  std::vector<ModelGroup> groups;
  if (src.grok_session) {
    // The refresh's own status line says more than who is signed in, while
    // there is one.
    ModelGroup g{"grok", "Grok", picker_first_text({&lists.model_status, &src.grok_email, &src.grok_name}), {},
                 "Refresh models from your xAI account"};
    // Until the account's own list has been fetched, the built-in Grok ids fill the group, so a
    // signed-in user can choose right away.
    const auto ids = panel.account_models.empty() ? agent::providers::grok_model_ids() : panel.account_models;
    for (const auto& id : ids) g.entries.push_back({id, id, ""});
    groups.push_back(std::move(g));
  }
  if (src.chatgpt_session) {
    // The empty last field is the refresh hint: without one the popup draws no refresh button, as
    // for Codex and the accounts.
    ModelGroup g{"codex", "Codex", picker_first_text({&src.codex_email, &src.codex_plan}), {}, std::nullopt};
    for (const auto& id : panel.codex_models) g.entries.push_back({id, credentials::codex_model_label(id), "plan"});
    groups.push_back(std::move(g));
  }
  if (src.github_login) {
    // Held in a named variable because picker_first_text takes addresses of optionals. It is the
    // subtitle whenever there is no status line to show.
    const std::optional<std::string> fixed = std::string("GitHub Copilot");
    ModelGroup g{"copilot", "Copilot", picker_first_text({&lists.copilot_status, &fixed}), {},
                 "Refresh models from GitHub Copilot"};
    for (const auto& m : panel.copilot_models) {
      std::string detail;
      // The figures are shown only as a pair: 3 and 15 give "3/15 cr/M". With one of them missing
      // the price category stands in, and with neither the detail stays empty and the row has no
      // badge.
      if (m.input_price && m.output_price) {
        detail = format_credit_price(*m.input_price) + "/" + format_credit_price(*m.output_price) + " cr/M";
      } else if (!m.price_label.empty()) {
        detail = m.price_label + " credits";
      }
      g.entries.push_back({m.id, m.label.empty() ? m.id : m.label, detail});
    }
    groups.push_back(std::move(g));
  }
  for (const auto& a : src.usable_accounts) {
    ModelGroup g{a.id, a.label, std::nullopt, {}, std::nullopt};
    // The default model is offered only when the account lists no models; a default that is absent
    // from a filled list is not added to it.
    if (!a.models.empty()) {
      for (const auto& id : a.models) g.entries.push_back({id, id, ""});
    } else if (a.default_model) {
      g.entries.push_back({*a.default_model, *a.default_model, ""});
    }
    // Added even without entries, so that the account still has its chip and the popup can say
    // that it has no models.
    groups.push_back(std::move(g));
  }
  (void)grok_model;
  return groups;
}

// Group ids other than these two do nothing, which fits the groups without a refresh hint.
void refresh_model_group(PanelServices& panel, ModelListState& lists, std::string_view group) {
  if (group == "grok") {
    // A click asks again even after a finished refresh; one still running
    // is left to finish.
    lists.xai_models_loaded = false;
    refresh_xai_models(panel, lists);
  } else if (group == "copilot" && !lists.copilot_models_loading) {
    refresh_copilot_models(panel, lists);
  }
}

void pick_model(PanelServices& panel, ModelPickerView& picker, std::string_view group, std::string_view model, std::string& grok_model,
                const ChoiceFiles& files) {
  // A pick from the search results can belong to another group than the one shown. Storing it
  // makes that group the visible one once the search is cleared.
  picker.shown_model_group = std::string(group);
  picker.effort_signature.reset();
  const bool subscription = group == "codex" || group == "grok" || group == "copilot";
  if (group == "codex") {
    panel.codex_model = std::string(model);
    save_codex_model(files, model);
    panel.provider_family = ActiveProvider::Codex;
  } else if (group == "grok") {
    // Handed back through the caller's variable; unlike the Codex and Copilot models, it is not
    // written to the choice files here.
    grok_model = std::string(model);
    panel.provider_family = ActiveProvider::Grok;
  } else if (group == "copilot") {
    panel.copilot_model = std::string(model);
    save_copilot_model(files, model);
    panel.provider_family = ActiveProvider::Copilot;
  }
  // A subscription and an account exclude each other. The account has to be cleared along with the
  // new family, in memory and on file, because it would otherwise go on overriding the
  // subscription just picked.
  if (subscription) {
    save_active_provider(files, panel.provider_family);
    panel.selected_account.reset();
    save_selected_account(files, std::nullopt);
  } else {
    // Every group id other than the three above is taken to be an account id. The provider family
    // stays as it was and comes back into force when the account is cleared.
    panel.selected_account = settings::AccountSelection{std::string(group), std::string(model)};
    save_selected_account(files, panel.selected_account);
  }
  picker.model_search.clear();
  // Codex and reasoning Grok models lead on to the Effort page; after any other pick the popup
  // stays on the Model page.
  const bool takes_effort =
      group == "codex" || (group == "grok" && agent::providers::grok_model_is_reasoning(model));
  // Must follow the changes to family, account and Grok model above, since the check works out the
  // route from them. By the time the Effort page shows, the effort is one the new model takes.
  if (takes_effort) {
    (void)check_effort_for_route(panel, grok_model, files);
    picker.picker_page = 1;
  }
}

// The button itself is invisible and only supplies layout, hover and click; the icon is painted
// over its rectangle. Its id is fixed, so one ID scope can hold a single button of this kind.
ui::ButtonResponse draw_refresh_button(ui::Context& ctx, std::string_view hint) {
  constexpr float kSize = 14;
  // The icon size plus 8 gives a square of 22, leaving 4 on each side of the glyph.
  const float side = std::round(kSize + 8);
  ui::ButtonResponse out;
  out.clicked = ImGui::InvisibleButton("group_refresh", ImVec2(side, side));
  out.hovered = ImGui::IsItemHovered();
  const ImVec2 lo = ImGui::GetItemRectMin();
  const ImVec2 hi = ImGui::GetItemRectMax();
  out.rect = ui::Rect{lo.x, lo.y, hi.x, hi.y};
  const ui::Color32 color = out.hovered ? ctx.visuals().text_color() : ctx.visuals().weak_text_color();
  ui::Painter::window().paint_icon_glyph(ImVec2((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f),
                                         ui::Align2::center_center(), ui::code_point(ui::Icon::ArrowsClockwise),
                                         ui::font_for(ui::FontFamily::named(ui::kIconFamily), kSize), kSize, color);
  if (out.hovered) ui::tooltip(hint);
  return out;
}

ui::ButtonResponse draw_option_row(ui::Context& ctx, std::string_view check, std::string_view label,
                                   std::string_view description) {
  // The check text and the label form one string, so a click anywhere on the row counts. The row
  // is drawn as unselected because the mark already shows the current choice.
  std::string text(check);
  text += "  ";
  text += label;
  const ui::ButtonResponse r = ui::selectable_row(ctx, text, false, 28);
  if (r.hovered && !description.empty()) ui::tooltip(description);
  return r;
}

namespace {

std::string picker_check_text(bool current) {
  if (!current) return " ";
  std::string s;
  s += ui::icon_text(ui::Icon::Check);
  return s;
}

// One model row, 310 points wide: check, label (cut to 30 characters), the
// group's title in search results, and the detail as a badge at the right
// end. Selected rows are filled and take the accent; hovered rows show the
// pointer and an outline.
void draw_model_row(ui::Context& ctx, const ModelGroup& group, const ModelEntry& entry, bool selected,
                    bool show_group, ui::Color32 accent, bool& clicked) {
  constexpr float kWidth = 310, kHeight = 24, kPad = 6;
  const ui::Visuals& v = ctx.visuals();
  // All rows use the same button name, so the entry's id has to tell them apart. Two groups can
  // offer the same model id, which is why the search list also pushes the group's id around this
  // call.
  ImGui::PushID(entry.id.c_str());
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // `clicked` is assigned on every call, so it always reflects this row. Everything after the
  // button is painted through the draw list and does not move the layout cursor.
  clicked = ImGui::InvisibleButton("##model_row", ImVec2(kWidth, kHeight));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  const ImVec2 max(min.x + kWidth, min.y + kHeight);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (selected) dl->AddRectFilled(min, max, v.selection_bg.packed(), 4);
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl->AddRect(min, max, v.hovered.bg_stroke.color.packed(), 4);
  }
  const ImU32 text = selected ? accent.packed() : v.text_color().packed();
  const ImU32 weak = selected ? accent.packed() : v.weak_text_color().packed();
  const float y = min.y + (kHeight - ImGui::GetTextLineHeight()) / 2;
  // The badge first, so the texts know where to stop.
  float text_end = max.x - kPad;
  // Worked from the right edge: a detail 40 wide gets a badge of 40 + 2 * 6 = 52 that ends 6
  // before the edge, so it starts 58 before it and the label must stop 64 before it. Without a
  // detail the label may run up to the padding.
  if (!entry.detail.empty()) {
    const ImVec2 size = ImGui::CalcTextSize(entry.detail.c_str());
    const ImVec2 badge_min(max.x - kPad - size.x - 2 * kPad, min.y + 3);
    const ImVec2 badge_max(max.x - kPad, max.y - 3);
    dl->AddRectFilled(badge_min, badge_max, v.inactive.weak_bg_fill.packed(), 4);
    dl->AddText(ImVec2(badge_min.x + kPad, y), weak, entry.detail.c_str());
    text_end = badge_min.x - kPad;
  }
  const std::string label = picker_check_text(selected) + "  " + ::vessarin::chat_text::ellipsize_middle(entry.label, 30);
  const ImVec4 clip(min.x, min.y, text_end, max.y);
  // A null font and a size of 0 mean the current font and size in ImGui. The clip rectangle cuts a
  // long label off before the badge instead of letting it run underneath.
  dl->AddText(nullptr, 0, ImVec2(min.x + kPad, y), text, label.c_str(), nullptr, 0, &clip);
  if (show_group) {
    // The title starts 8 after the label's full width and shares its clip, so after a long label
    // it may be cut short or not visible at all.
    const float x = min.x + kPad + ImGui::CalcTextSize(label.c_str()).x + 8;
    dl->AddText(nullptr, 0, ImVec2(x, y), weak, group.title.c_str(), nullptr, 0, &clip);
  }
}

// The Mode page: what the agent may do, one row per permission mode.
void draw_mode_page(ui::Context& ctx, settings::PermissionMode& mode) {
  ImGui::TextUnformatted("What can the agent do?");
  const struct {
    settings::PermissionMode m;
    const char* label;
    const char* description;
  } rows[] = {
      {settings::PermissionMode::Plan, "Plan",
       "Read-only. Explore the codebase and propose a plan \u2014 no file edits or shell."},
      {settings::PermissionMode::AcceptEdits, "Accept edits",
       "Apply file edits automatically. Risky shell still asks when command approval is on."},
      {settings::PermissionMode::Bypass, "Full access",
       "Run without approval prompts (edits + shell). Use only when you trust the task and workspace. Sandbox "
       "still applies."},
  };
  // A click changes the caller's mode at once and nothing is saved here. Rows further down already
  // compare with the new mode in the same frame, while the clicked row shows its mark from the
  // next frame on.
  for (const auto& row : rows) {
    if (draw_option_row(ctx, picker_check_text(mode == row.m), row.label, row.description).clicked) mode = row.m;
  }
}

// The Effort page: the thinking efforts the route offers; a pick is saved.
void draw_effort_page(ui::Context& ctx, PanelServices& panel, ModelPickerView& picker, const EffortRoute& route,
                      const std::string& grok_model, const ChoiceFiles& files) {
  ImGui::TextUnformatted("Choose a thinking effort, or keep the current setting.");
  (void)check_effort_for_route(panel, grok_model, files);
  // The levels come from the route the popup worked out at the start of the frame. The effort was
  // checked just above, so one of these rows carries the mark.
  for (const ReasoningEffort level : route.levels) {
    if (draw_option_row(ctx, picker_check_text(panel.reasoning_effort == level), effort_label(level),
                        effort_description(level))
            .clicked) {
      panel.reasoning_effort = level;
      save_reasoning_effort(files, level);
      picker.effort_signature.reset();
    }
  }
  ImGui::TextWrapped("Lower thinking usually reduces tokens; unsupported levels may be rejected.");
}

}  // namespace

void draw_run_settings_popup(ui::Context& ctx, PanelServices& panel, ModelListState& lists, ModelPickerView& picker, app::CommandList& commands, const PickerSources& sources,
                             std::string& grok_model, settings::PermissionMode& mode, ui::Color32 accent,
                             const ChoiceFiles& files, bool& close) {
  // 1. Effort availability.
  const EffortRoute route = effort_route(panel, grok_model);
  const bool effort_available = !route.levels.empty();
  // The model may have changed since the Effort page was opened. Going back to Model before the
  // tabs are drawn avoids showing a page whose tab is disabled.
  if (!effort_available && picker.picker_page == 1) picker.picker_page = 0;
  // 2. Heading.
  ImGui::TextUnformatted("Run settings");
  // 3-4. The tab row.
  const std::string model_value = sources.any() ? ::vessarin::chat_text::ellipsize_middle(
                                                      model_chip_label(panel, grok_model, sources.usable_accounts), 14)
                                                : std::string("-");
  const std::string effort_value =
      effort_available ? ::vessarin::chat_text::ellipsize_middle(effort_label(panel.reasoning_effort), 10) : std::string("-");
  const std::string names[3] = {"Model", "Effort", "Mode"};
  const std::string values[3] = {model_value, effort_value, std::string(mode_short_label(mode))};
  // Shares the width left by the two gaps between the three tabs: 340 wide with a spacing of 8
  // gives (340 - 16) / 3 = 108 each.
  const float tab_w = (ImGui::GetContentRegionAvail().x - 2 * ImGui::GetStyle().ItemSpacing.x) / 3.0f;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine();
    const bool disabled = i == 1 && !effort_available;
    // Kept in a constant because the click below can change `picker_page` before the style is
    // popped. Testing the page again there would leave the push and pop of the colour unmatched.
    const bool current = picker.picker_page == i;
    if (current) ImGui::PushStyleColor(ImGuiCol_Button, ui::Color32{accent.r, accent.g, accent.b, 60}.packed());
    ImGui::BeginDisabled(disabled);
    // ImGui takes the id only from the part starting at "###", so the button keeps its identity
    // while the value shown in its second line changes.
    const std::string label = names[i] + "\n" + values[i] + "###picker_tab" + std::to_string(i);
    if (ImGui::Button(label.c_str(), ImVec2(tab_w, 40))) picker.picker_page = static_cast<std::uint8_t>(i);
    ImGui::EndDisabled();
    if (current) ImGui::PopStyleColor();
    // A disabled item does not count as hovered by default; the flag lets the tooltip explain why
    // the Effort tab cannot be used.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ui::tooltip(disabled ? std::string("Not available for this model") : "Show " + names[i] + " options");
    }
  }
  ImGui::Separator();

  if (picker.picker_page == 2) {
    draw_mode_page(ctx, mode);
  } else if (picker.picker_page == 1) {
    draw_effort_page(ctx, panel, picker, route, grok_model, files);
  } else {
    // Model page. 1. Header row.
    ImGui::TextUnformatted("Models");
    ImGui::SameLine();
    if (ImGui::SmallButton(ui::icon_label(ui::Icon::SlidersHorizontal, "Manage").c_str())) {
      commands.push(app::cmd::OpenAccountManager{});
      close = true;
    }
    if (ImGui::IsItemHovered()) ui::tooltip("Open the Account Manager");
    ImGui::SameLine();
    // The label names what a click switches to, not the present state.
    if (ImGui::SmallButton(picker.tall_model_list ? "Compact" : "Tall")) picker.tall_model_list = !picker.tall_model_list;
    if (ImGui::IsItemHovered()) ui::tooltip("Expand or compact the model list");
    // 2. Keep the choices valid.
    keep_model_ids_valid(panel, grok_model, files);
    // 4. Nothing connected.
    if (!sources.any()) {
      std::string title;
      title += ui::icon_text(ui::Icon::Plugs);
      title += "  No model connected";
      ImGui::TextUnformatted(title.c_str());
      if (ImGui::IsItemHovered()) ui::tooltip("Connect a subscription, add an API key, or add a local model.");
      if (ImGui::Button(ui::icon_label(ui::Icon::SlidersHorizontal, "Open Account Manager").c_str())) {
        commands.push(app::cmd::OpenAccountManager{});
        close = true;
      }
    } else {
      // 5. A usable provider.
      move_to_usable_provider(panel, sources, files);
      // 6. The automatic refreshes: once per sign-in, not every frame (the
      // flags and the status line they set hold until a result or a click).
      if (sources.grok_session && !lists.xai_models_loaded && !lists.xai_models_loading) refresh_xai_models(panel, lists);
      // For Copilot the status line doubles as the "already asked" mark: the refresh sets it, so
      // this condition stays false from then on unless the status is cleared.
      if (sources.github_login && !lists.copilot_status && !lists.copilot_models_loading) {
        refresh_copilot_models(panel, lists);
      }
      // 7-8. Groups and the active row.
      const std::vector<ModelGroup> groups = build_model_groups(panel, lists, sources, grok_model);
      std::string active_group, active_model;
      // The account is tested first, as everywhere else; otherwise the row of the dormant
      // subscription would be marked as active.
      if (panel.selected_account) {
        active_group = panel.selected_account->account_id;
        active_model = panel.selected_account->model_id;
      } else if (panel.provider_family == ActiveProvider::Grok) {
        active_group = "grok", active_model = grok_model;
      } else if (panel.provider_family == ActiveProvider::Codex) {
        active_group = "codex", active_model = panel.codex_model;
      } else {
        active_group = "copilot", active_model = panel.copilot_model;
      }
      // 9. Search.
      ui::TextFieldOptions search;
      search.hint = ui::icon_label(ui::Icon::MagnifyingGlass, "Search models\u2026");
      ui::text_field(ctx, "model_search", picker.model_search, search);
      // The query is lowered once here, and `matches` lowers the names it compares. A field
      // holding only blanks becomes empty and counts as no search.
      const std::string query = picker_lower(picker_trimmed(picker.model_search));
      // 10. Height.
      const ModelGroup* shown = nullptr;
      // The shown group is the one the user opened, else the one holding the active model, else
      // the first. A remembered id whose group has gone, such as after a sign-out, matches nothing
      // and falls through to the next choice.
      for (const auto& g : groups) {
        if (picker.shown_model_group && g.id == *picker.shown_model_group) shown = &g;
      }
      if (shown == nullptr) {
        for (const auto& g : groups) {
          if (g.id == active_group) shown = &g;
        }
      }
      if (shown == nullptr && !groups.empty()) shown = &groups.front();
      const auto matches = [&](const ModelEntry& e) {
        return picker_lower(e.label).find(query) != std::string::npos || picker_lower(e.id).find(query) != std::string::npos;
      };
      std::size_t rows = 0;
      if (!query.empty()) {
        for (const auto& g : groups) rows += static_cast<std::size_t>(std::count_if(g.entries.begin(), g.entries.end(), matches));
      } else if (shown != nullptr) {
        rows = shown->entries.size();
      }
      const float window_h = ImGui::GetMainViewport()->Size.y;
      // The tall list follows the window within bounds: a height of 800 allows 500, 600 is raised
      // to 360 and 1200 is held at 620. The compact list stops at 280.
      const float limit = picker.tall_model_list ? std::clamp(window_h - 300.0f, 360.0f, 620.0f) : 280.0f;
      // Uses 28 per row, the row height given to the virtual list, plus 12: 3 rows take 96, and 20
      // rows would take 572 and are cut to the limit. No rows count as one, leaving room for the
      // line that says there are none.
      const float height = std::max(36.0f, std::min(28.0f * static_cast<float>(std::max<std::size_t>(rows, 1)) + 12, limit));
      // A click is only noted here, as copies of the two ids, and applied after the list is
      // closed. That way the choice, the search text and the page do not change while rows are
      // still being drawn.
      std::optional<std::pair<std::string, std::string>> picked;
      if (!query.empty()) {
        // 11. Search results across the groups.
        ui::ScrollAreaOptions opts;
        opts.height = height;
        ui::scroll_area(ctx, "model_search_results", opts, [&] {
          bool any = false;
          for (const auto& g : groups) {
            for (const auto& e : g.entries) {
              if (!matches(e)) continue;
              any = true;
              bool clicked = false;
              ImGui::PushID(g.id.c_str());
              draw_model_row(ctx, g, e, g.id == active_group && e.id == active_model, true, accent, clicked);
              ImGui::PopID();
              if (clicked) picked = std::make_pair(g.id, e.id);
            }
          }
          if (!any) ImGui::TextDisabled("No models match.");
        });
      } else if (shown != nullptr) {
        // 12. The group chips and the shown group's list.
        for (std::size_t i = 0; i < groups.size(); ++i) {
          if (i > 0) ImGui::SameLine();
          // Fixed before the button for the same reason as with the tabs. A clicked chip changes
          // only the remembered id; `shown` was settled earlier, so its list appears on the next
          // frame.
          const bool on = &groups[i] == shown;
          if (on) ImGui::PushStyleColor(ImGuiCol_Button, ui::Color32{accent.r, accent.g, accent.b, 60}.packed());
          // The account id after "###" keeps two accounts with the same label apart.
          const std::string chip = "\u25cf " + groups[i].title + "###chip_" + groups[i].id;
          if (ImGui::SmallButton(chip.c_str())) picker.shown_model_group = groups[i].id;
          if (on) ImGui::PopStyleColor();
        }
        // The shown group's header: who or what it is, and its refresh.
        if (shown->subtitle) {
          ImGui::TextDisabled("%s", ::vessarin::chat_text::ellipsize_middle(*shown->subtitle, 38).c_str());
        }
        if (shown->refresh_hint) {
          if (shown->subtitle) ImGui::SameLine();
          // The groups were built before this click, so the new status line replaces the subtitle
          // on the next frame.
          if (draw_refresh_button(ctx, *shown->refresh_hint).clicked) refresh_model_group(panel, lists, shown->id);
        }
        ui::ScrollAreaOptions opts;
        opts.height = height;
        const ModelGroup& g = *shown;
        ui::scroll_area(ctx, "model_group_list", opts, [&] {
          if (g.entries.empty()) {
            ImGui::TextDisabled("No models \u2014 add some in Account Manager.");
            return;
          }
          ui::virtual_list(ctx, "model_group_rows", g.entries.size(), 28, [&](std::size_t i) {
            bool clicked = false;
            draw_model_row(ctx, g, g.entries[i], g.id == active_group && g.entries[i].id == active_model, false,
                           accent, clicked);
            if (clicked) picked = std::make_pair(g.id, g.entries[i].id);
          });
        });
      }
      // Runs after the scroll area has ended. The strings in `picked` belong to this frame, so the
      // views passed on stay valid while pick_model clears the search and rewrites the panel's
      // ids.
      if (picked) pick_model(panel, picker, picked->first, picked->second, grok_model, files);
      // 15. The status of the last sign-in or sign-out closes the page.
      if (lists.sign_in_status) {
        ImGui::Separator();
        ImGui::TextWrapped("%s", lists.sign_in_status->c_str());
      }
    }
  }
  // 5. Footer.
  ImGui::Separator();
  const std::string done = ui::icon_label(ui::Icon::Check, "Done");
  const float w = ImGui::CalcTextSize(done.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  // Pushes the button to the right edge by the width left over: 340 available and a button of 60
  // move the cursor by 280. The lower bound of 0 keeps a button wider than the space from being
  // moved to the left.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - w));
  if (ImGui::Button(done.c_str())) close = true;
  if (ImGui::IsItemHovered()) ui::tooltip("Keep these settings and close");
}

void run_settings_popup_body(ui::Context& ctx, PanelServices& panel, ModelListState& lists, ModelPickerView& picker, app::CommandList& commands, const PickerSources& sources,
                             std::string& grok_model, settings::PermissionMode& mode, ui::Color32 accent,
                             const ChoiceFiles& files, bool& close) {
  ImGui::BeginGroup();
  // An item without height that holds the group at least 340 wide, so the popup does not get
  // narrower when a page has little on it.
  ImGui::Dummy(ImVec2(340, 0));
  ImGui::PushItemWidth(340);
  tint_visuals_from_accent(ctx, [&] {
    draw_run_settings_popup(ctx, panel, lists, picker, commands, sources, grok_model, mode, accent, files, close);
  });
  ImGui::PopItemWidth();
  ImGui::EndGroup();
}

// Overwrites the panel's choices with those from the settings. The Grok model itself is not among
// them: `grok_models` is the account's list, which the panel keeps as `account_models`.
void adopt_model_choices(PanelServices& panel, const settings::ModelChoices& c) {
  panel.accounts = c.accounts;
  panel.provider_family = c.active_provider;
  panel.selected_account = c.selected_account;
  panel.codex_model = c.codex_model;
  panel.copilot_model = c.copilot_model;
  panel.reasoning_effort = c.reasoning_effort;
  panel.codex_models = c.codex_models;
  panel.account_models = c.grok_models;
  panel.copilot_models = c.copilot_models;
  // Comes last, because the connection is read anew and that has to start from the accounts and
  // the provider just copied in.
  invalidate_model_connection(panel);
}

// The reverse of adopt_model_choices, over the same nine fields. A field added to only one of the
// two would be lost on the way from the panel to the settings and back.
settings::ModelChoices model_choices_of(const PanelServices& panel) {
  settings::ModelChoices c;
  c.active_provider = panel.provider_family;
  c.accounts = panel.accounts;
  c.selected_account = panel.selected_account;
  c.codex_model = panel.codex_model;
  c.reasoning_effort = panel.reasoning_effort;
  c.copilot_model = panel.copilot_model;
  c.codex_models = panel.codex_models;
  c.grok_models = panel.account_models;
  c.copilot_models = panel.copilot_models;
  return c;
}

void invalidate_model_connection(PanelServices& panel) {
  // The cached answer is dropped before the new read is asked for, so an answer for the earlier
  // choices cannot be taken for the current one.
  panel.github.connection_cache.reset();
  refresh_model_connection(panel);
}

}  // namespace vessarin::agent_panel
