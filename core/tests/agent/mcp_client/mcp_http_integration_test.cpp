// MCP over HTTP against the loopback script server: the handshake and a tool
// call over one session with its Mcp-Session-Id, JSON bodies and event
// streams (split at random bytes, kept open after the reply), the headers of
// a POST, the failures a server can cause, the time limits on the clock, and
// the secrets that never go over plain http to another computer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "agent/mcp_client/mcp_http.hpp"
#include "agent/mcp_client/mcp_protocol.hpp"
#include "support/script_server.hpp"
#include "support/stepped_clock.hpp"
#include "util/text.hpp"

namespace vessarin::agent::mcp_client {
namespace {

using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::ScriptServer;

// Puts a scripted loopback server in front of the MCP HTTP client and checks both ends: what the
// client returns and what the server recorded. The tests build an entry, open a McpHttpSession on
// it or use call_mcp_http_once, and script replies with fixed ids. Those ids rely on a new session
// numbering its requests from 1, so initialize is 1 and the next request 2. Recorded requests are
// told apart by the method in their body, and a body that is not a JSON object, or has no method,
// counts as an empty name.
std::string method_of(const RecordedRequest& request) {
  const Json body = Json::parse(request.body, nullptr, false);
  return body.is_object() && body.contains("method") ? body["method"].get<std::string>() : "";
}

// The result is pasted in as raw JSON, so it must be valid by itself: id 2 and "{}" give
// {"jsonrpc":"2.0","id":2,"result":{}}. The id has to be the one the client is waiting for, or the
// reply is not taken.
std::string reply_text(std::uint64_t id, const std::string& result) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + result + "}";
}

// The name "web" turns up again in the expected error messages.
tools::McpServerConfig http_entry(const std::string& url) {
  tools::McpServerConfig entry;
  entry.name = "web";
  entry.transport = tools::McpTransport::Http;
  entry.url = url;
  return entry;
}

// The source knows the one name TOKEN and answers nullopt for others. The value is moved into the
// lambda, so the setup does not depend on the caller's string.
McpHttpSetup setup_with_secret(std::string value) {
  McpHttpSetup setup;
  setup.sources.secret = [value = std::move(value)](std::string_view name) -> std::optional<std::string> {
    if (name == "TOKEN") return value;
    return std::nullopt;
  };
  return setup;
}

// A server that answers "initialize" with a JSON body and the session id s1,
// the notification with 202, and "tools/call" with `call` (an event stream
// by default).
void script_session(ScriptServer& server, std::function<ScriptedResponse(const RecordedRequest&)> call = {}) {
  ScriptedResponse route;
  // The handler runs after script_session has returned, so `call` is captured by copy; a reference
  // would dangle.
  route.handler = [call](const RecordedRequest& request) {
    const std::string method = method_of(request);
    if (method == "initialize") {
      ScriptedResponse r = testing::json_response(200, reply_text(1, R"({"protocolVersion":"2024-11-05"})"));
      r.headers.emplace_back("Mcp-Session-Id", "s1");
      return r;
    }
    // A notification has no id and gets no JSON-RPC reply, hence a bare status.
    if (method == "notifications/initialized") {
      ScriptedResponse r;
      r.status = 202;
      return r;
    }
    if (call) return call(request);
    // The blank line at the end closes the event; the id is 2 because initialize took 1 and the
    // notification took none.
    return testing::sse_response("event: message\ndata: " +
                                 reply_text(2, R"({"content":[{"type":"text","text":"Echo: hi"}]})") + "\n\n");
  };
  server.add(route);
}

TEST(McpHttp, AToolCallOpensASessionAndCarriesItsIdOn) {
  ScriptServer server;
  script_session(server);
  // The spaces around the url must be trimmed before use; the recorded path below is plain "/mcp".
  tools::McpServerConfig entry = http_entry("  " + server.base_url() + "/mcp  ");
  entry.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer ${secret:TOKEN}"}};
  auto text = call_mcp_http_once(entry, "echo", Json::parse(R"({"message":"hi"})"), setup_with_secret("t0k"));
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "Echo: hi");

