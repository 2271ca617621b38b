// curl plays the operator's browser: it follows the local issuer's redirect to
// the loopback callback listener, and the whole xAI browser sign-in is then
// carried through discovery, the code exchange, userinfo, storing the session
// and a later refresh, all against a local issuer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <future>

#include "credentials/grok_session.hpp"
#include "credentials/oauth_callback.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "platform/process.hpp"
#include "support/script_server.hpp"
#include "util/encoding.hpp"
#include "util/time.hpp"
#include "support/peers.hpp"

namespace vessarin::credentials {
namespace {

using testing::FakeBackend;
using testing::TempDir;
using vessarin::testing::json_response;
using vessarin::testing::RecordedRequest;
using vessarin::testing::ScriptedResponse;
using vessarin::testing::ScriptServer;

// A status of 0 means that curl could not be run or that its output held no status line.
struct Browser {
  int status = 0;
  std::string output;
};

Browser browse(const std::string& url, std::vector<std::string> extra = {}) {
  platform::ProcessSpec spec;
  // -L follows the redirect and -i puts the headers of both responses into the output, where the
  // status is read from. --noproxy keeps proxy settings in the environment from catching loopback
  // traffic. curl gives up after 20 seconds, before the 30-second process limit applies.
  spec.argv = {"curl", "-s", "-i", "-L", "--noproxy", "*", "--max-time", "20"};
  spec.argv.insert(spec.argv.end(), extra.begin(), extra.end());
  spec.argv.push_back(url);
  spec.timeout = std::chrono::seconds(30);
  auto r = platform::run_process(spec);
  EXPECT_TRUE(r);
  Browser b;
  if (!r) return b;
  b.output = r->stdout_text;
  // The last status line is the page's (after the redirect).
  auto pos = b.output.rfind("HTTP/1.1 ");
  // The offset 9 is the length of "HTTP/1.1 ", so for "HTTP/1.1 200 OK" atoi starts at "200 OK"
  // and stops at the blank, giving 200.
  if (pos != std::string::npos) b.status = std::atoi(b.output.c_str() + pos + 9);
  return b;
}

// The future comes from std::async, so destroying a Waiter whose result was never taken blocks
// until the wait has ended.
struct Waiter {
  std::uint16_t port = 0;
  std::future<Result<std::string>> result;
};

Waiter listen_for(const std::string& state, const OAuthDebugLog& log) {
  // Port 0 lets the system choose a free port, so tests running side by side don't collide.
  auto listener = LoopbackListener::bind(0);
  EXPECT_TRUE(listener);
  Waiter w;
  // The port has to be read before the listener is moved into the task below.
  w.port = listener->port();
  // The async policy is needed: a deferred task would start only at get(), and curl would be left
  // waiting for an answer before that. The lambda is mutable so that it can move the listener on
  // into the wait.
  w.result = std::async(std::launch::async, [l = std::move(listener).value(), state, log]() mutable {
    CallbackWaitOptions opts;
    opts.log = log;
    return wait_for_oauth_callback(std::move(l), state, opts);
  });
  return w;
}

// The issuer's authorization endpoint: sends the browser back to the redirect
// URI with a code and the state it was given.
ScriptedResponse authorize_redirect(const std::string& code) {
  ScriptedResponse r;
  r.method = "GET";
  r.path = "/oauth2/authorize";
  // The code is captured by value because the handler runs after this function has returned, when
  // the argument may be gone.
  r.handler = [code](const RecordedRequest& req) {
    // If the target has no '?', find gives npos and adding 1 wraps to 0, so the whole target is
    // taken as the query.
    std::string query = req.target.substr(req.target.find('?') + 1);
    ScriptedResponse redirect;
    redirect.status = 302;
    redirect.chunked = false;
    // Both values are taken from the request, so the browser ends up on whichever port the
    // listener got. The request must carry redirect_uri and state, since the results are
    // dereferenced.
    redirect.headers = {{"Location", *query_param(query, "redirect_uri") + "?code=" + code +
                                         "&state=" + *query_param(query, "state")}};
    return redirect;
  };
  return r;
}

TEST(BrowserCallbackPeer, FullBrowserSignInAndRefreshAgainstALocalIssuer) {
  REQUIRE_PEER("curl");
  TempDir dir;
  ManualClock clock(1'800'000'000'000);
  OAuthDebugLog log{dir.path() / "config", &clock};
  ScriptServer issuer;
  XaiOAuthConfig config{issuer.base_url(), "client-peer"};

  const std::string base = issuer.base_url();
  // The endpoints in this document are built from the local base address, so the later steps that
  // follow it stay on this server.
  issuer.add([&] {
    auto r = json_response(200, R"({"issuer":")" + base + R"(","authorization_endpoint":")" + base +
                                    R"(/oauth2/authorize","token_endpoint":")" + base +
                                    R"(/token","userinfo_endpoint":")" + base + R"(/me"})");
    r.method = "GET";
    r.path = "/.well-known/openid-configuration";
    return r;
  }());
  issuer.add(authorize_redirect("code-from-issuer"));
  ScriptedResponse exchange_reply =
      json_response(200, R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":120,"scope":"openid"})");
  // Both token replies answer POST /token. This one is used once, so the next POST gets the
  // refresh reply added after it; the order of the two add calls matters.
  exchange_reply.times = 1;
  exchange_reply.method = "POST";
  exchange_reply.path = "/token";
  issuer.add(exchange_reply);
  // Carries no new refresh token, so the refresh has to keep the one it already holds.
  ScriptedResponse refresh_reply = json_response(200, R"({"access_token":"at-2","expires_in":3600})");
  refresh_reply.method = "POST";
  refresh_reply.path = "/token";
  issuer.add(refresh_reply);
  ScriptedResponse me = json_response(200, R"({"sub":"sub-1","email":"op@example","given_name":"Op"})");
  me.method = "GET";
  me.path = "/me";
  issuer.add(me);

