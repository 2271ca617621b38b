// The mission details card's settings block: when the mission was created
// and completed, its campaign, and its two launch overrides (the thinking
// effort and the model route) with their pickers. The block never writes:
// a change becomes the board's SetEffort or SetRoute action.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/run_start/model_offer.hpp"
#include "board/board_tab.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "ui/context.hpp"

namespace vessarin::board_tab {

using RouteChoice = agent::run_start::ModelChoice;

// The provider id ("grok", "codex", "copilot" for 0, 1, 2) alone when the
// trimmed model is empty, else "{id}:{trimmed model}".
std::string format_route_label(int provider_kind, std::string_view model);
// The route text a choice stands for: the provider form for the built-in
// providers, "account:{id}:{model}" (both trimmed) for every other.
std::string route_choice_text(const RouteChoice& choice);

// "inherits app Run Settings", or "{label} · mission".
std::string effort_label(const std::optional<board::ReasoningEffort>& effort);
// "Auto", "None", "Minimal", "Light", "Medium", "High", "Extra High", "Ultra".
std::string_view effort_name(board::ReasoningEffort effort);
// The display form of a route text: "Inherit", "{provider} · current model",
// "{provider} · {model}", "{account} · {model}", "Unavailable · {why}".
std::string route_label(std::string_view route);
// "mission", "campaign", "agent", "app".
std::string_view route_origin_label(brain::missions::RouteOrigin origin);

// The campaign's missions among `missions`: "{done}/{all}, {blocked}
// blocked", or "{done}/{all}" when none is blocked; none without missions.
std::optional<std::string> campaign_progress(const std::vector<board::Quest>& missions, std::string_view campaign_id);
// The created row's text: the local time, the stored text when it does not
// parse, "not recorded" when blank.
std::string created_text(std::string_view created_at);

// A change of a picker: the new value (none = inherit).
template <typename T>
struct PickerChange {
  std::optional<T> value;
};

std::optional<PickerChange<board::ReasoningEffort>> effort_picker(ui::Context& ctx, const std::string& id_salt,
                                                                  const std::optional<board::ReasoningEffort>& current);
std::optional<PickerChange<std::string>> route_picker(ui::Context& ctx, const std::string& id_salt,
                                                      const std::optional<std::string>& current,
                                                      std::string_view inherit_label,
                                                      std::span<const RouteChoice> choices);

// The whole block; a change is written into `action`.
void draw_mission_settings(ui::Context& ctx, const board::Quest& mission, const board::BoardTab& board,
                           std::span<const RouteChoice> route_choices, std::optional<board::BoardAction>& action);

}  // namespace vessarin::board_tab
