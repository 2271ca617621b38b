/*
 * Builds the chip's text from the chat, the panel and the chosen mode, draws it as a pill and runs
 * the popup behind it. draw_run_settings_footer gathers the facts anew on each call, while the
 * usable accounts, the choice files and the popup's sources stay in the focus's ComposerCaches
 * between calls. The popup works on its own copy of the account list, which chip_usable_accounts
 * refreshes whenever it rebuilds the cached one.
 */
#include "composer/run_settings_footer.hpp"

#include <imgui.h>

#include <algorithm>

#include "composer/accent_glow.hpp"
#include "composer/composer_caches.hpp"
#include "account_manager/model_picker.hpp"
#include "chat_parts/run_services.hpp"
#include "composer/composer_focus.hpp"
#include "chat_text/text_helpers.hpp"
#include "credentials/codex_session.hpp"
#include "credentials/grok_session.hpp"
#include "credentials/secret_store.hpp"
#include "ui/icons.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

// Character limits for the single parts, and `whole` for the joined text. Roomy parts of 18 and 10
// with two separators of 3 make 34, so a mode label of more than 8 characters gets the joined text
// cut as well.
struct RunChipLimits {
  std::size_t route;
  std::size_t model;
  std::size_t effort;
  std::size_t whole;
};
// An empty composer leaves the row to the chip; with text it yields room.
constexpr RunChipLimits kRunChipRoomy{24, 18, 10, 42};
constexpr RunChipLimits kRunChipTight{16, 12, 6, 28};
constexpr float kRunChipHeight = 22;
constexpr float kRunChipMin = 148;
constexpr float kRunChipMinTyping = 118;

// The returned reference points into the caches and its contents change at the next rebuild, so a
// caller that keeps the list has to copy it.
const std::vector<credentials::Account>& chip_usable_accounts(PanelServices& panel, ComposerFocus& focus) {
  ComposerCaches& caches = composer_caches(focus);
  // The connection answer is dropped whenever the accounts or the choice
  // change; the usable list is renewed with it.
  if (!caches.usable_accounts || !panel.github.connection_cache) {
    // Which keys the secret store holds comes from the pool's last read.
    std::vector<credentials::Account> usable;
    const std::vector<std::string>& keyed = model_connection_facts(panel).keyed_accounts;
    for (const credentials::Account& a : panel.accounts) {
      if (!a.enabled) continue;
      // An account that needs a key counts only when its id is among the keyed ones; for the
      // others being enabled is enough.
      if (a.needs_api_key() && std::find(keyed.begin(), keyed.end(), a.id) == keyed.end()) continue;
      usable.push_back(a);
    }
    caches.usable_accounts = std::move(usable);
    // The accounts may change while the popup is open (the account manager
    // reloads them); its usable list follows, copied only when renewed.
    if (caches.popup_sources) caches.popup_sources->usable_accounts = *caches.usable_accounts;
  }
  return *caches.usable_accounts;
}

PickerSources run_settings_popup_sources(PanelServices& panel, ComposerFocus& focus) {
  PickerSources sources;
  (void)model_connection_facts(panel);
  add_subscription_sessions(sources, panel);
  sources.github_login = panel.github.github_login;
  sources.usable_accounts = chip_usable_accounts(panel, focus);
  return sources;
}

}  // namespace

RunSettingsChip run_settings_chip(const RunSettingsChipFacts& f) {
  const RunChipLimits& lim = text::is_blank(f.composer_text) ? kRunChipRoomy : kRunChipTight;
  // A run whose label is unknown or empty falls through to the model label, or to the offer to
  // connect.
  const bool route_shown = f.running && f.run_label && !f.run_label->empty();
  std::string body;
  if (route_shown) {
    body = chat_text::ellipsize_middle(*f.run_label, lim.route);
  } else if (f.connected) {
    body = chat_text::ellipsize_middle(f.model_label, lim.model);
  } else {
    body = "Connect a model";
  }
  // The effort is the panel's present choice, not part of the run's label, so it is left out
  // beside a running route. Model "m1", effort "High" and mode "Auto" give "m1 · High · Auto";
  // during a run labelled "r1" the text is "r1 · Auto".
  if (f.effort && !route_shown) body += " \u00b7 " + chat_text::ellipsize_middle(*f.effort, lim.effort);
  body += " \u00b7 " + f.mode;
  RunSettingsChip chip;
  chip.text = chat_text::ellipsize_middle(body, lim.whole);
  if (route_shown) {
    chip.hover = "This run: " + *f.run_label +
                 "\n\nClick to change model, thinking effort & permission mode for the next prompt.";
  } else if (f.connected) {
    chip.hover = chip.text + "\n\nModel, thinking effort & permission mode";
  } else {
    chip.hover = "No model connected yet - click to set one up";
  }
  return chip;
}

