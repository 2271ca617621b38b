/*
 * Checks the stored ChatGPT session from its record text up to a refresh over HTTP. The first
 * tests call plain functions: session to text and back, claim lookup in an id token, model labels.
 * The later ones build an Env, whose secret store, manual clock and scripted issuer are wired into
 * a CodexSessions. A session is planted through the store, a plain file or a save, and is then
 * loaded or ensured. The outcome is read from the returned value, the store, the disk and the
 * posts the issuer recorded.
 */
#include <gtest/gtest.h>

#include <limits>

#include "credentials/codex_session.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "support/script_server.hpp"
#include "util/encoding.hpp"
#include "util/time.hpp"

namespace vessarin::credentials::codex_session_tests {
namespace {

using testing::FakeBackend;
using testing::TempDir;
using vessarin::testing::json_response;
using vessarin::testing::ScriptedResponse;
using vessarin::testing::ScriptServer;

// Start of the manual clock, in milliseconds. No test here advances it, so expiry times can be
// compared to the exact millisecond.
constexpr std::int64_t kNow = 1'800'000'000'000;

// Only the middle segment varies, because the claims are read from there. The last segment is
// filler; no signature is computed.
std::string jwt_with_payload(const std::string& payload_json) {
  return "eyJhbGciOiJub25lIn0." + encoding::base64url_encode(payload_json) + ".sig";
}

// Leaves the id token and the plan unset, so they are written as null. The expiry is taken as a
// raw unsigned value so that a caller can also pass 0, which the refresh rule reads as "unknown".
CodexSession session_expiring_at(std::uint64_t expires_at, std::string access = "access-1") {
  CodexSession s;
  s.access_token = std::move(access);
  s.refresh_token = "refresh-1";
  s.account_id = "acct-1";
  s.email = "op@example";
  s.expires_at_ms = expires_at;
  s.obtained_at_ms = static_cast<std::uint64_t>(kNow - 1000);
  return s;
}

// Declaration order matters: the secret store is built from the folder, the backend, the clock and
// the notice sink, so these come before it and are destroyed after it.
struct Env {
  TempDir dir;
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  ManualClock clock{kNow};
  testing::NoticeCapture notices;
  SecretStore secrets{SecretStoreOptions{dir.path() / "config", backend, &clock, notices.sink()}};
  ScriptServer issuer;

  // Uses the same config folder as the secret store, so the plain session file and the encrypted
  // secrets file are looked for side by side. The issuer origin is the local server, which keeps
  // the token requests on this machine.
  CodexSessionOptions options() {
    CodexSessionOptions o;
    o.config_dir = dir.path() / "config";
    o.former_config_dirs = {dir.path() / "former1", dir.path() / "former2"};
    o.clock = &clock;
    CodexOAuthConfig config;
    config.issuer_origin = issuer.base_url();
    config.client_id = "app_client";
    o.oauth = fixed_codex_oauth(config);
    return o;
  }

  // Returns the bodies and not just a count, so one helper serves both the "how many refreshes"
  // and the "what was sent" checks.
  std::vector<std::string> token_posts() const {
    std::vector<std::string> out;
    for (const auto& r : issuer.requests()) {
      if (r.method == "POST" && r.path() == "/oauth/token") out.push_back(r.body);
    }
    return out;
  }

