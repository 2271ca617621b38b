/*
 * Drives the loopback listener over real TCP connections and compares the returned result, the
 * page sent to the browser and the debug log. For a request test, the listener is bound to port 0,
 * its port is read, and it is then moved into an async task that runs the wait while the test
 * thread plays the browser. The task captures locals by reference, so the future is read before
 * they go out of scope. The stop and time-limit tests run the wait on the test thread with a
 * ManualClock instead.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "credentials/oauth_callback.hpp"
#include "credentials/test_helpers.hpp"
#include "util/time.hpp"

namespace vessarin::credentials {
namespace {

using testing::TempDir;

// Returns an open descriptor that the caller has to close, or -1 when nothing accepts the
// connection. One test relies on the -1 to see that the port has been closed.
int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` (optionally closing the write side) and returns everything
// the listener answers.
std::string talk_to(std::uint16_t port, const std::string& request, bool half_close = false) {
  int fd = connect_to(port);
  if (fd < 0) return "<connect failed>";
  std::size_t off = 0;
  while (off < request.size()) {
    // The listener may close before the whole request is out. Without MSG_NOSIGNAL that would
    // raise SIGPIPE and end the test process.
    ssize_t n = ::send(fd, request.data() + off, request.size() - off, MSG_NOSIGNAL);
    // A failed send does not end the exchange: a listener that refuses a long request early may
    // already have answered, so the reply is still read.
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  // Closing only the write side gives the listener an end of stream and leaves the read side open
  // for its answer.
  if (half_close) ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The five seconds apply to each wait, not to the whole reply. When they run out, whatever has
    // arrived so far is returned.
    if (::poll(&p, 1, 5000) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

// Keeps the log as text rather than as a path, because its folder is local to serve_one.
struct Served {
  Result<std::string> result;
  std::string page;
  std::string log;
};

// Each call has its own listener, port and log folder, so a case cannot match a log line left by
// the one before it.
Served serve_one(const std::string& request, const std::string& expected_state = "S", bool half_close = false) {
  TempDir dir;
  auto listener = LoopbackListener::bind(0);
  EXPECT_TRUE(listener);
  // The port has to be read here, before the listener is moved into the task.
  std::uint16_t port = listener->port();
  CallbackWaitOptions opts;
  opts.log = OAuthDebugLog{dir.path(), nullptr};
  // The async policy matters: a deferred task would start only in fut.get(), after talk_to had
  // stopped waiting for a reply. The lambda is mutable so that the listener can be moved out of
  // its capture.
  auto fut = std::async(std::launch::async, [&, l = std::move(listener).value()]() mutable {
    return wait_for_oauth_callback(std::move(l), expected_state, opts);
  });
  std::string page = talk_to(port, request, half_close);
  // Waiting for the task first means that the log is read after the wait has finished writing to
  // it.
  auto result = fut.get();
  return Served{std::move(result), page, testing::read_text(dir.path() / "oauth-debug.log")};
}

// The target goes in unescaped, so a case can send broken escapes such as `%zz` exactly as
// written.
std::string request_for(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

// A set code selects the success checks; the error text is compared only when it is absent.
struct CallbackCase {
  const char* name;
  std::string request;
  std::optional<std::string> code;   // expected code on success
  std::string error;                 // expected error text otherwise
  std::string log_line;
};

TEST(OAuthCallback, DecidesAndAnswersTruthfully) {
  // An error parameter decides even when a code is present or the error text is empty, whereas an
  // empty code counts as missing. Input without a readable request line yields no state and so
  // ends as a mismatch.
  const CallbackCase cases[] = {
      {"code", request_for("/callback?code=abc&state=S"), "abc", "", "callback received authorization code"},
      {"decoded code", request_for("/callback?state=S&code=a%2Fb+c"), "a/b c", "", "callback received authorization code"},
      {"path not checked", request_for("/elsewhere?code=abc&state=S"), "abc", "", "callback received authorization code"},
      {"wrong state", request_for("/callback?code=abc&state=T"), std::nullopt, "state parameter mismatch",
       "callback state mismatch"},
      {"repeated state uses the first", request_for("/callback?code=abc&state=T&state=S"), std::nullopt,
       "state parameter mismatch", "callback state mismatch"},
      {"missing state", request_for("/callback?code=abc"), std::nullopt, "state parameter mismatch", "callback state mismatch"},
      {"no query", request_for("/callback"), std::nullopt, "state parameter mismatch", "callback state mismatch"},
      {"error wins", request_for("/callback?error=access_denied&state=S&code=abc"), std::nullopt,
       "OAuth error: access_denied", "callback returned an OAuth error"},
      {"empty error", request_for("/callback?error=&state=S"), std::nullopt, "OAuth error: ",
       "callback returned an OAuth error"},
      {"empty code", request_for("/callback?code=&state=S"), std::nullopt, "no code in callback",
       "callback missing authorization code"},
      {"bad escapes", request_for("/callback?code=%zz%4&state=S"), "%zz%4", "", "callback received authorization code"},
      {"no request line", "\r\n\r\n", std::nullopt, "state parameter mismatch", "callback state mismatch"},
      {"garbage", "\x01\x02\xff\xfe\r\n\r\n", std::nullopt, "state parameter mismatch", "callback state mismatch"},
  };
  for (const auto& c : cases) {
    Served s = serve_one(c.request);
    if (c.code) {
      ASSERT_TRUE(s.result) << c.name << ": " << s.result.error().message;
      EXPECT_EQ(*s.result, *c.code) << c.name;
      EXPECT_NE(s.page.find("HTTP/1.1 200 OK"), std::string::npos) << c.name;
      EXPECT_NE(s.page.find("Signed in."), std::string::npos) << c.name;
    } else {
      ASSERT_FALSE(s.result) << c.name;
      EXPECT_EQ(s.result.error().message, c.error) << c.name;
      EXPECT_EQ(s.page.find("Signed in."), std::string::npos) << c.name;
      EXPECT_NE(s.page.find("Sign-in failed."), std::string::npos) << c.name;
    }
    EXPECT_NE(s.page.find("<title>Vessarin sign-in</title>"), std::string::npos) << c.name;
    // The tag before the message and the newline after it pin the whole end of the line, so a
    // message with extra data appended would not match.
    EXPECT_NE(s.log.find(" grok-oauth " + c.log_line + "\n"), std::string::npos) << c.name << ": " << s.log;
    // The log never carries the code or the state.
    EXPECT_EQ(s.log.find("abc"), std::string::npos) << c.name;
    EXPECT_EQ(s.log.find("state=S"), std::string::npos) << c.name;
  }
}

// No line end arrives here, so the end of the stream has to complete the request line.
TEST(OAuthCallback, RequestLineWithoutLineEndAtEndOfStream) {
  Served s = serve_one("GET /callback?code=xyz&state=S", "S", /*half_close=*/true);
  ASSERT_TRUE(s.result);
  EXPECT_EQ(*s.result, "xyz");
}