  auto http = OAuthHttpClient::create();
  ASSERT_TRUE(http);
  DiscoveryDoc doc = discover_xai_openid_configuration(**http, config);
  EXPECT_EQ(doc.token_endpoint, base + "/token");

  const std::string state = encoding::uuid_v4();
  // The listener must be up before the address is built, because the redirect URI contains its
  // port.
  Waiter waiter = listen_for(state, log);
  const std::string redirect_uri = loopback_redirect_uri(waiter.port);
  const std::string auth_url = doc.authorization_endpoint + "?" +
                               form_urlencode({{"response_type", "code"},
                                               {"client_id", config.client_id},
                                               {"redirect_uri", redirect_uri},
                                               {"scope", std::string(kXaiOAuthScope)},
                                               {"state", state}});
  // Blocks until curl has followed the redirect and received the listener's page; the waiting task
  // answers it from its own thread.
  Browser page = browse(auth_url);
  auto code = waiter.result.get();
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, "code-from-issuer");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.output.find("<h1>Signed in.</h1>"), std::string::npos) << page.output;

  // The redirect URI is sent again here and must be the same string as in the authorization
  // request.
  auto token_reply = (*http)->post_form(doc.token_endpoint, {{"grant_type", "authorization_code"},
                                                             {"code", *code},
                                                             {"redirect_uri", redirect_uri},
                                                             {"client_id", config.client_id}});
  ASSERT_TRUE(token_reply);
  ASSERT_TRUE(token_reply->success());
  auto token = read_token_response(token_reply->body);
  ASSERT_TRUE(token);
  auto claims = fetch_userinfo_claims(**http, doc, token->access_token);
  GrokSession session = grok_session_from_token(*token, claims, clock.now_ms());
  EXPECT_EQ(session.name, "Op");
  EXPECT_EQ(session.user_id, "sub-1");

  auto backend = std::make_shared<FakeBackend>();
  testing::NoticeCapture notices;
  SecretStore secrets({dir.path() / "config", backend, &clock, notices.sink()});
  GrokSessionOptions options;
  options.config_dir = dir.path() / "config";
  // The sessions get a pointer to the clock, so advancing it later changes the time they see
  // without building them anew.
  options.clock = &clock;
  options.oauth = fixed_xai_oauth(config);
  GrokSessions sessions(secrets, notices.sink(), options);
  ASSERT_TRUE(sessions.save(session));

  // Two minutes later the session is inside its last minute: one refresh grant.
  clock.advance_ms(70'000);
  // The token was valid for 120 seconds and 70 have passed, which leaves 50 and so less than a
  // minute: the session is refreshed although it has not expired yet.
  auto cred = sessions.ensure_grok_session();
  ASSERT_TRUE(cred) << cred.error().message;
  EXPECT_EQ(cred->access_token, "at-2");
  // The old refresh token and the email survive, as the refresh reply names neither.
  EXPECT_EQ(cred->refresh_token, "rt-1");
  EXPECT_EQ(cred->email, "op@example");

  std::vector<std::string> posts;
  for (const auto& r : issuer.requests()) {
    if (r.method == "POST") posts.push_back(r.body);
    // A userinfo request made with the refreshed token would carry at-2 and fail here.
    if (r.path() == "/me") { EXPECT_EQ(r.header("Authorization"), "Bearer at-1"); }
  }
  // One post is the code exchange and the other the refresh, so a second refresh would show up in
  // this count.
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1], "grant_type=refresh_token&refresh_token=rt-1&client_id=client-peer");

  // The sign-in log holds events, never the code, the state or a token.
  std::string log_text = testing::read_text(dir.path() / "config" / "oauth-debug.log");
  // Finding an expected event first proves that the log was written; otherwise the searches for
  // secrets would pass on an empty text.
  EXPECT_NE(log_text.find("callback received authorization code"), std::string::npos);
  for (const std::string& secret : {std::string("code-from-issuer"), state, std::string("at-1"),
                                    std::string("rt-1"), std::string("at-2")}) {
    EXPECT_EQ(log_text.find(secret), std::string::npos) << secret;
  }
}

