// The ChatGPT browser sign-in against a local issuer, with curl as the
// operator's browser: the opener is a small script that follows the issuer's
// redirect to the sign-in's own loopback listener. The issuer checks PKCE.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "credentials/codex_sign_in.hpp"
#include "credentials/oauth_callback.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "support/peers.hpp"
#include "support/script_server.hpp"
#include "support/wait.hpp"
#include "util/encoding.hpp"
#include "util/time.hpp"

namespace vessarin::credentials::codex_sign_in_tests {
namespace {

using testing::FakeBackend;
using testing::TempDir;
using vessarin::testing::json_response;
using vessarin::testing::RecordedRequest;
using vessarin::testing::ScriptedResponse;
using vessarin::testing::ScriptServer;

constexpr std::int64_t kNow = 1'800'000'000'000;

// A target without a question mark gives an empty query, so later lookups simply find no
// parameter.
std::string query_of(const std::string& target) {
  auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// PKCE's S256 method encodes the raw digest bytes, not their hex form. The cast only lets the
// unsigned bytes be viewed as characters.
std::string pkce_challenge_of(const std::string& verifier) {
  auto d = encoding::sha256(verifier);
  return encoding::base64url_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// Binding to port 0 lets the system choose a port. The listener closes on return, so the sign-in
// can bind that number itself. A failed bind gives 0.
std::uint16_t free_port() {
  auto l = LoopbackListener::bind(0);
  return l ? l->port() : 0;
}

// The two handlers work as a pair: authorize keeps the challenge, and token checks the verifier
// against it. The mutex covers the fields both use. Both handlers hold a pointer to this object,
// so it must stay where it was built.
struct Issuer {
  ScriptServer server;
  std::mutex mu;
  std::string challenge;
  std::string state_override;  // non-empty: the redirect carries this state instead
  std::string redirect_extra;  // appended to the redirect's query
  std::optional<ScriptedResponse> token_reply;

  Issuer() {
    ScriptedResponse authorize;
    authorize.method = "GET";
    authorize.path = "/oauth/authorize";
    authorize.handler = [this](const RecordedRequest& req) {
      const std::string query = query_of(req.target);
      std::lock_guard lock(mu);
      // Kept for the token request, which brings only the verifier. A missing challenge is stored
      // as empty and makes the later check fail.
      challenge = query_param(query, "code_challenge").value_or("");
      const std::string state = state_override.empty() ? query_param(query, "state").value_or("") : state_override;
      ScriptedResponse redirect;
      redirect.status = 302;
      redirect.chunked = false;
      // The target comes from the request itself, so the browser is sent to whatever listener the
      // sign-in announced. The extra text follows code and state, which means an "error" parameter
      // arrives next to a valid code.
      redirect.headers = {{"Location", query_param(query, "redirect_uri").value_or("") + "?code=the-code&state=" +
                                           state + redirect_extra}};
      return redirect;
    };
    server.add(authorize);
    ScriptedResponse token;
    token.method = "POST";
    token.path = "/oauth/token";
    token.handler = [this](const RecordedRequest& req) {
      std::lock_guard lock(mu);
      // A scripted reply skips the PKCE check, so a failure case gets its own status whatever the
      // verifier is.
      if (token_reply) return *token_reply;
      const std::string verifier = query_param(req.body, "code_verifier").value_or("");
      // The empty test refuses a token request that no authorize request preceded.
      if (challenge.empty() || pkce_challenge_of(verifier) != challenge) {
        return json_response(400, R"({"error":"invalid_grant","error_description":"PKCE check failed"})");
      }
      // Email and account details sit under two different URL keys, so both objects have to be
      // searched to fill the session.
      const std::string claims =
          R"({"sub":"u1","https://api.openai.com/profile":{"email":"op@example"},)"
          R"("https://api.openai.com/auth":{"chatgpt_plan_type":"pro","chatgpt_account_id":"acct-7"}})";
      // Base64url text and dots need no escaping, so the token can be joined straight into the
      // JSON string below.
      const std::string id_token = "h." + encoding::base64url_encode(claims) + ".s";
      return json_response(200, R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600,"id_token":")" +
                                    id_token + R"("})");
    };
    server.add(token);
  }
};

struct Env {
  TempDir dir;
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  // The callback wait polls this clock: each poll also waits 10 ms of real
  // time, so its limit cannot pass in a burst of polls while a loaded
  // machine is still starting the browser.
  ManualClock clock{kNow, 10};
  testing::NoticeCapture notices;
  SecretStore secrets{SecretStoreOptions{dir.path() / "config", backend, &clock, notices.sink()}};
  Issuer issuer;
  // A test may replace this number, but only before it calls sessions(), which copies it into the
  // configuration.
  std::uint16_t port = free_port();

  // The result refers to this Env's secret store and clock, so it must not outlive the Env.
  CodexSessions sessions() {
    CodexSessionOptions o;
    o.config_dir = dir.path() / "config";
    o.clock = &clock;
    CodexOAuthConfig c;
    c.issuer_origin = issuer.server.base_url();
    c.client_id = "app_test";
    c.callback_port = port;
    o.oauth = fixed_codex_oauth(c);
    return CodexSessions(secrets, o);
  }

  stdfs::path page_file() const { return dir.path() / "page.txt"; }

  // The browser: a script run with the URL as its one argument.
  BrowserOpener curl_browser() {
    const stdfs::path script = dir.path() / "browser.sh";
    // The output goes to a ".part" file and is renamed when curl is done, so whoever waits for the
    // page never reads half of it. Option -L follows the issuer's redirect to the loopback
    // listener, and -i keeps the status lines that the tests look for. The time limit stops a
    // browser that gets no answer.
    testing::write_text(script, "#!/bin/sh\ncurl -s -i -L --noproxy '*' --max-time 20 \"$1\" > '" +
                                    page_file().string() + ".part' 2>&1\nmv '" + page_file().string() + ".part' '" +
                                    page_file().string() + "'\n");
    ::chmod(script.c_str(), 0755);
    return program_browser_opener(script.string());
  }

  // The sign-in can return before the script has renamed its file, so the page has to be waited
  // for.
  std::string page() const {
    EXPECT_TRUE(::vessarin::testing::wait_for_file(page_file())) << "the browser never wrote " << page_file();
    return testing::read_text(page_file());
  }

  std::vector<RecordedRequest> requests(const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : issuer.server.requests()) {
      if (r.path() == path) out.push_back(r);
    }
    return out;
  }
};

TEST(CodexSignIn, CompletesAgainstALocalIssuer) {
  REQUIRE_PEER("curl");
  Env env;
  auto sessions = env.sessions();
  auto label = codex_browser_sign_in(sessions, env.curl_browser());
  ASSERT_TRUE(label) << label.error().message;
  // The label shown to the operator is the email, found in the id token's claims.
  EXPECT_EQ(*label, "op@example");

  const std::string page = env.page();
  EXPECT_NE(page.find("HTTP/1.1 200 OK"), std::string::npos) << page;
  EXPECT_NE(page.find("<title>Vessarin — ChatGPT sign-in</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<h1>Signed in to ChatGPT.</h1><p>Return to Vessarin.</p>"), std::string::npos) << page;

  auto authorize = env.requests("/oauth/authorize");
  ASSERT_EQ(authorize.size(), 1u);
  const std::string query = query_of(authorize[0].target);
  std::vector<std::string> names;
  // Collects the parameter names in the order sent. For "a=1&b=2" the first part ends at 3 and
  // gives "a"; the next starts at 4, ends at 7 and gives "b"; start becomes 8, past the length of
  // 7, and the loop stops.
  for (std::size_t start = 0; start <= query.size();) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    names.push_back(query.substr(start, query.find('=', start) - start));
    start = end + 1;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"response_type", "client_id", "redirect_uri", "scope", "code_challenge",
                                             "code_challenge_method", "id_token_add_organizations", "state",
                                             "originator"}));
  EXPECT_EQ(query_param(query, "redirect_uri"), "http://localhost:" + std::to_string(env.port) + "/auth/callback");
  EXPECT_EQ(query_param(query, "scope"), "openid profile email offline_access api.connectors.read api.connectors.invoke");
  EXPECT_EQ(query_param(query, "originator"), "codex_cli_rs");
  // A SHA-256 digest has 32 bytes, or 256 bits; at six bits a character, without padding, that
  // makes 43.
  EXPECT_EQ(query_param(query, "code_challenge")->size(), 43u);
  EXPECT_EQ(query_param(query, "state")->size(), 36u);

  auto token = env.requests("/oauth/token");
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].header("Content-Type"), "application/x-www-form-urlencoded");
  const std::string verifier = query_param(token[0].body, "code_verifier").value_or("");
  // 43 characters is also the shortest verifier that PKCE permits.
  EXPECT_EQ(verifier.size(), 43u);
  // The redirect address must be the one sent to authorize, since OAuth issuers compare the two.
  // Here it is percent-encoded because it travels in a form body.
  EXPECT_EQ(token[0].body, "grant_type=authorization_code&code=the-code&redirect_uri=http%3A%2F%2Flocalhost%3A" +
                               std::to_string(env.port) + "%2Fauth%2Fcallback&client_id=app_test&code_verifier=" +
                               verifier);

  auto stored = sessions.load_codex_session();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "at-1");
  EXPECT_EQ(stored->account_id, "acct-7");
  EXPECT_EQ(stored->plan, "pro");
  // Measured from the stored time of receipt and not from kNow, because the wait for the callback
  // runs on the same clock.
  EXPECT_EQ(stored->expires_at_ms, stored->obtained_at_ms + 3'600'000);
  // The ChatGPT listener writes no debug log.
  EXPECT_FALSE(stdfs::exists(env.dir.path() / "config" / "oauth-debug.log"));
}

