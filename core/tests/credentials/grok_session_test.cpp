/*
 * Checks how a Grok session is stored, cached, refreshed and reported as lost. Env joins a secret
 * store over a fake backend, a manual clock and a scripted issuer, and make() puts a new
 * GrokSessions with an empty cache on top. A test usually saves a session with a chosen expiry,
 * calls require, ensure or the refresh after a 401, and then compares the result with the stored
 * record and the number of token posts. Clock and expiry together decide which path is taken: use
 * as is, refresh, fall back to the old token, or fail.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "credentials/grok_session.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "support/script_server.hpp"
#include "util/time.hpp"

namespace vessarin::credentials {
namespace {

using testing::FakeBackend;
using testing::TempDir;
using vessarin::testing::json_response;
using vessarin::testing::ScriptedResponse;
using vessarin::testing::ScriptServer;

// Start of the manual clock, in milliseconds; expiries are written as offsets from it.
constexpr std::int64_t kNow = 1'800'000'000'000;

// Takes a signed time so that callers can write kNow - 1 for an expired session; the record itself
// keeps it unsigned. The time of receipt is one second before kNow, which counts as recent for the
// refresh after a 401.
GrokSession session_expiring_at(std::int64_t expires_at, std::string access = "access-1") {
  GrokSession s;
  s.access_token = std::move(access);
  s.refresh_token = "refresh-1";
  s.expires_at_ms = static_cast<std::uint64_t>(expires_at);
  s.obtained_at_ms = static_cast<std::uint64_t>(kNow - 1000);
  s.email = "op@example";
  return s;
}

// The secret store is built from the members above it and keeps a pointer to the clock, so it has
// to be declared after them.
struct Env {
  TempDir dir;
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  ManualClock clock{kNow};
  testing::NoticeCapture notices;
  SecretStore secrets{SecretStoreOptions{dir.path() / "config", backend, &clock, notices.sink()}};
  ScriptServer issuer;

  // The config folder is the one the secret store uses. Tests change the returned copy when they
  // need another OAuth source.
  GrokSessionOptions options() {
    GrokSessionOptions o;
    o.config_dir = dir.path() / "config";
    o.former_config_dirs = {dir.path() / "former1", dir.path() / "former2"};
    o.clock = &clock;
    o.oauth = fixed_xai_oauth({issuer.base_url(), "client-x"});
    return o;
  }
  // Each call gives an instance with an empty cache over the same store. A second call therefore
  // acts like a restart of the program: it can find only what was really stored.
  GrokSessions make() { return GrokSessions(secrets, notices.sink(), options()); }

  // Counts attempts, including those the issuer refused, so it shows retries as well as successes.
  std::size_t token_posts() const {
    std::size_t n = 0;
    for (const auto& r : issuer.requests()) n += (r.method == "POST" && r.target == "/oauth2/token");
    return n;
  }

  // Replies can be added one after another; the retry test relies on this to follow a failure with
  // a success.
  void reply_to_refresh(ScriptedResponse r) {
    r.method = "POST";
    r.path = "/oauth2/token";
    issuer.add(std::move(r));
  }
};

TEST(GrokSessionRecord, RoundTripAndStrictReading) {
  GrokSession s = session_expiring_at(kNow);
  s.picture = "https://p";
  std::string text = grok_session_to_text(s);
  EXPECT_EQ(text.rfind("{\n  \"access_token\": \"access-1\",\n  \"refresh_token\"", 0), 0u);
  // An unset field is written as null instead of being left out, and reads back as unset, so the
  // round trip compares equal.
  EXPECT_NE(text.find("\"oidc_sub\": null"), std::string::npos);
  auto back = grok_session_from_text(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);

  // The access token and both times are required, unlike in a record that fills gaps with 0. A
  // known field of the wrong type makes the whole record invalid, even an optional one such as the
  // email, while an unknown key is let through.
  EXPECT_FALSE(grok_session_from_text(R"({"access_token":"a","expires_at_ms":1})"));  // no obtained_at_ms
  EXPECT_FALSE(grok_session_from_text(R"({"expires_at_ms":1,"obtained_at_ms":1})"));
  EXPECT_FALSE(grok_session_from_text(R"({"access_token":"a","expires_at_ms":"1","obtained_at_ms":1})"));
  EXPECT_FALSE(grok_session_from_text(R"({"access_token":"a","expires_at_ms":1,"obtained_at_ms":1,"email":3})"));
  EXPECT_TRUE(grok_session_from_text(R"({"access_token":"a","expires_at_ms":1,"obtained_at_ms":1,"new":3})"));
}

TEST(GrokTokens, ExpiryTest) {
  ManualClock clock(1000);
  // An unknown expiry never counts as expiring, however wide the window is.
  EXPECT_FALSE(token_expires_within(std::nullopt, 0, clock));
  EXPECT_FALSE(token_expires_within(std::nullopt, 1'000'000'000, clock));
  // The rule is expiry <= now + window. With now at 1000, an expiry of 1000 is already due and
  // 1001 is not; with a window of 60'000 the limit moves to 61'000, which is still inside.
  EXPECT_TRUE(token_expires_within(1000, 0, clock));
  EXPECT_FALSE(token_expires_within(1001, 0, clock));
  EXPECT_TRUE(token_expires_within(61'000, 60'000, clock));
  // A clock before the epoch counts as 0. The limit is then exactly 60'000, so that value is due;
  // adding the window to -50 would give 59'950 and turn the first answer around.
  ManualClock before_epoch(-50);
  EXPECT_TRUE(token_expires_within(60'000, 60'000, before_epoch));
  EXPECT_FALSE(token_expires_within(60'001, 60'000, before_epoch));
}

TEST(GrokTokens, TransientErrors) {
  // The decision rests on the error's text alone, without regard to case, so rewording a refresh
  // error can change whether it is retried.
  EXPECT_TRUE(is_transient_error("error sending request for url (x): Couldn't connect to server"));
  EXPECT_TRUE(is_transient_error("Refresh failed: HTTP 503"));
  EXPECT_TRUE(is_transient_error("Refresh failed: HTTP 429"));
  EXPECT_TRUE(is_transient_error("Operation Timed Out"));
  EXPECT_TRUE(is_transient_error("DNS lookup failed"));
  // A plain 400 and a missing refresh token would fail the same way again, so they are not worth a
  // second try.
  EXPECT_FALSE(is_transient_error("Refresh failed: HTTP 400"));
  EXPECT_FALSE(is_transient_error("Session has no refresh_token; full re-auth required."));
}

TEST(GrokSessions, NotSignedIn) {
  Env env;
  GrokSessions sessions = env.make();
  auto r = sessions.require_grok_session();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kGrokNotSignedIn);
}

TEST(GrokSessions, SaveStoresDurablyVerifiesAndCaches) {
  Env env;
  GrokSessions sessions = env.make();
  // An old clear-text copy, planted to show that a save removes it.
  testing::write_text(env.dir.path() / "config" / "grok-session.json", grok_session_to_text(session_expiring_at(1)));
  GrokSession s = session_expiring_at(kNow + 3'600'000);
  ASSERT_TRUE(sessions.save(s));
  // Asks the backend directly, past the secret store and the cache, so a value held only in memory
  // would not pass.
  EXPECT_EQ(env.backend->value(kCredentialService, kGrokSessionKey), grok_session_to_text(s));
  EXPECT_FALSE(stdfs::exists(env.dir.path() / "config" / "grok-session.json"));

  // A fresh process (new instance) finds it in the store.
  GrokSessions restarted = env.make();
  auto cred = restarted.require_grok_session();
  ASSERT_TRUE(cred);
  EXPECT_EQ(cred->access_token, s.access_token);
  EXPECT_EQ(cred->expires_at_ms, s.expires_at_ms);
  EXPECT_EQ(cred->session, s);
}

TEST(GrokSessions, InvalidOrEmptyStoredRecordsCountAsNone) {
  Env env;
  // Set through the store and not through save(), so an invalid record can be planted. Each check
  // uses a new instance, which keeps a cached result from hiding what is stored.
  ASSERT_TRUE(env.secrets.set(kGrokSessionKey, R"({"access_token":"a","expires_at_ms":1})"));
  EXPECT_FALSE(env.make().require_grok_session());
  ASSERT_TRUE(env.secrets.set(kGrokSessionKey, grok_session_to_text(session_expiring_at(kNow, ""))));
  EXPECT_FALSE(env.make().require_grok_session());
}

TEST(GrokSessions, LegacyFileIsCarriedIntoTheSecretStore) {
  Env env;
  GrokSession legacy = session_expiring_at(kNow + 3'600'000, "legacy-access");
  auto legacy_path = env.dir.path() / "config" / "grok-session.json";
  testing::write_text(legacy_path, grok_session_to_text(legacy));
  GrokSessions sessions = env.make();
  // This single read moves the session: it is written to the store, and the file is then deleted.
  auto cred = sessions.require_grok_session();
  ASSERT_TRUE(cred);
  EXPECT_EQ(cred->access_token, "legacy-access");
  EXPECT_EQ(env.secrets.get(kGrokSessionKey), grok_session_to_text(legacy));
  // Once the store verifiably holds it, the clear-text copy is gone.
  EXPECT_FALSE(stdfs::exists(legacy_path));
}

TEST(GrokSessions, FormerProductFilesAreReadInOrderAndLeftInPlace) {
  Env env;
  auto former1 = env.dir.path() / "former1" / "grok-session.json";
  auto former2 = env.dir.path() / "former2" / "grok-session.json";
  // The three places fail or succeed in different ways: unreadable JSON, then a valid record
  // without a token, then a usable one. Neither of the first two may stop the search.
  testing::write_text(env.dir.path() / "config" / "grok-session.json", "{not json");
  testing::write_text(former1, grok_session_to_text(session_expiring_at(kNow, "")));  // empty token: skipped
  testing::write_text(former2, grok_session_to_text(session_expiring_at(kNow + 10, "former2-access")));
  GrokSessions sessions = env.make();
  EXPECT_EQ(sessions.grok_session_file_candidates().size(), 3u);
  auto cred = sessions.require_grok_session();
  ASSERT_TRUE(cred);
  EXPECT_EQ(cred->access_token, "former2-access");
  // Only the current folder's file is cleared after a carry-over; the former folders keep theirs,
  // used or not.
  EXPECT_TRUE(stdfs::exists(former2));
  EXPECT_TRUE(stdfs::exists(former1));
}

TEST(GrokSessions, CacheIsUsedAndSignOutEmptiesIt) {
  Env env;
  GrokSessions sessions = env.make();
  ASSERT_TRUE(sessions.save(session_expiring_at(kNow + 3'600'000)));
  // The save above has already filled the cache, so the next read must leave the backend's counter
  // unchanged.
  int reads_before = env.backend->reads;
  ASSERT_TRUE(sessions.require_grok_session());
  EXPECT_EQ(env.backend->reads, reads_before);
  {
    // The access object holds the cache lock, and the inner block gives it back before the next
    // call needs the cache.
    auto access = sessions.lock_grok_session_cache();
    access.slot.reset();
  }
  // Both copies have to go. With only the cache emptied, the next call would load the session from
  // the store again.
  env.secrets.delete_secret(kGrokSessionKey);
  EXPECT_FALSE(sessions.require_grok_session());
}

TEST(GrokEnsure, FreshSessionIsReturnedWithoutRequests) {
  Env env;
  GrokSessions sessions = env.make();
  // With 61 seconds left the session is just outside the refresh window; the next test uses 59 and
  // is inside it.
  ASSERT_TRUE(sessions.save(session_expiring_at(kNow + 61'000)));
  auto cred = sessions.ensure_grok_session();
  ASSERT_TRUE(cred);
  EXPECT_EQ(cred->access_token, "access-1");
  EXPECT_EQ(env.issuer.request_count(), 0u);
}

TEST(GrokEnsure, ExpiringSessionIsRefreshedAndSaved) {
  Env env;
  // The reply names neither a refresh token nor an email, so the old values have to be merged into
  // the new session.
  env.reply_to_refresh(json_response(200, R"({"access_token":"access-2","expires_in":3600})"));
  GrokSessions sessions = env.make();
  ASSERT_TRUE(sessions.save(session_expiring_at(kNow + 59'000)));
  auto cred = sessions.ensure_grok_session();
  ASSERT_TRUE(cred) << cred.error().message;
  EXPECT_EQ(cred->access_token, "access-2");
  EXPECT_EQ(cred->refresh_token, "refresh-1");
  EXPECT_EQ(cred->email, "op@example");
  EXPECT_EQ(cred->expires_at_ms, static_cast<std::uint64_t>(kNow + 3'600'000));
  EXPECT_EQ(env.token_posts(), 1u);
  // Stored and cached.
  auto stored = grok_session_from_text(*env.secrets.get(kGrokSessionKey));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "access-2");
  // A new instance has no cache, so this answer comes from the store.
  EXPECT_EQ(env.make().require_grok_session()->access_token, "access-2");
  // Nothing was written to the sign-in debug log by the refresh.
  EXPECT_FALSE(stdfs::exists(env.dir.path() / "config" / "oauth-debug.log"));
}

TEST(GrokEnsure, FailedRefreshOfAStillValidSessionReturnsIt) {
  Env env;
  env.reply_to_refresh(json_response(400, R"({"error":"invalid_grant"})"));
  GrokSessions sessions = env.make();
  // Half a minute is left: due for a refresh, but still accepted by the provider. A failed refresh
  // then costs nothing, and the old session is returned.
  ASSERT_TRUE(sessions.save(session_expiring_at(kNow + 30'000)));
  auto cred = sessions.ensure_grok_session();
  ASSERT_TRUE(cred);
  EXPECT_EQ(cred->access_token, "access-1");
  EXPECT_EQ(env.token_posts(), 1u);  // 400 is not retried
}

TEST(GrokEnsure, FailedRefreshOfAnExpiredSessionIs401) {
  Env env;
  env.reply_to_refresh(json_response(503, "{}"));
  GrokSessions sessions = env.make();
  // One millisecond past its expiry there is no valid token to fall back on, so the failure has to
  // be reported. The message asks for a new sign-in and does not pass on the HTTP status.
  ASSERT_TRUE(sessions.save(session_expiring_at(kNow - 1)));
  auto cred = sessions.ensure_grok_session();
  ASSERT_FALSE(cred);
  EXPECT_EQ(cred.error().message, kGrokSessionExpired);
  EXPECT_EQ(env.token_posts(), 2u);  // 503 is tried once more
}

TEST(GrokEnsure, NoRefreshTokenNeverReachesTheIssuer) {
  Env env;
  GrokSessions sessions = env.make();
  GrokSession s = session_expiring_at(kNow + 30'000);
  // With no refresh token there is nothing to send. The session simply lives out its 30 seconds,
  // and only then does the call fail.
  s.refresh_token.reset();
  ASSERT_TRUE(sessions.save(s));
  EXPECT_TRUE(sessions.ensure_grok_session());
  // 31 seconds on a session with 30 left puts it one second past its expiry.
  env.clock.advance_ms(31'000);
  auto expired = sessions.ensure_grok_session();
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message, kGrokSessionExpired);
  EXPECT_EQ(env.issuer.request_count(), 0u);
}

TEST(GrokEnsure, TransientFailureIsRetriedOnce) {
  Env env;
  ScriptedResponse flaky = json_response(502, "{}");
  // This reply serves one request only, so the second attempt falls through to the success added
  // after it.
  flaky.times = 1;
  env.reply_to_refresh(flaky);
  env.reply_to_refresh(json_response(200, R"({"access_token":"access-3"})"));
  GrokSessions sessions = env.make();
  ASSERT_TRUE(sessions.save(session_expiring_at(kNow + 1000)));
  auto cred = sessions.ensure_grok_session();
  ASSERT_TRUE(cred);
  EXPECT_EQ(cred->access_token, "access-3");
  EXPECT_EQ(env.token_posts(), 2u);
}

TEST(GrokEnsure, ConcurrentCallersShareOneRefresh) {
  // Repeated because the order of the threads differs between runs; one lucky round would prove
  // little.
  for (int round = 0; round < 5; ++round) {
    Env env;
    ScriptedResponse slow = json_response(200, R"({"access_token":"shared","expires_in":3600})");
    // Holds the first refresh open long enough for the second caller to arrive while it is still
    // running.
    slow.delay_before_headers = std::chrono::milliseconds(150);
    env.reply_to_refresh(slow);
    GrokSessions sessions = env.make();
    ASSERT_TRUE(sessions.save(session_expiring_at(kNow + 10'000)));

    constexpr int kCallers = 2;
    // Releases both threads together, so that neither has finished before the other starts.
    std::barrier start(kCallers);
    std::vector<std::string> tokens(kCallers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCallers; ++i) {
      // The index is captured by value because the loop changes it. Each thread writes only its
      // own element and the results are read after the joins, so no lock is needed.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        auto cred = sessions.ensure_grok_session();
        tokens[i] = cred ? cred->access_token : "error: " + cred.error().message;
      });
    }
    for (auto& t : threads) t.join();
    // The second caller must wait for the running refresh and take its result. A second post would
    // send the same refresh token again, which an issuer that rotates tokens may refuse.
    EXPECT_EQ(env.token_posts(), 1u) << "round " << round;
    for (const auto& t : tokens) EXPECT_EQ(t, "shared");
  }
}

TEST(GrokEnsure, ARefreshThatCannotBeSavedIsUsedAndTheOperatorIsTold) {
  Env env;
  env.reply_to_refresh(json_response(200, R"({"access_token":"access-2","refresh_token":"refresh-2"})"));
  // A store with no secrets file and a credential store that refuses writes
  // cannot keep anything.
  env.backend->refuse_writes = true;
  SecretStore unwritable{SecretStoreOptions{std::nullopt, env.backend, &env.clock, env.notices.sink()}};
  GrokSessions sessions(unwritable, env.notices.sink(), env.options());
  // Goes straight into the cache, since save() cannot succeed on this store. The lock is held by a
  // temporary and is released at the end of the statement, before the next call.
  sessions.lock_grok_session_cache().slot = session_expiring_at(kNow + 30'000);

  auto cred = sessions.ensure_grok_session();
  ASSERT_TRUE(cred) << cred.error().message;
  EXPECT_EQ(cred->access_token, "access-2");
  // The new token lives only in the cache now. The old refresh token may already be spent at the
  // issuer, so dropping the new session would lose the sign-in.
  EXPECT_EQ(sessions.require_grok_session()->access_token, "access-2");
  auto notices = env.notices.texts();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("could not be saved"), std::string::npos) << notices[0];
  // The notice is shown to the operator, so none of the four tokens, old or new, may appear in it.
  for (const char* secret : {"access-1", "access-2", "refresh-1", "refresh-2"}) {
    EXPECT_EQ(notices[0].find(secret), std::string::npos) << notices[0];
  }
  // A saved refresh tells nobody.
  Env saved;
  saved.reply_to_refresh(json_response(200, R"({"access_token":"access-2"})"));
  GrokSessions fine = saved.make();
  ASSERT_TRUE(fine.save(session_expiring_at(kNow + 30'000)));
  ASSERT_TRUE(fine.ensure_grok_session());
  EXPECT_TRUE(saved.notices.texts().empty());
}

TEST(GrokSignInSetting, WithoutAClientIdAnExpiredSessionSaysSignInIsNotConfigured) {
  Env env;
  // Two ways to lack a client id: no OAuth source at all, and a source whose id is blank. Both
  // must lead to the same error.
  GrokSessionOptions unset = env.options();
  unset.oauth = nullptr;
  GrokSessionOptions blank = env.options();
  blank.oauth = fixed_xai_oauth({env.issuer.base_url(), " "});
  for (GrokSessionOptions* options : {&unset, &blank}) {
    GrokSessions sessions(env.secrets, env.notices.sink(), *options);
    // Still valid for half a minute: the session is used as it is.
    ASSERT_TRUE(sessions.save(session_expiring_at(kNow + 30'000)));
    // The missing setting must not spoil a session that still works, even though it is already due
    // for a refresh.
    auto still = sessions.ensure_grok_session();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->access_token, "access-1");
    // Expired: the error names the missing setting instead of blaming the session.
    ASSERT_TRUE(sessions.save(session_expiring_at(kNow - 1)));
    auto expired = sessions.ensure_grok_session();
    ASSERT_FALSE(expired);
    EXPECT_TRUE(is_sign_in_not_configured(expired.error())) << expired.error().message;
    EXPECT_NE(expired.error().message.find(kXaiClientIdSetting), std::string::npos);
    // The path taken after a 401 reports the missing setting in the same way.
    auto after_401 = sessions.refresh_after_unauthorized();
    ASSERT_FALSE(after_401);
    EXPECT_TRUE(is_sign_in_not_configured(after_401.error())) << after_401.error().message;
  }
  EXPECT_EQ(env.issuer.request_count(), 0u);
}

TEST(GrokSignInSetting, TheClientIdIsReadFromSettingsAtEachRefresh) {
  Env env;
  env.reply_to_refresh(json_response(200, R"({"access_token":"access-2"})"));
  const stdfs::path config = env.dir.path() / "config";
  GrokSessionOptions o = env.options();
  // A function instead of a fixed value, so the settings file is read again whenever a refresh
  // asks for the configuration. The issuer is replaced afterwards to keep the request on the local
  // server.
  o.oauth = [&env, config] {
    XaiOAuthConfig c = xai_oauth_config_from_settings(config);
    c.issuer_origin = env.issuer.base_url();
    return c;
  };
  GrokSessions sessions(env.secrets, env.notices.sink(), o);
  ASSERT_TRUE(sessions.save(session_expiring_at(kNow - 1)));
  // No settings file exists yet, so the first attempt has no client id. The failure must not be
  // remembered, because the same object succeeds below.
  auto before = sessions.ensure_grok_session();
  ASSERT_FALSE(before);
  EXPECT_TRUE(is_sign_in_not_configured(before.error()));

  // The operator adds the setting; the next refresh uses it without a restart.
  testing::write_text(config / "settings.json", R"({"xai_oauth_client_id":" client-from-settings "})");
  auto after = sessions.ensure_grok_session();
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->access_token, "access-2");
  auto requests = env.issuer.requests();
  ASSERT_FALSE(requests.empty());
  // The id is sent without the spaces around it in the file.
  EXPECT_NE(requests.back().body.find("client_id=client-from-settings"), std::string::npos) << requests.back().body;
}

// One refresh after the provider refused a request as unauthorized.
TEST(GrokUnauthorized, RefreshOutcomes) {
  struct Case {
    const char* name;
    std::optional<GrokSession> stored;
    std::optional<ScriptedResponse> issuer_reply;
    std::optional<std::string> error;  // none: resend
    std::size_t token_posts;
    std::string access_after;  // the stored access token afterwards ("": none)
  };
  // Still valid for an hour, so the expiry cannot be what starts the refresh here. What counts is
  // the age: this one was received ten minutes ago, the next one a second ago.
  GrokSession old_one = session_expiring_at(kNow + 3'600'000);
  old_one.obtained_at_ms = kNow - 600'000;
  // A session this new suggests that another caller refreshed while the refused request was under
  // way. The request can be sent again with the stored token, without a second refresh.
  GrokSession just_refreshed = session_expiring_at(kNow + 3'600'000);
  just_refreshed.obtained_at_ms = kNow - 1000;
  // Copied from the older session, so the case is not caught by the rule for recently refreshed
  // ones.
  GrokSession no_refresh_token = old_one;
  no_refresh_token.refresh_token.reset();
  // In "Refused" the stored token has an hour left, yet the call fails: the provider has already
  // turned it down, so there is no falling back on it as ensure_grok_session does. The stored
  // record stays in place all the same.
  const Case cases[] = {
      {"NotSignedIn", std::nullopt, std::nullopt, std::string(kGrokNotSignedIn), 0, ""},
      {"Refreshed", old_one, json_response(200, R"({"access_token":"access-2"})"), std::nullopt, 1, "access-2"},
      {"JustRefreshedElsewhere", just_refreshed, std::nullopt, std::nullopt, 0, "access-1"},
      {"NoRefreshToken", no_refresh_token, std::nullopt, std::string(kGrokSessionExpired), 0, "access-1"},
      {"Refused", old_one, json_response(400, R"({"error":"invalid_grant"})"), std::string(kGrokSessionExpired), 1,
       "access-1"},
  };
  for (const auto& c : cases) {
    Env env;
    if (c.issuer_reply) env.reply_to_refresh(*c.issuer_reply);
    GrokSessions sessions = env.make();
    if (c.stored) { ASSERT_TRUE(sessions.save(*c.stored)) << c.name; }
    auto r = sessions.refresh_after_unauthorized();
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message, *c.error) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name << ": " << r.error().message;
    }
    EXPECT_EQ(env.token_posts(), c.token_posts) << c.name;
    // Read from the store and not from the cache, so the check covers what a restart would find.
    auto stored = env.secrets.get(kGrokSessionKey);
    std::string access = stored ? grok_session_from_text(*stored)->access_token : "";
    EXPECT_EQ(access, c.access_after) << c.name;
  }
}

}  // namespace
}  // namespace vessarin::credentials