  ASSERT_TRUE(server.wait_for_requests(3, std::chrono::seconds(60)));
  std::map<std::string, RecordedRequest> by_method;
  // Keyed by method, so the checks do not depend on the order of arrival.
  for (const RecordedRequest& r : server.requests()) by_method[method_of(r)] = r;
  // Checked before the lookups below, since operator[] would make a blank record for a method that
  // was not sent.
  ASSERT_EQ(by_method.size(), 3u);
  const RecordedRequest& init = by_method["initialize"];
  EXPECT_EQ(init.method, "POST");
  EXPECT_EQ(init.path(), "/mcp");
  EXPECT_EQ(init.body, json::dump_compact(mcp_request_message(1, "initialize", mcp_initialize_params())));
  // The server hands out the id in its answer to this request, so there is none to send yet.
  EXPECT_EQ(init.header("Mcp-Session-Id"), "");
  EXPECT_EQ(init.header("Connection"), "close");
  EXPECT_EQ(init.header("Content-Type"), "application/json");
  EXPECT_EQ(init.header("Authorization"), "Bearer t0k");
  EXPECT_EQ(init.header("User-Agent"), std::string(kMcpUserAgent));
  // The entry's Accept is a second one, after the standard one.
  std::vector<std::string> accepts;
  // Walks the whole list because both Accept headers must be seen, in order; header names are
  // compared without regard to case, as HTTP defines them.
  for (const auto& [name, value] : init.headers) {
    if (text::equals_ignore_ascii_case(name, "Accept")) accepts.push_back(value);
  }
  EXPECT_EQ(accepts, (std::vector<std::string>{"application/json, text/event-stream", "application/json"}));

  EXPECT_EQ(by_method["notifications/initialized"].header("Mcp-Session-Id"), "s1");
  const RecordedRequest& call = by_method["tools/call"];
  EXPECT_EQ(call.header("Mcp-Session-Id"), "s1");
  // Compared as text, so the order of the keys counts too.
  EXPECT_EQ(call.body, R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"message":"hi"}}})");
}

TEST(McpHttp, EventStreamsSplitAtRandomBytesGiveTheSameResult) {
  // The first event is a notification the reader has to pass over. The second spreads its JSON
  // over two data lines, which are joined by a line break that falls between two members. Its
  // result holds a two-byte and a three-byte character, so a split can land inside a character.
  const std::string stream = ": hello\nevent: message\nid: 1\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n"
                             "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\ndata: \"result\":{\"t\":\"\u00e9\u4e2d\"}}\n\n";
  // Fixed seeds make a failing split repeatable. Each round opens a new session, because the
  // scripted reply has id 1.
  for (std::uint32_t seed = 0; seed < 12; ++seed) {
    ScriptServer server;
    server.add(testing::sse_response(stream, testing::random_splits(stream.size(), 6, seed)));
    auto session = McpHttpSession::open(http_entry(server.base_url() + "/mcp"), {});
    ASSERT_TRUE(session) << session.error().message;
    auto result = (*session)->request("initialize", mcp_initialize_params());
    ASSERT_TRUE(result) << result.error().message << " seed " << seed;
    EXPECT_EQ(result->dump(), R"({"t":"é中"})") << "seed " << seed;
  }
}

TEST(McpHttp, AReplyIsTakenWhileTheServerKeepsTheStreamOpen) {
  ScriptServer server;
  ScriptedResponse open = testing::sse_response("");
  open.pieces = {"event: message\ndata: " + reply_text(1, "{}") + "\n\n", ": still here\n"};
  // The reply is complete in the first piece and the stream is then held open. A client that
  // waited for the end of the stream before looking for its reply would not get this result.
  open.piece_delay = testing::kHold;
  server.add(open);
  auto session = McpHttpSession::open(http_entry(server.base_url() + "/mcp"), {});
  ASSERT_TRUE(session);
  auto result = (*session)->request_on_worker("initialize", mcp_initialize_params());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->dump(), "{}");
}

struct FailureCase {
  const char* name;
  ScriptedResponse response;
  // Compared whole, not searched for, so a row also shows that nothing follows the text.
  std::string message;
};

