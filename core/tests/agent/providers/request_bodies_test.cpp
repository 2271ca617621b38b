// Request bodies per family, compared byte for byte (key order included) with
// the golden files in golden/. Run with VESSARIN_UPDATE_GOLDEN=1 to rewrite
// the files after a deliberate change, then review the diff.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

#include "credentials/grok_session.hpp"
#include "credentials/secret_store.hpp"
#include "agent/providers/anthropic_adapter.hpp"
#include "agent/providers/chat_completions_adapter.hpp"
#include "agent/providers/http_stream.hpp"
#include "agent/providers/responses_adapter.hpp"
#include "credentials/test_helpers.hpp"
#include "provider_test_support.hpp"
#include "util/json.hpp"

namespace vessarin::agent::providers {
namespace {

Json parse(const char* text) { return Json::parse(text); }

Json catalogue() {
  return parse(R"([
    {"type":"function","function":{"name":"read_file","description":"Read a file.","parameters":{"type":"object","properties":{"path":{"type":"string"}},"required":["path"]}}},
    {"type":"function","function":{"description":"has no name"}},
    {"type":"function","function":{"name":"run_command","description":"Run a command.","parameters":{"type":"object","properties":{"command":{"type":"string"}}}}}
  ])");
}

std::vector<Json> extra_tools() {
  return {parse(R"({"type":"function","function":{"name":"mcp__docs__search","description":"Search the docs.","parameters":{"type":"object"}}})")};
}

ToolCall call(std::string id, std::string name, std::string args) { return {std::move(id), std::move(name), std::move(args), std::nullopt}; }

void expect_golden(const std::string& name, const Json& body) {
  const std::string path = test::providers_test_dir() + "/golden/" + name;
  const std::string wire = json::dump_compact(body);
  if (std::getenv("VESSARIN_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << wire << "\n";
  }
  auto golden = test::read_file(path);
  ASSERT_TRUE(golden) << "missing golden file " << path;
  std::string expected = *golden;
  if (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_EQ(wire, expected) << name;
}

// ---- Responses ----------------------------------------------------------------

TEST(ResponsesBody, ToolsImagesPairingAndMaxEffort) {
  Conversation messages = {
      ChatMessage::system("You are Vessarin."),
      ChatMessage::system("Workspace: /home/dev/app"),
      ChatMessage::user("Why does the build fail?"),
      ChatMessage::assistant("Looking.", {call("call_1", "read_file", R"({"path":"CMakeLists.txt"})"),
                                          call("call_2", "run_command", R"({"command":"make"})")}),
      ChatMessage::tool("call_1", "cmake_minimum_required(VERSION 3.25)"),
      ChatMessage::opaque(parse(
          R"({"type":"function_call","call_id":"call_3","name":"read_file","arguments":"{}","caller":{"type":"program","id":"prog_1"}})")),
      ChatMessage::opaque(parse(R"({"type":"function_call_output","call_id":"call_3","output":"done"})")),
      ChatMessage::opaque(parse(
          R"({"type":"function_call","call_id":"call_4","name":"run_command","arguments":"{}","caller":{"type":"program","id":"prog_2"}})")),
      ChatMessage::opaque(parse(R"({"type":"compaction","encrypted_content":"gAAAA-opaque"})")),
      ChatMessage::assistant(std::string()),
      ChatMessage::user("Go on."),
  };
  ImageAttachments images{{"data:image/png;base64,iVBORw0KGgo=", "https://example.com/screen.png"}, 2};
  CodexResponsesConfig cfg;
  cfg.access_token = "tok";
  cfg.model = "gpt-5.6-terra";
  cfg.account_id = "acct_1";
  cfg.conversation_id = "conv-123";
  cfg.effort = ReasoningEffort::Ultra;
  CodexResponsesAdapter adapter(cfg);
  expect_golden("responses_full.json", adapter.build_body(messages, images, catalogue(), extra_tools()));
}

TEST(ResponsesBody, MinimalWithoutSystemOrConversation) {
  CodexResponsesConfig cfg;
  cfg.model = "gpt-5.5";
  cfg.effort = ReasoningEffort::Ultra;  // gpt-5.5 cannot take max: no "reasoning" at all
  cfg.conversation_id = "";
  CodexResponsesAdapter adapter(cfg);
  expect_golden("responses_minimal.json",
                adapter.build_body({ChatMessage::user("hi")}, {}, Json::array(), {}));
}

TEST(ResponsesBody, EffortTable) {
  struct Case {
    const char* model;
    ReasoningEffort effort;
    std::optional<std::string> sent;
  } cases[] = {{"gpt-5.6", ReasoningEffort::Auto, std::nullopt},
               {"gpt-5.6", ReasoningEffort::None, "none"},
               {"gpt-5.6", ReasoningEffort::Minimal, "minimal"},
               {"gpt-5.6", ReasoningEffort::Low, "low"},
               {"gpt-5.6", ReasoningEffort::Medium, "medium"},
               {"gpt-5.6", ReasoningEffort::High, "high"},
               {"gpt-5.6", ReasoningEffort::XHigh, "xhigh"},
               {"gpt-5.6", ReasoningEffort::Ultra, "max"},
               {"openai/gpt-5.6-mini", ReasoningEffort::Ultra, "max"},
               {"gpt-5.5", ReasoningEffort::Ultra, std::nullopt}};
  for (const auto& c : cases) {
    CodexResponsesConfig cfg;
    cfg.model = c.model;
    cfg.effort = c.effort;
    Json body = CodexResponsesAdapter(cfg).build_body({}, {}, Json::array(), {});
    if (c.sent) {
      EXPECT_EQ(body["reasoning"], Json({{"effort", *c.sent}})) << c.model;
    } else {
      EXPECT_FALSE(body.contains("reasoning")) << c.model;
    }
    EXPECT_EQ(body["instructions"], "");
  }
}

TEST(ResponsesAdapter, EndpointHeadersAndCompaction) {
  CodexResponsesConfig cfg;
  cfg.access_token = "tok-1";
  cfg.model = "gpt-5.6";
  CodexResponsesAdapter without_account(cfg);
  EXPECT_EQ(without_account.endpoint_url(), "https://chatgpt.com/backend-api/codex/responses");
  EXPECT_EQ(without_account.compact_url(), "https://chatgpt.com/backend-api/codex/responses/compact");
  EXPECT_EQ(without_account.name(), "codex");
  EXPECT_EQ(without_account.model(), "gpt-5.6");
  auto h = without_account.apply_headers({});
  EXPECT_EQ(h.entries(), (HeaderList{{"Authorization", "Bearer tok-1"},
                                     {"OpenAI-Beta", "responses=experimental"},
                                     {"originator", "codex_cli_rs"},
                                     {"Accept", "text/event-stream"}}));
  cfg.account_id = "";  // present even when empty
  auto with_account = CodexResponsesAdapter(cfg).apply_headers({});
  EXPECT_EQ(with_account.find("chatgpt-account-id"), "");
  EXPECT_EQ(with_account.entries().size(), 5u);

  Conversation messages = {ChatMessage::system("s"), ChatMessage::user("u"),
                           ChatMessage::assistant(std::nullopt, {call("c1", "read_file", "{}")})};
  Json compact = without_account.request_model_and_input("gpt-5.6-mini", messages);
  EXPECT_EQ(json::dump_compact(compact),
            R"({"model":"gpt-5.6-mini","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"u"}]},)"
            R"({"type":"function_call","call_id":"c1","name":"read_file","arguments":"{}"},)"
            R"J({"type":"function_call_output","call_id":"c1","output":"(no output recorded)"}]})J");
}