TEST(CodexSignIn, FailedCallbacksAndExchanges) {
  REQUIRE_PEER("curl");
  struct Case {
    const char* name;
    std::string state_override;
    std::string redirect_extra;
    std::optional<ScriptedResponse> token_reply;
    std::string error;
    bool page_signed_in;
  };
  // Longer than the part of a reply body that an error message quotes, so the cut can be seen.
  const std::string html(400, 'x');
  ScriptedResponse html_reply;
  html_reply.status = 403;
  html_reply.headers = {{"Content-Type", "text/html"}};
  html_reply.pieces = {"<html>" + html + "</html>"};
  // The message quotes the first 200 characters of the body: "<html>" takes 6, leaving 194 of the
  // filler. In the "oauth error" case the redirect also carries a code, and the error wins.
  const Case cases[] = {
      {"wrong state", "not-the-state", "", std::nullopt, "state parameter mismatch", false},
      {"oauth error", "", "&error=access_denied", std::nullopt, "OAuth error: access_denied", false},
      {"html 4xx", "", "", html_reply, "Token exchange failed: HTTP 403 <html>" + html.substr(0, 194), false},
      {"no token", "", "", json_response(200, R"({"id_token":"x"})"), "", false},
  };
  for (const auto& c : cases) {
    Env env;
    env.issuer.state_override = c.state_override;
    env.issuer.redirect_extra = c.redirect_extra;
    env.issuer.token_reply = c.token_reply;
    auto sessions = env.sessions();
    auto label = codex_browser_sign_in(sessions, env.curl_browser());
    ASSERT_FALSE(label) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(label.error().message, c.error) << c.name;
    }
    const std::string page = env.page();
    // The last two cases fail only after the browser has delivered its code, yet it still gets the
    // failure page. The answer to the browser therefore has to wait for the token exchange.
    EXPECT_EQ(page.find("Signed in to ChatGPT.") != std::string::npos, c.page_signed_in) << c.name << page;
    if (!c.page_signed_in) {
      EXPECT_NE(page.find("<h1>Sign-in failed.</h1>"), std::string::npos) << c.name;
    }
    // No failure may leave a session behind, not even one that got as far as the token reply.
    EXPECT_FALSE(sessions.load_codex_session()) << c.name;
  }
}

