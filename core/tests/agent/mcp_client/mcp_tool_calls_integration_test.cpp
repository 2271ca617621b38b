// MCP tool calls as a run makes them, against the loopback script server as
// an HTTP MCP server with a bearer check and a token endpoint: the ids and
// entries a call refuses, an HTTP call's worker with its count of running
// calls, its 60 s on the clock and its stop, and the token refresh (the form
// sent, the secrets stored, the one repeat, the texts of each failure, and a
// write whose success merely reads like a refusal, which runs once).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "agent/mcp_client/mcp_tool_calls.hpp"
#include "support/mcp_secrets_rig.hpp"
#include "support/script_server.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/encoding.hpp"
#include "util/time.hpp"

namespace vessarin::agent::mcp_client {
namespace {

namespace stdfs = std::filesystem;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::ScriptServer;

// Parses without exceptions, so a body that is not JSON, not an object or has no "method" gives
// "", which matches none of the branches in answer(). A "method" that is not a string would still
// throw from get().
std::string rpc_method(const RecordedRequest& request) {
  const Json body = Json::parse(request.body, nullptr, false);
  return body.is_object() && body.contains("method") ? body["method"].get<std::string>() : "";
}

// An HTTP MCP server that takes only "Bearer {token}" and answers each tool
// with its scripted text, and a token endpoint that hands out "fresh-N".
struct BearerServer {
  // The handlers run on the server's threads and change these fields there, so calls_of() and
  // token_forms() take this lock to read them. The tests set the plain fields directly, before
  // they make the calls that read them.
  std::mutex mu;
  std::string token = "good";
  std::map<std::string, std::string> replies;  // tool -> result text
  std::map<std::string, int> calls;            // tool -> tools/call requests that passed the check
  std::vector<std::string> forms;              // bodies sent to /token
  // Returned unchanged for every request to /token until a test replaces it, so a second refresh
  // is granted the same "fresh-1" again.
  ScriptedResponse token_reply = testing::json_response(200, R"({"access_token":"fresh-1"})");
  bool token_endpoint_grants = true;            // a granted token is the one the server takes next
  bool hold_calls = false;
  // Last, so it goes first: its threads stop before the state its handlers
  // read (a late request during the teardown found it half destroyed).
  ScriptServer http;

  // Both handlers capture this, so the server has to stay where it was built. The mutex member
  // already rules out copying and moving it.
  BearerServer() {
    ScriptedResponse endpoint;
    endpoint.path = "/token";
    endpoint.handler = [this](const RecordedRequest& request) {
      std::lock_guard lock(mu);
      forms.push_back(request.body);
      // A reply without a body, such as the redirect one test scripts, has no pieces. The empty
      // string then parses to a discarded value, which is no object, and the accepted token stays
      // as it was.
      const Json reply = Json::parse(token_reply.pieces.empty() ? "" : token_reply.pieces[0], nullptr, false);
      if (token_endpoint_grants && reply.is_object()) {
        // Skips an empty field and goes on to the next name. {"access_token":"","token":"fresh-1"}
        // passes over the first and makes "fresh-1" the token the next request must carry.
        for (const char* name : {"access_token", "token"}) {
          const std::string granted = json::string_or(reply, name);
          if (granted.empty()) continue;
          token = granted;
          break;
        }
      }
      return token_reply;
    };
    http.add(endpoint);
    ScriptedResponse mcp;
    mcp.path = "/mcp";
    mcp.handler = [this](const RecordedRequest& request) { return answer(request); };
    http.add(mcp);
  }