float draw_run_settings_footer(ui::Context& ctx, PanelServices& panel, ComposerFocus& focus, ChatChannel& chat,
                               ModelListState& lists, ModelPickerView& picker, app::CommandList& commands, std::string& grok_model,
                               settings::PermissionMode& mode, ui::Color32 accent, float row_height, float right) {
  const ui::Visuals& v = ctx.visuals();
  RunSettingsChipFacts facts;
  facts.composer_text = chat.prompts.composer_text;
  facts.running = chat.run.running;
  facts.run_label = chat.report.run_model_label;
  const std::vector<credentials::Account>& usable = chip_usable_accounts(panel, focus);
  facts.connected = has_model_connection(panel);
  facts.model_label = model_chip_label(panel, grok_model, usable);
  ComposerCaches& caches = composer_caches(focus);
  if (!caches.choice_files) caches.choice_files = ChoiceFiles{settings::UserFolders::for_user()};
  const EffortRoute route = check_effort_for_route(panel, grok_model, *caches.choice_files);
  // A route without effort levels leaves the fact unset, which drops the effort part from the
  // chip.
  if (!route.levels.empty()) facts.effort = std::string(effort_label(panel.reasoning_effort));
  facts.mode = std::string(mode_short_label(mode));
  const RunSettingsChip chip = run_settings_chip(facts);

  std::string label;
  label += ui::icon_text(ui::Icon::SlidersHorizontal);
  label += " " + chip.text;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 ts = ImGui::CalcTextSize(label.c_str());
  const bool typing = !text::is_blank(chat.prompts.composer_text);
  const float h = std::min(row_height, kRunChipHeight);
  // The label gets 8 points on either side. While typing, a label 90 wide asks for 106 and is
  // raised to 118; the room up to `right` then caps that, and the floor of 1 keeps the size from
  // being zero, which InvisibleButton does not accept.
  const float w = std::max(1.0f, std::min(std::max(typing ? kRunChipMinTyping : kRunChipMin, ts.x + 16), right - at.x));
  const float y = at.y + (row_height - h) / 2;
  ImGui::SetCursorScreenPos(ImVec2(at.x, y));
  const bool clicked = ImGui::InvisibleButton("run_settings_chip", ImVec2(w, h));
  const bool hovered = ImGui::IsItemHovered();
  const ui::Rect r{at.x, y, at.x + w, y + h};
  const ui::Painter p = ui::Painter::window();
  p.rect_filled(r, ui::CornerRadii::same(h / 2), ui::scale_color(v.faint_bg, 0.35f));
  ImGui::GetWindowDrawList()->AddRect(ImVec2(r.x0 + 0.5f, r.y0 + 0.5f), ImVec2(r.x1 - 0.5f, r.y1 - 0.5f),
                                      ui::scale_color(v.text_color(), 0.65f).packed(), h / 2 - 0.5f, 0, 1.0f);
  // A chip capped by `right` can be narrower than its label, so the text is clipped to the pill.
  ImGui::PushClipRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), true);
  const ui::Color32 text_colour = facts.connected ? accent : v.weak_text_color();
  ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 8, y + (h - ts.y) / 2), text_colour.packed(), label.c_str());
  ImGui::PopClipRect();
  if (hovered) {
    ui::set_cursor(ui::Cursor::PointingHand);
    ImGui::SetTooltip("%s", chip.hover.c_str());
  }
  accent_glow_on_hover(ctx, hovered, r, accent, "ctx-hover");
  if (clicked) {
    ImGui::OpenPopup("composer_ctx_popup");
    // Every click replaces the sources, so the popup opens with the present accounts and sessions.
    caches.popup_sources = run_settings_popup_sources(panel, focus);
  }
  if (ImGui::BeginPopup("composer_ctx_popup")) {
    // The body below dereferences the sources, so they are fetched here when the popup is open but
    // the caches hold none.
    if (!caches.popup_sources) caches.popup_sources = run_settings_popup_sources(panel, focus);
    bool close = false;
    run_settings_popup_body(ctx, panel, lists, picker, commands, *caches.popup_sources, grok_model, mode, accent,
                            *caches.choice_files, close);
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  } else {
    // Dropping the copy once the popup is closed also ends its updates in chip_usable_accounts.
    caches.popup_sources.reset();
  }
  return r.x1;
}

}  // namespace vessarin::agent_panel
