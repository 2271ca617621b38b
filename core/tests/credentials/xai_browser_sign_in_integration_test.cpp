// The xAI browser sign-in as one call, against a local issuer, with curl as
// the browser (a script the opener starts with the URL as its one argument).
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "credentials/oauth_callback.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "credentials/xai_sign_in.hpp"
#include "support/peers.hpp"
#include "support/script_server.hpp"
#include "support/wait.hpp"
#include "util/encoding.hpp"
#include "util/time.hpp"

namespace vessarin::credentials::xai_browser_tests {
namespace {

using testing::FakeBackend;
using testing::TempDir;
using vessarin::testing::json_response;
using vessarin::testing::RecordedRequest;
using vessarin::testing::ScriptedResponse;
using vessarin::testing::ScriptServer;

// Runs the whole browser sign-in once per Env and checks what it leaves behind. The opener starts
// a curl script, which asks the issuer's authorize endpoint, follows its redirect to the sign-in's
// callback and saves the page it gets. The issuer's token endpoint then accepts the posted
// verifier only if it matches the challenge seen at authorize. Tests set the switches in Env
// before the sign-in starts, then compare the returned label or error, the stored session, the
// debug log and the saved page.
constexpr std::int64_t kNow = 1'800'000'000'000;

// The S256 transform of PKCE: base64url over the raw digest bytes, not over their hex form. The
// view is given an explicit size, so a zero byte inside the digest does not cut it short.
std::string pkce_challenge_of(const std::string& verifier) {
  auto d = encoding::sha256(verifier);
  return encoding::base64url_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// The members that the initializer of `secrets` uses (dir, backend, clock, notices) are declared
// above it, since members are built in declaration order. The issuer's handlers capture `this`, so
// an Env has to stay where it was built.
struct Env {
  TempDir dir;
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  // The callback wait polls this clock: each poll also waits 10 ms of real
  // time, so its limit cannot pass in a burst of polls while a loaded
  // machine is still starting the browser.
  ManualClock clock{kNow, 10};
  testing::NoticeCapture notices;
  SecretStore secrets{SecretStoreOptions{dir.path() / "config", backend, &clock, notices.sink()}};
  ScriptServer issuer;
  std::mutex mu;
  // Carried from the authorize handler to the token handler, which is what ties the two requests
  // together; both touch it under `mu`.
  std::string challenge;
  std::string returned_state;  // non-empty: the redirect carries this state
  bool reject_token = false;

  Env() {
    ScriptedResponse authorize;
    authorize.method = "GET";
    authorize.path = "/oauth2/authorize";
    authorize.handler = [this](const RecordedRequest& req) {
      // Without a '?', find gives npos and npos + 1 wraps to 0, so the whole target would be read
      // as the query.
      const std::string query = req.target.substr(req.target.find('?') + 1);
      std::lock_guard lock(mu);
      challenge = query_param(query, "code_challenge").value_or("");
      ScriptedResponse redirect;
      redirect.status = 302;
      redirect.chunked = false;
      // The redirect goes to whatever redirect_uri the request named, so the issuer need not know
      // the callback's port. The '?' is added unconditionally, which presumes a redirect_uri
      // without a query of its own.
      redirect.headers = {{"Location", query_param(query, "redirect_uri").value_or("") + "?code=c1&state=" +
                                           (returned_state.empty() ? query_param(query, "state").value_or("")
                                                                   : returned_state)}};
      return redirect;
    };
    issuer.add(authorize);
    ScriptedResponse token;
    token.method = "POST";
    token.path = "/oauth2/token";
    token.handler = [this](const RecordedRequest& req) {
      std::lock_guard lock(mu);
      // Comes before the verifier check, so the exchange is refused even when the PKCE pair
      // matches.
      if (reject_token) return json_response(400, R"({"error":"invalid_grant"})");
      if (pkce_challenge_of(query_param(req.body, "code_verifier").value_or("")) != challenge) {
        return json_response(400, R"({"error":"invalid_grant"})");
      }
      // Carries no profile data, so the label has to come from the userinfo endpoint or from the
      // fallback text.
      return json_response(200, R"({"access_token":"at-b","refresh_token":"rt-b","expires_in":600})");
    };
    issuer.add(token);
  }

  // Uses the same issuer and client id as context(), and the same config folder as `secrets`. The
  // options hold a pointer to this Env's clock, so the result must not be used after the Env is
  // gone.
  GrokSessions sessions() {
    GrokSessionOptions o;
    o.config_dir = dir.path() / "config";
    o.clock = &clock;
    o.oauth = fixed_xai_oauth({issuer.base_url(), "client-b"});
    return GrokSessions(secrets, notices.sink(), o);
  }
  XaiSignInContext context() {
    XaiSignInContext c;
    c.oauth = {issuer.base_url(), "client-b"};
    c.clock = &clock;
    c.log = OAuthDebugLog{dir.path() / "config", &clock};
    return c;
  }
  // The page the browser was shown, once the browser has written it.
  std::string page() const {
    const stdfs::path file = dir.path() / "page.html";
    // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function
    // returning void. After a timeout the read below still runs.
    EXPECT_TRUE(::vessarin::testing::wait_for_file(file)) << "the browser never wrote " << file;
    return testing::read_text(file);
  }
  BrowserOpener curl_browser() {
    const stdfs::path script = dir.path() / "browser.sh";
    const std::string page_file = (dir.path() / "page.html").string();
    // The shell creates the output file before curl has fetched anything, so the page goes to a
    // .part file and is renamed when curl ends; page() therefore never sees a half-written
    // page.html. -L is what carries curl from the issuer's redirect to the callback, and --noproxy
    // keeps the local requests away from a configured proxy.
    testing::write_text(script, "#!/bin/sh\ncurl -s -L --noproxy '*' --max-time 20 \"$1\" > '" + page_file +
                                    ".part' 2>/dev/null\nmv '" + page_file + ".part' '" + page_file + "'\n");
    ::chmod(script.c_str(), 0755);
    return program_browser_opener(script.string());
  }
};

TEST(XaiBrowserSignIn, CompletesAndVerifiesTheStoredSession) {
  REQUIRE_PEER("curl");
  struct Case {
    const char* name;
    std::optional<std::string> userinfo;  // none: the endpoint fails
    std::string label;
  };
  const Case cases[] = {
      {"with profile", R"({"email":"op@x","sub":"s1"})", "op@x"},
      {"userinfo fails", std::nullopt, "signed in"},
  };
  for (const auto& c : cases) {
    // A new Env per case, so the session stored by the first case cannot satisfy the second.
    Env env;
    // A failing userinfo request must not fail the sign-in; only the label changes, to "signed
    // in".
    auto me = c.userinfo ? json_response(200, *c.userinfo) : json_response(500, "{}");
    me.method = "GET";
    me.path = "/oauth2/userinfo";
    env.issuer.add(me);
    auto sessions = env.sessions();
    XaiBrowserSignInOptions options;
    options.callback_port = 0;
    auto label = xai_browser_sign_in(sessions, env.curl_browser(), env.context(), options);
    ASSERT_TRUE(label) << c.name << ": " << label.error().message;
    EXPECT_EQ(*label, c.label) << c.name;
    EXPECT_EQ(sessions.load_stored_grok_session()->access_token, "at-b") << c.name;
    const std::string log = testing::read_text(env.dir.path() / "config" / "oauth-debug.log");
    EXPECT_NE(log.find("browser sign-in completed"), std::string::npos) << log;
    // Neither the access token nor the authorization code may reach the debug log.
    EXPECT_EQ(log.find("at-b"), std::string::npos);
    EXPECT_EQ(log.find("c1"), std::string::npos);
    // The script runs as its own process and may still be renaming its file when the sign-in
    // returns, hence the wait inside page().
    const std::string page = env.page();
    EXPECT_NE(page.find("Signed in."), std::string::npos) << c.name << page;
  }
}

// The browser's page waits for the token exchange: a refused exchange shows
// the failure page, never "Signed in.".
TEST(XaiBrowserSignIn, ARefusedExchangeShowsTheFailurePage) {
  REQUIRE_PEER("curl");
  Env env;
  env.reject_token = true;
  auto sessions = env.sessions();
  XaiBrowserSignInOptions options;
  options.callback_port = 0;
  auto label = xai_browser_sign_in(sessions, env.curl_browser(), env.context(), options);
  ASSERT_FALSE(label);
  // The text names the HTTP status, not the "invalid_grant" code from the body.
  EXPECT_EQ(label.error().message, "Token exchange failed: HTTP 400");
  const std::string page = env.page();
  EXPECT_NE(page.find("<h1>Sign-in failed.</h1>"), std::string::npos) << page;
  EXPECT_EQ(page.find("Signed in."), std::string::npos) << page;
  EXPECT_FALSE(sessions.current_grok_session());
}

TEST(XaiBrowserSignIn, AWrongStateEndsTheSignIn) {
  REQUIRE_PEER("curl");
  Env env;
  // The code in the redirect stays valid and the token endpoint would grant it, so the state
  // comparison alone has to end this sign-in.
  env.returned_state = "forged";
  auto sessions = env.sessions();
  XaiBrowserSignInOptions options;
  options.callback_port = 0;
  auto label = xai_browser_sign_in(sessions, env.curl_browser(), env.context(), options);
  ASSERT_FALSE(label);
  EXPECT_EQ(label.error().message, "state parameter mismatch");
  EXPECT_FALSE(sessions.current_grok_session());
}

}  // namespace
}  // namespace vessarin::credentials::xai_browser_tests