TEST(ResponsesInput, CallerCopiedOrRemoved) {
  Json items = parse(R"([
    {"type":"function_call","call_id":"a","caller":{"id":"p"}},
    {"type":"function_call_output","call_id":"a","output":"x"},
    {"type":"function_call","call_id":"b"},
    {"type":"function_call_output","call_id":"b","output":"y","caller":{"id":"kept"}},
    {"type":"function_call_output","call_id":"unknown","output":"z"},
    {"type":"function_call","call_id":7},
    "not an object"
  ])");
  pair_calls_with_outputs(items);
  EXPECT_EQ(items[1]["caller"], parse(R"({"id":"p"})"));
  EXPECT_EQ(items[3]["caller"], parse(R"({"id":"kept"})"));  // has its own: untouched
  EXPECT_FALSE(items[4].contains("caller"));
  EXPECT_EQ(items.size(), 7u);  // every string call id has an output
  Json output = Json::object();
  output["caller"] = "stale";
  copy_tool_caller(parse(R"({"type":"function_call"})"), output);
  EXPECT_FALSE(output.contains("caller"));
}

// ---- Anthropic ------------------------------------------------------------------

TEST(AnthropicBody, SystemBlockMergedResultsImagesAndToolCache) {
  Conversation messages = {
      ChatMessage::system("You are Vessarin."),
      ChatMessage::system("Be brief."),
      ChatMessage::user("What is in this picture?"),
      ChatMessage::assistant(std::string(), {call("toolu_1", "read_file", R"({"path":"a.txt","n":1})"),
                                             call("toolu_2", "run_command", "not json"),
                                             call("toolu_3", "run_command", "")}),
      ChatMessage::tool("toolu_1", "alpha"),
      ChatMessage::tool("toolu_2", "beta"),
      ChatMessage::opaque(parse(R"({"type":"compaction"})")),
      ChatMessage::tool("toolu_3", "gamma"),
      ChatMessage::user("Thanks."),
      ChatMessage::assistant(std::nullopt),
      ChatMessage::tool("toolu_9", "late result"),
  };
  ImageAttachments images{{"data:image/jpeg;base64,/9j/4AAQSkZJRg==", "https://example.com/x.png",
                           "data:image/gif;base64R0lGODlh", "data:image/png,raw,bytes", "data:,plain"},
                          2};
  AnthropicConfig cfg{"sk-ant", "https://api.anthropic.com//", "claude-sonnet-4-5", 8192};
  AnthropicMessagesAdapter adapter(cfg);
  expect_golden("anthropic_full.json", adapter.build_body(messages, images, catalogue(), extra_tools()));
}

