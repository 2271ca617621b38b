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

// The end line of the caution fence.
inline constexpr std::string_view kUntrustedContentEnd = "--- end untrusted content ---";

// The caution notice around `text` when it is injection-suspect, else `text`
// unchanged; inside the notice the text cannot repeat the fence's end line. `source_label` names where the text came from ("MCP tool",
// "WebFetch", "WebSearch", ...).
std::string wrap_untrusted_content(std::string_view source_label, std::string text);

}  // namespace vessarin::tools
