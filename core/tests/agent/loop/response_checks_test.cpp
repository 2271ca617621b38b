/*
 * Pins down the small decisions a run takes around a provider's answer: how long to wait, whether
 * an error is worth a retry, whether a reply or tool call can be used, and how many turns are
 * allowed. The same tests cover what goes into the first conversation, which memories are kept and
 * which route an account gets. Nearly all of them call one function with literal input and compare
 * the result, so no server or run is started, and a changed expectation here means changed
 * behaviour in the run loop.
 */
#include "agent/loop/response_checks.hpp"

#include <gtest/gtest.h>

#include "credentials/accounts.hpp"
#include "agent/loop/active_memories.hpp"
#include "agent/loop/closeout_texts.hpp"
#include "agent/loop/run_entry.hpp"
#include "agent/loop/turn_loop.hpp"
#include "agent/providers/route.hpp"
#include "engine/run_wiring.hpp"

namespace vessarin::agent::loop {
namespace {

using namespace std::chrono;

std::optional<nanoseconds> delay(std::vector<std::pair<std::string, std::string>> headers) {
  return retry_after_delay(headers);
}

TEST(RetryAfterDelay, ReadsMillisecondsFirstThenSeconds) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<nanoseconds> expected;
  };
  // The millisecond header wins when it can be read, so 1500 beats the 60 seconds beside it. When
  // it cannot be read, as with "abc", a lone "+" or 2^64, the seconds header is tried next.
  // Seconds are read as a decimal number: fractions, exponents and outer blanks are accepted, and
  // "-0" is a wait of zero. Negative values, infinity, NaN, hex, dates and trailing bytes give no
  // delay at all, which leaves the choice of wait to the caller.
  const std::vector<Case> cases = {
      {{{"retry-after-ms", "1500"}, {"retry-after", "60"}}, milliseconds(1500)},
      {{{"Retry-After-Ms", "+250"}}, milliseconds(250)},
      {{{"retry-after-ms", "abc"}, {"retry-after", "2"}}, seconds(2)},
      {{{"retry-after-ms", "-5"}}, std::nullopt},
      {{{"retry-after-ms", "+"}, {"retry-after", "3"}}, seconds(3)},
      {{{"retry-after-ms", "18446744073709551616"}, {"retry-after", "4"}}, seconds(4)},
      {{{"retry-after-ms", "18446744073709551616"}}, std::nullopt},
      {{{"retry-after", "0.25"}}, milliseconds(250)},
      {{{"retry-after", " 5 "}}, seconds(5)},
      {{{"retry-after", "3e1"}}, seconds(30)},
      {{{"retry-after", ".5"}}, milliseconds(500)},
      {{{"retry-after", "-0"}}, nanoseconds(0)},
      {{{"retry-after", "-1"}}, std::nullopt},
      {{{"retry-after", "inf"}}, std::nullopt},
      {{{"retry-after", "NaN"}}, std::nullopt},
      {{{"retry-after", "0x10"}}, std::nullopt},
      {{{"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT"}}, std::nullopt},
      {{{"retry-after", "1\xC3\xA9"}}, std::nullopt},
      {{{"retry-after", "+"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The last header's value labels a failing case. The empty check is needed because back() on
    // an empty vector is undefined, and the final case has no headers.
    EXPECT_EQ(delay(c.headers), c.expected) << (c.headers.empty() ? "" : c.headers.back().second);
  }
  // Far beyond any cap, but a delay (the caller caps it at 90 s).
  auto huge = delay({{"retry-after", "18446744073709551616"}});
  ASSERT_TRUE(huge);
  // 2^64 seconds is far more than a 64-bit count of nanoseconds can hold, about 9.2 billion
  // seconds, so the conversion must saturate and not wrap. A wrapped value could come out small or
  // negative and fail this bound.
  EXPECT_GT(*huge, seconds(90));
}

TEST(TransientNetworkError, KnowsTheProviderPhrasesAndLibcurlsWording) {
  // The phrases sit inside longer messages and in mixed case, so the match has to be a search that
  // ignores case and not a comparison of whole strings.
  for (const char* text : {
           "Connection RESET by peer", "error decoding response body: x", "os error 104", "ETIMEDOUT",
           "error sending request for url (http://127.0.0.1:1/v1): Failed to connect to 127.0.0.1 port 1 after 0 ms: "
           "Couldn't connect to server (os error 111: Connection refused)",
           "error sending request for url (u): Empty reply from server",
           "error sending request for url (u): Recv failure: Connection reset by peer",
           "error decoding response body: transfer closed with outstanding read data remaining",
           "error sending request for url (u): Failure when receiving data from the peer",
           "error sending request for url (u): Operation timed out after 30000 milliseconds",
           "error sending request for url (u): Send failure: Broken pipe"}) {
    EXPECT_TRUE(is_transient_network_error(text)) << text;
  }
  // Sending the same request again would not cure a malformed URL or a failed certificate check,
  // and a text that matches no phrase counts as lasting.
  for (const char* text : {"error sending request for url (u): URL using bad/illegal format or missing URL",
                           "certificate verify failed", "unknown"}) {
    EXPECT_FALSE(is_transient_network_error(text)) << text;
  }
}

TEST(ContextOverflow, MatchesInAnyLetterCase) {
  // Two forms are recognised: a provider's prose and the error code inside a JSON body. The body
  // is searched as text, so it need not be parsed first.
  EXPECT_TRUE(is_context_overflow_error("This model's MAXIMUM CONTEXT LENGTH is 8192"));
  EXPECT_TRUE(is_context_overflow_error("{\"code\":\"context_length_exceeded\"}"));
  EXPECT_FALSE(is_context_overflow_error("bad request"));
}

TEST(ResponseChecks, UsableRepliesAndIncompleteCalls) {
  // Blank arguments count as a complete call without parameters, while "{" is broken JSON. A name
  // made only of blanks counts as missing.
  const ToolCall ok{"id", "Read", "{}", std::nullopt};
  const ToolCall blank_args{"id", "Read", "   ", std::nullopt};
  const ToolCall brace{"id", "Read", "{", std::nullopt};
  const ToolCall no_name{"id", " ", "{}", std::nullopt};
  EXPECT_FALSE(tool_call_incomplete(ok));
  EXPECT_FALSE(tool_call_incomplete(blank_args));
  EXPECT_TRUE(tool_call_incomplete(brace));
  EXPECT_TRUE(tool_call_incomplete(no_name));

  // A finish reason makes even an empty reply usable. Without one, the reply needs text that is
  // not blank or a complete call, and a single incomplete call spoils it even when there is text
  // beside it.
  EXPECT_FALSE(response_unusable(std::string("stop"), "", {}));
  EXPECT_FALSE(response_unusable(std::nullopt, "", {ok}));
  EXPECT_TRUE(response_unusable(std::nullopt, " \n", {}));
  EXPECT_TRUE(response_unusable(std::nullopt, "text", {brace}));
  EXPECT_FALSE(response_unusable(std::nullopt, "text", {}));

  // The message quotes id and name as they arrived, so the model can see which of the two was
  // blank.
  EXPECT_EQ(incomplete_call_error(no_name),
            "[error] tool call was not executed — missing id or name (id='id', name=' '). Re-send a complete tool call.");
  EXPECT_TRUE(incomplete_call_error(brace).starts_with("[error] Read was not executed — the arguments were not valid"));
  EXPECT_TRUE(incomplete_call_error(brace).ends_with(" Re-send the tool call with valid JSON arguments."));
}

TEST(ResponseChecks, StreamEventLabels) {
  // A specific event name wins. With "message", the default name of server-sent events, or with no
  // name, the label comes from the data's type, then from its object, and last falls back to
  // "message". Labels are cut to 80 characters, so a server cannot flood the log with a long name.
  EXPECT_EQ(stream_event_label("response.created", "{}"), "response.created");
  EXPECT_EQ(stream_event_label("message", "{\"type\":\"ping\"}"), "ping");
  EXPECT_EQ(stream_event_label("", "{\"object\":\"chat.completion.chunk\"}"), "chat.completion.chunk");
  EXPECT_EQ(stream_event_label("", "not json"), "message");
  EXPECT_EQ(stream_event_label(std::string(200, 'e'), ""), std::string(80, 'e'));
}

TEST(TurnLimits, DefaultsAndExplicitLimits) {
  // Without an explicit limit the flags choose it: none gives 30, the first and second together
  // 18, the second or third alone 200. An explicit 0 is kept as zero turns and is not read as "no
  // limit given".
  EXPECT_EQ(turn_limit_for(std::nullopt, false, false, false), 30u);
  EXPECT_EQ(turn_limit_for(std::nullopt, true, true, false), 18u);
  EXPECT_EQ(turn_limit_for(std::nullopt, false, true, false), 200u);
  EXPECT_EQ(turn_limit_for(std::nullopt, false, false, true), 200u);
  EXPECT_EQ(turn_limit_for(0u, false, false, false), 0u);
}

TEST(ScopeNudge, FiresAtTwoThirdsAndNineTenths) {
  auto seams = engine::context_seams(engine::RunWiring{});
  EXPECT_TRUE(seams->scope_nudge(20, 30, false)->starts_with("[scope check] You've used 20 of 30 turns"));
  EXPECT_TRUE(seams->scope_nudge(27, 30, false)->starts_with("[scope check] You're at 27 of 30 turns — nearly out."));
  // 20 of 30 is two thirds and 27 of 30 is nine tenths. Turn 21 gets nothing, so a nudge fires on
  // the exact turn and is not repeated on later ones. 6 of 9 is also two thirds, yet so small a
  // limit gets no nudge, and a true last argument silences it.
  EXPECT_FALSE(seams->scope_nudge(21, 30, false));
  EXPECT_FALSE(seams->scope_nudge(6, 9, false));
  EXPECT_FALSE(seams->scope_nudge(20, 30, true));
}

TEST(FirstConversation, ReplacesStoredSystemMessages) {
  Conversation history = {ChatMessage::system("old"), ChatMessage::user("before"), ChatMessage::assistant("reply")};
  Conversation c = first_conversation("new", history, "", "now");
  // The four are the new system prompt, the two stored messages that are not system messages, and
  // the prompt. The empty third argument adds no message of its own.
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(*c[0].plain_text(), "new");
  EXPECT_EQ(*c[3].plain_text(), "now");
  // With no new system prompt the stored one is still dropped, so the list opens with "before".
  // The "files" text becomes a message of its own directly ahead of the prompt.
  Conversation bare = first_conversation("", history, "files", "now");
  ASSERT_EQ(bare.size(), 4u);
  EXPECT_EQ(*bare[0].plain_text(), "before");
  EXPECT_EQ(*bare[2].plain_text(), "files");
}

TEST(ActiveMemories, KeepsActiveRecordsThatAreNotEvents) {
  MemorySeams seams;
  seams.load_project_memories = [](const std::filesystem::path&) -> Result<std::vector<Json>> {
    return std::vector<Json>{{{"id", 1}, {"status", "active"}, {"kind", "lesson"}},
                             {{"id", 2}, {"status", "archived"}, {"kind", "fact"}},
                             {{"id", 3}, {"status", "active"}, {"kind", "event"}},
                             {{"id", 4}, {"status", "active"}, {"kind", "warning"}}};
  };
  // The stub ignores the path, so no such folder has to exist. Record 2 falls out by its status
  // and record 3 by its kind, which leaves 1 and 4 in their order.
  auto kept = active_project_memories("/nowhere", seams);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0]["id"], 1);
  EXPECT_EQ(kept[1]["id"], 4);
  seams.load_project_memories = [](const std::filesystem::path&) -> Result<std::vector<Json>> {
    return Error("unreadable");
  };
  // A failed load gives an empty list and no error, so unreadable memories do not keep a run from
  // starting.
  EXPECT_TRUE(active_project_memories("/nowhere", seams).empty());
}

TEST(Route, ApiKeyAndLocalAccounts) {
  auto openai = providers::api_route_for_kind("openai", "", "gpt-5.5", "sk-x");
  ASSERT_TRUE(openai);
  EXPECT_TRUE(openai->chat_completions);
  EXPECT_EQ(openai->base_url, "https://api.openai.com/v1");
  auto adapter = providers::build_api_route_adapter(*openai, std::nullopt, ReasoningEffort::Auto);
  EXPECT_EQ(adapter->name(), "openai");
  EXPECT_EQ(adapter->endpoint_url(), "https://api.openai.com/v1/chat/completions");

  auto claude = providers::api_route_for_kind("anthropic", "http://127.0.0.1:9", "claude", "k");
  ASSERT_TRUE(claude);
  EXPECT_FALSE(claude->chat_completions);
  auto anthropic = providers::build_api_route_adapter(*claude, std::nullopt, ReasoningEffort::Auto);
  EXPECT_EQ(anthropic->name(), "anthropic");
  Json body = anthropic->build_body({ChatMessage::user("x")}, {}, Json::array(), {});
  // Anthropic's Messages API requires max_tokens, so the body must carry a value even when the
  // caller has named none.
  EXPECT_EQ(body["max_tokens"], 8192);

  credentials::Account local;
  local.provider = "ollama";
  local.mode = credentials::AccountMode::Local;
  local.base_url = "http://127.0.0.1:11434/v1";
  auto ollama = providers::api_route_for_account(local, "llama3", "");
  ASSERT_TRUE(ollama);
  // A local account gets a route without a key. The keyless account below differs in its mode,
  // ApiKey, and for that one the missing key means no route.
  EXPECT_EQ(ollama->api_key, "");
  EXPECT_EQ(ollama->base_url, "http://127.0.0.1:11434/v1");

  EXPECT_FALSE(providers::api_route_for_kind("chatgpt", "", "m", ""));
  EXPECT_FALSE(providers::api_route_for_kind("nope", "", "m", ""));
  credentials::Account keyless;
  keyless.provider = "openai";
  keyless.mode = credentials::AccountMode::ApiKey;
  keyless.label = "work";
  EXPECT_FALSE(providers::api_route_for_account(keyless, "m", ""));
}

}  // namespace
}  // namespace vessarin::agent::loop
