/*
 * Converts one chat session between its stored JSON text and a SavedSession, and derives the short
 * summary used without the turns. parse_chat_session reads the members one after another through
 * the small helpers, and the first one of a wrong type ends it with an error, so no half-filled
 * session is returned. session_to_json writes the same member names back, so a renamed member has
 * to change in both. summarize_first_prompt stands apart and shortens a prompt to one line.
 */
#include "sessions/session_record.hpp"

#include <nlohmann/json.hpp>

#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::sessions {

namespace {

bool is_id_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// Decodes one scalar value of valid UTF-8 at `i`; returns its byte length.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // The lead byte decides the length, its mask keeps the payload bits, and each following byte
  // adds six more. E2 82 AC has length 3: 0x02, then 0x82, then 0x20AC. Neither the lead nor the
  // following bytes are checked, so the text must have been made valid UTF-8 first, and `i` must
  // lie inside it.
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  if (i + len > s.size()) len = s.size() - i;
  cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len == 0 ? 1 : len;
}


Error unreadable(std::string_view why) { return Error(ErrorKind::InvalidData, std::string(why)); }

// Text member: absent or null -> nullopt, another type -> error.
Result<std::optional<std::string>> text_member(const Json& doc, std::string_view key) {
  return json::get_string(doc, key);
}

// Array member: absent -> empty, an array -> its entries, anything else
// (null included) -> the record is unreadable.
Result<std::vector<Json>> array_member(const Json& doc, const char* key) {
  const Json* member = json::find_member(doc, key);
  if (member == nullptr) return std::vector<Json>{};
  if (!member->is_array()) return unreadable(std::string("\"") + key + "\" must be an array");
  return std::vector<Json>(member->begin(), member->end());
}

// Keeps a value of any type as it stands, without looking inside. A stored null counts as absent,
// so session_to_json leaves the member out afterwards.
std::optional<Json> any_member(const Json& doc, const char* key) {
  const Json* member = json::find_member(doc, key);
  if (member == nullptr || member->is_null()) return std::nullopt;
  return *member;
}

// An empty text means the same as no text, so callers need to test only for nullopt.
std::optional<std::string> non_empty(std::optional<std::string> v) {
  if (v && v->empty()) return std::nullopt;
  return v;
}

}  // namespace

// Checks the byte length and the alphabet of hex digits and hyphens; where the hyphens stand does
// not matter. Upper and lower case both pass, and the text is not normalized.
bool matches_cached_regex(std::string_view text) {
  if (text.size() < kSessionIdMinChars || text.size() > kSessionIdMaxChars) return false;
  for (char c : text) {
    if (!is_id_char(c)) return false;
  }
  return true;
}

// The comparison is exact, so another spelling, an unknown kind and a missing one all end up as
// the default kind.
std::string normalize_agent_kind(const std::optional<std::string>& stored) {
  if (stored && *stored == kAgentKindGrok) return std::string(kAgentKindGrok);
  return std::string(kAgentKindClaude);
}

// Folds each run of white space to one space, then cuts to the limit: "  fix\n\n the  bug "
// becomes "fix the bug". A prompt of white space alone gives an empty string.
std::string summarize_first_prompt(std::string_view prompt) {
  const std::string clean = text::lossy_utf8(prompt);
  std::string folded;
  folded.reserve(clean.size());
  bool in_space = false;
  for (std::size_t i = 0; i < clean.size();) {
    char32_t cp = 0;
    const std::size_t len = decode_at(clean, i, cp);
    if (text::is_white_space(cp)) {
      in_space = true;
    } else {
      // The space is held back until a visible character follows, which is what drops leading and
      // trailing runs.
      if (in_space && !folded.empty()) folded.push_back(' ');
      in_space = false;
      // Copies the original bytes of the character; the decoded value serves only for the white
      // space test.
      folded.append(clean, i, len);
    }
    i += len;
  }
  // Leading runs were skipped and trailing runs never emitted: already trimmed.
  if (text::char_count(folded) <= kFirstPromptMaxChars) return folded;
  std::string cut(text::take_chars(folded, kFirstPromptMaxChars - 3));
  cut += "\u2026";
  return cut;
}

