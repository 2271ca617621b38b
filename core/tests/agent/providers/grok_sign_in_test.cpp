// The sign-in steps of provider adapters: families with a fixed key have
// nothing to check or renew; the Grok sign-in adapter checks and refreshes the
// session it was built over, before a request and after a 401.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "credentials/grok_session.hpp"
#include "credentials/secret_store.hpp"
#include "agent/providers/anthropic_adapter.hpp"
#include "agent/providers/chat_completions_adapter.hpp"
#include "agent/providers/responses_adapter.hpp"
#include "agent/providers/route.hpp"
#include "credentials/test_helpers.hpp"
#include "support/script_server.hpp"
#include "util/time.hpp"

namespace vessarin::agent::providers {
namespace {

using vessarin::testing::json_response;
using vessarin::testing::ScriptedResponse;
using vessarin::testing::ScriptServer;

constexpr std::int64_t kNow = 1'800'000'000'000;

struct SignIn {
  credentials::testing::TempDir dir;
  std::shared_ptr<credentials::testing::FakeBackend> backend =
      std::make_shared<credentials::testing::FakeBackend>();
  ManualClock clock{kNow};
  credentials::testing::NoticeCapture notices;
  credentials::SecretStore secrets{
      credentials::SecretStoreOptions{dir.path() / "config", backend, &clock, notices.sink()}};
  ScriptServer issuer;
  std::unique_ptr<credentials::GrokSessions> sessions;

  explicit SignIn(std::string client_id = "client-x") {
    credentials::GrokSessionOptions o;
    o.config_dir = dir.path() / "config";
    o.clock = &clock;
    o.oauth = credentials::fixed_xai_oauth({issuer.base_url(), std::move(client_id)});
    sessions = std::make_unique<credentials::GrokSessions>(secrets, notices.sink(), o);
  }

  void reply_to_refresh(ScriptedResponse r) {
    r.method = "POST";
    r.path = "/oauth2/token";
    issuer.add(std::move(r));
  }
  std::size_t token_posts() const {
    std::size_t n = 0;
    for (const auto& r : issuer.requests()) n += (r.method == "POST" && r.target == "/oauth2/token");
    return n;
  }
};

credentials::GrokSession session(std::string access, std::int64_t expires_at, std::int64_t obtained_at) {
  credentials::GrokSession s;
  s.access_token = std::move(access);
  s.refresh_token = "refresh-1";
  s.expires_at_ms = static_cast<std::uint64_t>(expires_at);
  s.obtained_at_ms = static_cast<std::uint64_t>(obtained_at);
  return s;
}

std::string bearer(const ProviderAdapter& adapter) {
  return adapter.apply_headers({}).find("Authorization").value_or("");
}

TEST(SignInSteps, FixedKeyFamiliesHaveNothingToCheckOrRenew) {
  ChatCompletionsConfig chat;
  chat.name = "custom";
  chat.base_url = "http://127.0.0.1:9/v1";
  AnthropicConfig anthropic;
  anthropic.api_key = "k";
  CodexResponsesConfig codex;
  const std::unique_ptr<const ProviderAdapter> adapters[] = {
      std::make_unique<ChatCompletionsAdapter>(chat), std::make_unique<AnthropicMessagesAdapter>(anthropic),
      std::make_unique<CodexResponsesAdapter>(codex)};
  for (const auto& adapter : adapters) {
    EXPECT_TRUE(adapter->prepare_request()) << adapter->name();
    auto renewed = adapter->refresh_after_unauthorized();
    ASSERT_TRUE(renewed) << adapter->name();
    EXPECT_FALSE(*renewed) << adapter->name();
  }
}

TEST(GrokSignInAdapter, ChecksAndRefreshesTheSessionItWasBuiltOver) {
  SignIn env;
  auto adapter = build_grok_sign_in_adapter(*env.sessions, "grok-4", std::string("conv-1"), ReasoningEffort::Auto);
  EXPECT_EQ(adapter->name(), "grok");
  EXPECT_EQ(adapter->endpoint_url(), kXaiChatCompletionsUrl);

  // Signed out: the request is not sent, and the text says how to sign in.
  auto signed_out = adapter->prepare_request();
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().message, credentials::kGrokNotSignedIn);

  // A session in its last minute is refreshed before the request.
  ASSERT_TRUE(env.sessions->save(session("access-1", kNow + 30'000, kNow - 600'000)));
  ScriptedResponse first = json_response(200, R"({"access_token":"access-2","expires_in":3600})");
  first.times = 1;
  env.reply_to_refresh(first);
  ASSERT_TRUE(adapter->prepare_request());
  EXPECT_EQ(bearer(*adapter), "Bearer access-2");
  EXPECT_EQ(env.token_posts(), 1u);

  // A 401 right after that refresh resends without asking the issuer again;
  // a later one refreshes once more.
  auto resend = adapter->refresh_after_unauthorized();
  ASSERT_TRUE(resend) << resend.error().message;
  EXPECT_TRUE(*resend);
  EXPECT_EQ(env.token_posts(), 1u);
  env.clock.advance_ms(60'000);
  env.reply_to_refresh(json_response(200, R"({"access_token":"access-3","expires_in":3600})"));
  resend = adapter->refresh_after_unauthorized();
  ASSERT_TRUE(resend) << resend.error().message;
  EXPECT_TRUE(*resend);
  EXPECT_EQ(bearer(*adapter), "Bearer access-3");
  EXPECT_EQ(env.token_posts(), 2u);
  EXPECT_TRUE(env.notices.texts().empty());
}

TEST(GrokSignInAdapter, EndsWithTheSessionsErrorWhenItCannotRenew) {
  struct Case {
    const char* name;
    std::string client_id;
    int issuer_status;
    std::string expected;
  } cases[] = {
      {"Refused", "client-x", 400, std::string(credentials::kGrokSessionExpired)},
      {"NotConfigured", "", 200, "not configured"},
  };
  for (const auto& c : cases) {
    SignIn env(c.client_id);
    ASSERT_TRUE(env.sessions->save(session("access-1", kNow + 3'600'000, kNow - 600'000)));
    env.reply_to_refresh(json_response(c.issuer_status, R"({"access_token":"access-2"})"));
    auto adapter = build_grok_sign_in_adapter(*env.sessions, "grok-4", std::nullopt, ReasoningEffort::Auto);
    EXPECT_TRUE(adapter->prepare_request()) << c.name;
    auto renewed = adapter->refresh_after_unauthorized();
    ASSERT_FALSE(renewed) << c.name;
    EXPECT_NE(renewed.error().message.find(c.expected), std::string::npos) << c.name << ": " << renewed.error().message;
    EXPECT_EQ(bearer(*adapter), "Bearer access-1") << c.name;
  }
}

}  // namespace
}  // namespace vessarin::agent::providers
