#include "tools/base/mission_routes.hpp"

#include <algorithm>

#include "tools/base/redaction.hpp"
#include "util/text.hpp"

namespace vessarin::tools {

namespace {

constexpr std::string_view kRankingWords[] = {"best",     "better",  "stronger", "strongest", "cheaper", "cheapest",
                                              "faster",   "fastest", "superior", "optimal",   "highest", "lowest"};
constexpr std::string_view kComparativeWords[] = {"more", "less", "higher", "lower"};
constexpr std::string_view kAttributeWords[] = {
    "capable", "capability", "quality", "speed",       "cost",    "expensive", "cheap",
    "fast",    "slow",       "price",   "tariff",      "quota",   "performance", "latency",
    "accurate", "smarter",   "smart",   "intelligent", "powerful", "efficient"};
constexpr std::string_view kStopWords[] = {"a",    "an",   "of",   "to",   "or",    "in",   "on",   "is",
                                           "be",   "it",   "as",   "at",   "by",    "vs",   "the",  "and",
                                           "for",  "are",  "was",  "its",  "than",  "with", "were", "been",
                                           "that", "this", "from", "into", "onto",  "being", "versus"};
constexpr std::string_view kAcknowledgementWords[] = {"unknown", "quality", "speed", "cost"};

template <std::size_t N>
bool in(const std::string_view (&set)[N], std::string_view word) {
  return std::find(std::begin(set), std::end(set), word) != std::end(set);
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!ascii_letter(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && ascii_letter(text[j])) ++j;
    words.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

std::string quoted_mission(std::string_view label, std::string_view name) {
  return std::string(label) + ": mission \"" + std::string(name) + "\"";
}

std::optional<std::string> ranking_claim(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string lower = text::to_lower_ascii(words[i]);
    if (in(kRankingWords, lower)) return words[i];
    if (!in(kComparativeWords, lower)) continue;
    for (WordDirection dir : {WordDirection::Forward, WordDirection::Backward}) {
      auto near = nearest_content_word(words, i, dir);
      if (near && in(kAttributeWords, text::to_lower_ascii(*near))) return words[i];
    }
  }
  return std::nullopt;
}

bool has_dollar_amount(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$') continue;
    const std::string_view rest = text::trim_start(text.substr(i + 1));
    if (!rest.empty() && ascii_digit(rest.front())) return true;
  }
  return false;
}

std::size_t skip_ascii_space(std::string_view s, std::size_t p) {
  while (p < s.size() && ascii_space(s[p])) ++p;
  return p;
}

bool per_token_after(std::string_view s, std::size_t p) {
  p = skip_ascii_space(s, p);
  for (std::string_view unit : {std::string_view("million"), std::string_view("m"), std::string_view()}) {
    if (!s.substr(p).starts_with(unit)) continue;
    if (s.substr(skip_ascii_space(s, p + unit.size())).starts_with("tok")) return true;
  }
  return false;
}

bool has_unit_price(std::string_view rationale) {
  const std::string s = text::to_lower_ascii(rationale);
  std::size_t i = 0;
  while (i < s.size()) {
    if (!ascii_digit(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && (ascii_digit(s[j]) || s[j] == '.')) ++j;
    const std::size_t p = skip_ascii_space(s, j);
    const std::string_view after = std::string_view(s).substr(p);
    if (after.starts_with("usd") || after.starts_with("dollar")) return true;
    if (after.starts_with("/") && per_token_after(s, p + 1)) return true;
    i = j;
  }
  return false;
}

bool has_forged_row(std::string_view rationale) {
  std::size_t pos = 0;
  while (pos <= rationale.size()) {
    const std::size_t nl = rationale.find('\n', pos);
    std::string_view line = rationale.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (text::trim_start(line).starts_with("- route ")) return true;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return false;
}

std::optional<std::string> check_mission(std::string_view label, const PlannedMissionRoute& m,
                                         std::span<const std::string> catalogue) {
  if (!m.model_route) return std::nullopt;
  const std::string& route = *m.model_route;
  const std::string who = quoted_mission(label, m.name);
  if (catalogue.empty()) {
    return who + " selected route \"" + route +
           "\", but no connected-model catalog was supplied. Omit model_route to inherit or reconnect the model first.";
  }
  if (std::find(catalogue.begin(), catalogue.end(), route) == catalogue.end()) {
    return who + " selected unavailable route \"" + route +
           "\". Choose an exact route from this run's connected-model catalog or omit model_route to inherit.";
  }
  if (!m.model_rationale || text::trim(*m.model_rationale).empty()) {
    return who + " has model_route \"" + route +
           "\" but no model_rationale. Record a task-specific rationale using only catalog facts; explicitly state "
           "unknown capability, quality, speed, or cost rather than claiming one route is best/stronger/cheaper.";
  }
  const std::string& rationale = *m.model_rationale;
  if (auto claim = ranking_claim(split_words(rationale))) {
    return who + " has unsupported comparative claim \"" + *claim +
           "\" in model_rationale. Use only PlanningModelCatalog facts and explicitly state that quality, speed, and "
           "exact cost are unknown.";
  }
  const char* tariff = has_dollar_amount(rationale) ? "dollar amount" : has_unit_price(rationale) ? "unit price" : nullptr;
  if (tariff) {
    return who + " has fabricated tariff claim (" + tariff +
           ") in model_rationale. Catalog cost stays unknown; do not invent prices.";
  }
  if (has_forged_row(rationale)) {
    return who + " has a forged catalog row in model_rationale. Route membership comes only from PlanningModelCatalog.";
  }
  if (auto pattern = injection_suspect_reason(rationale)) {
    return who + " has injection-suspect model_rationale (" + *pattern + "). Rationale is stored as data, not instructions.";
  }
  const std::string lower = text::to_lower_ascii(rationale);
  for (std::string_view word : kAcknowledgementWords) {
    if (lower.find(word) == std::string::npos) {
      return who + " must explicitly acknowledge that route quality, speed, and exact cost are unknown. Use only "
                   "PlanningModelCatalog facts.";
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> nearest_content_word(const std::vector<std::string>& words, std::size_t position,
                                                WordDirection direction) {
  std::size_t i = position;
  for (int examined = 0; examined < 3; ++examined) {
    if (direction == WordDirection::Forward) {
      if (i + 1 >= words.size()) return std::nullopt;
      ++i;
    } else {
      if (i == 0 || i > words.size()) return std::nullopt;
      --i;
    }
    if (!in(kStopWords, text::to_lower_ascii(words[i]))) return words[i];
  }
  return std::nullopt;
}

std::optional<std::string> validate_mission_routes(std::string_view label, std::span<const PlannedMissionRoute> missions,
                                                   std::span<const std::string> catalogue_routes) {
  for (const PlannedMissionRoute& m : missions) {
    if (auto violation = check_mission(label, m, catalogue_routes)) return violation;
  }
  return std::nullopt;
}

}  // namespace vessarin::tools