  // Runs under the lock from the bearer check to the built reply, so a token granted at the same
  // moment takes effect either wholly before or wholly after a request. The check comes first: a
  // refused request is neither parsed nor counted.
  ScriptedResponse answer(const RecordedRequest& request) {
    std::lock_guard lock(mu);
    if (request.header("Authorization") != "Bearer " + token) return testing::json_response(401, "Unauthorized");
    const Json body = Json::parse(request.body, nullptr, false);
    const std::string method = rpc_method(request);
    // A JSON-RPC notification has no id, so it has to leave here. The reply below looks up
    // body["id"], and a const Json must not be asked for a key it lacks.
    if (method == "notifications/initialized") {
      ScriptedResponse accepted;
      accepted.status = 202;
      return accepted;
    }
    // Any other method, initialize among them, is answered with this empty object as its result.
    Json result = Json::object();
    if (method == "tools/call") {
      const std::string tool = body["params"]["name"].get<std::string>();
      ++calls[tool];
      // A tool without a scripted reply gets an empty text, because the map lookup inserts one.
      // The "slow" tool of the tests below relies on that.
      result["content"] = Json::array({{{"type", "text"}, {"text", replies[tool]}}});
    }
    ScriptedResponse r = testing::json_response(200, json::dump_compact(Json{{"jsonrpc", "2.0"}, {"id", body["id"]}, {"result", result}}));
    // Delays tools/call alone, so the handshake before it still goes through. The call has been
    // counted by now, which lets a test wait for calls_of() to reach 1 and know that the request
    // is being held.
    if (method == "tools/call" && hold_calls) r.delay_before_headers = testing::kHold;
    return r;
  }

  // Not const, because the lookup inserts a zero for a tool that was never called.
  int calls_of(const std::string& tool) {
    std::lock_guard lock(mu);
    return calls[tool];
  }
  std::vector<std::string> token_forms() {
    std::lock_guard lock(mu);
    return forms;
  }
  std::string url(const std::string& path) const { return http.base_url() + path; }
};

// The members build on one another: workspace and accepted take their paths from dir, and the
// connections are given a pointer to the secrets. Members are destroyed in reverse order, so
// keeping connections last makes them go before the secrets and the folder.
struct CallRig {
  testing::McpSecretsRig secrets;
  testing::TempDir dir{"vessarin-mcp-calls"};
  stdfs::path workspace = dir.path() / "ws";
  workspace::AcceptedFiles accepted = workspace::AcceptedFiles::in_folder(dir.path() / "accepted");
  std::unique_ptr<McpConnections> connections;

  // The clock is borrowed, not owned. A test that passes one declares it before the rig, so that
  // it outlives the connections.
  explicit CallRig(const Clock* clock = nullptr) {
    stdfs::create_directories(workspace);
    McpConnections::Setup setup;
    setup.accepted = accepted;
    setup.secrets = &secrets.secrets;
    setup.clock = clock;
    connections = std::make_unique<McpConnections>(std::move(setup));
  }

  // Writes the list, then reviews and accepts what was just written. The review has to follow the
  // save, since the acceptance is given for that review. With accept false the new list stays on
  // disk unaccepted. A failing ASSERT here leaves this helper, not the test that called it.
  void save(const std::vector<McpServerConfig>& servers, bool accept = true) {
    ASSERT_TRUE(McpConfig::save(workspace, servers));
    if (!accept) return;
    auto review = review_mcp_config(workspace, accepted);
    ASSERT_TRUE(review) << review.error().message;
    ASSERT_TRUE(accept_mcp_config(workspace, accepted, *review, system_clock()));
  }

