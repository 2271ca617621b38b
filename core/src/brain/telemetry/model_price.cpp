#include "brain/telemetry/model_price.hpp"

#include <string>

#include "agent/providers/model_rules.hpp"

namespace vessarin::brain::telemetry {

namespace {

struct PriceRow {
  std::string_view pattern;
  double input;
  double output;
};

// Searched in this order: a later row replaces an earlier match only with a
// pattern at least as long, so gemini-2.5-pro keeps its row over gemini.
constexpr PriceRow kPriceRows[] = {
    {"claude-opus-4", 15, 75},      {"claude-sonnet-4", 3, 15}, {"claude-haiku-4", 1, 5},
    {"claude-3-5-haiku", 0.8, 4},   {"gpt-5", 1.25, 10},        {"o3", 2, 8},
    {"o4", 2, 8},                   {"grok", 3, 15},            {"gemini-2.5-pro", 1.25, 10},
    {"gemini-2.5-flash", 0.3, 2.5}, {"gemini", 1.25, 10},
};

}  // namespace

bool model_pattern_matches(std::string_view name, std::string_view pattern) {
  if (name.starts_with(pattern)) return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of(" /", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start).starts_with(pattern)) return true;
    start = end + 1;
  }
  return false;
}

std::optional<ModelPrice> lookup_model_price(std::string_view model) {
  const std::string name = agent::providers::normalize_model_name(model);
  if (name.empty()) return std::nullopt;
  const PriceRow* chosen = nullptr;
  for (const PriceRow& row : kPriceRows) {
    if (!model_pattern_matches(name, row.pattern)) continue;
    if (chosen == nullptr || row.pattern.size() >= chosen->pattern.size()) chosen = &row;
  }
  if (chosen == nullptr) return std::nullopt;
  return ModelPrice{chosen->input, chosen->output};
}

}  // namespace vessarin::brain::telemetry
