// The engine's HTTP client against the loopback script server: plain requests,
// streams, the time limits (the first-header one spanning redirects), the body
// cap, cancellation, redirects and pinning, URLs and reason phrases.
#include "platform/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/script_server.hpp"
#include "support/stepped_clock.hpp"
#include "support/wait.hpp"
#include "util/text.hpp"

namespace vessarin::platform {
namespace {

using namespace std::chrono_literals;

// A sink that keeps all it is given and lets the transfer run on by returning true. The counts
// show how often the client called it, which the joined body alone would hide.
class Recorder final : public HttpStreamSink {
 public:
  bool on_head(const HttpHead& h) override {
    ++heads;
    head = h;
    return true;
  }
  bool on_data(std::string_view bytes) override {
    body.append(bytes);
    ++pieces;
    // Runs after the body and the count are updated, so a callback that tests for pieces == 1 sees
    // the piece that has just arrived.
    if (on_piece) on_piece();
    return true;
  }
  std::optional<HttpHead> head;
  int heads = 0;
  std::string body;
  int pieces = 0;
  std::function<void()> on_piece;
};

// Uses EXPECT because ASSERT can't be used in a function that returns a value. The client is moved
// out of the result, so the caller owns it.
std::unique_ptr<HttpClient> make_client() {
  auto client = HttpClient::create();
  EXPECT_TRUE(client) << client.error().message;
  return std::move(*client);
}

TEST(HttpClient, FetchSendsMethodHeadersAndBodyAndReturnsTheAnswer) {
  testing::ScriptServer server;
  testing::ScriptedResponse reply = testing::json_response(201, R"({"ok":true})");
  reply.headers.emplace_back("X-Trace", "abc");
  server.add(reply);
  auto client = make_client();

  HttpRequest request;
  request.method = "PUT";
  request.url = server.base_url() + "/things/1?x=2";
  request.headers = {{"Authorization", "Bearer k"}, {"Content-Type", "text/plain"}, {"X-Empty", ""}};
  request.body = "hello";
  HttpResponse response = client->fetch(request);

  // Must stop the test on failure: the head is dereferenced just below, and the message says what
  // went wrong.
  ASSERT_TRUE(response.outcome.ok()) << response.outcome.error(request).message;
  EXPECT_EQ(response.status(), 201);
  // Header lookup ignores case: the server sent "X-Trace".
  EXPECT_EQ(response.outcome.head->header("x-trace"), "abc");
  EXPECT_EQ(response.outcome.head->header("content-type"), "application/json");
  EXPECT_EQ(response.body, R"({"ok":true})");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].target, "/things/1?x=2");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer k");
  EXPECT_EQ(requests[0].header("content-type"), "text/plain");
  EXPECT_EQ(requests[0].header("expect"), "");
  EXPECT_EQ(requests[0].body, "hello");

  // The same client serves the next request.
  server.add(testing::json_response(200, "{}"));
  HttpRequest get;
  get.url = server.base_url() + "/again";
  HttpResponse again = client->fetch(get);
  EXPECT_TRUE(again.outcome.ok());
  // The second request sets no method, so GET is the default.
  EXPECT_EQ(server.requests().back().method, "GET");
}

