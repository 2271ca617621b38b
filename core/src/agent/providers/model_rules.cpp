/*
 * Answers questions about model ids by matching their text. The public rules normalise the id and
 * then use the small helpers, which compare bytes and so expect trimmed, lower-case input. Prefix
 * tests look at the whole id, while the segment rules skip a provider part: "openai/o3" is no
 * o-series id here, yet "openai/gpt-5.6" passes the max-effort rule.
 */
#include "agent/providers/model_rules.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "util/text.hpp"

namespace vessarin::agent::providers {
namespace {

std::string normalized(std::string_view model) { return text::to_lower_ascii(text::trim(model)); }

// The result is a view into id, so the string behind it must outlive it. An id that ends in a
// separator gives an empty segment.
std::string_view last_segment(std::string_view id) {
  auto cut = id.find_last_of(":/");
  return cut == std::string_view::npos ? id : id.substr(cut + 1);
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool is_o_series(std::string_view id) {
  return text::char_count(id) >= 2 && (id.starts_with("o1") || id.starts_with("o3") || id.starts_with("o4"));
}

// The exclusions come before the prefix test: "grok-4.5-non-reasoning" begins like a reasoning
// model but must answer false. The minimum of 8 is the length of "grok-4.5" itself, so it cuts off
// no id the prefixes accept.
bool reasoning_normalized(std::string_view id) {
  if (contains(id, "composer")) return false;
  if (text::char_count(id) >= 10 && id.starts_with("grok-build")) return false;
  if (text::char_count(id) < 8 || contains(id, "non-reasoning")) return false;
  return id.starts_with("grok-4.5") || id.starts_with("grok-4.6");
}

// The shared condition of the GPT-5 efforts none, minimal and xhigh: a GPT-5
// id that is neither a Grok reasoning model nor an o-series id.
bool gpt5_effort_base(std::string_view id) {
  return contains(id, "gpt-5") && !reasoning_normalized(id) && !is_o_series(id);
}

constexpr std::array<std::string_view, 10> kGrokBuiltIn = {
    "grok-4.6",       "grok-build",      "grok-4.5",
    "grok-composer-2.5-fast",            "grok-4.20-0309",
    "grok-4.20-0309-reasoning",          "grok-4.20-0309-non-reasoning",
    "grok-4.3",       "grok-4",          "grok-build-0.1"};

// Matched as substrings anywhere in the id, so a short word also rejects an id that holds it
// inside a longer word.
constexpr std::array<std::string_view, 12> kNonChatWords = {
    "imagine", "image", "video", "voice", "tts", "stt", "speech", "embed", "moderation", "realtime", "audio",
    "multi-agent"};

}  // namespace

ModelList grok_model_ids() {
  ModelList ids(kGrokBuiltIn.begin(), kGrokBuiltIn.end());
  return filter_chat_model_ids(ids);
}

bool is_chat_model_id(std::string_view model) {
  std::string id = normalized(model);
  if (!id.starts_with("grok") && !id.starts_with("xai-")) return false;
  for (std::string_view word : kNonChatWords) {
    if (contains(id, word)) return false;
  }
  return true;
}

ModelList filter_chat_model_ids(const ModelList& models) {
  ModelList kept;
  for (const std::string& model : models) {
    std::string_view trimmed = text::trim(model);
    if (is_chat_model_id(trimmed)) kept.emplace_back(trimmed);
  }
  // unique drops only neighbouring equals, hence the sort before it. Letter case counts here:
  // "Grok-4" and "grok-4" both stay, while " grok-4 " and "grok-4" were made equal by the trim.
  std::stable_sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

bool grok_model_is_reasoning(std::string_view model) { return reasoning_normalized(normalized(model)); }

std::optional<std::uint32_t> gpt5_minor_version(std::string_view model) {
  std::string id = normalized(model);
  constexpr std::string_view kMarker = "gpt-5.";
  auto at = id.find(kMarker);
  if (at == std::string::npos) return std::nullopt;
  std::size_t i = at + kMarker.size();
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < id.size() && id[i] >= '0' && id[i] <= '9'; ++i, ++digits) {
    value = value * 10 + static_cast<std::uint64_t>(id[i] - '0');
    // Checked after each digit, so value is at most 4294967295 before the next multiplication and
    // the 64-bit sum cannot overflow. Reading stops at the first other character: "gpt-5.10-mini"
    // gives 10.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

bool model_supports_effort(std::string_view model, ReasoningEffort effort) {
  // Answered before the empty-id test, so Auto is accepted even when no model is named.
  if (effort == ReasoningEffort::Auto) return true;
  std::string id = normalized(model);
  if (id.empty()) return false;
  switch (effort) {
    case ReasoningEffort::Low:
    case ReasoningEffort::Medium:
    case ReasoningEffort::High:
      return reasoning_normalized(id) || is_o_series(id) || contains(id, "gpt-5");
    // Needs a written minor version: gpt-5.1 passes, plain gpt-5 and gpt-5.0 do not.
    case ReasoningEffort::None: {
      auto minor = gpt5_minor_version(id);
      return gpt5_effort_base(id) && minor && *minor >= 1;
    }
    // The other side of None: plain gpt-5 and gpt-5.0 pass, gpt-5.1 does not, so no id accepts
    // both efforts.
    case ReasoningEffort::Minimal: {
      auto minor = gpt5_minor_version(id);
      return gpt5_effort_base(id) && (!minor || *minor == 0);
    }
    case ReasoningEffort::XHigh: {
      auto minor = gpt5_minor_version(id);
      return gpt5_effort_base(id) && minor && *minor >= 2;
    }
    case ReasoningEffort::Ultra:
    case ReasoningEffort::Auto:
      break;
  }
  return false;
}

bool model_supports_max_effort(std::string_view model) {
  std::string id = normalized(model);
  std::string_view segment = last_segment(id);
  return segment.starts_with("gpt-5.6") || segment.starts_with("gpt-6-astra");
}

ImageModelChoice grok_model_for_images(std::string_view model, bool images_attached) {
  if (!images_attached) return {std::string(model), false};
  std::string id = normalized(model);
  // Tested before the accepted prefixes, so that an id such as "grok-4-composer-2" is replaced
  // rather than let through by its "grok-4" start.
  if (id.starts_with("grok-composer") || contains(id, "composer-2") || contains(id, "composer_2")) {
    return {std::string(kGrokImageModel), true};
  }
  if (id == "grok-build" || id.starts_with("grok-build-") || id.starts_with("grok-4") ||
      id.starts_with("grok-2-vision") || contains(id, "vision")) {
    return {std::string(model), false};
  }
  // Any id not recognised above, an empty one included, is replaced.
  return {std::string(kGrokImageModel), true};
}

bool is_codex_unsupported_model(std::string_view model) {
  // The second trim handles a space after the separator: "openai/ GPT-5.5" gives "gpt-5.5". The
  // comparison is exact, so a longer id such as "gpt-5.5-x" is not caught.
  std::string segment = text::to_lower_ascii(text::trim(last_segment(text::trim(model))));
  return segment == "gpt-5.5" || segment == "gpt-5.4" || segment == "gpt-5.2" || segment == "gpt-5.4-mini" ||
         segment == "gpt-5.3-codex";
}

std::string codex_unsupported_notice(std::string_view model, std::string_view fallback) {
  std::string out = "Codex ChatGPT does not support ";
  out += model;
  out += "; using ";
  out += fallback;
  out += " instead.";
  return out;
}

std::string normalize_model_name(std::string_view model) {
  std::string out;
  out.reserve(model.size());
  // A space is held back until the next kept character, so none lands at the end, and the check
  // for empty output keeps one from the start: "  GPT-5.6 (Terra)" becomes "gpt-5.6 terra".
  bool pending_space = false;
  for (const char c : model) {
    const auto u = static_cast<unsigned char>(c);
    const bool kept = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                      u == '.' || u == '/' || u == '[' || u == ']' || u == '_';
    if (!kept) {
      // Every byte of a character outside the kept set becomes a space; the
      // run collapses, so a character of several bytes is one space as well.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += (u >= 'A' && u <= 'Z') ? static_cast<char>(u - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace vessarin::agent::providers
