// The sign-ins and the Codex route through the headless driver, with a real
// GNOME Keyring on a private session bus (the test starts itself again under
// dbus-run-session with a throw-away home), a local issuer and model server,
// and curl as the browser (--open-with).
//
// In order: a plain codex-session.json left by an older build is carried
// over by a Codex run, whose session is about to expire, so the run refreshes
// it, stores it (the plain file goes) and reaches the model server with the
// new token; a refresh the issuer refuses ends the run "not-signed-in"; the
// ChatGPT browser sign-in stores a session that secret-tool reads back; the
// xAI browser and device sign-ins complete.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "credentials/codex_session.hpp"
#include "credentials/credential_backend.hpp"
#include "credentials/oauth.hpp"
#include "credentials/oauth_callback.hpp"
#include "credentials/secret_store.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/keyring_session.hpp"
#include "support/peers.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/encoding.hpp"
#include "util/time.hpp"

namespace vessarin::credentials::sign_in_driver_tests {
namespace {

using vessarin::testing::json_response;
using vessarin::testing::read_text;
using vessarin::testing::RecordedRequest;
using vessarin::testing::ScriptedResponse;
using vessarin::testing::ScriptServer;
using vessarin::testing::sse_response;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// Only the presence of this variable counts. It tells the test that it is already running inside
// the private session.
constexpr const char* kChildMarker = "VESSARIN_SIGN_IN_DRIVER_TEST_CHILD";

// Runs a program for at most 60 seconds. If it cannot be run, the test is marked as failed but
// goes on with an empty result, so callers still have to check the exit code or the output.
platform::ProcessResult run(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt) {
  platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.stdin_payload = std::move(input);
  spec.timeout = std::chrono::seconds(60);
  auto r = platform::run_process(spec);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? std::move(r).value() : platform::ProcessResult{};
}

// Reads the keyring through a separate program, which shows that the entry is really stored and
// can be found by its service and account attributes. A failed lookup gives no value; one trailing
// newline is taken off, since it is not part of the secret.
std::optional<std::string> secret_tool_lookup(std::string_view account) {
  auto r = run({"secret-tool", "lookup", "service", std::string(kCredentialService), "account", std::string(account)});
  if (!r.success()) return std::nullopt;
  std::string out = r.stdout_text;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Stores an entry and reads it back, because a keyring that accepts a write may still not return
// it. The secret goes in through standard input, where secret-tool expects it.
bool keyring_takes_entries() {
  if (!run({"secret-tool", "store", "--label=probe", "service", "dev.Vessarin.probe", "account", "probe"},
           std::string("p"))
           .success()) {
    return false;
  }
  auto r = run({"secret-tool", "lookup", "service", "dev.Vessarin.probe", "account", "probe"});
  return r.success() && r.stdout_text.rfind("p", 0) == 0;
}

// A line that is not JSON does not throw; it becomes a discarded value and still counts. Stray
// output from the driver therefore shows up as a wrong number of events.
std::vector<nlohmann::json> lines_of(const std::string& out) {
  std::vector<nlohmann::json> v;
  std::stringstream ss(out);
  std::string line;
  while (std::getline(ss, line)) v.push_back(nlohmann::json::parse(line, nullptr, false));
  return v;
}

platform::ProcessResult driver(std::vector<std::string> args) {
  args.insert(args.begin(), (vessarin::testing::bin_dir() / "vessarin-agent").string());
  return run(std::move(args));
}

// Gives the part after the first question mark: "/oauth/authorize?state=abc" becomes "state=abc".
// A target without one gives an empty text.
std::string query_of(const std::string& target) {
  auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// The issuer's authorization endpoint: back to the redirect URI with a code.
ScriptedResponse authorize_redirect(const std::string& path) {
  ScriptedResponse r;
  r.method = "GET";
  r.path = path;
  r.handler = [](const RecordedRequest& req) {
    const std::string query = query_of(req.target);
    ScriptedResponse redirect;
    redirect.status = 302;
    redirect.chunked = false;
    // The state goes back unchanged, as OAuth requires, so that the waiting sign-in can match the
    // answer to its own request. A request with state=abc is sent on to its redirect URI with
    // "?code=code-1&state=abc" added.
    redirect.headers = {{"Location", query_param(query, "redirect_uri").value_or("") +
                                         "?code=code-1&state=" + query_param(query, "state").value_or("")}};
    return redirect;
  };
  return r;
}

// Binds a prepared response to a method and path. The token replies pass 1 for times, because a
// later step adds a different reply for the same path and the earlier one has to be used up by
// then.
ScriptedResponse at(ScriptedResponse r, const char* method, const char* path, int times = 0) {
  r.method = method;
  r.path = path;
  r.times = times;
  return r;
}

// The steps run in this order on purpose. They share one keyring, one settings file and the two
// servers, and the second step builds on the session stored by the first.
void child_body() {
  if (!keyring_takes_entries()) {
    std::printf("%s\n", ::vessarin::testing::kKeyringUnavailable);
    PEER_UNAVAILABLE("secret-tool could not keep an entry in this keyring");
  }
  // Both variables have to be set, since a path cannot be built from the null that getenv returns
  // for a missing one.
  const stdfs::path config = stdfs::path(std::getenv("XDG_CONFIG_HOME")) / "vessarin";
  const stdfs::path home = std::getenv("HOME");
  ScriptServer issuer;
  ScriptServer model;
  // Port 0 lets the system choose a free port. Only its number is wanted here: it goes into the
  // settings, and the listener is stopped because the driver has to listen on that port itself.
  auto port = LoopbackListener::bind(0);
  ASSERT_TRUE(port);
  const std::uint16_t callback_port = port->port();
  port->stop();
  // Both providers use the same local issuer. Their requests stay apart by path, /oauth/ for
  // ChatGPT and /oauth2/ for xAI.
  write_text(config / "settings.json", nlohmann::json{{"chatgpt_oauth_client_id", "app_peer"},
                                                      {"chatgpt_oauth_issuer", issuer.base_url()},
                                                      {"chatgpt_oauth_callback_port", callback_port},
                                                      {"xai_oauth_client_id", "xai-peer"},
                                                      {"xai_oauth_issuer", issuer.base_url()}}
                                           .dump());
  const stdfs::path browser = home / "browser.sh";
  // curl follows the issuer's redirect to the driver's callback, as a browser would. Proxies are
  // bypassed because both ends are local, and the output is thrown away so that it cannot mix with
  // the driver's JSON lines. Its limit of 20 seconds stays below the 60 that the driver gets.
  write_text(browser, "#!/bin/sh\nexec curl -s -L --noproxy '*' --max-time 20 \"$1\" > /dev/null 2>&1\n");
  ::chmod(browser.c_str(), 0755);

  // 1. A plain file about to expire: carried over, refreshed, stored; the run
  //    reaches the model server with the new token.
  const std::int64_t now = system_clock().now_ms();
  CodexSession old;
  old.access_token = "at-plain";
  old.refresh_token = "rt-plain";
  old.account_id = "acct-plain";
  // The token is still valid for 30 seconds, which is close enough to its end for the run to
  // refresh it before use.
  old.expires_at_ms = static_cast<std::uint64_t>(now + 30'000);
  write_text(config / "codex-session.json", codex_session_to_text(old));
  // The reply carries no refresh token, so the session has to keep the one it had. The stored
  // record is checked for "rt-plain" below.
  issuer.add(at(json_response(200, R"({"access_token":"at-refreshed","expires_in":3600})"), "POST", "/oauth/token", 1));
  // One piece of text and a completed event make a whole answer with no tool call, so the run can
  // end normally within its single turn.
  model.add(at(sse_response("event: response.output_text.delta\n"
                            "data: {\"type\":\"response.output_text.delta\",\"delta\":\"hi\"}\n\n"
                            "event: response.completed\n"
                            "data: {\"type\":\"response.completed\",\"response\":{}}\n\n"),
               "POST", "/codex/responses"));
  // The base URL ends in /codex and the client adds /responses, which gives the path the model
  // server answers on.
  auto ran = driver({"run", "--workspace", home.string(), "--provider", "chatgpt", "--base-url",
                     model.base_url() + "/codex", "--model", "gpt-5.6-terra", "--max-turns", "1", "hello"});
  EXPECT_EQ(ran.exit_code, 0) << ran.stdout_text << ran.stderr_text;
  ASSERT_GE(model.request_count(), 1u) << ran.stdout_text << ran.stderr_text;
  const auto sent = model.requests()[0];
  // Shows that the refresh came before the model request: the plain file held "at-plain". The
  // account id is not in the refresh reply, so it has to come from the old session.
  EXPECT_EQ(sent.header("Authorization"), "Bearer at-refreshed");
  EXPECT_EQ(sent.header("chatgpt-account-id"), "acct-plain");
  ASSERT_EQ(issuer.request_count(), 1u);
  EXPECT_EQ(issuer.requests()[0].body, "grant_type=refresh_token&refresh_token=rt-plain&client_id=app_peer");
  EXPECT_FALSE(stdfs::exists(config / "codex-session.json"));
  // The driver has exited by now, so this value can only come from the keyring.
  auto stored = secret_tool_lookup(kCodexSessionKey);
  ASSERT_TRUE(stored);
  auto record = codex_session_from_text(*stored);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->access_token, "at-refreshed");
  EXPECT_EQ(record->refresh_token, "rt-plain");

  // 2. A refresh the issuer refuses: the run ends before any model request.
  CodexSession expiring = *record;
  // This time was taken before the first run, so the session has already expired and cannot be
  // used without a refresh.
  expiring.expires_at_ms = static_cast<std::uint64_t>(now);
  CodexSessionOptions no_files;
  {
    SecretStore store({config, make_libsecret_backend(), nullptr});
    CodexSessions sessions(store, no_files);
    ASSERT_TRUE(sessions.save_codex_session(expiring));
  }
  issuer.add(at(json_response(401, R"({"error":"invalid_grant"})"), "POST", "/oauth/token", 1));
  // Counted before the run, so that the check at the end of this step finds new requests only.
  const std::size_t model_requests = model.request_count();
  auto refused = driver({"run", "--workspace", home.string(), "--provider", "chatgpt", "--base-url",
                         model.base_url() + "/codex", "--model", "gpt-5.6-terra", "hello"});
  EXPECT_EQ(refused.exit_code, 1);
  auto events = lines_of(refused.stdout_text);
  // The prompt was built (Recalled), then the sign-in could not be made usable.
  ASSERT_EQ(events.size(), 3u) << refused.stdout_text;
  EXPECT_EQ(events[0].value("type", ""), "Recalled");
  EXPECT_EQ(events[1].value("type", ""), "Error");
  // The issuer's status has to reach the user in the error event, while the End event carries the
  // fixed reason.
  EXPECT_NE(events[1].dump().find("Refresh failed: HTTP 401"), std::string::npos) << events[1].dump();
  EXPECT_EQ(events[2].value("type", ""), "End");
  EXPECT_NE(events[2].dump().find("not-signed-in"), std::string::npos) << events[2].dump();
  EXPECT_EQ(model.request_count(), model_requests);

  // 3. The ChatGPT browser sign-in.
  issuer.add(authorize_redirect("/oauth/authorize"));
  // The plan name is read from this claim and becomes the label "plus" in the outcome. In the id
  // token only the middle part has content; "h" and "s" merely fill the places of header and
  // signature.
  const std::string id_claims = R"({"https://api.openai.com/auth":{"chatgpt_plan_type":"plus"}})";
  issuer.add(at(json_response(200, R"({"access_token":"at-signed-in","refresh_token":"rt-2","id_token":"h.)" +
                                       encoding::base64url_encode(id_claims) + R"(.s"})"),
                "POST", "/oauth/token", 1));
  auto signed_in = driver({"signin", "chatgpt", "--open-with", browser.string()});
  EXPECT_EQ(signed_in.exit_code, 0) << signed_in.stdout_text << signed_in.stderr_text;
  auto outcome = lines_of(signed_in.stdout_text);
  ASSERT_EQ(outcome.size(), 1u) << signed_in.stdout_text;
  // The whole object is compared, so an extra field, such as a token printed by mistake, would
  // fail the test too.
  EXPECT_EQ(outcome[0], (nlohmann::json{{"type", "SignIn"}, {"provider", "chatgpt"}, {"ok", true}, {"label", "plus"}}));
  stored = secret_tool_lookup(kCodexSessionKey);
  ASSERT_TRUE(stored);
  // The sign-in replaces the session from the step before under the same key.
  EXPECT_EQ(codex_session_from_text(*stored)->access_token, "at-signed-in");

  // 4. The xAI browser sign-in (fallback endpoints: no discovery document).
  issuer.add(authorize_redirect("/oauth2/authorize"));
  issuer.add(at(json_response(200, R"({"access_token":"xai-at","refresh_token":"xai-rt","expires_in":3600})"), "POST",
                "/oauth2/token", 1));
  // The label of an xAI sign-in comes from the email in this reply, not from the token reply.
  issuer.add(at(json_response(200, R"({"email":"op@x","sub":"s"})"), "GET", "/oauth2/userinfo"));
  auto xai = driver({"signin", "xai", "--open-with", browser.string()});
  EXPECT_EQ(xai.exit_code, 0) << xai.stdout_text << xai.stderr_text;
  EXPECT_NE(xai.stdout_text.find(R"("label":"op@x")"), std::string::npos) << xai.stdout_text;
  stored = secret_tool_lookup(kGrokSessionKey);
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->find("xai-at"), std::string::npos);

