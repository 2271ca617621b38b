// Checks on the model routes an agent pins to planned missions. A route may
// only come from the run's connected-route catalogue, and its rationale may
// only restate catalogue facts: the catalogue says nothing trustworthy about
// quality, speed or price, so a rationale that ranks routes, quotes prices,
// copies catalogue rows or carries injected instructions is rejected, and it
// must say in so many words that quality, speed and cost are unknown.
// Pure text checking: no files, no model.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::tools {

// What the check reads of one planned mission (as the planning tool trimmed it).
struct PlannedMissionRoute {
  std::string name;
  std::optional<std::string> model_route;
  std::optional<std::string> model_rationale;
};

// The first violation among the missions, in plan order, as a message for the
// agent that starts with `label` ("CampaignDraft" or "CampaignPlan"); nothing
// when the plan passes. `catalogue_routes` are the route texts of the run's
// connected routes.
std::optional<std::string> validate_mission_routes(std::string_view label,
                                                   std::span<const PlannedMissionRoute> missions,
                                                   std::span<const std::string> catalogue_routes);

enum class WordDirection { Forward, Backward };

// The nearest word from `position` in `direction` that is not a stop word,
// looking at no more than three words; returned as written.
std::optional<std::string> nearest_content_word(const std::vector<std::string>& words, std::size_t position,
                                                WordDirection direction);

}  // namespace vessarin::tools