// Only the headers a request asks for go out: no form type for a request
// without a Content-Type of its own, a caller's kept as given (in any case),
// and an empty body framed as "Content-Length: 0". Read from the headers as
// the server received them, so an empty header line counts as sent.
TEST(HttpClient, SendsAContentTypeOnlyWhenTheCallerGivesOne) {
  struct Case {
    std::string method;
    std::string body;
    HttpHeaders headers;
    std::vector<std::string> content_types;  // every Content-Type line received
    std::optional<std::string> content_length;
  };
  // The lengths are byte counts of the body, so {"a":1} gives 7. GET is the one case without any
  // Content-Length line, which nullopt stands for.
  const std::vector<Case> cases = {
      {"POST", "", {}, {}, "0"},
      {"POST", R"({"a":1})", {{"Content-Type", "application/json"}}, {"application/json"}, "7"},
      {"POST", "a=1", {}, {}, "3"},
      {"POST", "x", {{"content-type", "text/plain; charset=utf-8"}}, {"text/plain; charset=utf-8"}, "1"},
      {"DELETE", "", {}, {}, "0"},
      {"PUT", "", {}, {}, "0"},
      {"PATCH", "{}", {{"Content-Type", "application/merge-patch+json"}}, {"application/merge-patch+json"}, "2"},
      {"GET", "", {}, {}, std::nullopt},
  };
  testing::ScriptServer server;
  // One scripted answer serves all eight requests.
  server.add(testing::json_response(200, "{}"));
  auto client = make_client();
  for (const Case& c : cases) {
    HttpRequest request;
    request.method = c.method;
    request.url = server.base_url() + "/x";
    request.headers = c.headers;
    request.body = c.body;
    const std::size_t before = server.request_count();
    HttpResponse response = client->fetch(request);
    ASSERT_TRUE(response.outcome.ok()) << c.method << " " << response.outcome.error(request).message;
    // Makes sure that exactly one request arrived, so the last one recorded belongs to this case.
    ASSERT_EQ(server.request_count(), before + 1);
    const testing::RecordedRequest got = server.requests().back();
    // A list rather than a single value, so a Content-Type sent twice, once by the client and once
    // by the caller, would show up.
    std::vector<std::string> content_types;
    std::optional<std::string> content_length;
    for (const auto& [name, value] : got.headers) {
      if (text::equals_ignore_ascii_case(name, "Content-Type")) content_types.push_back(value);
      if (text::equals_ignore_ascii_case(name, "Content-Length")) content_length = value;
    }
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.body, c.body) << c.method;
    EXPECT_EQ(content_types, c.content_types) << c.method << " " << c.body;
    EXPECT_EQ(content_length, c.content_length) << c.method << " " << c.body;
  }
}

TEST(HttpClient, StreamHandsOverTheBodyAsItArrives) {
  testing::ScriptServer server;
  // The cuts at 5 and 11 make three pieces: "data:", the rest of the first event, and the second
  // event. The 30 ms pause keeps them apart on the wire, which the piece count below depends on.
  testing::ScriptedResponse reply = testing::sse_response("data: one\n\ndata: two\n\n", {5, 11});
  reply.piece_delay = 30ms;
  server.add(reply);
  auto client = make_client();
  HttpRequest request;
  request.url = server.base_url() + "/events";
  Recorder recorder;
  HttpOutcome outcome = client->stream(request, recorder);
  ASSERT_TRUE(outcome.ok()) << outcome.error(request).message;
  EXPECT_EQ(recorder.heads, 1);
  EXPECT_EQ(recorder.head->status, 200);
  EXPECT_EQ(recorder.body, "data: one\n\ndata: two\n\n");
  EXPECT_EQ(recorder.pieces, 3);
}

// One way for a transfer to end early: script builds the server's answer, limit sets the request's
// limits, and the rest is the expected outcome. message_part is matched as a substring, because
// the full message also names the URL, and its port is known only at run time.
struct EndCase {
  const char* name;
  std::function<testing::ScriptedResponse()> script;
  std::function<void(HttpRequest&)> limit;
  HttpEnd end;
  ErrorKind kind;
  const char* message_part;
};

std::string drip(int n) { return std::string(static_cast<std::size_t>(n), 'x'); }