  Result<std::string> call(const std::string& id, const Json& args = Json::object(), const CancelFlag* cancel = nullptr) {
    return call_mcp_tool(*connections, workspace, id, args, cancel);
  }
};

// The Authorization header names a secret instead of holding a token, and the secret has the
// server's own name. A test therefore has to store its token under that name: with set("web",
// "good") the server "web" receives "Bearer good".
McpServerConfig http_server(const std::string& name, const std::string& url,
                            std::vector<tools::CachedMcpTool> tools = {}) {
  McpServerConfig server;
  server.name = name;
  server.transport = McpTransport::Http;
  server.url = url;
  server.headers["Authorization"] = "Bearer ${secret:" + name + "}";
  server.tools = std::move(tools);
  return server;
}

// Folds success and failure into one string for comparison, so it cannot tell which of the two it
// was. Tests that depend on the difference assert the result itself as well.
std::string text_of(const Result<std::string>& r) { return r ? *r : r.error().message; }

// Walks the refusals in the order a call could meet them: an id that does not split, a server that
// is not in the list, one that is switched off, one without an address. The id "mcp__files" has
// the prefix but no second separator, so it names no tool.
TEST(McpToolCallRefusals, IdsAndEntriesThatNoCallReaches) {
  CallRig rig;
  McpServerConfig off = http_server("off", "http://127.0.0.1:9/mcp");
  off.enabled = false;
  McpServerConfig bare = http_server("bare", "");
  // The helper always sets a url, and an empty one is still a value, so it is removed here to
  // reach the case of no url at all.
  bare.url = std::nullopt;
  rig.save({off, bare});
  struct Case {
    std::string id;
    std::string text;
  };
  const Case cases[] = {
      {"mcp_files", "not an MCP tool id: mcp_files"},
      {"mcp__files", "not an MCP tool id: mcp__files"},
      {"mcp__missing__echo", "MCP server 'missing' is not configured"},
      {"mcp__off__echo", "MCP server 'off' is disabled"},
      {"mcp__bare__echo", "MCP server 'bare' has no url"},
  };
  for (const Case& c : cases) {
    auto out = rig.call(c.id);
    ASSERT_FALSE(out) << c.id;
    EXPECT_EQ(out.error().message, c.text) << c.id;
  }
  // A refused call must not leave a count behind, or the server would look busy for good.
  EXPECT_TRUE(rig.connections->http_in_flight().snapshot().empty());

  // A list changed outside the program counts for nothing until accepted.
  rig.save({http_server("web", "http://127.0.0.1:9/mcp")}, false);
  // The earlier save in this test was accepted, but that acceptance belongs to the list it
  // replaced and does not carry over to the new one.
  auto refused = rig.call("mcp__web__echo");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kMcpNotAcceptedText);
}

TEST(McpHttpToolCalls, ACallRunsOnAWorkerAndIsCountedWhileItRuns) {
  CallRig rig;
  BearerServer server;
  server.replies["echo"] = "Echo: hi";
  rig.save({http_server("web", server.url("/mcp"))});
  ASSERT_TRUE(rig.secrets.secrets.set("web", "good"));
  server.hold_calls = true;
  // Running calls are counted under the workspace and the server name together, so the test has to
  // build the same key as the call does.
  const McpClientKey key = McpClientKey::of(rig.workspace, "web");
  std::optional<Result<std::string>> outcome;
  // The id splits at the first "__" after the prefix, into server "my" and tool "srv__do", hence
  // the name in the message. The outcome is written on the other thread, and the join makes it
  // readable here.
  std::thread caller([&] { outcome = rig.call("mcp__my__srv__do"); });
  caller.join();
  EXPECT_EQ(text_of(*outcome), "MCP server 'my' is not configured");

  std::thread held([&] { outcome = rig.call("mcp__web__echo", Json{{"message", "hi"}}); });
  // Two separate points are awaited: the call is counted on this side, and the request has passed
  // the server's bearer check. The reply is released after both, so the count of 1 is seen while
  // the call is really waiting.
  ASSERT_TRUE(testing::wait_until([&] { return rig.connections->http_in_flight().count(key) == 1; }));
  ASSERT_TRUE(testing::wait_until([&] { return server.calls_of("echo") == 1; }));
  server.http.release();
  held.join();
  EXPECT_EQ(text_of(*outcome), "Echo: hi");
  EXPECT_EQ(rig.connections->http_in_flight().count(key), 0u);
  // A count of zero would also fit a leftover entry with the value 0. The empty snapshot shows
  // that the entry itself is gone.
  EXPECT_TRUE(rig.connections->http_in_flight().snapshot().empty());
  // The caller can have its result slightly before the worker has wound down, so this is polled
  // instead of being checked once.
  EXPECT_TRUE(testing::wait_until([&] { return rig.connections->http_workers().running() == 0; }));
}

TEST(McpHttpToolCalls, ACallPastItsSixtySecondsOnTheClockTimesOutAndIsNoLongerCounted) {
  testing::SteppedClock clock(0);
  CallRig rig(&clock);
  BearerServer server;
  server.hold_calls = true;
  rig.save({http_server("web", server.url("/mcp"))});
  ASSERT_TRUE(rig.secrets.secrets.set("web", "good"));
  const McpClientKey key = McpClientKey::of(rig.workspace, "web");
  // Starting from one makes the count go 1, 2, 1. A call that cleared the entry on its way out,
  // instead of taking off its own share, would leave 0 and fail the last check.
  rig.connections->http_in_flight().add(key);  // another call of the server, still running
  std::optional<Result<std::string>> outcome;
  std::thread caller([&] { outcome = rig.call("mcp__web__slow"); });
  // The clock may move only after the server has the call. Advanced earlier, the 60 s could pass
  // before the call's wait had begun and would then not count against it.
  ASSERT_TRUE(testing::wait_until([&] { return server.calls_of("slow") == 1; }));
  EXPECT_EQ(rig.connections->http_in_flight().count(key), 2u);
  // The step is exactly the limit, 60 x 1000 ms, so the test takes no real minute, and it also
  // settles that reaching the limit is enough to time out.
  clock.advance_ms(60'000);
  caller.join();
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error().message, "MCP 'tools/call' timed out");
  EXPECT_EQ(rig.connections->http_in_flight().count(key), 1u);
  // The worker nobody waits for is stopped.
  EXPECT_TRUE(testing::wait_until([&] { return rig.connections->http_workers().running() == 0; }));
}

TEST(McpHttpToolCalls, AStoppedRunEndsTheWait) {
  CallRig rig;
  BearerServer server;
  server.hold_calls = true;
  rig.save({http_server("web", server.url("/mcp"))});
  ASSERT_TRUE(rig.secrets.secrets.set("web", "good"));
  // The flag can be const because cancel() may be called on a const flag, and the call itself
  // receives a pointer to const.
  const CancelFlag cancel;
  std::optional<Result<std::string>> outcome;
  std::thread caller([&] { outcome = rig.call("mcp__web__slow", Json::object(), &cancel); });
  // Waiting for the request first makes the stop arrive in the middle of the call. A flag set
  // earlier could end the call before anything was sent.
  ASSERT_TRUE(testing::wait_until([&] { return server.calls_of("slow") == 1; }));
  cancel.cancel();
  caller.join();
  EXPECT_EQ(text_of(*outcome), "cancelled: the operator stopped the run.");
  EXPECT_TRUE(testing::wait_until([&] { return rig.connections->http_workers().running() == 0; }));
  EXPECT_TRUE(rig.connections->http_in_flight().snapshot().empty());
}

// -- The token refresh -------------------------------------------------------

struct RefreshRig : CallRig {
  BearerServer server;
  McpOAuthBundle bundle;

