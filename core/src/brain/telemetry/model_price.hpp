// The one price table of the program: US dollars per million tokens by
// model name, for the cost line of a run's footer and the usage dashboard's
// estimates, so both price a run alike.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace vessarin::brain::telemetry {

// Input and output price per million tokens.
using ModelPrice = std::pair<double, double>;

// The price of `model` after agent::providers::normalize_model_name: the
// first row of the table whose pattern matches, replaced by any later
// matching row whose pattern is at least as long; none for an empty name or
// no match.
std::optional<ModelPrice> lookup_model_price(std::string_view model);

// True when `name` begins with `pattern`, or one of its segments (split at
// spaces and slashes) does: "anthropic/claude-sonnet-4-5" matches
// "claude-sonnet-4", "openai/o3-mini" matches "o3", "gpt-4o3" does not.
bool model_pattern_matches(std::string_view name, std::string_view pattern);

}  // namespace vessarin::brain::telemetry
