// A Grok request answered 401 refreshes the stored sign-in once per turn and
// is sent again with the new token; the loop only asks the adapter, so an
// adapter with a fixed key ends on its first 401.
#include <gtest/gtest.h>

#include "credentials/grok_session.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "loop_test_support.hpp"

namespace vessarin::agent::loop::test {
namespace {

using vessarin::testing::json_response;

// Members are built in the order they are declared: secrets uses dir, backend, clock and notices,
// so these must stay above it. sessions is last, is filled in the constructor body once the
// issuer's address is known, and is destroyed first.
struct GrokEnv {
  TempWorkspace dir;
  std::shared_ptr<credentials::testing::FakeBackend> backend = std::make_shared<credentials::testing::FakeBackend>();
  SteppedClock clock;
  credentials::testing::NoticeCapture notices;
  credentials::SecretStore secrets{
      credentials::SecretStoreOptions{dir.path() / "config", backend, &clock, notices.sink()}};
  testing::ScriptServer issuer;
  std::unique_ptr<credentials::GrokSessions> sessions;

  explicit GrokEnv(std::string client_id = "client-x") {
    credentials::GrokSessionOptions o;
    o.config_dir = dir.path() / "config";
    o.clock = &clock;
    o.oauth = credentials::fixed_xai_oauth({issuer.base_url(), std::move(client_id)});
    sessions = std::make_unique<credentials::GrokSessions>(secrets, notices.sink(), o);
  }
};

// The config's token equals the one in stored_session, so adapter and store start out in
// agreement. The tests declare GrokEnv before RunSetup, which keeps the sessions alive until the
// setup is gone.
std::shared_ptr<ProviderAdapter> grok_adapter(RunSetup& s, credentials::GrokSessions& sessions) {
  providers::GrokConfig config;
  config.access_token = "access-1";
  config.model = "grok-test";
  config.endpoint_url = s.server.base_url() + "/v1/chat/completions";
  return std::make_shared<providers::GrokAdapter>(config, sessions);
}

// Obtained ten minutes ago and good for another hour by the test's clock. The token is therefore
// not due by time, and it is the server's 401 that brings on the refresh.
credentials::GrokSession stored_session(std::int64_t now_ms) {
  credentials::GrokSession session;
  session.access_token = "access-1";
  session.refresh_token = "refresh-1";
  session.expires_at_ms = static_cast<std::uint64_t>(now_ms + 3'600'000);
  session.obtained_at_ms = static_cast<std::uint64_t>(now_ms - 600'000);
  return session;
}

TEST(GrokRefresh, A401RefreshesTheSessionAndResends) {
  GrokEnv env;
  ASSERT_TRUE(env.sessions->save(stored_session(env.clock.now_ms())));
  auto refresh = json_response(200, R"({"access_token":"access-2","expires_in":3600})");
  refresh.method = "POST";
  env.issuer.add(refresh);

  RunSetup s;
  auto denied = json_response(401, R"({"error":"expired"})");
  // Served a single time, so the resent request falls through to the streamed reply added next.
  denied.times = 1;
  s.server.add(denied);
  s.server.add(testing::sse_response(cc_reply("refreshed")));
  s.args.adapter = grok_adapter(s, *env.sessions);
  RunOutcome outcome = s.run();
  EXPECT_EQ(outcome.stop_reason, "EndTurn") << s.workspace.log_text();
  EXPECT_EQ(s.log_lines("auth-refresh").size(), 1u);
  auto requests = s.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first request was the denied one; the second must carry the token the issuer has just
  // returned.
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer access-2");
}

TEST(GrokRefresh, ASecond401InTheSameTurnEndsTheRun) {
  GrokEnv env;
  ASSERT_TRUE(env.sessions->save(stored_session(env.clock.now_ms())));
  auto refresh = json_response(200, R"({"access_token":"access-2","expires_in":3600})");
  refresh.method = "POST";
  env.issuer.add(refresh);

  RunSetup s;
  // With no limit on its uses, this 401 answers the resent request too. The count of two below is
  // the first attempt plus the one resend, which shows that a second refusal starts no further
  // refresh.
  s.server.add(json_response(401, R"({"error":"expired"})"));
  s.args.adapter = grok_adapter(s, *env.sessions);
  EXPECT_EQ(s.run().stop_reason, "http-401");
  EXPECT_EQ(s.server.request_count(), 2u);
}

TEST(GrokRefresh, RejectedRefreshEndsWithTheSignInMessage) {
  GrokEnv env;
  ASSERT_TRUE(env.sessions->save(stored_session(env.clock.now_ms())));
  auto refused = json_response(400, R"({"error":"invalid_grant"})");
  refused.method = "POST";
  env.issuer.add(refused);

  RunSetup s;
  s.server.add(json_response(401, R"({"error":"expired"})"));
  s.args.adapter = grok_adapter(s, *env.sessions);
  RunOutcome outcome = s.run();
  // The sign-in message serves as the stop reason itself, where other refusals give a code such as
  // http-401, and the same text must reach the operator as the single Error event.
  EXPECT_EQ(outcome.stop_reason, credentials::kGrokSessionExpired);
  auto errors = s.recorder.all<ev::Error>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, credentials::kGrokSessionExpired);
}

TEST(GrokRefresh, ARefreshedTokenThatCannotBeSavedIsUsedAndTheOperatorIsTold) {
  GrokEnv env;
  ASSERT_TRUE(env.sessions->save(stored_session(env.clock.now_ms())));
  // This reply also replaces the refresh token, so a failed save concerns both new tokens; the
  // check on secrets below covers the old pair and the new one.
  auto refresh = json_response(200, R"({"access_token":"access-2","refresh_token":"refresh-2","expires_in":3600})");
  refresh.method = "POST";
  env.issuer.add(refresh);
  // From here on neither the credential store nor the secrets file takes a write.
  env.backend->refuse_writes = true;
  const auto secrets_file = env.dir.path() / "config" / credentials::kSecretsFileName;
  std::filesystem::remove(secrets_file);
  // A directory at the file's path makes a write to that file fail without relying on permissions.
  // The file has to be removed first, since the name must be free, and the session has to be saved
  // before either step.
  std::filesystem::create_directory(secrets_file);

  RunSetup s;
  auto denied = json_response(401, R"({"error":"expired"})");
  denied.times = 1;
  s.server.add(denied);
  s.server.add(testing::sse_response(cc_reply("refreshed")));
  s.args.adapter = grok_adapter(s, *env.sessions);
  RunOutcome outcome = s.run();
  // The failed save must not cost the run its answer: the new token is used from memory and the
  // trouble shows only as a notice.
  EXPECT_EQ(outcome.stop_reason, "EndTurn") << s.workspace.log_text();
  auto requests = s.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer access-2");

  auto notices = env.notices.texts();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("could not be saved"), std::string::npos) << notices[0];
  // The notice is shown to the operator, so no token value, old or new, may appear in it.
  for (const char* secret : {"access-1", "access-2", "refresh-1", "refresh-2"}) {
    EXPECT_EQ(notices[0].find(secret), std::string::npos) << notices[0];
  }
}

TEST(GrokRefresh, WithoutAClientIdTheRunEndsSayingSignInIsNotConfigured) {
  GrokEnv env("");
  ASSERT_TRUE(env.sessions->save(stored_session(env.clock.now_ms())));

  RunSetup s;
  s.server.add(json_response(401, R"({"error":"expired"})"));
  s.args.adapter = grok_adapter(s, *env.sessions);
  RunOutcome outcome = s.run();
  EXPECT_NE(outcome.stop_reason.find("not configured"), std::string::npos) << outcome.stop_reason;
  EXPECT_NE(outcome.stop_reason.find(credentials::kXaiClientIdSetting), std::string::npos) << outcome.stop_reason;
  // One model request and no call to the issuer: the missing setting is found before a refresh is
  // sent, and the model request is not repeated with the refused token.
  EXPECT_EQ(s.server.request_count(), 1u);
  EXPECT_EQ(env.issuer.request_count(), 0u);
}

TEST(GrokRefresh, OtherAdaptersEndOnTheFirst401) {
  // RunSetup's own ChatCompletionsAdapter stays in place here. It has no session to renew, so the
  // 401 is final: one request and no auth-refresh line in the log.
  RunSetup s;
  s.server.add(json_response(401, R"({"error":"bad key"})"));
  EXPECT_EQ(s.run().stop_reason, "http-401");
  EXPECT_EQ(s.server.request_count(), 1u);
  EXPECT_TRUE(s.log_lines("auth-refresh").empty());
}

}  // namespace
}  // namespace vessarin::agent::loop::test