  // Sets up the refresh as the normal case: the stored token is "stale", while the server already
  // takes only "fresh-1", which is also what its token endpoint hands out by default. The first
  // request therefore gets a 401 and one renewal is enough to cure it.
  explicit RefreshRig(std::vector<tools::CachedMcpTool> tools = {}) {
    save({http_server("web", server.url("/mcp"), std::move(tools))});
    // The fields are refresh token, client id, client secret, token endpoint and resource. The
    // absent secret and the empty resource are left out of the form that is sent.
    bundle = McpOAuthBundle{"refresh-1", "client-7", std::nullopt, server.url("/token"), ""};
    EXPECT_TRUE(save_mcp_oauth(secrets.secrets, "web", bundle));
    EXPECT_TRUE(secrets.secrets.set("web", "stale"));
    server.token = "fresh-1";
  }
};

// Splits a form body into decoded pairs and keeps them in an array, so that a comparison also
// covers their order, which an object would not promise. "a=1&b=2" gives [["a","1"],["b","2"]]:
// the first pair ends at 3, the second starts at 4 and ends at the size 7, and start 8 ends the
// loop.
Json form_fields(const std::string& body) {
  Json out = Json::array();
  std::size_t start = 0;
  while (start <= body.size()) {
    const std::size_t end = std::min(body.find('&', start), body.size());
    const std::string pair = body.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    // Without a "=" the position is npos, and npos + 1 wraps to 0, so the whole piece appears as
    // both name and value.
    out.push_back(Json::array({encoding::form_decode(pair.substr(0, eq)), encoding::form_decode(pair.substr(eq + 1))}));
    start = end + 1;
  }
  return out;
}

// Follows the plain path from end to end: a 401, one form to the token endpoint, the new token
// stored, and the call made again with it.
TEST(McpTokenRefresh, ARefusedCallRenewsTheTokenOnceAndIsMadeOnceMore) {
  RefreshRig rig;
  rig.server.replies["echo"] = "Echo: hi";
  auto out = rig.call("mcp__web__echo", Json{{"message", "hi"}});
  EXPECT_EQ(text_of(out), "Echo: hi");
  const std::vector<std::string> forms = rig.server.token_forms();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(form_fields(forms[0]),
            Json::parse(R"([["grant_type","refresh_token"],["refresh_token","refresh-1"],["client_id","client-7"]])"));
  EXPECT_EQ(rig.secrets.secrets.get("web"), "fresh-1");
  // One and not two, because the refused attempt got its 401 before the server's count, which
  // covers requests that passed the bearer check.
  EXPECT_EQ(rig.server.calls_of("echo"), 1);
  // No new refresh token: the bundle stays as it was.
  EXPECT_EQ(load_mcp_oauth(rig.secrets.secrets, "web"), rig.bundle);
  const auto requests = rig.server.http.requests();
  for (const RecordedRequest& r : requests) {
    if (r.path() == "/token") {
      EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
      EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0 Vessarin MCP");
    }
  }
}

TEST(McpTokenRefresh, ARotatedRefreshTokenReplacesOnlyThatFieldAndAllFieldsAreSent) {
  RefreshRig rig;
  rig.bundle.client_secret = "s3cret";
  rig.bundle.resource = rig.server.url("/mcp");
  ASSERT_TRUE(save_mcp_oauth(rig.secrets.secrets, "web", rig.bundle));
  // The empty access_token must be passed over in favour of "token", by the client and by the
  // scripted server alike. The reply also brings a new refresh token.
  rig.server.token_reply = testing::json_response(200, R"({"access_token":"","token":"fresh-1","refresh_token":"refresh-2"})");
  rig.server.replies["echo"] = "ok";
  EXPECT_EQ(text_of(rig.call("mcp__web__echo")), "ok");
  const std::vector<std::string> forms = rig.server.token_forms();
  ASSERT_EQ(forms.size(), 1u);
  // The form still carries "refresh-1", since the replacement arrives only in the answer to it.
  // The resource and the client secret, now both set, follow the three basic fields in this order.
  EXPECT_EQ(form_fields(forms[0]), Json::array({Json::array({"grant_type", "refresh_token"}),
                                                Json::array({"refresh_token", "refresh-1"}),
                                                Json::array({"client_id", "client-7"}),
                                                Json::array({"resource", rig.server.url("/mcp")}),
                                                Json::array({"client_secret", "s3cret"})}));
  // Expecting a copy with a single changed field shows that the client id, secret, endpoint and
  // resource survive the rotation.
  McpOAuthBundle rotated = rig.bundle;
  rotated.refresh_token = "refresh-2";
  EXPECT_EQ(load_mcp_oauth(rig.secrets.secrets, "web"), rotated);
}

TEST(McpTokenRefresh, ASuccessThatReadsLikeARefusalIsRepeatedOnlyForAReadOnlyTool) {
  RefreshRig rig({{"update_record", "Updates a record.", "{}"}, {"get_status", "Shows the status.", "{}"}});
  ASSERT_TRUE(rig.secrets.secrets.set("web", "fresh-1"));  // the calls pass the bearer check
  rig.server.replies["update_record"] = "Updated; the upstream said Unauthorized";
  // The HTTP exchange succeeds here, and the text alone looks like a refusal. The record may
  // already have been changed, so the token is renewed but the result is handed back as a success
  // with a note, and the model decides about a second call.
  auto write = rig.call("mcp__web__update_record");
  ASSERT_TRUE(write) << write.error().message;
  EXPECT_EQ(*write,
            "Updated; the upstream said Unauthorized\n(Vessarin refreshed the access token of 'web'; call the tool "
            "again if the result above reports an expired session.)");
  EXPECT_EQ(rig.server.calls_of("update_record"), 1);
  EXPECT_EQ(rig.server.token_forms().size(), 1u);

  // A read-only tool is asked again after the renewal.
  rig.server.replies["get_status"] = "Your session has expired";
  auto read = rig.call("mcp__web__get_status");
  // The second answer reads like a refusal too, so the call ends as an error after one repeat
  // instead of renewing again.
  EXPECT_EQ(rig.server.calls_of("get_status"), 2);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message,
            "Your session has expired\n(refreshed the access token of 'web'; the server still rejected it)");
}