const EndCase kEndCases[] = {
    {"stall",
     [] {
       testing::ScriptedResponse r;
       r.pieces = {"first", "second"};
       // The first piece arrives at once and then the server goes quiet, so the 200 ms of silence
       // come after the head.
       r.piece_delay = testing::kHold;
       return r;
     },
     [](HttpRequest& r) { r.stall_timeout_ms = 200; }, HttpEnd::StallTimeout, ErrorKind::TimedOut,
     "within the stall limit (200 ms)"},
    {"first header",
     [] {
       testing::ScriptedResponse r;
       r.pieces = {"late"};
       // Not even the head is sent, so this wait falls under the first-header limit and not the
       // stall limit.
       r.delay_before_headers = testing::kHold;
       return r;
     },
     [](HttpRequest& r) { r.header_timeout_ms = 200; }, HttpEnd::HeaderTimeout, ErrorKind::TimedOut,
     "within the first-header limit (200 ms)"},
    {"body",
     [] {
       testing::ScriptedResponse r;
       r.pieces = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
       // Ten pieces 100 ms apart take about 900 ms. Each gap is far below the 2000 ms stall limit,
       // so the 250 ms limit on the whole body is the one that passes.
       r.piece_delay = 100ms;
       return r;
     },
     [](HttpRequest& r) {
       r.stall_timeout_ms = 2000;
       r.body_timeout_ms = 250;
     },
     HttpEnd::BodyTimeout, ErrorKind::TimedOut, "within the body limit (250 ms)"},
    {"over cap",
     [] {
       testing::ScriptedResponse r;
       // 24 bytes in steps of 8: the first piece fits under the cap of 10 and the second crosses
       // it.
       r.pieces = {drip(8), drip(8), drip(8)};
       r.piece_delay = 20ms;
       return r;
     },
     [](HttpRequest& r) { r.max_body_bytes = 10; }, HttpEnd::OverCap, ErrorKind::InvalidData,
     "over the cap of 10 bytes"},
};

// The stall and first-header cases hold the server until the test ends, so
// only the client's own limit can end the transfer; the body and cap cases
// keep data flowing so that no other limit fires first.
TEST(HttpClient, LimitsEndTheTransferWithTheirOwnError) {
  for (const auto& c : kEndCases) {
    SCOPED_TRACE(c.name);
    testing::ScriptServer server;
    server.add(c.script());
    auto client = make_client();
    HttpRequest request;
    request.url = server.base_url() + "/slow";
    c.limit(request);
    Recorder recorder;
    HttpOutcome outcome = client->stream(request, recorder);
    EXPECT_EQ(outcome.end, c.end);
    const Error error = outcome.error(request);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_NE(error.message.find(c.message_part), std::string::npos) << error.message;
    EXPECT_NE(error.message.find(request.url), std::string::npos) << error.message;
    if (c.end == HttpEnd::OverCap) {
      // The sink must not get bytes past the cap, even from the piece that crossed it.
      EXPECT_LE(recorder.body.size(), 10u);
    }
  }
}

// Going over the cap does not discard what was read. Of the 20 bytes sent, the first 15 are
// returned along with the OverCap outcome, so a caller must check the outcome to know that the
// body is cut.
TEST(HttpClient, FetchKeepsTheBodyUpToTheCap) {
  testing::ScriptServer server;
  testing::ScriptedResponse r;
  r.pieces = {"0123456789", "abcdefghij"};
  server.add(r);
  auto client = make_client();
  HttpRequest request;
  request.url = server.base_url() + "/big";
  request.max_body_bytes = 15;
  HttpResponse response = client->fetch(request);
  EXPECT_EQ(response.outcome.end, HttpEnd::OverCap);
  EXPECT_EQ(response.body, "0123456789abcde");
}