  // Overwrites the method and path of the reply, so a caller only states the status and the body.
  void reply_to_token(ScriptedResponse r) {
    r.method = "POST";
    r.path = "/oauth/token";
    issuer.add(std::move(r));
  }
};

TEST(CodexSessionRecord, WritesInDeclarationOrderAndReadsLeniently) {
  CodexSession s = session_expiring_at(5);
  const std::string text = codex_session_to_text(s);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // "begins with". This pins the key order and the two-space indent as well as the values.
  EXPECT_EQ(text.rfind("{\n  \"accessToken\": \"access-1\",\n  \"refreshToken\": \"refresh-1\",\n  \"idToken\": null,", 0),
            0u)
      << text;
  EXPECT_LT(text.find("\"plan\": null"), text.find("\"expiresAtMs\": 5"));
  auto back = codex_session_from_text(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);

  // The access token alone makes a record. Missing times read as 0 and an unknown key is ignored.
  auto bare = codex_session_from_text(R"({"accessToken":"a","other":1})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->expires_at_ms, 0u);
  EXPECT_EQ(bare->obtained_at_ms, 0u);
  // Lenient reading has limits: a record without an access token is refused, and so is a time
  // given as a string, even one that holds digits.
  EXPECT_FALSE(codex_session_from_text(R"({"refreshToken":"r"})"));
  EXPECT_FALSE(codex_session_from_text(R"({"accessToken":"a","expiresAtMs":"1"})"));
  EXPECT_FALSE(codex_session_from_text("not json"));
}

TEST(CodexSessionClaims, FindStringClaimSearchesDepthFirstInDocumentOrder) {
  struct Case {
    const char* json;
    const char* name;
    std::optional<std::string> want;
  };
  // Order decides between several matches: with "x" inside "a" and again after it, the nested
  // "first" wins because "a" is entered before the outer "x" is reached. A match that is not a
  // string does not end the search, so {"x":3,...} goes on to the nested value.
  const Case cases[] = {
      {R"({"email":"top"})", "email", "top"},
      {R"({"https://auth":{"chatgpt_plan_type":"pro"}})", "chatgpt_plan_type", "pro"},
      {R"({"a":{"x":"first"},"x":"second"})", "x", "first"},
      {R"({"x":3,"b":{"x":"nested"}})", "x", "nested"},
      {R"([{"y":1},{"x":"in array"}])", "x", "in array"},
      {R"({"x":{"x":"inner"}})", "x", "inner"},
      {R"({"x":null})", "x", std::nullopt},
      {R"("x")", "x", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_string_claim(Json::parse(c.json), c.name), c.want) << c.json;
  }
}

TEST(CodexSessionClaims, JwtPayloadNeedsAPlainBase64urlSecondSegment) {
  const std::string payload = encoding::base64url_encode(R"({"email":"a@b"})");
  struct Case {
    std::string jwt;
    bool has_claims;
  };
  // A missing third segment is accepted, since only the second is read. Text that decodes well but
  // is not JSON yields no claims, just like a segment that cannot be decoded.
  const Case cases[] = {
      {"h." + payload + ".s", true},
      {"h." + payload, true},
      {payload, false},                 // no dot
      {"h." + payload + "=.s", false},  // padding is not accepted
      {"h.e30=.s", false},
      {"h.!!!.s", false},
      {"h." + encoding::base64url_encode("not json") + ".s", false},
      {"h..s", false},
  };
  for (const auto& c : cases) EXPECT_EQ(jwt_payload_claims(c.jwt).has_value(), c.has_claims) << c.jwt;
}

TEST(CodexSessionClaims, SessionFromTokenReply) {
  CodexTokenResponse reply;
  reply.access_token = "at";
  reply.refresh_token = "rt";
  // The account id and plan sit one level down under a URL key while the email is at the top, so
  // the session can only be filled by a search through nested objects.
  reply.id_token = jwt_with_payload(
      R"({"sub":"u","https://api.openai.com/auth":{"chatgpt_account_id":"acct-9","chatgpt_plan_type":"plus"},)"
      R"("email":"op@example"})");
  reply.expires_in = 100;
  CodexSession s = codex_session_from_token(reply, kNow);
  EXPECT_EQ(s.account_id, "acct-9");
  EXPECT_EQ(s.plan, "plus");
  EXPECT_EQ(s.email, "op@example");
  // The reply gives seconds and the session keeps milliseconds: 100 becomes 100'000 on top of the
  // time of receipt.
  EXPECT_EQ(s.expires_at_ms, static_cast<std::uint64_t>(kNow + 100'000));
  EXPECT_EQ(s.obtained_at_ms, static_cast<std::uint64_t>(kNow));

  // Without a lifetime the session is given one hour, 3'600'000 ms. An id token that cannot be
  // read is no error; it just leaves the account, email and plan unset.
  reply.expires_in.reset();
  reply.id_token = "no-dots-at-all";
  s = codex_session_from_token(reply, kNow);
  EXPECT_FALSE(s.account_id || s.email || s.plan);
  EXPECT_EQ(s.expires_at_ms, s.obtained_at_ms + 3'600'000);

  // Turning this many seconds into milliseconds would wrap around 64 bits and could give an expiry
  // in the past. The result is held at the largest signed 64-bit value instead.
  reply.expires_in = std::numeric_limits<std::uint64_t>::max();
  s = codex_session_from_token(reply, kNow);
  EXPECT_EQ(s.expires_at_ms, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

TEST(CodexModelLabel, KnownIdsAndOthers) {
  // Known ids match after trimming and without regard to case, so "  GPT-5.4-Mini " finds its
  // label. An unknown id is only trimmed and keeps its case, as "Gpt-7" shows.
  const std::pair<const char*, const char*> cases[] = {
      {"  GPT-5.4-Mini ", "5.4 Mini"}, {"gpt-5.6", "5.6 Sol"},     {"gpt-5.6-sol", "5.6 Sol"},
      {"gpt-6-astra", "GPT-6 Astra"},  {"gpt-5.3-codex-spark", "5.3 Codex Spark"},
      {"Gpt-7", "Gpt-7"},              {" odd id\t", "odd id"},
  };
  for (const auto& [id, label] : cases) EXPECT_EQ(codex_model_label(id), label) << id;
}

TEST(CodexSessionStore, PlainFileIsCarriedOverThenDeletedAfterTheNextVerifiedSave) {
  Env env;
  CodexSessions sessions(env.secrets, env.options());
  // Finding nothing is not remembered: the same object finds the files written below.
  EXPECT_FALSE(sessions.load_codex_session());

  const auto current = env.dir.path() / "config" / "codex-session.json";
  const auto former = env.dir.path() / "former1" / "codex-session.json";
  // A competing copy in a former folder shows that the current folder is asked first.
  testing::write_text(former, codex_session_to_text(session_expiring_at(9, "former-token")));
  const std::string file_text = R"({"accessToken":"plain-token","refreshToken":"r"})";
  testing::write_text(current, file_text);

  auto loaded = sessions.load_codex_session();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->access_token, "plain-token");
  // The file's text is carried over as it stands, not written out again from the parsed session,
  // so the strings match exactly. Loading alone does not remove the file.
  EXPECT_EQ(env.secrets.get(kCodexSessionKey), file_text);
  EXPECT_TRUE(stdfs::exists(current));

  ASSERT_TRUE(sessions.save_codex_session(session_expiring_at(7)));
  EXPECT_FALSE(stdfs::exists(current));
  // A save clears the plain file of the current folder only; files in former folders are left
  // alone.
  EXPECT_TRUE(stdfs::exists(former));
  EXPECT_EQ(sessions.load_codex_session()->access_token, "access-1");
}

// A stored record with an empty access token must not hide a usable one elsewhere. The search
// passes on to the files and here reaches the second former folder, as the places before it hold
// no file.
TEST(CodexSessionStore, EmptyStoredTokenCountsAsNone) {
  Env env;
  CodexSessions sessions(env.secrets, env.options());
  ASSERT_TRUE(env.secrets.set(kCodexSessionKey, R"({"accessToken":""})"));
  EXPECT_FALSE(sessions.load_codex_session());
  testing::write_text(env.dir.path() / "former2" / "codex-session.json", R"({"accessToken":"from-former"})");
  auto loaded = sessions.load_codex_session();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->access_token, "from-former");
}

TEST(CodexSessionStore, AFailedSaveKeepsThePlainFile) {
  Env env;
  CodexSessions sessions(env.secrets, env.options());
  env.backend->garble_reads = true;
  const auto current = env.dir.path() / "config" / "codex-session.json";
  // The content is irrelevant here; the test only asks whether the file outlives a save that could
  // not be verified.
  testing::write_text(current, "{}");
  // Neither the credential store (it reads back something else) nor the
  // secrets file (a folder stands in its place) can keep the record.
  stdfs::create_directories(env.dir.path() / "config" / "account-secrets.enc");
  auto saved = sessions.save_codex_session(session_expiring_at(7));
  ASSERT_FALSE(saved);
  EXPECT_TRUE(stdfs::exists(current));
}

// The refresh rule at run start, against a local issuer.
TEST(CodexSessionRefresh, RefreshTable) {
  struct Case {
    const char* name;
    std::uint64_t expires_at;
    bool refreshed;
  };
  // A refresh needs less than 60,000 ms of remaining life: 59,999 triggers it and exactly 60,000
  // does not. An expiry of 0 would look long past as a number, yet it means "unknown" and leaves
  // the token in use.
  const Case cases[] = {
      {"unknown expiry", 0, false},
      {"59,999 ms left", static_cast<std::uint64_t>(kNow + 59'999), true},
      {"60,000 ms left", static_cast<std::uint64_t>(kNow + 60'000), false},
      {"already expired", static_cast<std::uint64_t>(kNow - 5), true},
  };
  for (const auto& c : cases) {
    Env env;
    env.reply_to_token(json_response(200, R"({"access_token":"access-2","expires_in":3600})"));
    CodexSessions sessions(env.secrets, env.options());
    ASSERT_TRUE(sessions.save_codex_session(session_expiring_at(c.expires_at)));
    auto usable = sessions.ensure_codex_session();
    ASSERT_TRUE(usable) << c.name << ": " << usable.error().message;
    EXPECT_EQ(usable->access_token, c.refreshed ? "access-2" : "access-1") << c.name;
    EXPECT_EQ(env.token_posts().size(), c.refreshed ? 1u : 0u) << c.name;
    if (!c.refreshed) continue;
    EXPECT_EQ(env.token_posts()[0], "grant_type=refresh_token&refresh_token=refresh-1&client_id=app_client");
    // No refresh token and no account id in the reply: the old ones stay.
    EXPECT_EQ(usable->refresh_token, "refresh-1") << c.name;
    EXPECT_EQ(usable->account_id, "acct-1") << c.name;
    EXPECT_EQ(usable->expires_at_ms, static_cast<std::uint64_t>(kNow + 3'600'000));
    // The new token is also saved, so the next load does not bring back the old one.
    EXPECT_EQ(sessions.load_codex_session()->access_token, "access-2") << c.name;
  }
}

TEST(CodexSessionRefresh, Failures) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::optional<ScriptedResponse> reply;
    std::string error;
  };
  // Ten milliseconds are left, so the token is still valid but due for refresh. A failed refresh
  // is reported as an error all the same; the old token is not handed out as a fallback.
  const std::string expiring = codex_session_to_text(session_expiring_at(static_cast<std::uint64_t>(kNow + 10)));
  CodexSession no_refresh = session_expiring_at(static_cast<std::uint64_t>(kNow + 10));
  no_refresh.refresh_token = "";
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, "Not signed in to ChatGPT. Use the account panel to sign in."},
      {"empty refresh token", codex_session_to_text(no_refresh), std::nullopt,
       "Session has no refresh_token; full re-auth required."},
      {"refused", expiring, json_response(401, R"({"error":"invalid_grant"})"), "Refresh failed: HTTP 401"},
      {"not a token reply", expiring, json_response(200, R"({"token":"x"})"), ""},
  };
  for (const auto& c : cases) {
    Env env;
    if (c.reply) env.reply_to_token(*c.reply);
    if (c.stored) {
      ASSERT_TRUE(env.secrets.set(kCodexSessionKey, *c.stored));
    }
    CodexSessions sessions(env.secrets, env.options());
    auto usable = sessions.ensure_codex_session();
    ASSERT_FALSE(usable) << c.name;
    // A case without an expected text checks only that the call fails.
    if (!c.error.empty()) {
      EXPECT_EQ(usable.error().message, c.error) << c.name;
    }
    // Cases without a scripted reply must fail before a request is sent, and a refusal with 401 is
    // not tried again.
    EXPECT_EQ(env.token_posts().size(), c.reply ? 1u : 0u) << c.name;
    if (c.stored) {
      // A failed refresh leaves the stored record as it was, so a later attempt still has the
      // refresh token.
      EXPECT_EQ(env.secrets.get(kCodexSessionKey), c.stored) << c.name;
    }
  }
}

TEST(CodexOAuthSettings, ClientIdAndIssuerFromSettings) {
  TempDir dir;
  EXPECT_EQ(codex_oauth_config_from_settings(std::nullopt).issuer_origin, kCodexIssuerOrigin);
  testing::write_text(dir.path() / "settings.json",
                      R"({"chatgpt_oauth_client_id":" app_x ","chatgpt_oauth_issuer":"http://127.0.0.1:9/",)"
                      R"("chatgpt_oauth_callback_port":70000})");
  // The client id is trimmed and the issuer loses its trailing slash, so joining the token path
  // gives no double slash. Port 70000 does not fit the 16-bit range, and the default 1455 takes
  // its place.
  CodexOAuthConfig c = codex_oauth_config_from_settings(dir.path());
  EXPECT_EQ(c.client_id, "app_x");
  EXPECT_EQ(c.issuer_origin, "http://127.0.0.1:9");
  EXPECT_EQ(c.token_endpoint(), "http://127.0.0.1:9/oauth/token");
  EXPECT_EQ(c.redirect_uri(), "http://localhost:1455/auth/callback");
  EXPECT_FALSE(require_codex_client_id(CodexOAuthConfig{}));
}

}  // namespace
}  // namespace vessarin::credentials::codex_session_tests
