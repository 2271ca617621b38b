/*
 * Checks the OAuth client from the inside out: form encoding, query decoding, reply parsing and
 * expiry arithmetic as plain functions, then discovery, userinfo and refresh against a
 * ScriptServer in the role of the issuer. The config carries that server's base URL as issuer
 * origin, and the fallback endpoints are built from it. A ManualClock supplies the time, so expiry
 * stamps can be compared exactly. Tests that expect no traffic check the request count, and
 * several failure tests plant the word SECRET in a reply to show that error messages do not repeat
 * it. The last tests cover the client id setting and the debug log format.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <string>

#include "credentials/oauth.hpp"
#include "credentials/test_helpers.hpp"
#include "support/script_server.hpp"
#include "util/time.hpp"

namespace vessarin::credentials {
namespace {

using vessarin::testing::json_response;
using vessarin::testing::ScriptedResponse;
using vessarin::testing::ScriptServer;

// Ties a scripted reply to one method and path. The reply is taken by value, so the result of
// json_response can be passed straight in.
ScriptedResponse at(const std::string& method, const std::string& path, ScriptedResponse r) {
  r.method = method;
  r.path = path;
  return r;
}

// The client id must not be blank, because a refresh with a blank one ends before any request is
// sent.
XaiOAuthConfig local_issuer(const ScriptServer& server) {
  XaiOAuthConfig c;
  c.issuer_origin = server.base_url();
  c.client_id = "11111111-2222-3333-4444-555555555555";
  return c;
}

std::unique_ptr<OAuthHttpClient> client() {
  auto c = OAuthHttpClient::create();
  EXPECT_TRUE(c);
  return std::move(c).value();
}

TEST(OAuthForm, EncodesLikeABrowserForm) {
  // A space becomes `+`, so a real plus has to become `%2B` or it would be read back as a space.
  // `~` is escaped while `*` stays, which differs from ordinary URL escaping.
  EXPECT_EQ(form_urlencode({{"grant_type", "refresh_token"}, {"refresh_token", "a b+c/d=e&f"}, {"x", "*-._~"}}),
            "grant_type=refresh_token&refresh_token=a+b%2Bc%2Fd%3De%26f&x=*-._%7E");
  // Escaping works on bytes: the two UTF-8 bytes of one accented letter give two escapes,
  // `%C3%A9`.
  EXPECT_EQ(form_urlencode({{"scope", "openid api:access"}, {"u", "\xC3\xA9"}}), "scope=openid+api%3Aaccess&u=%C3%A9");
  EXPECT_EQ(form_urlencode({}), "");
}

// An absent expected value means the parameter is not found; an empty string means it is there
// with nothing after the `=`.
struct QueryCase {
  const char* query;
  const char* name;
  std::optional<std::string> expected;
};

TEST(OAuthQuery, DecodesParameters) {
  // Values are decoded but names are compared as sent, so `co%64e=v` is not found as `code`. Only
  // the first `=` splits, which leaves `1=2` for `x=1=2`. A name without `=` is passed over, so
  // `code&code=v` gives `v`. Broken escapes stay as they are, and a byte that is not valid UTF-8
  // becomes the replacement character.
  const QueryCase cases[] = {
      {"code=abc&state=S", "code", "abc"},
      {"code=abc&state=S", "state", "S"},
      {"v=a%20b+c", "v", "a b c"},
      {"v=50%", "v", "50%"},
      {"v=%zz", "v", "%zz"},
      {"v=%4", "v", "%4"},
      {"v=%41%4a", "v", "AJ"},
      {"v=first&v=second", "v", "first"},
      {"novalue&v=1", "novalue", std::nullopt},
      {"novalue&v=1", "v", "1"},
      {"V=1", "v", std::nullopt},
      {"a%3Db=1", "a=b", std::nullopt},
      {"v=", "v", ""},
      {"v=%FF", "v", "\xEF\xBF\xBD"},
      {"x=1=2", "x", "1=2"},
      {"", "v", std::nullopt},
      {"a=1&code=x%2Fy+z&code=second", "code", "x/y z"},
      {"code&code=v", "code", "v"},
      {"co%64e=v", "code", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(query_param(c.query, c.name), c.expected) << c.query << " / " << c.name;
  }
}

TEST(OAuthReplies, TokenReplyFieldsAndTypes) {
  // The unknown field `x` is there to show that extra members do not make a reply invalid.
  auto ok = read_token_response(R"({"access_token":"at","expires_in":120,"refresh_token":"rt","scope":"s","x":[1]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->access_token, "at");
  EXPECT_EQ(ok->expires_in, 120u);
  EXPECT_EQ(ok->refresh_token, "rt");

  // For the optional fields an explicit null counts as absent, not as a wrong type.
  auto nulls = read_token_response(R"({"access_token":"at","expires_in":null,"refresh_token":null})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->expires_in);
  EXPECT_FALSE(nulls->refresh_token);

  // An optional field of the wrong kind spoils the whole reply, even with a good access_token
  // beside it. `1e400` is valid JSON syntax but lies beyond the range of a double.
  const char* bad[] = {
      R"({"refresh_token":"SECRET-RT"})",                          // no access_token
      R"({"access_token":5})",                                     // wrong type
      R"({"access_token":"SECRET-AT","expires_in":-1})",           // negative
      R"({"access_token":"SECRET-AT","expires_in":1.5})",          // not an integer
      R"({"access_token":"SECRET-AT","expires_in":"60"})",         // text
      R"({"access_token":"SECRET-AT","expires_in":1e400})",        // out of range
      R"({"access_token":"SECRET-AT", oops})",                     // not JSON
      R"(["access_token"])",                                       // not an object
      "",
  };
  for (const char* body : bad) {
    auto r = read_token_response(body);
    ASSERT_FALSE(r) << body;
    // JSON parser messages tend to quote the text they stopped at, which here could be a token, so
    // such a message must not be passed on unchanged.
    EXPECT_EQ(r.error().message.find("SECRET"), std::string::npos) << r.error().message;
  }
  // The message may name the missing field, just not any value from the reply.
  EXPECT_NE(read_token_response(R"({"refresh_token":"x"})").error().message.find("access_token"), std::string::npos);
}

TEST(OAuthReplies, OtherRecords) {
  auto codex = read_codex_token_response(R"({"access_token":"a","id_token":"i","expires_in":5})");
  ASSERT_TRUE(codex);
  EXPECT_EQ(codex->id_token, "i");
  auto device = read_device_authorization_response(
      R"({"device_code":"d","user_code":"U","verification_uri":"https://v","expires_in":600,"interval":5})");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->interval, 5u);
  EXPECT_FALSE(device->verification_uri_complete);
  // Without expires_in and interval the reply is refused, while the lack of
  // verification_uri_complete above was accepted.
  EXPECT_FALSE(read_device_authorization_response(R"({"device_code":"d","user_code":"U","verification_uri":"v"})"));
  auto err = read_oauth_error_response(R"({"error":"invalid_grant"})");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->error, "invalid_grant");
  EXPECT_FALSE(err->error_description);
}

TEST(OAuthExpiry, SaturatesHugeLifetimes) {
  // The cap is the largest signed 64-bit value, although the expiry itself is unsigned.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Without a stated lifetime the token is taken to last one hour, 3'600'000 ms.
  EXPECT_EQ(expiry_after(1000, std::nullopt), 1000u + 3'600'000u);
  EXPECT_EQ(expiry_after(1000, 2), 3000u);
  EXPECT_EQ(expiry_after(1000, std::numeric_limits<std::uint64_t>::max()), kMax);
  // kMax / 1000 + 1 seconds is 9223372036854776000 ms, 193 above the cap. That still fits an
  // unsigned 64-bit number, so a check for wrap-around alone would let it through.
  EXPECT_EQ(expiry_after(1000, kMax / 1000 + 1), kMax);
  // A negative time counts as zero: the result is 0 + 1000, not 995.
  EXPECT_EQ(expiry_after(-5, 1), 1000u);

  // The reader accepts the largest unsigned 64-bit lifetime, so the capping has to happen when the
  // session is built.
  auto reply = read_token_response(R"({"access_token":"a","expires_in":18446744073709551615})");
  ASSERT_TRUE(reply);
  auto s = grok_session_from_token(*reply, nlohmann::ordered_json::object(), 1'700'000'000'000);
  EXPECT_EQ(s.expires_at_ms, kMax);
}

TEST(OAuthSession, FromTokenAndClaims) {
  TokenResponse reply{"at", std::nullopt, "openid", "rt"};
  auto claims = [](const char* text) { return nlohmann::ordered_json::parse(text); };
  // `sub` fills both user_id and oidc_sub when the claims have no user_id of their own.
  auto s = grok_session_from_token(reply, claims(R"({"sub":"u-1","email":"e@x","picture":"p","name":"Full"})"), 5000);
  EXPECT_EQ(s.access_token, "at");
  EXPECT_EQ(s.refresh_token, "rt");
  EXPECT_EQ(s.scope, "openid");
  EXPECT_EQ(s.obtained_at_ms, 5000u);
  EXPECT_EQ(s.expires_at_ms, 5000u + 3'600'000u);
  EXPECT_EQ(s.name, "Full");
  EXPECT_EQ(s.user_id, "u-1");
  EXPECT_EQ(s.oidc_sub, "u-1");

  EXPECT_EQ(grok_session_from_token(reply, claims(R"({"given_name":"Rir"})"), 0).name, "Rir");
  // The name is taken from `name` if that is not empty, otherwise from the given and family names.
  // Empty parts are dropped before joining, so no stray space is left in front of the family name.
  EXPECT_EQ(grok_session_from_token(reply, claims(R"({"given_name":"","family_name":"Vuroreze"})"), 0).name,
            "Vuroreze");
  EXPECT_EQ(grok_session_from_token(reply, claims(R"({"given_name":"A","family_name":"B"})"), 0).name, "A B");
  EXPECT_EQ(grok_session_from_token(reply, claims(R"({"name":"","given_name":"G"})"), 0).name, "G");
  // An explicit user_id takes the place of `sub` in that one field, and oidc_sub still comes from
  // `sub`.
  auto with_id = grok_session_from_token(reply, claims(R"({"sub":"s","user_id":"u"})"), 0);
  EXPECT_EQ(with_id.user_id, "u");
  EXPECT_EQ(with_id.oidc_sub, "s");
  // Claims that are not an object give a session without profile fields. This matters because
  // fetch_userinfo_claims hands an array through unchanged.
  auto arr = grok_session_from_token(reply, claims(R"([{"name":"x"}])"), 0);
  EXPECT_FALSE(arr.name || arr.email || arr.user_id || arr.oidc_sub || arr.picture);
  // A claim of the wrong type is left out on its own; it does not fail the session as a wrong type
  // in a token reply would.
  auto typed = grok_session_from_token(reply, claims(R"({"name":5,"email":null})"), 0);
  EXPECT_FALSE(typed.name || typed.email);
}

TEST(OAuthUrls, TokensTravelOnlyOverHttpsOrLoopback) {
  EXPECT_TRUE(check_oauth_url("https://auth.example/oauth2/token"));
  EXPECT_TRUE(check_oauth_url("http://127.0.0.1:5000/token"));
  EXPECT_TRUE(check_oauth_url("http://localhost/token"));
  EXPECT_FALSE(check_oauth_url("http://auth.example/oauth2/token"));
  EXPECT_FALSE(check_oauth_url("file:///etc/passwd"));
  // A loopback host is not enough by itself: the exception covers plain HTTP and no other scheme.
  EXPECT_FALSE(check_oauth_url("ftp://127.0.0.1/x"));
  EXPECT_FALSE(check_oauth_url("not a url"));
}

// The body may contain the word ISSUER, which the test replaces with the server's URL because the
// port is known only at run time.
struct DiscoveryCase {
  const char* name;
  int status;
  const char* body;
  const char* expected_token_path;  // relative to the issuer, "" when absolute below
  const char* expected_userinfo_path;
};

TEST(OAuthDiscovery, MergesOverFallbacks) {
  // One field of the wrong type discards the whole document, including a valid userinfo endpoint
  // next to it. A null only puts its own field back to the fallback. With an error status the body
  // is ignored even if it is well formed.
  const DiscoveryCase cases[] = {
      {"empty object", 200, "{}", "/oauth2/token", "/oauth2/userinfo"},
      {"token only", 200, R"({"token_endpoint":"ISSUER/custom/token"})", "/custom/token", "/oauth2/userinfo"},
      {"wrong type ignores all", 200, R"({"token_endpoint":5,"userinfo_endpoint":"ISSUER/u"})", "/oauth2/token",
       "/oauth2/userinfo"},
      {"null keeps fallback", 200, R"({"token_endpoint":null,"userinfo_endpoint":"ISSUER/u"})", "/oauth2/token",
       "/u"},
      {"not json", 200, "<html>", "/oauth2/token", "/oauth2/userinfo"},
      {"array", 200, "[]", "/oauth2/token", "/oauth2/userinfo"},
      {"http error", 500, R"({"token_endpoint":"ISSUER/t"})", "/oauth2/token", "/oauth2/userinfo"},
  };
  for (const auto& c : cases) {
    ScriptServer server;
    std::string body = c.body;
    // The search starts from the beginning on each pass; it ends because each pass removes one
    // ISSUER and the inserted URL adds none.
    for (std::size_t p; (p = body.find("ISSUER")) != std::string::npos;) body.replace(p, 6, server.base_url());
    server.add(at("GET", "/.well-known/openid-configuration", json_response(c.status, body)));
    auto http = client();
    DiscoveryDoc doc = discover_xai_openid_configuration(*http, local_issuer(server));
    EXPECT_EQ(doc.token_endpoint, server.base_url() + c.expected_token_path) << c.name;
    EXPECT_EQ(doc.userinfo_endpoint, server.base_url() + c.expected_userinfo_path) << c.name;
    EXPECT_EQ(doc.authorization_endpoint, server.base_url() + "/oauth2/authorize") << c.name;
    EXPECT_EQ(doc.device_authorization_endpoint, server.base_url() + "/oauth2/device/code") << c.name;
    EXPECT_EQ(doc.revocation_endpoint, server.base_url() + "/oauth2/revoke") << c.name;
    // One request for every case, the HTTP 500 included, shows that discovery does not retry.
    EXPECT_EQ(server.request_count(), 1u) << c.name;
  }
}

TEST(OAuthDiscovery, UnreachableIssuerGivesFallbacks) {
  XaiOAuthConfig c;
  {
    // The server lives only in this block, while its URL is kept in the config. Discovery later
    // meets an address where nobody answers.
    ScriptServer gone;
    c.issuer_origin = gone.base_url();
  }
  auto http = client();
  DiscoveryDoc doc = discover_xai_openid_configuration(*http, c);
  EXPECT_EQ(doc.token_endpoint, c.issuer_origin + "/oauth2/token");
}

TEST(OAuthUserinfo, SendsBearerAndDegradesToEmptyObject) {
  ScriptServer server;
  server.add(at("GET", "/oauth2/userinfo", json_response(200, R"({"sub":"u","email":"e@x"})")));
  auto http = client();
  DiscoveryDoc doc = fallback_discovery(local_issuer(server));
  auto claims = fetch_userinfo_claims(*http, doc, "access-123");
  EXPECT_EQ(claims["email"], "e@x");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer access-123");

  ScriptServer failing;
  // The body holds a usable claim on purpose: with status 401 it must still be dropped in favour
  // of an empty object.
  failing.add(at("GET", "/oauth2/userinfo", json_response(401, R"({"sub":"u"})")));
  EXPECT_EQ(fetch_userinfo_claims(*http, fallback_discovery(local_issuer(failing)), "a"),
            nlohmann::ordered_json::object());
  ScriptServer junk;
  junk.add(at("GET", "/oauth2/userinfo", json_response(200, "not json")));
  EXPECT_EQ(fetch_userinfo_claims(*http, fallback_discovery(local_issuer(junk)), "a"),
            nlohmann::ordered_json::object());
  ScriptServer array;
  array.add(at("GET", "/oauth2/userinfo", json_response(200, "[1,2]")));
  EXPECT_TRUE(fetch_userinfo_claims(*http, fallback_discovery(local_issuer(array)), "a").is_array());
}

// The fields hold values that differ from those in the scripted replies, so a test can tell a kept
// field from a replaced one.
GrokSession stored_session() {
  GrokSession s;
  s.access_token = "old-access";
  s.refresh_token = "old-refresh";
  s.expires_at_ms = 1;
  s.obtained_at_ms = 0;
  s.scope = "old-scope";
  s.email = "e@x";
  s.name = "N";
  s.user_id = "uid";
  s.oidc_sub = "sub";
  return s;
}

TEST(OAuthRefresh, PostsTheRefreshGrantAndKeepsWhatTheReplyLacks) {
  ScriptServer server;
  server.add(at("GET", "/.well-known/openid-configuration",
                json_response(200, R"({"token_endpoint":")" + server.base_url() + R"(/t"})")));
  // The reply is scripted at the discovered path `/t`, not at the fallback, so a successful
  // refresh shows that discovery was used. It carries neither a refresh token nor a scope.
  server.add(at("POST", "/t", json_response(200, R"({"access_token":"new-access","expires_in":100})")));
  ManualClock clock(1'000'000);
  auto r = refresh_xai_session(stored_session(), local_issuer(server), clock);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->access_token, "new-access");
  EXPECT_EQ(r->refresh_token, "old-refresh");
  EXPECT_EQ(r->scope, "old-scope");
  EXPECT_EQ(r->email, "e@x");
  EXPECT_EQ(r->oidc_sub, "sub");
  EXPECT_EQ(r->obtained_at_ms, 1'000'000u);
  // 1'000'000 ms now plus 100 s gives 1'100'000 ms.
  EXPECT_EQ(r->expires_at_ms, 1'100'000u);

  auto reqs = server.requests();
  // The first request is discovery and the second the refresh. There is no userinfo request, so
  // email and the other profile fields must come from the stored session.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].header("Content-Type"), "application/x-www-form-urlencoded");
  // The client names itself through client_id in the body and sends no Authorization header.
  EXPECT_EQ(reqs[1].header("Authorization"), "");
  EXPECT_EQ(reqs[1].body,
            "grant_type=refresh_token&refresh_token=old-refresh&client_id=11111111-2222-3333-4444-555555555555");
}

TEST(OAuthRefresh, NewRefreshTokenAndScopeReplaceTheOld) {
  ScriptServer server;
  // No discovery document is scripted, so the refresh has to arrive at the fallback token path.
  server.add(at("POST", "/oauth2/token",
                json_response(200, R"({"access_token":"a2","refresh_token":"r2","scope":"s2"})")));
  ManualClock clock(7000);
  auto r = refresh_xai_session(stored_session(), local_issuer(server), clock);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->refresh_token, "r2");
  EXPECT_EQ(r->scope, "s2");
  // The reply gives no lifetime, so the one-hour default applies: 7000 + 3'600'000.
  EXPECT_EQ(r->expires_at_ms, 7000u + 3'600'000u);
}

// Each block has a server of its own, so scripted replies and request counts do not carry over
// from one failure to the next.
TEST(OAuthRefresh, Failures) {
  ManualClock clock;
  {
    ScriptServer server;
    GrokSession s = stored_session();
    // An empty refresh token and an absent one are treated alike, and neither leads to a request,
    // not even for discovery.
    s.refresh_token = "";
    auto r = refresh_xai_session(s, local_issuer(server), clock);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Session has no refresh_token; full re-auth required.");
    s.refresh_token.reset();
    EXPECT_FALSE(refresh_xai_session(s, local_issuer(server), clock));
    EXPECT_EQ(server.request_count(), 0u);
  }
  {
    ScriptServer server;
    server.add(at("POST", "/oauth2/token", json_response(400, R"({"error":"invalid_grant"})")));
    auto r = refresh_xai_session(stored_session(), local_issuer(server), clock);
    ASSERT_FALSE(r);
    // The message gives the HTTP status only and leaves out the error code from the reply body.
    EXPECT_EQ(r.error().message, "Refresh failed: HTTP 400");
  }
  {
    ScriptServer server;
    // Status 200 is not enough: without an access_token the refresh fails, and the new refresh
    // token must not show up in the message.
    server.add(at("POST", "/oauth2/token", json_response(200, R"({"refresh_token":"SECRET-NEW"})")));
    auto r = refresh_xai_session(stored_session(), local_issuer(server), clock);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("access_token"), std::string::npos);
    EXPECT_EQ(r.error().message.find("SECRET"), std::string::npos);
  }
  {
    XaiOAuthConfig c;
    c.client_id = "client-gone";
    {
      ScriptServer gone;
      c.issuer_origin = gone.base_url();
    }
    auto r = refresh_xai_session(stored_session(), c, clock);
    ASSERT_FALSE(r);
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(r.error().message.rfind("error sending request", 0), 0u) << r.error().message;
  }
  {
    // A discovery document that sends the token to a plain-HTTP host is refused.
    ScriptServer server;
    server.add(at("GET", "/.well-known/openid-configuration",
                  json_response(200, R"({"token_endpoint":"http://attacker.example/token"})")));
    auto r = refresh_xai_session(stored_session(), local_issuer(server), clock);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("HTTPS required"), std::string::npos);
    // The single request is the one for discovery, so the refresh token was not posted to this
    // server's fallback endpoint either.
    EXPECT_EQ(server.request_count(), 1u);
  }
}

TEST(OAuthClientSetting, ReadFromTheSettingsFile) {
  // Every unusable file ends like a missing one: no client id and no error. Blanks around the
  // value are removed, and a value of blanks alone counts as not set.
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no settings.json at all
    std::optional<std::string> client_id;
  } cases[] = {
      {"NoFile", std::nullopt, std::nullopt},
      {"NotJson", "{\"xai_oauth_client_id\": ", std::nullopt},
      {"NotAnObject", "[\"abc\"]", std::nullopt},
      {"KeyMissing", R"({"theme":"dark"})", std::nullopt},
      {"NotAText", R"({"xai_oauth_client_id":7})", std::nullopt},
      {"Blank", R"({"xai_oauth_client_id":"  \t "})", std::nullopt},
      {"Trimmed", R"({"theme":"dark","xai_oauth_client_id":"  client-9  "})", "client-9"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    if (c.file) testing::write_text(dir.path() / "settings.json", *c.file);
    EXPECT_EQ(configured_xai_client_id_in(dir.path() / "settings.json"), c.client_id) << c.name;
    // This function takes the folder and finds settings.json in it, whereas the call above is
    // given the file itself.
    XaiOAuthConfig config = xai_oauth_config_from_settings(dir.path());
    // The issuer stays the same whatever the file contains; only the client id comes from it.
    EXPECT_EQ(config.issuer_origin, kXaiIssuerOrigin) << c.name;
    EXPECT_EQ(config.client_id, c.client_id.value_or("")) << c.name;
  }
  EXPECT_EQ(xai_oauth_config_from_settings(std::nullopt).client_id, "");
}

TEST(OAuthClientSetting, WithoutItTheRefreshFailsBeforeAnyRequest) {
  ScriptServer server;
  ManualClock clock;
  // The blank id is put into the config directly, so the check in the refresh is tested apart from
  // the trimming done when settings are read.
  for (const char* blank : {"", "   "}) {
    XaiOAuthConfig config = local_issuer(server);
    config.client_id = blank;
    auto r = refresh_xai_session(stored_session(), config, clock);
    ASSERT_FALSE(r);
    // Callers can recognise this failure through the predicate without comparing text; the message
    // still names the setting for the user.
    EXPECT_TRUE(is_sign_in_not_configured(r.error()));
    EXPECT_NE(r.error().message.find("sign-in is not configured"), std::string::npos) << r.error().message;
    EXPECT_NE(r.error().message.find(kXaiClientIdSetting), std::string::npos) << r.error().message;
    EXPECT_FALSE(require_xai_client_id(config));
  }
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(*require_xai_client_id(local_issuer(server)), "11111111-2222-3333-4444-555555555555");
  // An InvalidInput error with some other text must not be taken for the missing setting.
  EXPECT_FALSE(is_sign_in_not_configured(Error(ErrorKind::InvalidInput, "something else")));
}

TEST(OAuthDebugLogFile, LinesHaveTimeTagAndFixedMessage) {
  testing::TempDir dir;
  ManualClock clock(1'700'000'000'123);
  // The test never creates `cfg`, so the first write has to make the folder.
  OAuthDebugLog log{dir.path() / "cfg", &clock};
  log.write("callback state mismatch");
  clock.set_now_ms(1'700'000'001'000);
  // This message starts with a space of its own, which explains the two spaces after the tag in
  // the expected line.
  log.write_status(" token exchange failed with HTTP ", 502);
  // Milliseconds are printed only when they are not zero: the first time ends in 123 ms and shows
  // `.123`, the second is a whole second and shows no fraction.
  EXPECT_EQ(testing::read_text(dir.path() / "cfg" / "oauth-debug.log"),
            "2023-11-14T22:13:20.123+00:00 grok-oauth callback state mismatch\n"
            "2023-11-14T22:13:21+00:00 grok-oauth  token exchange failed with HTTP 502\n");
  OAuthDebugLog nowhere{std::nullopt, &clock};
  nowhere.write("timed out waiting for callback");  // no folder: nothing, no failure
}

}  // namespace
}  // namespace vessarin::credentials
