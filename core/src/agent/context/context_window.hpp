// How many tokens of context a model works with, looked up from its name in a
// small table of model families, and the operator texts that describe that
// budget. The table is an estimate of the family's window, not a live limit
// of the provider; names it does not know get a conservative fallback.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vessarin::agent::context {

// The window assumed for a model the table does not know.
inline constexpr std::uint64_t kFallbackContextWindow = 128000;

struct WindowLookup {
  bool known = false;
  std::uint64_t tokens = 0;  // 0 when unknown; callers then use kFallbackContextWindow
  bool operator==(const WindowLookup&) const = default;
};

// ASCII letters lower-cased; ASCII letters, digits and - . / [ ] _ kept; every
// other character is a separator; runs of separators become one space; no
// space at either end.
std::string normalise_model_name(std::string_view name);

// True when the normalised name starts with `pattern`, or when one of its
// pieces (split at spaces and "/") does.
bool model_name_matches(std::string_view normalised, std::string_view pattern);

// "[1m]" or "-1m" anywhere means a one-million-token window; otherwise the
// longest matching family pattern wins (of equally long ones the later row).
WindowLookup context_window_for_model(std::string_view model);

// The lookup with the fallback applied: unknown models get
// kFallbackContextWindow and keep known = false for the operator texts.
WindowLookup effective_context_window(std::string_view model);

// "Vessarin's ~{k}k-token working budget (...)" or the conservative fallback
// wording, with the window shown in thousands.
std::string working_budget_text(std::uint64_t window_tokens, bool known);

// The Notice after a local compaction that elided `elided` messages.
std::string compaction_notice_text(std::uint64_t window_tokens, bool known, std::uint64_t elided);

}  // namespace vessarin::agent::context