TEST(McpTokenRefresh, WithoutABundleTheFirstTextStandsAndNothingIsRequested) {
  RefreshRig rig;
  // The rig stores a bundle for every test, so this one has to remove it. The token is then set to
  // the accepted one, so that the refusal comes from the tool's text and not from the bearer
  // check.
  delete_mcp_oauth(rig.secrets.secrets, "web");
  ASSERT_TRUE(rig.secrets.secrets.set("web", "fresh-1"));
  rig.server.replies["echo"] = "HTTP 401 from upstream";
  auto out = rig.call("mcp__web__echo");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "HTTP 401 from upstream");
  EXPECT_TRUE(rig.server.token_forms().empty());
}

TEST(McpTokenRefresh, ADeviceAuthorisationEndpointLosesItsBundleWithoutARequest) {
  RefreshRig rig;
  // The mixed case is deliberate: the endpoint has to be recognised whatever its capitals.
  rig.bundle.token_endpoint = rig.server.url("/oauth/Device_Authorization");
  ASSERT_TRUE(save_mcp_oauth(rig.secrets.secrets, "web", rig.bundle));
  auto out = rig.call("mcp__web__echo");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "MCP HTTP 401: Unauthorized");
  // Such a bundle could not renew the token on later calls either, so it is removed, and the
  // caller sees the plain 401 without any mention of a refresh.
  EXPECT_FALSE(load_mcp_oauth(rig.secrets.secrets, "web"));
  EXPECT_FALSE(rig.secrets.secrets.oauth_entry("web"));
  EXPECT_EQ(rig.server.http.request_count(), 1u);  // the refused initialize only
}

