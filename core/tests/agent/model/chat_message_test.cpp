/*
 * Pins how chat messages, token usage and reasoning effort names are written out and read back.
 * Messages have two JSON forms with different reading rules: the stored form drops or defaults
 * what it can't read and keeps the rest, while the event form returns an error result. Exact-shape
 * tests mostly compare dumped text, so key order and written nulls count as part of the format.
 * The round-trip tests share one sample conversation and send it through text, not just through
 * in-memory JSON.
 */
#include "agent/model/chat_message.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vessarin::agent {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// Covers the five message kinds, an assistant turn without content, two calls answered in order,
// and text with multi-byte UTF-8 characters. No call here may carry a caller: the stored form
// doesn't write that member, so RoundTripsAConversation would then read back a conversation that
// differs from its input.
Conversation sample_conversation() {
  return {
      ChatMessage::system("You are helpful."),
      ChatMessage::user("Fix the build"),
      ChatMessage::assistant(std::nullopt, {ToolCall{"call_1", "Read", R"({"path":"a.txt"})", std::nullopt},
                                            ToolCall{"call_2", "Bash", "{\"command\":\"ls\"}", std::nullopt}}),
      ChatMessage::tool("call_1", "contents"),
      ChatMessage::tool("call_2", "a.txt\nb.txt"),
      ChatMessage::assistant(std::string("Done.")),
      ChatMessage::opaque(parse(R"({"type":"compaction","encrypted_content":"xyz"})")),
      ChatMessage::user("caf\xc3\xa9 \xe2\x86\x92 ok"),
  };
}

TEST(ChatMessageStoredForm, ExactShapes) {
  EXPECT_EQ(message_to_stored(ChatMessage::system("s")), parse(R"({"role":"system","content":"s"})"));
  EXPECT_EQ(message_to_stored(ChatMessage::user("u")), parse(R"({"role":"user","content":"u"})"));
  // Missing content is written as an explicit null, but an empty call list leaves the tool_calls
  // key out altogether. The event form differs here: it writes an empty list.
  EXPECT_EQ(json::dump_compact(message_to_stored(ChatMessage::assistant(std::nullopt))),
            R"({"role":"assistant","content":null})");
  // The caller is never written in the stored form.
  EXPECT_EQ(json::dump_compact(message_to_stored(
                ChatMessage::assistant(std::string("t"), {ToolCall{"i", "n", "{}", std::string(R"({"a":1})")}}))),
            R"({"role":"assistant","content":"t","tool_calls":[{"id":"i","name":"n","arguments":"{}"}]})");
  EXPECT_EQ(json::dump_compact(message_to_stored(ChatMessage::tool("i", "r"))),
            R"({"role":"tool","tool_call_id":"i","content":"r"})");
  EXPECT_EQ(json::dump_compact(message_to_stored(ChatMessage::opaque(parse("[1,2]")))),
            R"({"role":"opaque","item":[1,2]})");
}

TEST(ChatMessageStoredForm, RoundTripsAConversation) {
  const Conversation conversation = sample_conversation();
  const Json stored = conversation_to_stored(conversation);
  // Dumping and parsing again brings string escaping and the non-ASCII bytes into the check, which
  // comparing the in-memory tree would miss.
  const Json reparsed = Json::parse(json::dump_compact(stored));
  EXPECT_EQ(conversation_from_stored(reparsed), conversation);
}

TEST(ChatMessageStoredForm, SkipsUnreadableElementsAndKeepsTheRest) {
  // An element is dropped if it isn't an object, if its role is missing, not a string or unknown,
  // or if a system or user message lacks string content. Assistant, tool and opaque elements
  // survive with defaults in place of unreadable members.
  const Json stored = parse(R"([
    "not an object",
    {"content": "no role"},
    {"role": 7, "content": "role not a string"},
    {"role": "developer", "content": "unknown role"},
    {"role": "system"},
    {"role": "user", "content": 42},
    {"role": "user", "content": "kept"},
    {"role": "assistant", "content": 5, "tool_calls": [
       {"id": "a", "name": "Read", "arguments": {"not": "text"}},
       {"id": 1, "name": "Read"},
       {"id": "b"},
       "junk",
       {"id": "c", "name": "Bash", "caller": "{\"x\":1}"}
    ]},
    {"role": "assistant", "tool_calls": "not a list"},
    {"role": "tool"},
    {"role": "tool", "tool_call_id": 3, "content": null},
    {"role": "opaque"}
  ])");
  const Conversation got = conversation_from_stored(stored);
  // Twelve elements go in and six come out. In the first assistant entry the content 5 becomes no
  // content, and of five calls only "a" and "c" stay, since a call needs both id and name as
  // strings. Arguments that are absent or not text become an empty string. The caller of "c" is
  // read even though the stored writer leaves that member out.
  const Conversation want = {
      ChatMessage::user("kept"),
      ChatMessage::assistant(std::nullopt, {ToolCall{"a", "Read", "", std::nullopt},
                                            ToolCall{"c", "Bash", "", std::string("{\"x\":1}")}}),
      ChatMessage::assistant(std::nullopt),
      ChatMessage::tool("", ""),
      ChatMessage::tool("", ""),
      ChatMessage::opaque(Json(nullptr)),
  };
  EXPECT_EQ(got, want);
}

