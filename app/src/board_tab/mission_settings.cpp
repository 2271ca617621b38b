/*
 * Draws one mission's settings block with Dear ImGui and builds the short texts it shows. Each
 * frame draw_mission_settings reads the mission and the board, finds the campaign, works out which
 * route takes effect and draws the two pickers. The pickers return an optional change, which the
 * block wraps with the mission's id. Route texts tie the parts together: route_choice_text builds
 * the text for each offered model, route_picker finds the saved one by comparing strings, and
 * route_label parses a text into words for display.
 */
#include "board_tab/mission_settings.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "agent/run_start/model_route.hpp"
#include "board/board_text.hpp"
#include "board_tab/blueprint_canvas.hpp"
#include "board_tab/board_look.hpp"
#include "chat_text/text_helpers.hpp"
#include "ui/fonts.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::board_tab {

namespace rs = agent::run_start;
using board::ReasoningEffort;
using brain::missions::RouteOrigin;

namespace {

// The position is the provider number: format_route_label indexes by it, and route_choice_text
// searches by key and passes back the position found. The limit 2 in format_route_label is the
// last index here, so the two must change together.
constexpr std::array<std::string_view, 3> kProviderIds = {"grok", "codex", "copilot"};
constexpr float kPickerWidth = 280;

std::string_view provider_label(rs::RouteKind kind) {
  switch (kind) {
    case rs::RouteKind::Grok: return "Grok";
    case rs::RouteKind::Codex: return "Codex";
    case rs::RouteKind::Copilot: return "GitHub Copilot";
  }
  return "Grok";
}

// Whitespace counts as no text, so a stored route of two spaces inherits just as a missing one
// does.
bool blank(const std::optional<std::string>& text) { return !text || text::trim(*text).empty(); }

// The pointer leads into board.campaigns and holds only while that vector is unchanged. With
// duplicate ids the first one wins, and an unknown id gives nullptr.
const board::Campaign* find_campaign(const board::BoardTab& board, std::string_view id) {
  for (const board::Campaign& c : board.campaigns) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// ImGui applies this width to the next item only, so the call must come right before BeginCombo.
// With 200 points left the picker is 200 wide, with 500 left it is 280.
void combo_width() { ImGui::SetNextItemWidth(std::min(kPickerWidth, ImGui::GetContentRegionAvail().x)); }

}  // namespace

std::string format_route_label(int provider_kind, std::string_view model) {
  // Negatives are raised to 0 before the cast, because -1 as a size_t would be huge and end up as
  // 2. So -1 gives "grok" and 7 gives "copilot".
  const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(std::max(provider_kind, 0)), 2);
  std::string out(kProviderIds[index]);
  const std::string_view trimmed = text::trim(model);
  if (!trimmed.empty()) {
    out += ':';
    out += trimmed;
  }
  return out;
}

std::string route_choice_text(const RouteChoice& choice) {
  for (std::size_t i = 0; i < kProviderIds.size(); ++i) {
    // The key must equal a built-in id exactly. Key "codex" with model " m1 " gives "codex:m1",
    // while key "team" falls through to "account:team:m1".
    if (choice.key == kProviderIds[i]) return format_route_label(static_cast<int>(i), choice.model);
  }
  return "account:" + std::string(text::trim(choice.key)) + ":" + std::string(text::trim(choice.model));
}