TEST(CodexSignIn, ABusyPortFailsAtOnce) {
  Env env;
  // Holds the port for the whole test, so the sign-in's own bind must fail.
  auto holder = LoopbackListener::bind(0);
  ASSERT_TRUE(holder);
  env.port = holder->port();
  auto sessions = env.sessions();
  bool opened = false;
  // The opener only records that it was called. The listener has to be bound first; otherwise the
  // operator would be sent to a login whose redirect reaches the wrong program.
  auto label = codex_browser_sign_in(sessions, [&](const std::string&) -> Status {
    opened = true;
    return {};
  });
  ASSERT_FALSE(label);
  EXPECT_EQ(label.error().message, "Could not bind localhost:" + std::to_string(env.port) +
                                       " for sign-in (Address already in use). Is Codex/another sign-in already "
                                       "running?");
  EXPECT_FALSE(opened);
  EXPECT_TRUE(env.issuer.server.requests().empty());
}

TEST(CodexSignIn, ABrowserThatCannotOpen) {
  Env env;
  auto sessions = env.sessions();
  // The opener's own message is kept behind a fixed prefix. The sign-in ends there, since no
  // callback can be expected.
  auto failing = codex_browser_sign_in(sessions, [](const std::string&) -> Status { return Error("no display"); });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().message, "Could not open browser: no display");
}

TEST(CodexCallbackPage, IsTheFixedPage) {
  const std::string reply = callback_reply(chatgpt_callback_page(), true);
  // Headers end at the first blank line; adding 4 steps over its two line breaks, so only the page
  // is measured.
  const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
  // The size is in bytes, as Content-Length needs it, so a character of several UTF-8 bytes counts
  // more than once.
  EXPECT_EQ(body.size(), 501u);
  // Status line, the two fixed headers and the page: 579 bytes; the listener
  // also says how long the page is.
  EXPECT_EQ(std::string("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n").size() +
                body.size(),
            579u);
  EXPECT_NE(reply.find("Content-Length: 501\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::credentials::codex_sign_in_tests