TEST(AnthropicBody, NoSystemAndNoTools) {
  AnthropicMessagesAdapter adapter({"k", "http://127.0.0.1:9", "claude-haiku-4-5", 8192});
  expect_golden("anthropic_minimal.json", adapter.build_body({ChatMessage::user("hi")}, {}, Json::array(), {}));
}

TEST(AnthropicAdapter, EndpointAndHeaders) {
  AnthropicMessagesAdapter adapter({"sk-ant-1", "https://api.anthropic.com///", "m", 8192});
  EXPECT_EQ(adapter.endpoint_url(), "https://api.anthropic.com/v1/messages");
  EXPECT_EQ(adapter.name(), "anthropic");
  EXPECT_EQ(adapter.model(), "");
  EXPECT_EQ(adapter.apply_headers({}).entries(), (HeaderList{{"x-api-key", "sk-ant-1"},
                                                             {"anthropic-version", "2023-06-01"},
                                                             {"Accept", "text/event-stream"}}));
}

TEST(AnthropicImages, DataUrlsOnly) {
  EXPECT_EQ(anthropic_image_source("data:image/jpeg;base64,AAA"),
            parse(R"({"type":"base64","media_type":"image/jpeg","data":"AAA"})"));
  EXPECT_EQ(anthropic_image_source("data:image/png,a,b"), parse(R"({"type":"base64","media_type":"image/png","data":"a,b"})"));
  EXPECT_EQ(anthropic_image_source("data:image/png;base64"), std::nullopt);  // no comma
  EXPECT_EQ(anthropic_image_source("data:"), std::nullopt);
  EXPECT_EQ(anthropic_image_source("https://example.com/a.png"), std::nullopt);
  EXPECT_EQ(anthropic_image_source("DATA:image/png,x"), std::nullopt);
}

// ---- Chat Completions -------------------------------------------------------------

Conversation chat_conversation() {
  return {
      ChatMessage::system("You are Vessarin."),
      ChatMessage::user("Look at this screenshot."),
      ChatMessage::assistant(std::nullopt, {call("call_1", "read_file", R"({"path":"a"})")}),
      ChatMessage::tool("call_1", "file text"),
      ChatMessage::opaque(parse(R"({"role":"system","content":"kept verbatim"})")),
      ChatMessage::assistant("Done."),
  };
}

