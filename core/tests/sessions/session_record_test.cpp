/*
 * Checks the rules for a saved session in memory: which ids are accepted, how the agent kind and
 * the first prompt are normalised, and how JSON text becomes a session and goes back to JSON. The
 * parsing tests share a fixture whose clock stands still, so times filled in for missing ones can
 * be compared exactly. The last test sends one session through parse, write and parse again and
 * compares the summaries of both results.
 */
#include "sessions/session_record.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "util/time.hpp"

namespace vessarin::sessions {
namespace {

// Ids run from 8 to 64 characters; the first and last lines here sit on those two bounds.
TEST(SessionId, AcceptsHexDigitsOfEitherCaseAndHyphens) {
  EXPECT_TRUE(matches_cached_regex("deadbeef"));
  EXPECT_TRUE(matches_cached_regex("DEADBEEF-0000"));
  EXPECT_TRUE(matches_cached_regex("3f2a9c1e-7b4d-4e8a-9c0f-1a2b3c4d5e6f"));
  EXPECT_TRUE(matches_cached_regex(std::string(64, 'a')));
}

TEST(SessionId, RefusesEverythingElse) {
  // Seven characters are one too few, and a single trailing newline is enough to refuse an
  // otherwise good id. The last literal is split in two because a hex escape takes in every hex
  // digit after it, and "ef" would be read as part of \xa9.
  const char* bad[] = {
      "",          "deadbee",          "../../etc/passwd", "..%2fdeadbeef", "deadbeef/../x",
      "dead beef", "deadbeef\n",       "deadbeefg",        "deadbeef.json", "/deadbeef",
      "session-one", "deadbeef\\cafe", "deadbe\xc3\xa9" "ef",
  };
  for (const char* id : bad) EXPECT_FALSE(matches_cached_regex(id)) << id;
  EXPECT_FALSE(matches_cached_regex(std::string(65, 'a')));
  // The explicit length keeps the NUL byte in the view. Built from the bare literal, the view
  // would end before it and hold the valid id "deadbeef".
  EXPECT_FALSE(matches_cached_regex(std::string_view("deadbeef\0", 9)));
}

// The comparison is case-sensitive, and any other text or no value at all becomes "claude".
TEST(AgentKind, OnlyExactGrokStaysGrok) {
  EXPECT_EQ(normalize_agent_kind(std::string("grok")), "grok");
  EXPECT_EQ(normalize_agent_kind(std::string("Grok")), "claude");
  EXPECT_EQ(normalize_agent_kind(std::string("codex")), "claude");
  EXPECT_EQ(normalize_agent_kind(std::nullopt), "claude");
}

// Runs of white space shrink to one space and vanish at both ends; the no-break space and the
// ideographic space count as white space too, while a prompt of nothing else gives an empty
// summary.
TEST(FirstPromptSummary, FoldsWhiteSpaceAndCutsLongPrompts) {
  EXPECT_EQ(summarize_first_prompt("a\n\n  b"), "a b");
  EXPECT_EQ(summarize_first_prompt("  \t lead and trail \r\n"), "lead and trail");
  EXPECT_EQ(summarize_first_prompt("no\u00a0break\u3000ideographic"), "no break ideographic");
  EXPECT_EQ(summarize_first_prompt(" \n\t "), "");

  const std::string exact(120, 'x');
  EXPECT_EQ(summarize_first_prompt(exact), exact);
  const std::string longer(121, 'x');
  // One character over the limit of 120 cuts to 117 plus a single ellipsis character, so the cut
  // form has 118 characters.
  EXPECT_EQ(summarize_first_prompt(longer), std::string(117, 'x') + "\u2026");
}

// 120 two-byte characters are 240 bytes and still fit. A byte count would cut them, perhaps in the
// middle of a character.
TEST(FirstPromptSummary, CountsCharactersNotBytes) {
  std::string prompt;
  for (int i = 0; i < 121; ++i) prompt += "\u00e9";  // two bytes each
  std::string expected;
  for (int i = 0; i < 117; ++i) expected += "\u00e9";
  EXPECT_EQ(summarize_first_prompt(prompt), expected + "\u2026");
  std::string fits;
  for (int i = 0; i < 120; ++i) fits += "\u00e9";
  EXPECT_EQ(summarize_first_prompt(fits), fits);
}

class ParseSession : public ::testing::Test {
 protected:
  // Milliseconds since the epoch, equal to 2025-12-16T20:25:25.123Z, the time the tests expect
  // wherever a record has none.
  ManualClock clock{1'765'916'725'123};
  Result<SavedSession> parse(const std::string& text) { return parse_chat_session(text, clock); }
};

// Only the id is required. Both times come from the clock, while the optional members stay unset
// instead of turning into empty values.
TEST_F(ParseSession, AppliesDefaultsToAMinimalRecord) {
  auto s = parse(R"({"id":"0123abcd"})");
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_EQ(s->id, "0123abcd");
  EXPECT_EQ(s->agent_kind, "claude");
  EXPECT_EQ(s->created_at, "2025-12-16T20:25:25.123Z");
  EXPECT_EQ(s->updated_at, "2025-12-16T20:25:25.123Z");
  EXPECT_EQ(s->first_user_prompt, "");
  EXPECT_TRUE(s->turns.empty());
  EXPECT_TRUE(s->api_messages.empty());
  EXPECT_FALSE(s->cli_session_id || s->agent_id || s->mission_session_id);
  EXPECT_FALSE(s->composer_draft || s->queued_prompts || s->queue_paused);
}

// Blank texts are not all treated alike: a cliSessionId of spaces is kept as it is, whereas an
// empty agentId and a blank missionSessionId count as unset. A null time or pause flag reads like
// a missing one, and unknown keys are ignored.
TEST_F(ParseSession, NormalisesOptionalTexts) {
  auto s = parse(R"({"id":"0123abcd","agentKind":"grok","cliSessionId":"   ","agentId":"",
                     "missionSessionId":"   ","createdAt":null,"queuePaused":null,"unknown":[1,2]})");
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_EQ(s->agent_kind, "grok");
  EXPECT_EQ(s->cli_session_id, std::optional<std::string>("   "));
  EXPECT_FALSE(s->agent_id);
  EXPECT_FALSE(s->mission_session_id);
  EXPECT_EQ(s->created_at, "2025-12-16T20:25:25.123Z");
  EXPECT_FALSE(s->queue_paused);
}

// The elements of turns are not checked for a shape: the bare number 3 is kept beside an object.
// Draft and queued prompts likewise arrive as the JSON they were.
TEST_F(ParseSession, PassesRawValuesThrough) {
  auto s = parse(R"({"id":"0123abcd","turns":[{"kind":"user","text":"hi"},3],"apiMessages":[{"role":"user"}],
                     "composerDraft":{"text":"half"},"queuedPrompts":["one","two"],"queuePaused":true,
                     "missionSessionId":"m-1"})");
  ASSERT_TRUE(s.ok()) << s.error().message;
  ASSERT_EQ(s->turns.size(), 2u);
  EXPECT_EQ(s->turns[0]["text"], "hi");
  EXPECT_EQ(s->api_messages.size(), 1u);
  EXPECT_EQ((*s->composer_draft)["text"], "half");
  EXPECT_EQ(s->queued_prompts->size(), 2u);
  EXPECT_EQ(s->queue_paused, std::optional<bool>(true));
  EXPECT_EQ(s->mission_session_id, std::optional<std::string>("m-1"));
}