TEST(BrowserCallbackPeer, FailedChecksShowAFailurePage) {
  REQUIRE_PEER("curl");
  struct Case {
    const char* query;
    const char* error;
  };
  // The first case has a code but the wrong state, and the state decides. The other two carry the
  // right state "S" to get past that check. The second also lacks a code, yet the issuer's error
  // is what gets reported, without its description.
  const Case cases[] = {{"code=abc&state=wrong", "state parameter mismatch"},
                        {"error=access_denied&error_description=no&state=S", "OAuth error: access_denied"},
                        {"state=S", "no code in callback"}};
  for (const auto& c : cases) {
    TempDir dir;
    Waiter waiter = listen_for("S", OAuthDebugLog{dir.path(), nullptr});
    Browser page = browse(loopback_redirect_uri(waiter.port) + "?" + c.query);
    auto result = waiter.result.get();
    ASSERT_FALSE(result) << c.query;
    EXPECT_EQ(result.error().message, c.error);
    // A refused callback is still answered with a page, so the operator sees the failure in the
    // browser while the waiting side gets the error.
    EXPECT_EQ(page.status, 400) << page.output;
    EXPECT_EQ(page.output.find("Signed in."), std::string::npos);
    EXPECT_NE(page.output.find("Sign-in failed."), std::string::npos);
  }
}

TEST(BrowserCallbackPeer, OversizedHeadersStillSignIn) {
  REQUIRE_PEER("curl");
  TempDir dir;
  Waiter waiter = listen_for("S", OAuthDebugLog{dir.path(), nullptr});
  // The padding pushes the request past 12,000 bytes. The code and the state stand in its first
  // line and must still be read, and the browser must still get its page.
  Browser page = browse(loopback_redirect_uri(waiter.port) + "?code=big&state=S",
                        {"-H", "X-Padding: " + std::string(12000, 'x')});
  auto result = waiter.result.get();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, "big");
  EXPECT_NE(page.output.find("Signed in."), std::string::npos) << page.output;
}

}  // namespace
}  // namespace vessarin::credentials