TEST(ChatCompletionsBody, HostedGpt5WithEffortAndCacheKey) {
  ChatCompletionsConfig cfg;
  cfg.name = "openai";
  cfg.base_url = "https://api.openai.com/v1///";
  cfg.api_key = "sk-1";
  cfg.model = "openai/gpt-5.2";
  cfg.conversation_id = "conv-9";
  cfg.effort = ReasoningEffort::XHigh;
  ChatCompletionsAdapter adapter(cfg);
  EXPECT_EQ(adapter.endpoint_url(), "https://api.openai.com/v1/chat/completions");
  expect_golden("chat_completions_gpt5.json",
                adapter.build_body(chat_conversation(), {{"data:image/png;base64,AAAA"}, 1}, catalogue(), extra_tools()));
}

TEST(ChatCompletionsBody, LocalServerWithoutEffortOrKey) {
  ChatCompletionsConfig cfg;
  cfg.name = "ollama";
  cfg.base_url = "http://127.0.0.1:11434/v1";
  cfg.model = "llama3";
  cfg.effort = ReasoningEffort::High;  // llama3 takes none
  ChatCompletionsAdapter adapter(cfg);
  expect_golden("chat_completions_local.json", adapter.build_body({ChatMessage::user("hi")}, {}, catalogue(), {}));
}

TEST(ChatCompletionsBody, XaiHostSendsTheConversationAsAHeader) {
  ChatCompletionsConfig cfg;
  cfg.name = "xai";
  cfg.base_url = "https://api.x.ai/v1";
  cfg.api_key = "xai-key";
  cfg.model = "grok-4.5";
  cfg.conversation_id = "conv-x";
  cfg.effort = ReasoningEffort::Medium;
  cfg.extra_headers = {{"X-Title", "Vessarin"}};
  ChatCompletionsAdapter adapter(cfg);
  expect_golden("chat_completions_xai.json", adapter.build_body({ChatMessage::user("hi")}, {}, Json::array(), {}));
  EXPECT_EQ(adapter.apply_headers({}).entries(),
            (HeaderList{{"Authorization", "Bearer xai-key"}, {"x-grok-conv-id", "conv-x"}, {"X-Title", "Vessarin"}}));
}

TEST(ChatCompletionsAdapter, HeadersAndKeys) {
  ChatCompletionsConfig cfg;
  cfg.name = "local";
  cfg.base_url = "http://localhost:8080";
  cfg.api_key = "   ";
  cfg.conversation_id = "conv";
  ChatCompletionsAdapter blank(cfg);
  EXPECT_TRUE(blank.apply_headers({}).entries().empty());  // no key, not an xAI host
  EXPECT_EQ(blank.endpoint_url(), "http://localhost:8080/chat/completions");
  EXPECT_EQ(blank.build_body({}, {}, Json::array(), {})["prompt_cache_key"], "conv");
  cfg.api_key = " key-with-spaces ";
  EXPECT_EQ(ChatCompletionsAdapter(cfg).apply_headers({}).find("Authorization"), "Bearer  key-with-spaces ");
  cfg.api_key = "bad\nkey";
  auto bad = ChatCompletionsAdapter(cfg).apply_headers({});
  ASSERT_TRUE(bad.error());
  EXPECT_EQ(bad.error()->find("bad"), std::string::npos);  // the value is never echoed
}

TEST(ChatCompletionsAdapter, TokenLimitKeyAndEffort) {
  struct Case {
    const char* model;
    const char* key;
  } cases[] = {{"o3-mini", "max_completion_tokens"}, {"openai/gpt-5.2", "max_completion_tokens"},
               {" GPT-5 ", "max_completion_tokens"}, {"llama3", "max_tokens"},
               {"grok-4.5", "max_tokens"},           {"o", "max_tokens"},
               {"", "max_tokens"}};
  for (const auto& c : cases) EXPECT_EQ(token_limit_key(c.model), c.key) << c.model;

  auto effort_sent = [](const char* model, ReasoningEffort effort) {
    ChatCompletionsConfig cfg;
    cfg.model = model;
    cfg.effort = effort;
    return ChatCompletionsAdapter(cfg).build_body({}, {}, Json::array(), {}).contains("reasoning_effort");
  };
  EXPECT_TRUE(effort_sent("gpt-5.2", ReasoningEffort::XHigh));
  EXPECT_FALSE(effort_sent("gpt-5.1", ReasoningEffort::XHigh));
  EXPECT_FALSE(effort_sent("gpt-5", ReasoningEffort::XHigh));
  EXPECT_FALSE(effort_sent("gpt-5.6", ReasoningEffort::Ultra));
  EXPECT_FALSE(effort_sent("gpt-5.6", ReasoningEffort::Auto));
  EXPECT_TRUE(effort_sent("o3", ReasoningEffort::Low));
}