TEST(McpHttp, ServersFailInTheirOwnWords) {
  // 12 + 990 + 14 characters make 1016, of which the message keeps the first 400: the opening tags
  // and 388 of the x's.
  const std::string html = "<html><body>" + std::string(990, 'x') + "</body></html>";
  // The request under test is the session's first, id 1, so this well-formed success answers a
  // different request.
  ScriptedResponse bad_id = testing::json_response(200, reply_text(2, R"({"ok":true})"));
  ScriptedResponse no_reply = testing::sse_response("data: {\"jsonrpc\":\"2.0\",\"method\":\"x\"}\n\n");
  ScriptedResponse error = testing::json_response(200, R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"boom"}})");
  // The redirect itself is the failure; the message ends after the colon because the body is
  // empty.
  ScriptedResponse redirect = testing::json_response(302, "");
  redirect.headers.emplace_back("Location", "/elsewhere");
  ScriptedResponse huge = testing::sse_response("");
  // The padding is a comment line of 8,388,608 p's, which with its ": " and line breaks passes 8
  // MiB before the valid reply arrives. Comment bytes therefore count towards the limit as well.
  huge.pieces = {": " + std::string(std::size_t{8} << 20, 'p') + "\n\n", "data: " + reply_text(1, "{}") + "\n\n"};
  // The byte 0xff cannot occur in UTF-8. The expected message drops the whole body, not just that
  // byte.
  ScriptedResponse invalid_error = testing::json_response(500, "bad \xff byte");
  const std::vector<FailureCase> cases = {
      {"401", testing::json_response(401, "unauthorized"), "MCP HTTP 401: unauthorized"},
      {"an html error page", testing::json_response(502, html), "MCP HTTP 502: " + html.substr(0, 400)},
      {"an error body that is no UTF-8", invalid_error, "MCP HTTP 500: "},
      {"a redirect", redirect, "MCP HTTP 302: "},
      {"another id", bad_id, "MCP: bad JSON response"},
      {"no reply in the stream", no_reply, "MCP: no matching JSON-RPC reply in SSE stream"},
      {"an error reply", error, "MCP 'tools/list': boom"},
      {"more than 8 MiB", huge, "MCP response too large"},
  };
  for (const FailureCase& c : cases) {
    ScriptServer server;
    server.add(c.response);
    server.add(testing::json_response(200, reply_text(1, R"({"followed":true})")));
    auto session = McpHttpSession::open(http_entry(server.base_url() + "/mcp"), {});
    ASSERT_TRUE(session) << c.name;
    auto result = (*session)->request("tools/list", Json::object());
    ASSERT_FALSE(result) << c.name << ": " << result->dump();
    EXPECT_EQ(result.error().message, c.message) << c.name;
  }
}

TEST(McpHttp, ASessionIdThatIsNotPrintableIsNotCarried) {
  ScriptServer server;
  ScriptedResponse init = testing::json_response(200, reply_text(1, "{}"));
  init.headers.emplace_back("Mcp-Session-Id", "s\x01");
  // This answer serves one request, so the second request falls to the next route, whose reply
  // carries id 2.
  init.times = 1;
  server.add(init);
  server.add(testing::json_response(200, reply_text(2, "{}")));
  auto session = McpHttpSession::open(http_entry(server.base_url() + "/mcp"), {});
  ASSERT_TRUE(session);
  ASSERT_TRUE((*session)->request("initialize", mcp_initialize_params()));
  // The handshake still succeeds; just the id is dropped, and the next request goes out without
  // one.
  EXPECT_FALSE((*session)->session_id());
  ASSERT_TRUE((*session)->request("tools/list", Json::object()));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Mcp-Session-Id"), "");
}

TEST(McpHttp, EntriesWithoutAUrlOrThatWouldLeakASecretAreRefusedBeforeAnyRequest) {
  tools::McpServerConfig blank = http_entry("   ");
  auto none = McpHttpSession::open(blank, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "MCP server 'web' has no url");
  blank.url.reset();
  EXPECT_EQ(McpHttpSession::open(blank, {}).error().message, "MCP server 'web' has no url");

  // The second url shows that the scheme is matched in any case and that a private network address
  // still counts as another computer.
  for (const char* url : {"http://mcp.example.invalid/mcp", "HTTP://10.0.0.1/mcp"}) {
    tools::McpServerConfig entry = http_entry(url);
    entry.headers = {{"Authorization", "Bearer ${secret:TOKEN}"}};
    auto refused = McpHttpSession::open(entry, setup_with_secret("t0k"));
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error().message, "MCP server 'web' would send a secret over plain http; use https") << url;
    // Over https, to this computer, or with no secret in it, it may go.
    entry.url = std::string("https") + std::string(url).substr(4);
    EXPECT_TRUE(McpHttpSession::open(entry, setup_with_secret("t0k"))) << url;
    entry.url = url;
    // Neither header holds a secret: the first takes an environment variable, and the second lacks
    // its closing brace and so is no placeholder.
    entry.headers = {{"Authorization", "Bearer ${env:HOME}"}, {"X-Odd", "${secret:TOKEN"}};
    EXPECT_TRUE(McpHttpSession::open(entry, setup_with_secret("t0k"))) << url;
  }
  tools::McpServerConfig local = http_entry("http://localhost:9/mcp");
  local.headers = {{"Authorization", "Bearer ${secret:TOKEN}"}};
  EXPECT_TRUE(McpHttpSession::open(local, setup_with_secret("t0k")));
}