TEST(McpTokenRefresh, EachFailedRefreshIsNamedAfterTheFirstText) {
  struct Case {
    std::string label;
    ScriptedResponse reply;
    std::string why;
  };
  ScriptedResponse html = testing::json_response(500, "<html>Internal Server Error</html>");
  const Case cases[] = {
      {"html with 500", html, "token refresh JSON: "},
      {"400 with only error", testing::json_response(400, R"({"error":"invalid_grant"})"), "invalid_grant"},
      {"400 with a description", testing::json_response(400, R"({"error":"x","error_description":"expired grant"})"),
       "expired grant"},
      {"503 with no error", testing::json_response(503, "{}"), "token refresh HTTP 503"},
      {"no token", testing::json_response(200, R"({"access_token":"","token_type":"Bearer"})"),
       "token refresh returned no access_token"},
  };
  // Each case builds its own rig, because the request count and the stored secret are checked
  // against a clean start.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RefreshRig rig;
    // Keeps the scripted server from adopting a token out of a reply that is meant to fail.
    rig.server.token_endpoint_grants = false;
    rig.server.token_reply = c.reply;
    auto out = rig.call("mcp__web__echo");
    ASSERT_FALSE(out);
    const std::string prefix = "MCP HTTP 401: Unauthorized (refresh failed: ";
    // Compared as a prefix because the JSON case goes on with the parser's own wording. The case
    // "400 with a description" shows that the description is preferred to the bare error "x".
    EXPECT_TRUE(out.error().message.starts_with(prefix + c.why)) << out.error().message;
    EXPECT_TRUE(out.error().message.ends_with(")")) << out.error().message;
    EXPECT_EQ(rig.server.token_forms().size(), 1u);
    // A failed renewal must leave the stored token alone, not blank it or replace it with half a
    // reply.
    EXPECT_EQ(rig.secrets.secrets.get("web"), "stale");
  }
}