TEST(IsXaiHost, Texts) {
  EXPECT_TRUE(is_xai_host("https://api.x.ai/v1"));
  EXPECT_TRUE(is_xai_host("  HTTPS://API.X.AI  "));
  EXPECT_FALSE(is_xai_host("https://api.openai.com/v1"));
  EXPECT_FALSE(is_xai_host("http://127.0.0.1:8080"));
}

// ---- Grok ---------------------------------------------------------------------------

// A Grok sign-in with nothing stored anywhere: no configuration folder and no
// credential store, so only what a test puts in the cache is found.
struct SignedOut {
  credentials::testing::NoticeCapture notices;
  credentials::SecretStore secrets{credentials::SecretStoreOptions{std::nullopt, nullptr, nullptr, notices.sink()}};
  credentials::GrokSessions sessions{secrets, notices.sink(), credentials::GrokSessionOptions{}};
};

TEST(GrokBody, ImageSwapDecidesEffortForTheReplacement) {
  GrokConfig cfg;
  cfg.access_token = "t";
  cfg.model = "grok-3";
  cfg.conversation_id = "conv-g";
  cfg.effort = ReasoningEffort::High;
  SignedOut signed_out;
  GrokAdapter adapter(cfg, signed_out.sessions);
  expect_golden("grok_image_swap.json",
                adapter.build_body({ChatMessage::user("What is this?")}, {{"data:image/png;base64,AAAA"}, 0},
                                   catalogue(), extra_tools()));
}

TEST(GrokBody, ReasoningModelTakesItsEffort) {
  GrokConfig cfg;
  cfg.model = "grok-4.6-fast";
  cfg.effort = ReasoningEffort::Low;
  SignedOut signed_out;
  GrokAdapter adapter(cfg, signed_out.sessions);
  expect_golden("grok_reasoning.json", adapter.build_body(chat_conversation(), {}, Json::array(), {}));
  cfg.effort = ReasoningEffort::XHigh;  // not a Grok effort
  GrokAdapter other_effort(cfg, signed_out.sessions);
  EXPECT_FALSE(other_effort.build_body({}, {}, Json::array(), {}).contains("reasoning_effort"));
}

TEST(GrokAdapter, ReadsTheStoredSignInForEveryRequest) {
  SignedOut store;
  credentials::GrokSessions& sessions = store.sessions;
  {
    auto cache = sessions.lock_grok_session_cache();
    cache.slot = credentials::GrokSession{};
    cache.slot->access_token = "stored-1";
  }
  GrokConfig cfg;
  cfg.access_token = "built-with";
  cfg.model = "grok-4";
  cfg.conversation_id = "conv-1";
  GrokAdapter adapter(cfg, sessions);
  EXPECT_EQ(adapter.name(), "grok");
  EXPECT_EQ(adapter.endpoint_url(), "https://api.x.ai/v1/chat/completions");
  EXPECT_EQ(adapter.apply_headers({}).entries(),
            (HeaderList{{"Authorization", "Bearer stored-1"}, {"x-grok-conv-id", "conv-1"}}));
  {
    auto cache = sessions.lock_grok_session_cache();
    cache.slot->access_token = "refreshed-2";
  }
  EXPECT_EQ(adapter.apply_headers({}).find("Authorization"), "Bearer refreshed-2");
  // Without a usable stored token the adapter's own is sent.
  SignedOut signed_out;
  GrokAdapter fallback(cfg, signed_out.sessions);
  EXPECT_EQ(fallback.apply_headers({}).find("Authorization"), "Bearer built-with");
  cfg.conversation_id = "";
  EXPECT_FALSE(GrokAdapter(cfg, signed_out.sessions).apply_headers({}).find("x-grok-conv-id"));
}

}  // namespace
}  // namespace vessarin::agent::providers