TEST(OAuthCallback, LongHeadersAfterAShortRequestLine) {
  // The limit concerns the request line, not the headers: 20000 bytes of padding pass. The page is
  // checked too, because closing a socket with unread input can reset the connection and lose the
  // reply.
  std::string request = "GET /callback?code=c1&state=S HTTP/1.1\r\nX-Pad: " + std::string(20000, 'p') + "\r\n\r\n";
  Served s = serve_one(request);
  ASSERT_TRUE(s.result) << s.result.error().message;
  EXPECT_EQ(*s.result, "c1");
  EXPECT_NE(s.page.find("Signed in."), std::string::npos);
}

TEST(OAuthCallback, RequestLineOverTheLimitIsRefused) {
  // The state matches, so the length of the line is the only reason left to refuse it.
  std::string request = "GET /callback?state=S&code=" + std::string(9000, 'c') + " HTTP/1.1\r\n\r\n";
  Served s = serve_one(request);
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.result.error().message, "callback request too large");
  EXPECT_EQ(s.page.find("Signed in."), std::string::npos);
}

TEST(OAuthCallback, EmptyConnectionsAreNotTheCallback) {
  auto listener = LoopbackListener::bind(0);
  ASSERT_TRUE(listener);
  std::uint16_t port = listener->port();
  TempDir dir;
  CallbackWaitOptions opts;
  opts.log = OAuthDebugLog{dir.path(), nullptr};
  auto fut = std::async(std::launch::async, [&, l = std::move(listener).value()]() mutable {
    return wait_for_oauth_callback(std::move(l), "S", opts);
  });
  // This connection is opened and closed before the real request, so the listener meets it first
  // and has to go on waiting.
  int idle = connect_to(port);
  ASSERT_GE(idle, 0);
  ::close(idle);  // a spare connection that never sends
  std::string page = talk_to(port, request_for("/callback?code=ok&state=S"));
  auto result = fut.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "ok");
  // Only one callback is served: the port is closed afterwards.
  EXPECT_LT(connect_to(port), 0);
}