TEST(ChatMessageStoredForm, NonArrayGivesNothing) {
  // A lone message object is not taken as a list of one; the reader wants an array at the top and
  // otherwise yields an empty conversation.
  EXPECT_TRUE(conversation_from_stored(parse(R"({"role":"user","content":"x"})")).empty());
  EXPECT_TRUE(conversation_from_stored(Json(nullptr)).empty());
}

TEST(ChatMessageEventForm, ExactShapes) {
  EXPECT_EQ(json::dump_compact(message_to_event_json(ChatMessage::system("s"))), R"({"System":"s"})");
  EXPECT_EQ(json::dump_compact(message_to_event_json(ChatMessage::user("u"))), R"({"User":"u"})");
  EXPECT_EQ(json::dump_compact(message_to_event_json(ChatMessage::assistant(std::nullopt))),
            R"({"Assistant":{"content":null,"tool_calls":[]}})");
  // Unlike the stored form, this one carries the caller of each call, as null when unset. When
  // set, it is a string holding JSON text, not a nested object.
  EXPECT_EQ(json::dump_compact(message_to_event_json(ChatMessage::assistant(
                std::string("x"), {ToolCall{"i", "n", "{}", std::nullopt}, ToolCall{"j", "m", "", std::string("{}")}}))),
            R"({"Assistant":{"content":"x","tool_calls":[{"id":"i","name":"n","arguments":"{}","caller":null},)"
            R"({"id":"j","name":"m","arguments":"","caller":"{}"}]}})");
  EXPECT_EQ(json::dump_compact(message_to_event_json(ChatMessage::tool("i", "r"))),
            R"({"Tool":{"tool_call_id":"i","content":"r"}})");
  EXPECT_EQ(json::dump_compact(message_to_event_json(ChatMessage::opaque(parse(R"({"k":true})")))),
            R"({"Opaque":{"k":true}})");
}

TEST(ChatMessageEventForm, RoundTripsIncludingCaller) {
  Conversation conversation = sample_conversation();
  // The shared sample has no call with a caller, so one is added here to cover the member that
  // only the event form keeps.
  conversation.push_back(ChatMessage::assistant(std::nullopt, {ToolCall{"x", "y", "{}", std::string("{\"c\":2}")}}));
  for (const ChatMessage& m : conversation) {
    auto back = message_from_event_json(Json::parse(json::dump_compact(message_to_event_json(m))));
    // The assertion must come before the dereference below, because a failed result holds an error
    // instead of a message.
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, m);
  }
}

TEST(ChatMessageEventForm, RejectsUnknownVariantsAndWrongTypes) {
  // The event form is an object with a single key that names the variant. The list tries an
  // unknown key, a payload of the wrong type, two keys at once, a bare string, content that is a
  // number, a call with only an id, and a tool result without content.
  for (const char* bad : {R"({"Developer":"x"})", R"({"User":1})", R"({"User":"a","System":"b"})", R"("User")",
                          R"({"Assistant":{"content":3}})", R"({"Assistant":{"tool_calls":[{"id":"a"}]}})",
                          R"({"Tool":{"tool_call_id":"a"}})"}) {
    EXPECT_FALSE(message_from_event_json(parse(bad)).ok()) << bad;
  }
}

TEST(ChatMessage, CharCountsUseScalarValues) {
  // The text is five bytes but four characters, since the accented letter takes two bytes in
  // UTF-8.
  EXPECT_EQ(message_char_count(ChatMessage::user("caf\xc3\xa9")), 4u);
  // Content, call name and call arguments are counted, 2 + 4 + 2 = 8, while the call id adds
  // nothing.
  EXPECT_EQ(message_char_count(ChatMessage::assistant(std::string("ab"), {ToolCall{"id", "Read", "{}", {}}})),
            2u + 4u + 2u);
  // An opaque item counts as the length of its compact JSON text, and {"a":1} has seven
  // characters.
  EXPECT_EQ(message_char_count(ChatMessage::opaque(parse(R"({"a":1})"))), 7u);
  // The sum is 2 + 3; the tool_call_id "x" is left out, as call ids are.
  EXPECT_EQ(conversation_char_count({ChatMessage::user("ab"), ChatMessage::tool("x", "cde")}), 5u);
}