std::string_view effort_name(ReasoningEffort effort) {
  switch (effort) {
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

std::string effort_label(const std::optional<ReasoningEffort>& effort) {
  // No effort and Auto are different states: without one the app's Run Settings decide, while Auto
  // is an override of its own and reads "Auto · mission".
  if (!effort) return "inherits app Run Settings";
  return std::string(effort_name(*effort)) + " \u00b7 mission";
}

std::string route_label(std::string_view route) {
  const rs::ModelRoute parsed = rs::parse_agent_model_route(route);
  switch (parsed.kind) {
    case rs::ModelRoute::Kind::Inherit: return "Inherit";
    case rs::ModelRoute::Kind::Provider:
      if (!parsed.model) return std::string(provider_label(parsed.provider)) + " \u00b7 current model";
      return std::string(provider_label(parsed.provider)) + " \u00b7 " + *parsed.model;
    case rs::ModelRoute::Kind::AccountModel: return parsed.account_id + " \u00b7 " + parsed.model.value_or("");
    // A route that does not parse is still shown, with the parser's message, so the user can see
    // why it cannot be used.
    case rs::ModelRoute::Kind::Invalid: return "Unavailable \u00b7 " + parsed.message;
  }
  return "Inherit";
}

std::string_view route_origin_label(RouteOrigin origin) {
  switch (origin) {
    case RouteOrigin::Mission: return "mission";
    case RouteOrigin::Campaign: return "campaign";
    case RouteOrigin::Agent: return "agent";
    // No origin means that no level holds a route, which leaves the app's own selection.
    case RouteOrigin::None: return "app";
  }
  return "app";
}

std::optional<std::string> campaign_progress(const std::vector<board::Quest>& missions, std::string_view campaign_id) {
  const board::CampaignMissionCounts counts = board::campaign_mission_counts(missions, campaign_id);
  // Without missions there is no text at all instead of "0/0", so the caller can leave the counter
  // out. With 5 missions, 2 completed and 1 blocked, the result is "2/5, 1 blocked".
  if (counts.total == 0) return std::nullopt;
  std::string out = std::to_string(counts.completed) + "/" + std::to_string(counts.total);
  if (counts.blocked != 0) out += ", " + std::to_string(counts.blocked) + " blocked";
  return out;
}

std::string created_text(std::string_view created_at) {
  if (auto local = board::format_local_timestamp(created_at)) return *local;
  if (text::trim(created_at).empty()) return "not recorded";
  return std::string(created_at);
}

// The result has two layers: an empty outer optional means nothing was picked this frame, while a
// PickerChange with an empty value means the user picked inherit. Testing only the inner value
// would mix the two up.
std::optional<PickerChange<ReasoningEffort>> effort_picker(ui::Context& ctx, const std::string& id_salt,
                                                           const std::optional<ReasoningEffort>& current) {
  std::optional<PickerChange<ReasoningEffort>> change;
  const std::string closed = current ? std::string(effort_name(*current)) : "Inherit app Run Settings";
  combo_width();
  if (ImGui::BeginCombo(("##" + id_salt).c_str(), closed.c_str())) {
    if (ImGui::Selectable("Inherit app Run Settings", !current)) change = PickerChange<ReasoningEffort>{};
    widgets::hover_tooltip(ctx, "effort_inherit_tip", "Use the current Run Settings effort when this mission launches.");
    ImGui::Separator();
    // Relies on the efforts being numbered without gaps from 0 with Ultra as the last. A value
    // added after Ultra would not be listed.
    for (int i = 0; i <= static_cast<int>(ReasoningEffort::Ultra); ++i) {
      const auto effort = static_cast<ReasoningEffort>(i);
      ImGui::PushID(i);
      // An empty `current` equals no effort, so while the mission inherits only the first entry is
      // marked.
      if (ImGui::Selectable(std::string(effort_name(effort)).c_str(), current == effort)) {
        change = PickerChange<ReasoningEffort>{effort};
      }
      widgets::hover_tooltip(ctx, "effort_tip",
                             effort == ReasoningEffort::Auto
                                 ? "Use this provider/model's default and omit the effort request field."
                                 : "Use this effort only when this mission launches. Unsupported targets safely fall "
                                   "back to their default.");
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return change;
}

// Works on route texts, not on indices into `choices`, so a saved route keeps its meaning when the
// offered models change. The result has the same two layers as effort_picker's.
std::optional<PickerChange<std::string>> route_picker(ui::Context& ctx, const std::string& id_salt,
                                                      const std::optional<std::string>& current,
                                                      std::string_view inherit_label,
                                                      std::span<const RouteChoice> choices) {
  (void)ctx;
  std::optional<PickerChange<std::string>> change;
  const bool has_route = !blank(current);
  const std::string closed = has_route ? route_label(*current) : std::string(inherit_label);
  combo_width();
  if (ImGui::BeginCombo(("##" + id_salt).c_str(), closed.c_str())) {
    if (ImGui::Selectable(std::string(inherit_label).c_str(), !has_route)) change = PickerChange<std::string>{};
    // Trimmed because route_choice_text trims its parts too. A stray space in the stored route
    // would otherwise make an offered model look unavailable.
    const std::string current_text = has_route ? std::string(text::trim(*current)) : std::string();
    // Runs parallel to `choices`: texts[i] is both what choice i is compared by and what picking
    // it returns. It is built only while the combo is open.
    std::vector<std::string> texts;
    texts.reserve(choices.size());
    for (const RouteChoice& c : choices) texts.push_back(route_choice_text(c));
    // A saved route that no choice produces gets a notice here, and no entry is marked as
    // selected. Opening the list does not change it; it stays until the user picks something.
    if (has_route && std::find(texts.begin(), texts.end(), current_text) == texts.end()) {
      ImGui::Separator();
      weak_text("Saved route unavailable: " + route_label(current_text));
    }
    const std::string* group = nullptr;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      // Compares with the preceding heading only, so choices must arrive with their groups
      // together. Groups A, A, B, A would draw three headings, the last repeating A.
      if (group == nullptr || *group != choices[i].group) {
        ImGui::Separator();
        weak_text(choices[i].group);
        group = &choices[i].group;
      }
      // The same model name can occur in two groups. The index keeps their ImGui IDs apart, so
      // that a click reaches the right entry.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(choices[i].model.c_str(), has_route && texts[i] == current_text)) {
        change = PickerChange<std::string>{texts[i]};
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return change;
}

// The sections depend on their order, since the campaign found for its own row also supplies a
// route further down. Controls assign `action` directly: if several fire in one frame the last one
// drawn wins, and if none does the caller's value stays.
void draw_mission_settings(ui::Context& ctx, const board::Quest& mission, const board::BoardTab& board,
                           std::span<const RouteChoice> route_choices, std::optional<board::BoardAction>& action) {
  // Created and completed.
  ImGui::TextUnformatted("\u2022  Created");
  ImGui::SameLine(0, 8);
  if (auto local = board::format_local_timestamp(mission.created_at)) {
    colored_text(kCyan, *local);
    widgets::hover_tooltip(ctx, "created_tip", mission.created_at);
  } else {
    ImGui::TextUnformatted(created_text(mission.created_at).c_str());
  }
  // A mission without a completion time gets no row, unlike the created row, which is drawn in
  // either case.
  if (!blank(mission.completed_at)) {
    ImGui::TextUnformatted("\u2022  Completed");
    ImGui::SameLine(0, 8);
    if (auto local = board::format_local_timestamp(*mission.completed_at)) {
      colored_text(kGreen, *local);
      widgets::hover_tooltip(ctx, "completed_tip", *mission.completed_at);
    } else {
      ImGui::TextUnformatted(mission.completed_at->c_str());
    }
  }
  ImGui::Dummy(ImVec2(0, 4));
  // The campaign.
  const board::Campaign* campaign = nullptr;
  ImGui::TextUnformatted("\u2022  Campaign");
  ImGui::SameLine(0, 8);
  if (!mission.campaign_id) {
    ImGui::TextUnformatted("Standalone");
  } else {
    campaign = find_campaign(board, *mission.campaign_id);
    // The mission names a campaign that the board does not hold. The id row below is still drawn,
    // so the reference can be traced.
    if (campaign == nullptr) {
      colored_text(kAmber, "missing campaign record");
    } else {
      colored_text(kCyan, chat_text::replace_unsupported_glyphs(campaign->title));
      ImGui::SameLine(0, 8);
      // The badge the campaign wears on the blueprint: a running campaign
      // without an open card reads "ready", not its stored word.
      const StatusBadge badge = campaign_status_badge(campaign->status, board.campaign_has_open_card(campaign->id));
      colored_text(badge.color, badge.label);
      if (auto progress = campaign_progress(board.missions, campaign->id)) {
        ImGui::SameLine(0, 8);
        ImGui::PushFont(ui::monospace_font(ImGui::GetFontSize()));
        ImGui::TextUnformatted(progress->c_str());
        ImGui::PopFont();
      }
    }
    ImGui::TextUnformatted("id");
    ImGui::SameLine(0, 8);
    ImGui::TextUnformatted(board::short_id(*mission.campaign_id).c_str());
    widgets::hover_tooltip(ctx, "campaign_id_tip", *mission.campaign_id);
    if (campaign != nullptr && !text::trim(campaign->goal).empty()) {
      ImGui::Dummy(ImVec2(0, 3));
      // The goal goes through "%s" because TextWrapped takes a format string, and a percent sign
      // in the goal would otherwise be read as a directive.
      ImGui::TextWrapped("goal: %s", board::truncate_with_dots(campaign->goal, 180).c_str());
    }
  }
  // The thinking effort.
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted("Thinking effort");
  ImGui::TextUnformatted(("effective: " + effort_label(mission.reasoning_effort)).c_str());
  widgets::hover_tooltip(ctx, "effort_effective_tip",
                         "Mission effort overrides Run Settings only for this launch. Auto deliberately uses the "
                         "provider/model default.");
  if (auto change = effort_picker(ctx, "mission_reasoning_effort" + mission.id, mission.reasoning_effort)) {
    action = board::action::SetEffort{mission.id, change->value};
  }
  if (mission.reasoning_effort) {
    // The part after ## is not shown but enters the ID. Both reset buttons carry the same visible
    // words in one window and would collide without it.
    if (ImGui::Button("Reset to inherit##effort")) action = board::action::SetEffort{mission.id, std::nullopt};
    widgets::hover_tooltip(ctx, "effort_reset_tip", "Clear this mission override and use the app's Run Settings effort.");
  }
  // The model route.
  std::optional<std::string> agent_route;
  if (mission.assigned_agent) {
    // Stays empty when no agent is assigned or the board does not know the agent, and that level
    // is then skipped.
    if (auto it = board.agents.find(*mission.assigned_agent); it != board.agents.end()) agent_route = it->second.agent.model;
  }
  // Null both for a standalone mission and for a missing campaign record, so neither contributes a
  // campaign route.
  const std::optional<std::string> campaign_route = campaign != nullptr ? campaign->model_route : std::nullopt;
  // A blank mission route is passed as none. Handed over as it is, a text of spaces would count as
  // a route of the mission and could hide the campaign's or the agent's.
  const auto [effective, origin] = brain::missions::resolve_inherited_route(
      blank(mission.model_route) ? std::nullopt : mission.model_route, campaign_route, agent_route);
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted("Model route");
  const std::string effective_text =
      "effective: " + (effective ? route_label(*effective) : std::string("app selection")) + " \u00b7 " +
      std::string(route_origin_label(origin));
  ImGui::TextUnformatted(effective_text.c_str());
  const bool in_campaign = mission.campaign_id.has_value();
  const std::string_view inherit = in_campaign ? "Inherit campaign / agent / app" : "Inherit assigned agent / app";
  if (auto change = route_picker(ctx, "mission_model_route" + mission.id, mission.model_route, inherit, route_choices)) {
    action = board::action::SetRoute{mission.id, change->value};
  }
  // Uses the same blank test as the picker, so the button appears just when the picker shows a
  // route of the mission's own.
  if (!blank(mission.model_route)) {
    if (ImGui::Button("Reset to inherit##route")) action = board::action::SetRoute{mission.id, std::nullopt};
    widgets::hover_tooltip(ctx, "route_reset_tip",
                           in_campaign ? "Clear this mission overlay so it inherits campaign, then agent, then app."
                                       : "Clear this mission overlay so it inherits the assigned agent, then the app.");
  }
}

}  // namespace vessarin::board_tab