TEST(OAuthCallback, ARaisedStopEndsTheWaitBeforeItsLimit) {
  ManualClock clock;
  auto listener = LoopbackListener::bind(0);
  ASSERT_TRUE(listener);
  CancelFlag stop;
  // The flag is up before the wait begins, so the wait must notice it without any outside event.
  stop.cancel();
  CallbackWaitOptions opts;
  opts.clock = &clock;
  opts.cancel = &stop;
  const std::int64_t start = clock.monotonic_ms();
  auto result = wait_for_oauth_callback(std::move(listener).value(), "S", opts);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(result.error().message, "Sign-in cancelled.");
  EXPECT_LT(clock.monotonic_ms() - start, 300'000);
}

TEST(OAuthCallback, TimesOutByTheClock) {
  TempDir dir;
  ManualClock clock;  // sleeping advances it at once: 300 s pass in no real time
  auto listener = LoopbackListener::bind(0);
  ASSERT_TRUE(listener);
  CallbackWaitOptions opts;
  opts.clock = &clock;
  opts.log = OAuthDebugLog{dir.path(), &clock};
  std::int64_t start = clock.monotonic_ms();
  auto result = wait_for_oauth_callback(std::move(listener).value(), "S", opts);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Sign-in timed out waiting for the browser.");
  EXPECT_GE(clock.monotonic_ms() - start, 300'000);
  // The 200 ms leave room for a last sleep that overshoots, yet still catch a wait that runs well
  // past its limit.
  EXPECT_LT(clock.monotonic_ms() - start, 300'200);
  EXPECT_NE(testing::read_text(dir.path() / "oauth-debug.log").find("grok-oauth timed out waiting for callback\n"),
            std::string::npos);
}

TEST(OAuthCallback, BusyPortIsReported) {
  auto first = LoopbackListener::bind(0);
  ASSERT_TRUE(first);
  // The first listener is still in scope and holds the port, so this bind has to fail.
  auto second = LoopbackListener::bind(first->port());
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().message.find(std::to_string(first->port())), std::string::npos);
  EXPECT_NE(second.error().message.find("in use"), std::string::npos);
  EXPECT_EQ(loopback_redirect_uri(56121), "http://127.0.0.1:56121/callback");
}

// Both sides are empty here and a plain comparison would call them equal, so an empty expected
// state needs its own refusal.
TEST(OAuthCallback, EmptyExpectedStateNeverMatches) {
  Served s = serve_one(request_for("/callback?code=abc&state="), "");
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.result.error().message, "state parameter mismatch");
}

}  // namespace
}  // namespace vessarin::credentials