TEST(TokenUsage, JsonShapeAndRoundTrip) {
  TokenUsage u{10, 20, 30, std::nullopt, 4, 5};
  EXPECT_EQ(json::dump_compact(token_usage_to_json(u)),
            R"({"prompt_tokens":10,"completion_tokens":20,"total_tokens":30,"reasoning_tokens":null,)"
            R"("cache_read_tokens":4,"cache_creation_tokens":5})");
  u.reasoning_tokens = 7;
  auto back = token_usage_from_json(token_usage_to_json(u));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, u);
  EXPECT_FALSE(token_usage_from_json(parse(R"({"prompt_tokens":-1,"completion_tokens":0,"total_tokens":0,)"
                                           R"("cache_read_tokens":0,"cache_creation_tokens":0})"))
                   .ok());
  // 4294967296 is 2^32, one more than 32 bits can hold. It has to come back as an error, because
  // cutting it to 32 bits would turn it into 0.
  EXPECT_FALSE(token_usage_from_json(parse(R"({"prompt_tokens":4294967296,"completion_tokens":0,"total_tokens":0,)"
                                           R"("cache_read_tokens":0,"cache_creation_tokens":0})"))
                   .ok());
}

TEST(ReasoningEffort, NamesInOrder) {
  // Each position equals the numeric value of its enumerator, so reordering the enum or inserting
  // a level breaks the casts below. A new level also needs the bound of 8 raised, here and in
  // WrittenNamesReadBack.
  const char* names[] = {"auto", "none", "minimal", "low", "medium", "high", "xhigh", "ultra"};
  for (int i = 0; i < 8; ++i) {
    auto effort = static_cast<ReasoningEffort>(i);
    EXPECT_EQ(reasoning_effort_name(effort), names[i]);
    EXPECT_EQ(parse_reasoning_effort(names[i]), effort);
  }
  EXPECT_FALSE(parse_reasoning_effort("").has_value());
}

// The one reader of effort names: trimmed, ASCII letters lower-cased, the
// canonical names and their aliases.
TEST(ReasoningEffort, ParsesNamesAndAliases) {
  struct Case {
    const char* text;
    std::optional<ReasoningEffort> effort;
  };
  // "extra high" may be joined by a hyphen, an underscore or exactly one space; two spaces, no
  // separator, or "extra" alone are unknown. Trimming touches only the ends, so "hi gh" fails. The
  // entry starting with \xc3\x9c is a capital U with umlaut, which ASCII lower-casing leaves
  // alone, so it doesn't match "ultra".
  const Case cases[] = {
      {" High ", ReasoningEffort::High},          {"High", ReasoningEffort::High},
      {"EXTRA-HIGH", ReasoningEffort::XHigh},     {"Extra_High", ReasoningEffort::XHigh},
      {"extra high", ReasoningEffort::XHigh},     {"\tXHIGH\n", ReasoningEffort::XHigh},
      {"min", ReasoningEffort::Minimal},          {"Light", ReasoningEffort::Low},
      {"MED", ReasoningEffort::Medium},           {"None", ReasoningEffort::None},
      {"AUTO", ReasoningEffort::Auto},            {"ultra", ReasoningEffort::Ultra},
      {"extra", std::nullopt},                    {"extrahigh", std::nullopt},
      {"", std::nullopt},                         {"   ", std::nullopt},
      {"extra  high", std::nullopt},              {"x-high", std::nullopt},
      {"\xc3\x9cLTRA", std::nullopt},               {"hi gh", std::nullopt},
  };
  for (const Case& c : cases) {
    // The quotes make blank inputs such as "   " visible in a failure message.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(parse_reasoning_effort(c.text), c.effort);
  }
}

// Every name the program has written reads back as the level it names.
TEST(ReasoningEffort, WrittenNamesReadBack) {
  for (int i = 0; i < 8; ++i) {
    const auto effort = static_cast<ReasoningEffort>(i);
    EXPECT_EQ(parse_reasoning_effort(reasoning_effort_name(effort)), effort);
  }
}

}  // namespace
}  // namespace vessarin::agent