TEST(HttpClient, TheFirstHeaderLimitReadsTheRequestsClock) {
  // Each reading of this clock is ten seconds on, so the 90-second limit
  // passes after a handful of polls while the server holds its answer.
  testing::SteppedClock clock(10'000);
  testing::ScriptServer server;
  testing::ScriptedResponse r;
  r.pieces = {"late"};
  r.delay_before_headers = testing::kHold;
  server.add(r);
  auto client = make_client();
  HttpRequest request;
  request.url = server.base_url() + "/slow";
  request.header_timeout_ms = 90'000;
  request.clock = &clock;
  Recorder recorder;
  HttpOutcome outcome = client->stream(request, recorder);
  EXPECT_EQ(outcome.end, HttpEnd::HeaderTimeout);
  // The elapsed time is measured on the same stepped clock. By real time the test lasts far less
  // than 90 seconds.
  EXPECT_GE(outcome.elapsed_ms, 90'000);
  EXPECT_FALSE(recorder.head);
}

TEST(HttpClient, CancelMidStreamEndsTheTransferPromptly) {
  // The server holds the second piece, so only the cancel can end the
  // transfer before the test does.
  testing::ScriptServer server;
  testing::ScriptedResponse r;
  r.pieces = {"first", "second", "third"};
  r.piece_delay = testing::kHold;
  server.add(r);
  auto client = make_client();
  // The request points at this flag while the other thread works on a copy. The copies share their
  // state, so cancelling one cancels the transfer.
  CancelFlag cancel;
  HttpRequest request;
  request.url = server.base_url() + "/stream";
  request.cancel = &cancel;
  Recorder recorder;
  testing::Signal first_piece;
  recorder.on_piece = [&] {
    // Signals on the first piece only, when the client is sure to be in the middle of the body.
    if (recorder.pieces == 1) first_piece.set();
  };
  // Cancels from another thread while the client waits in silence.
  std::jthread canceller([&first_piece, cancel]() mutable {
    // If the wait gives up without a signal, nothing is cancelled.
    if (first_piece.wait()) cancel.cancel();
  });
  HttpOutcome outcome = client->stream(request, recorder);
  EXPECT_EQ(outcome.end, HttpEnd::Cancelled);
  // What arrived before the cancel stays with the sink.
  EXPECT_EQ(recorder.body, "first");
  const Error error = outcome.error(request);
  EXPECT_EQ(error.kind, ErrorKind::Cancelled);
  EXPECT_EQ(error.message, "request to " + request.url + " cancelled");
}

TEST(HttpClient, SinkCanStopTheTransfer) {
  testing::ScriptServer server;
  testing::ScriptedResponse r;
  r.pieces = {"first", "second"};
  r.piece_delay = testing::kHold;
  server.add(r);
  auto client = make_client();
  HttpRequest request;
  request.url = server.base_url() + "/stream";
  // Overrides only on_data. The status is still available from the outcome, which keeps the head
  // whether or not the sink looks at it.
  class StopAtFirst final : public HttpStreamSink {
   public:
    bool on_data(std::string_view) override { return false; }
  } sink;
  HttpOutcome outcome = client->stream(request, sink);
  // A stop asked for by the sink has its own end value, separate from a cancel or a failure. The
  // server holds the second piece, so the transfer could not have finished by itself.
  EXPECT_EQ(outcome.end, HttpEnd::Stopped);
  ASSERT_TRUE(outcome.head);
  EXPECT_EQ(outcome.head->status, 200);
}

// status is that of the last head and requests is how many reached the server. body is compared
// only when the redirect is followed.
struct RedirectCase {
  const char* name;
  bool follow;
  long status;
  const char* body;
  std::size_t requests;
};

const RedirectCase kRedirectCases[] = {
    {"refused when not asked", false, 302, "", 1},
    {"followed when asked", true, 200, "landed", 2},
};

TEST(HttpClient, RedirectsAreFollowedOnlyWhenAsked) {
  for (const auto& c : kRedirectCases) {
    SCOPED_TRACE(c.name);
    // Both answers are tied to a path, so the server picks by target: /old redirects and /new is
    // reached only by a client that follows.
    testing::ScriptServer server;
    testing::ScriptedResponse moved;
    moved.path = "/old";
    moved.status = 302;
    moved.headers = {{"Location", "/new"}};
    moved.pieces = {"moved"};
    server.add(moved);
    testing::ScriptedResponse landed;
    landed.path = "/new";
    landed.pieces = {"landed"};
    server.add(landed);
    auto client = make_client();
    HttpRequest request;
    request.url = server.base_url() + "/old";
    request.follow_redirects = c.follow;
    request.max_redirects = 3;
    Recorder recorder;
    HttpOutcome outcome = client->stream(request, recorder);
    // An unfollowed 302 is a normal, successful outcome; reading the Location header is then up to
    // the caller.
    ASSERT_TRUE(outcome.ok()) << outcome.error(request).message;
    ASSERT_TRUE(outcome.head);
    EXPECT_EQ(outcome.head->status, c.status);
    // One head in both cases: when the redirect is followed, the sink is told about the final
    // answer and not about the 302 before it.
    EXPECT_EQ(recorder.heads, 1);
    if (c.follow) {
      EXPECT_EQ(recorder.body, c.body);
    } else {
      EXPECT_EQ(outcome.head->header("Location"), "/new");
    }
    EXPECT_EQ(server.request_count(), c.requests);
  }
}

// The answer redirects to its own address, so only the maximum can end the chain. With a maximum
// of 2 the server sees three requests, the first one and two followed redirects, and the next
// redirect is the failure.
TEST(HttpClient, RedirectsStopAtTheirMaximum) {
  testing::ScriptServer server;
  testing::ScriptedResponse loop;
  loop.status = 302;
  loop.headers = {{"Location", "/again"}};
  server.add(loop);
  auto client = make_client();
  HttpRequest request;
  request.url = server.base_url() + "/again";
  request.follow_redirects = true;
  request.max_redirects = 2;
  Recorder recorder;
  HttpOutcome outcome = client->stream(request, recorder);
  EXPECT_EQ(outcome.end, HttpEnd::TransportError);
  // Tells this failure apart from other transport errors, which share the same end value.
  EXPECT_TRUE(outcome.failure.redirect);
  EXPECT_EQ(server.request_count(), 3u);
}

TEST(HttpClient, TheFirstHeaderLimitCoversTheRedirectsBeforeTheFinalHead) {
  // The redirect's head comes at once and the final answer never does: the
  // first-header limit ends the transfer, not the body limit.
  testing::SteppedClock clock(1'000);
  testing::ScriptServer server;
  testing::ScriptedResponse away;
  away.path = "/old";
  away.status = 301;
  away.headers = {{"Location", "/new"}};
  server.add(away);
  testing::ScriptedResponse silent;
  silent.path = "/new";
  silent.pieces = {"late"};
  silent.delay_before_headers = testing::kHold;
  server.add(silent);
  auto client = make_client();
  HttpRequest request;
  request.url = server.base_url() + "/old";
  request.follow_redirects = true;
  // Both limits have the same length, so the end value shows which one was counting. Had the
  // redirect's head been taken as the first header, the body limit would have ended the transfer
  // instead.
  request.header_timeout_ms = 15'000;
  request.body_timeout_ms = 15'000;
  request.clock = &clock;
  Recorder recorder;
  HttpOutcome outcome = client->stream(request, recorder);
  EXPECT_EQ(outcome.end, HttpEnd::HeaderTimeout);
  // The redirect's head is not handed to the sink, although two requests show that it was
  // followed.
  EXPECT_EQ(recorder.heads, 0);
  EXPECT_EQ(server.request_count(), 2u);
}

// The ".invalid" domain is reserved and has no DNS entries, so the request can succeed only
// through the pinned address.
TEST(HttpClient, PinnedHostReachesOnlyTheCheckedAddress) {
  testing::ScriptServer server;
  server.add(testing::json_response(200, "{}"));
  auto client = make_client();
  HttpRequest request;
  request.url = "http://pinned.invalid:" + std::to_string(server.port()) + "/";
  request.pin = HttpPin{"pinned.invalid", server.port(), {"127.0.0.1"}};
  // With a proxy the connection would go to the proxy's address, and the pin and the socket check
  // would not see the target.
  request.proxy = HttpProxy::None;
  std::vector<SocketAddress> seen;
  // Called with the peer address when a connection is opened; the return value decides whether it
  // may be used. One call means one connection.
  request.allow_socket = [&](const SocketAddress& a) {
    seen.push_back(a);
    return true;
  };
  HttpResponse response = client->fetch(request);
  ASSERT_TRUE(response.outcome.ok()) << response.outcome.error(request).message;
  EXPECT_EQ(response.status(), 200);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].known);
  EXPECT_FALSE(seen[0].v6);
  EXPECT_EQ(seen[0].bytes[0], 127);
  EXPECT_EQ(seen[0].bytes[3], 1);

  // A fresh client: the first one may reuse its open connection.
  request.allow_socket = [](const SocketAddress&) { return false; };
  HttpResponse refused = make_client()->fetch(request);
  EXPECT_EQ(refused.outcome.end, HttpEnd::Refused);
  EXPECT_EQ(refused.outcome.error(request).kind, ErrorKind::PermissionDenied);
  // Still the one request from before: the refusal came before any request reached the server.
  EXPECT_EQ(server.request_count(), 1u);
}

// A server is started only to get a free port and is gone at the end of the block, so nothing
// listens there when the client connects. The failure keeps the system's error number and a text,
// and is reported as an Io error.
TEST(HttpClient, ConnectionFailureIsATransportError) {
  std::uint16_t port = 0;
  {
    testing::ScriptServer closed;
    port = closed.port();
  }
  auto client = make_client();
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  Recorder recorder;
  HttpOutcome outcome = client->stream(request, recorder);
  EXPECT_EQ(outcome.end, HttpEnd::TransportError);
  EXPECT_FALSE(outcome.failure.detail.empty());
  EXPECT_NE(outcome.failure.os_errno, 0);
  EXPECT_EQ(outcome.error(request).kind, ErrorKind::Io);
}

// Parsing lowers the scheme's case but keeps that of the user name.
TEST(HttpClient, UrlsParseAndResolve) {
  auto url = ParsedUrl::parse("HTTP://User:pw@Example.COM/a/b?q=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->part(UrlPart::Scheme), "http");
  EXPECT_EQ(url->part(UrlPart::User), "User");
  EXPECT_EQ(url->part(UrlPart::Password), "pw");
  EXPECT_EQ(url->part(UrlPart::Fragment), "frag");
  // A port that isn't written in the URL reads as absent. Asking for the default gives the
  // scheme's own, 80 for http.
  EXPECT_EQ(url->part(UrlPart::Port), std::nullopt);
  EXPECT_EQ(url->part(UrlPart::Port, true), "80");
  EXPECT_TRUE(url->set_host("example.com"));
  EXPECT_EQ(url->text(), "http://User:pw@example.com/a/b?q=1#frag");

  // An unknown scheme is refused unless the second argument allows it.
  EXPECT_FALSE(ParsedUrl::parse("nosuchscheme://x/"));
  EXPECT_TRUE(ParsedUrl::parse("nosuchscheme://x/", true));
  // The bracket of the IPv6 address is never closed, so the URL can't be parsed and is reported as
  // invalid input.
  auto bad = ParsedUrl::parse("http://[::1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::InvalidInput);

  // A URL without a host parses only when asked, and then names none.
  EXPECT_FALSE(ParsedUrl::parse("https://"));
  auto hostless = ParsedUrl::parse_without_host("https://");
  ASSERT_TRUE(hostless) << hostless.error().message;
  EXPECT_EQ(hostless->part(UrlPart::Host).value_or(""), "");
  EXPECT_EQ(hostless->text(), "https:///");
  auto named = ParsedUrl::parse_without_host("https://example.com/a");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->part(UrlPart::Host), "example.com");
  // Allowing a missing host doesn't allow a malformed one: the space still fails.
  EXPECT_FALSE(ParsedUrl::parse_without_host("https://exa mple.com/"));

  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
  };
  // A path with a leading slash replaces the whole path, a relative one replaces only the last
  // segment (/x/y with z?q gives /x/z?q), and a full URL ignores the base.
  const Case cases[] = {
      {"https://a.example/x/y", "/z", "https://a.example/z"},
      {"https://a.example/x/y", "z?q", "https://a.example/x/z?q"},
      {"https://a.example/x/y", "http://b.example/", "http://b.example/"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_url_reference(c.base, c.reference), c.expected) << c.reference;
}

TEST(HttpReasonPhrase, StandardTexts) {
  EXPECT_EQ(http_reason_phrase(404), "Not Found");
  EXPECT_EQ(http_reason_phrase(304), "Not Modified");
  EXPECT_EQ(http_reason_phrase(429), "Too Many Requests");
  EXPECT_EQ(http_reason_phrase(599), "");
}

}  // namespace
}  // namespace vessarin::platform