  // 5. The xAI device sign-in: the phone's events and the outcome as lines.
  issuer.add(at(json_response(200, R"({"device_code":"dc-secret","user_code":"WXYZ","verification_uri":"https://v",)"
                                   R"("expires_in":60,"interval":1})"),
                "POST", "/oauth2/device/code"));
  issuer.add(at(json_response(200, R"({"access_token":"xai-device-at","expires_in":3600})"), "POST", "/oauth2/token",
                1));
  auto device = driver({"signin", "xai-device"});
  EXPECT_EQ(device.exit_code, 0) << device.stdout_text << device.stderr_text;
  std::vector<std::string> types;
  // An event without a type is listed as "?", so it shows up in the comparison instead of being
  // passed over.
  for (const auto& e : lines_of(device.stdout_text)) types.push_back(e.value("type", "?"));
  EXPECT_EQ(types, (std::vector<std::string>{"DeviceAuthorization", "ProviderAuthStatus", "DeviceAuthorizationComplete",
                                             "SignIn"}))
      << device.stdout_text;
  // The device code is what the token is fetched with, so it must not be printed. The user code is
  // the one meant to be shown.
  EXPECT_EQ(device.stdout_text.find("dc-secret"), std::string::npos);
}

TEST(SignInDriverPeer, SignInsAndTheCodexRouteWithARealKeyring) {
  // The test runs twice. The outer run starts the same test again under a private bus with the
  // marker set, and the inner run takes this branch. Without the return it would go on to start
  // another session, and so on without end.
  if (std::getenv(kChildMarker) != nullptr) {
    child_body();
    return;
  }
  // Checked in the outer run, before a keyring session is started for nothing. The 180 seconds
  // below cover the whole inner run, while each program started there has its own limit of 60.
  REQUIRE_PEER("curl");
  ::vessarin::testing::run_suite_in_private_keyring(kChildMarker, "SignInDriverPeer.*", std::chrono::seconds(180));
}

}  // namespace
}  // namespace vessarin::credentials::sign_in_driver_tests
