/*
 * Finds the context window of a model by reducing its name to a plain lower-case form and
 * comparing that with family patterns. An explicit one-million marker in the name is honoured
 * before the table is consulted, and otherwise the longest matching pattern decides. The notice
 * texts take the window and the known flag from such a lookup, so a fallback size is worded as a
 * guess.
 */
#include "agent/context/context_window.hpp"

#include <array>
#include <utility>

namespace vessarin::agent::context {

namespace {

// A pattern must be written in normalised form, since it is compared byte by byte with a
// normalised name; one with a capital letter would never match.
struct WindowRow {
  std::string_view pattern;
  std::uint64_t tokens;
};

// Order matters only between patterns of equal length (the later row wins).
constexpr std::array<WindowRow, 18> kWindows{{
    {"claude-opus-4", 200000},    {"claude-sonnet-4", 200000}, {"claude-haiku-4", 200000},
    {"claude-3-5-haiku", 200000}, {"gpt-6-astra", 1050000},    {"gpt-5.6", 1050000},
    {"gpt-5.5", 1050000},         {"gpt-5.4-mini", 400000},    {"gpt-5.4", 1050000},
    {"gpt-5.3-codex", 400000},    {"gpt-5", 400000},           {"o3", 200000},
    {"o4", 200000},               {"gemini-2.5-pro", 1000000}, {"gemini-2.5-flash", 1000000},
    {"gemini", 1000000},          {"grok-4.6", 500000},        {"grok", 256000},
}};

// Upper-case letters are absent because the caller lower-cases each byte first.
bool keeps(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/' || c == '[' ||
         c == ']' || c == '_';
}

}  // namespace

std::string normalise_model_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // A separator is only remembered, and written once another kept character follows, so none
  // appears at either end: "  GPT-5.5 (Preview)" becomes "gpt-5.5 preview".
  bool pending_space = false;
  for (unsigned char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (keeps(c)) {
      if (pending_space && !out.empty()) out.push_back(' ');
      pending_space = false;
      out.push_back(static_cast<char>(c));
    } else {
      // Every byte of a non-ASCII character lands here, so the whole
      // character acts as one separator.
      pending_space = true;
    }
  }
  return out;
}

bool model_name_matches(std::string_view normalised, std::string_view pattern) {
  if (normalised.starts_with(pattern)) return true;
  std::size_t start = 0;
  while (start <= normalised.size()) {
    std::size_t end = normalised.find_first_of(" /", start);
    // Without this the last piece would set start to npos + 1, which wraps to 0, and the loop
    // would not end.
    if (end == std::string_view::npos) end = normalised.size();
    if (normalised.substr(start, end - start).starts_with(pattern)) return true;
    start = end + 1;
  }
  return false;
}

WindowLookup context_window_for_model(std::string_view model) {
  const std::string name = normalise_model_name(model);
  // Must come before the table: "claude-sonnet-4[1m]" would otherwise get that family's 200000.
  if (name.find("[1m]") != std::string::npos || name.find("-1m") != std::string::npos) return {true, 1000000};
  const WindowRow* best = nullptr;
  for (const WindowRow& row : kWindows) {
    if (!model_name_matches(name, row.pattern)) continue;
    // "gpt-5.4-mini" also matches "gpt-5.4" and "gpt-5", but the longer pattern wins and gives
    // 400000.
    if (best == nullptr || row.pattern.size() >= best->pattern.size()) best = &row;
  }
  if (best == nullptr) return {false, 0};
  return {true, best->tokens};
}

WindowLookup effective_context_window(std::string_view model) {
  WindowLookup found = context_window_for_model(model);
  if (!found.known) found.tokens = kFallbackContextWindow;
  return found;
}

std::string working_budget_text(std::uint64_t window_tokens, bool known) {
  // Whole thousands, rounded down: 1050000 is shown as 1050.
  const std::string k = std::to_string(window_tokens / 1000);
  if (known) {
    return "Vessarin's ~" + k +
           "k-token working budget (based on a model-family context estimate, not a live provider limit)";
  }
  return "Vessarin's conservative ~" + k + "k-token fallback working budget (model context capacity unknown)";
}

std::string compaction_notice_text(std::uint64_t window_tokens, bool known, std::uint64_t elided) {
  return "Vessarin compacted context \u2014 elided " + std::to_string(elided) + " older message(s) near " +
         working_budget_text(window_tokens, known) +
         ". This is local context management, not a provider limit error. Facts already saved in the project "
         "brain remain available.";
}

}  // namespace vessarin::agent::context
