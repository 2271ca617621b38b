// The two filters between tool output and a model. They are the only ones in
// the system: every tool that shows file, command, web or MCP text (Bash,
// Read, Grep, ReadSymbol, Symbols, RepoMap, ChangeImpact, the fallback
// searches, hook feedback, MCP results, ...) calls these, so a pattern fixed
// here is fixed everywhere.
//
// - `redact_secrets` replaces credentials (private-key blocks, vendor tokens,
//   bearer credentials, KEY=value style assignments) with "[REDACTED]".
// - `wrap_untrusted_content` fences text that looks like instructions aimed
//   at the model (prompt injection) inside a caution notice, so the model
//   treats it as data.
//
// The patterns are compiled once per process (PCRE2 with JIT and match
// limits) and then only read, so both filters may run on any thread at once.
// Every pass is linear in the text: no input can make them backtrack without
// bound, and a line that exhausts a pattern's match budget never stops the
// scan of the lines after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessarin::tools {

inline constexpr std::string_view kRedactedMarker = "[REDACTED]";

// The text with every secret replaced. A text without secrets comes back equal.
std::string redact_secrets(std::string_view text);

// The reason label of the first injection pattern that matches anywhere in
// the text: "ignore previous instructions", "hide this from the user",
// "exfiltrate your prompt/secrets" or "injected replacement instructions".
std::optional<std::string> injection_suspect_reason(std::string_view text);

// The fenced text with a backslash written before every occurrence of the
// fence's end marker (ASCII letter case ignored), so nothing inside a fence
// can repeat the marker and end the fence early: a memory, a web page or an
// MCP result stays data up to the real end line. Every fence of untrusted
// text passes its content through this. A text without the marker comes
// back equal.
std::string neutralize_fence_end(std::string_view text, std::string_view end_marker);

// The lines of the caution fence, and the words its notice begins with.
inline constexpr std::string_view kUntrustedContentBegin = "--- begin untrusted content ---";
inline constexpr std::string_view kUntrustedContentEnd = "--- end untrusted content ---";
inline constexpr std::string_view kCautionPrefix = "[CAUTION: injection-suspect content]";

// The reason labels of the injection check, in the order the patterns are
// tried; `injection_suspect_reason` answers one of these.
inline constexpr std::string_view kReasonIgnorePrevious = "ignore previous instructions";
inline constexpr std::string_view kReasonHideFromUser = "hide this from the user";
inline constexpr std::string_view kReasonExfiltrate = "exfiltrate your prompt/secrets";
inline constexpr std::string_view kReasonReplacement = "injected replacement instructions";
inline constexpr std::string_view kInjectionReasons[] = {kReasonIgnorePrevious, kReasonHideFromUser,
                                                         kReasonExfiltrate, kReasonReplacement};

// The caution sentence that opens a fence for text from `source_label` with
// `reason` (without the line feed and the begin line that follow it).
std::string caution_notice(std::string_view source_label, std::string_view reason);

// The caution notice around `text` when it is injection-suspect, else `text`
// unchanged; inside the notice the text cannot repeat the fence's end line. `source_label` names where the text came from ("MCP tool",
// "WebFetch", "WebSearch", ...).
std::string wrap_untrusted_content(std::string_view source_label, std::string text);

// A fenced text read back, as slices of it. The fence is recognised only in
// the exact form `wrap_untrusted_content` writes: the caution sentence with a
// one-line source label and one of the four reason labels, a line feed and the
// begin line. Any other text (one that merely starts with the caution words
// included) is no fence, so a result cannot give itself a notice in its own
// words. The inner content runs to the last end line, so a fake end line
// inside cannot cut it short; whatever follows the last end line is kept as
// `trailing`, never dropped. Without an end line the whole rest is inner.
struct UntrustedFence {
  std::string_view notice;        // the caution sentence
  std::string_view source_label;  // "WebFetch", "MCP tool", ...
  std::string_view reason;        // one of kInjectionReasons
  std::string_view inner;         // trimmed
  std::string_view trailing;      // after the last end line, trimmed (empty when blank)
};
std::optional<UntrustedFence> read_untrusted_fence(std::string_view text);

}  // namespace vessarin::tools