TEST(McpTokenRefresh, TheRefreshTokenGoesToNoPlainHttpEndpointElsewhere) {
  RefreshRig rig;
  // The names under .invalid are reserved and never resolve, so a connection attempt would end in
  // a different message. The rig's own endpoint is plain http as well, but on the loopback, where
  // it is allowed.
  rig.bundle.token_endpoint = "http://auth.invalid/token";
  ASSERT_TRUE(save_mcp_oauth(rig.secrets.secrets, "web", rig.bundle));
  auto out = rig.call("mcp__web__echo");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message,
            "MCP HTTP 401: Unauthorized (refresh failed: token refresh: the token endpoint is not https, so the "
            "refresh token is not sent to it)");
}

TEST(McpTokenRefresh, ARedirectIsNotFollowedWithTheRefreshToken) {
  RefreshRig rig;
  ScriptedResponse moved;
  // A 307 asks the client to repeat the same method and body at the new place, so following it
  // would hand over the refresh token.
  moved.status = 307;
  moved.headers.emplace_back("Location", rig.server.url("/elsewhere"));
  rig.server.token_reply = moved;
  rig.server.token_endpoint_grants = false;
  auto out = rig.call("mcp__web__echo");
  ASSERT_FALSE(out);
  // The redirect itself is read as the token reply, and its empty body fails as JSON.
  EXPECT_TRUE(out.error().message.starts_with("MCP HTTP 401: Unauthorized (refresh failed: token refresh JSON: "))
      << out.error().message;
  for (const RecordedRequest& r : rig.server.http.requests()) EXPECT_NE(r.path(), "/elsewhere");
}

TEST(McpTokenRefresh, ConcurrentRefusalsRenewOnceAndEachRepeatsItsCall) {
  RefreshRig rig({{"get_a", "", "{}"}});
  rig.server.replies["get_a"] = "a";
  std::vector<std::thread> callers;
  // Sized before the threads start, so each of them writes its own element and the vector never
  // reallocates under them. The index is captured by value because the loop goes on changing it.
  std::vector<std::string> texts(4);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    callers.emplace_back([&, i] { texts[i] = text_of(rig.call("mcp__web__get_a")); });
  }
  for (std::thread& t : callers) t.join();
  for (const std::string& t : texts) EXPECT_EQ(t, "a");
  // Every caller that was refused with the stale token found it renewed
  // once it had the lock, or renewed it itself.
  EXPECT_EQ(rig.server.token_forms().size(), 1u);
  // Four calls passed the bearer check, one for each caller. The attempts made with the stale
  // token are not in this count.
  EXPECT_EQ(rig.server.calls_of("get_a"), 4);
}

}  // namespace
}  // namespace vessarin::agent::mcp_client