Result<SavedSession> parse_chat_session(std::string_view text, const Clock& clock) {
  auto parsed = json::parse(text);
  if (!parsed) return parsed.error();
  const Json& doc = *parsed;
  if (!doc.is_object()) return unreadable("a session must be a JSON object");

  SavedSession s;
  auto id = text_member(doc, "id");
  if (!id) return id.error();
  // The id is the one member that must be present. The first star opens the Result, the second the
  // optional inside it.
  if (!*id || !matches_cached_regex(**id)) return unreadable("the session has no valid id");
  s.id = std::move(**id);

  auto kind = text_member(doc, "agentKind");
  if (!kind) return kind.error();
  s.agent_kind = normalize_agent_kind(*kind);

  auto cli = text_member(doc, "cliSessionId");
  if (!cli) return cli.error();
  s.cli_session_id = non_empty(std::move(*cli));

  // Read once, so a session lacking both times gets the same value for each.
  const std::string now = timefmt::rfc3339_ms(clock.now_ms());
  auto created = text_member(doc, "createdAt");
  if (!created) return created.error();
  s.created_at = created->value_or(now);
  auto updated = text_member(doc, "updatedAt");
  if (!updated) return updated.error();
  s.updated_at = updated->value_or(now);

  auto prompt = text_member(doc, "firstUserPrompt");
  if (!prompt) return prompt.error();
  s.first_user_prompt = prompt->value_or("");

  auto agent = text_member(doc, "agentId");
  if (!agent) return agent.error();
  s.agent_id = non_empty(std::move(*agent));

  // Unlike the drafts below, a null here is an error; only a missing member reads as an empty
  // list.
  auto turns = array_member(doc, "turns");
  if (!turns) return turns.error();
  s.turns = std::move(*turns);
  auto messages = array_member(doc, "apiMessages");
  if (!messages) return messages.error();
  s.api_messages = std::move(*messages);

  s.composer_draft = any_member(doc, "composerDraft");
  s.queued_prompts = any_member(doc, "queuedPrompts");

  // Stays unset when the member is missing, so "never stored" remains distinct from false and is
  // not written back.
  auto paused = json::get_bool(doc, "queuePaused");
  if (!paused) return paused.error();
  s.queue_paused = *paused;

  auto mission = text_member(doc, "missionSessionId");
  if (!mission) return mission.error();
  // Trimming only decides whether the id is blank; the stored text keeps its outer spaces.
  if (*mission && !text::trim(**mission).empty()) s.mission_session_id = std::move(**mission);
  return s;
}

// Two ids are written as null when unset, while the last four members are left out; parsing reads
// both forms as unset. Empty turn and message lists become [], which array_member accepts.
Json session_to_json(const SavedSession& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["agentKind"] = s.agent_kind;
  j["cliSessionId"] = s.cli_session_id ? Json(*s.cli_session_id) : Json(nullptr);
  j["createdAt"] = s.created_at;
  j["updatedAt"] = s.updated_at;
  j["firstUserPrompt"] = s.first_user_prompt;
  j["agentId"] = s.agent_id ? Json(*s.agent_id) : Json(nullptr);
  j["turns"] = Json(s.turns);
  j["apiMessages"] = Json(s.api_messages);
  if (s.composer_draft) j["composerDraft"] = *s.composer_draft;
  if (s.queued_prompts) j["queuedPrompts"] = *s.queued_prompts;
  if (s.queue_paused) j["queuePaused"] = *s.queue_paused;
  if (s.mission_session_id) j["missionSessionId"] = *s.mission_session_id;
  return j;
}

SessionSummary summary_from_session(const SavedSession& s) {
  // The values are matched by position, so they must follow the member order of SessionSummary.
  // Swapping two of the texts would still compile.
  return SessionSummary{s.id, s.agent_kind, s.created_at, s.updated_at, s.first_user_prompt,
                        static_cast<std::uint64_t>(s.turns.size())};
}

Json summary_to_json(const SessionSummary& summary) {
  Json j = Json::object();
  j["id"] = summary.id;
  j["agentKind"] = summary.agent_kind;
  j["createdAt"] = summary.created_at;
  j["updatedAt"] = summary.updated_at;
  j["firstUserPrompt"] = summary.first_user_prompt;
  j["turnCount"] = summary.turn_count;
  return j;
}

}  // namespace vessarin::sessions