TEST(McpHttp, AHeaderWithALineBreakIsNeverSentAndItsValueNotTold) {
  ScriptServer server;
  server.add(testing::json_response(200, reply_text(1, "{}")));
  tools::McpServerConfig entry = http_entry(server.base_url() + "/mcp");
  entry.headers = {{"X-Token", "${secret:TOKEN}"}};
  // Opening succeeds; the line break is found when a request is to be sent. The error names the
  // header and leaves the value out, as that is a secret.
  auto session = McpHttpSession::open(entry, setup_with_secret("abc\r\nX-Injected: 1"));
  ASSERT_TRUE(session);
  auto result = (*session)->request("initialize", mcp_initialize_params());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "MCP request failed: the header 'X-Token' cannot be sent (a line break or control character)");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(McpHttp, AServerThatNeverAnswersTimesOutOnTheClock) {
  // The clock moves by ten seconds at a step, so the 60 s limit passes after a few steps without a
  // real wait. The setup keeps a plain pointer to it, so the clock is declared before the session
  // and outlives it.
  testing::SteppedClock clock(10'000);
  McpHttpSetup setup;
  setup.clock = &clock;
  ScriptServer server;
  ScriptedResponse silent = testing::json_response(200, reply_text(1, "{}"));
  silent.delay_before_headers = testing::kHold;
  server.add(silent);

  auto session = McpHttpSession::open(http_entry(server.base_url() + "/mcp"), setup);
  ASSERT_TRUE(session);
  auto direct = (*session)->request("initialize", mcp_initialize_params());
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message, "MCP request failed: no answer within 60 s");
  // The same session is used again after a timeout; on the worker the failure is worded
  // differently and names the method.
  auto on_worker = (*session)->request_on_worker("tools/list", Json::object());
  ASSERT_FALSE(on_worker);
  EXPECT_EQ(on_worker.error().message, "MCP 'tools/list' timed out");
}

TEST(McpHttp, ABodyThatOutlastsTheLimitTimesOutWhileItIsRead) {
  // Every piece read moves the clock on by a second: the limit passes in
  // the middle of the stream.
  testing::SteppedClock clock(1'000);
  McpHttpSetup setup;
  setup.clock = &clock;
  ScriptServer server;
  ScriptedResponse slow = testing::sse_response("");
  // At 2 ms a piece the stream takes about two real seconds, but up to 1000 on the stepped clock.
  // It carries comments and no reply, so the test fails if arriving bytes renew the limit.
  slow.pieces.assign(1000, ": keep-alive\n");
  slow.piece_delay = std::chrono::milliseconds(2);
  server.add(slow);
  auto session = McpHttpSession::open(http_entry(server.base_url() + "/mcp"), setup);
  ASSERT_TRUE(session);
  auto result = (*session)->request("initialize", mcp_initialize_params());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "MCP request timed out");
}

TEST(McpHttp, NoServerAtTheAddressIsARequestFailure) {
  std::uint16_t port = 0;
  {
    // The port was just in use by this server and is closed when the block ends, so the connection
    // below finds no listener.
    ScriptServer gone;
    port = gone.port();
  }
  auto session = McpHttpSession::open(http_entry("http://127.0.0.1:" + std::to_string(port) + "/mcp"), {});
  ASSERT_TRUE(session);
  auto result = (*session)->request("initialize", mcp_initialize_params());
  ASSERT_FALSE(result);
  // Only the prefix is checked, because the reason after it depends on how the connection failed.
  EXPECT_TRUE(result.error().message.starts_with("MCP request failed: ")) << result.error().message;
}

}  // namespace
}  // namespace vessarin::agent::mcp_client