// One bad member refuses the whole record. A null apiMessages is refused, although a null
// createdAt is accepted in the test above.
TEST_F(ParseSession, RefusesUnreadableRecords) {
  const char* bad[] = {
      R"({})",                                        // no id
      R"({"id":"two words"})",                        // id fails the rule
      R"({"id":"../../x/y"})",
      R"({"id":12345678})",                           // wrong type
      R"({"id":"0123abcd","turns":{}})",              // turns not an array
      R"({"id":"0123abcd","apiMessages":null})",
      R"({"id":"0123abcd","createdAt":5})",
      R"({"id":"0123abcd","queuePaused":"yes"})",
      R"({"id":"0123abcd","id":"0123abce"})",         // duplicate key
      R"(["0123abcd"])",
      R"({"id":"0123abcd")",
      "",
  };
  for (const char* text : bad) EXPECT_FALSE(parse(text).ok()) << text;
}

TEST_F(ParseSession, RoundTripsThroughItsWrittenForm) {
  // The times "a" and "b" are no dates, and the record still parses: given times are kept as plain
  // text.
  auto s = parse(R"({"id":"0123abcd","agentKind":"grok","createdAt":"a","updatedAt":"b","firstUserPrompt":"p",
                     "turns":[1],"apiMessages":[2],"queuedPrompts":[],"missionSessionId":"m"})");
  ASSERT_TRUE(s.ok());
  const Json written = session_to_json(*s);
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  // The order of the keys is part of the written form. cliSessionId and agentId appear although
  // the input had neither, composerDraft and queuePaused are left out when unset, and an empty
  // queuedPrompts is written because it was given.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "agentKind", "cliSessionId", "createdAt", "updatedAt",
                                            "firstUserPrompt", "agentId", "turns", "apiMessages",
                                            "queuedPrompts", "missionSessionId"}));
  auto again = parse(written.dump());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(summary_from_session(*again), summary_from_session(*s));
  EXPECT_EQ(summary_from_session(*s).turn_count, 1u);
}

}  // namespace
}  // namespace vessarin::sessions
