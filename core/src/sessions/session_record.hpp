// One saved chat session as the store reads and writes it, its index summary,
// and the small rules every writer shares: which texts are session ids, how a
// first prompt is folded into its one-line summary, how the agent kind is
// normalised. Pure functions; the files themselves live in session_store.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// SavedSession holds raw JSON values by value, which needs the complete type.
#include <nlohmann/json.hpp>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::sessions {

inline constexpr std::size_t kSessionIdMinChars = 8;
inline constexpr std::size_t kSessionIdMaxChars = 64;
inline constexpr std::size_t kFirstPromptMaxChars = 120;

inline constexpr std::string_view kAgentKindGrok = "grok";
inline constexpr std::string_view kAgentKindClaude = "claude";

// Operator texts for a chat that cannot be reopened.
inline constexpr std::string_view kInvalidSessionId = "Invalid session id.";
inline constexpr std::string_view kSessionNotFound = "Session not found or corrupt.";

// True when `text` is a session id: 8 to 64 characters, each a hexadecimal
// digit of either case or '-'. Because no other character passes, an id can
// never name another folder ("../"), carry a separator or a line break.
bool matches_cached_regex(std::string_view text);

// "grok" only for exactly "grok"; everything else (other case, absent) is "claude".
std::string normalize_agent_kind(const std::optional<std::string>& stored);

// The first-prompt summary: every run of white space becomes one blank, the
// result is trimmed, and a text of more than 120 characters becomes its first
// 117 characters followed by "…".
std::string summarize_first_prompt(std::string_view prompt);

struct SavedSession {
  std::string id;
  std::string agent_kind;  // "grok" or "claude"
  std::string created_at;
  std::string updated_at;
  std::string first_user_prompt;
  std::vector<Json> turns;         // transcript entries, passed through unchanged
  std::vector<Json> api_messages;  // model history in its stored form
  std::optional<std::string> cli_session_id;
  std::optional<std::string> agent_id;
  std::optional<std::string> mission_session_id;
  std::optional<Json> composer_draft;
  std::optional<Json> queued_prompts;
  std::optional<bool> queue_paused;
};

// One entry of the summary index.
struct SessionSummary {
  std::string id;
  std::string agent_kind;
  std::string created_at;
  std::string updated_at;
  std::string first_user_prompt;
  std::uint64_t turn_count = 0;

  bool operator==(const SessionSummary&) const = default;
};

// Reads a session document. Unknown keys are ignored, absent keys take their
// defaults (times default to `clock`'s current time in RFC 3339 form), and a
// value of the wrong type, a missing or invalid stored id, or a malformed
// document makes the whole record unreadable (an InvalidData error).
Result<SavedSession> parse_chat_session(std::string_view text, const Clock& clock);

// The record as written to disk: keys in their fixed order, absent optional
// members written as null (ids, queue values) or left out (mission session).
Json session_to_json(const SavedSession& session);

SessionSummary summary_from_session(const SavedSession& session);

// The summary object with its six keys in order.
Json summary_to_json(const SessionSummary& summary);

}  // namespace vessarin::sessions
