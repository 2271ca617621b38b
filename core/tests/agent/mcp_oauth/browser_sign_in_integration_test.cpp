// The MCP browser sign-in over real loopback sockets: the callback wait
// (requests without a code answered and ignored, a wrong state refused, a
// form POST read, oversized and silent connections outlasted, cancel and the
// time-out on the clock, IPv4 alone when [::1] cannot be had), and the whole
// sign-in against a scripted authorization server whose "browser" follows
// the authorization URL to the callback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/mcp_oauth/browser_sign_in.hpp"
#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "credentials/oauth.hpp"
#include "credentials/oauth_callback.hpp"
#include "support/script_server.hpp"
#include "support/stepped_clock.hpp"
#include "util/encoding.hpp"

namespace vessarin::agent::mcp_oauth::browser_test {
namespace {

using credentials::CallbackWaitOptions;
using credentials::LoopbackBindOptions;
using credentials::LoopbackListener;
using testing::json_response;
using testing::ScriptedResponse;
using testing::ScriptServer;

// Returns a connected, blocking socket that the caller must close, or -1. A failed socket() needs
// no branch of its own: connect() then fails on the bad descriptor and the same -1 comes back.
// Some tests use that result to show that a port is no longer served.
int connect_loopback(std::uint16_t port, int family = AF_INET) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int rc = -1;
  if (family == AF_INET6) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(port);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` and returns all the listener answers, up to its close.
std::string exchange_raw(std::uint16_t port, const std::string& request, int family = AF_INET) {
  const int fd = connect_loopback(port, family);
  // This marker fits neither says_signed_in nor says_failed, so a refused connection cannot pass
  // for either page.
  if (fd < 0) return "<connect failed>";
  std::size_t off = 0;
  while (off < request.size()) {
    // The listener may close before the whole request is through, as with the oversized head.
    // MSG_NOSIGNAL makes that an error return instead of a SIGPIPE that would kill the test
    // process; the loop then stops and whatever was answered is still read.
    const ssize_t n = ::send(fd, request.data() + off, request.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The limit is ten seconds for each read, not for the whole exchange. It has to stay above the
    // two seconds for which a silent peer can hold the listener, or the real callback would be
    // given up too early.
    if (::poll(&p, 1, 10'000) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero is the listener's orderly close, a negative value a reset; in both cases the bytes
    // gathered so far are returned.
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

// `target` goes in as it is, so its values must already be percent-encoded. The Host line stays
// the same when the request travels over IPv6.
std::string get_request(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The wrong-state row of the request table differs from this value in its last digit only, 1 for
// 0, so a comparison that stopped short of the end would be caught.
constexpr const char* kState = "5b0c1a52-8f7e-4d43-9a51-3f1e2d6c7b80";
const std::string kGood = std::string("/callback?code=the-code&state=") + kState;

// One wait with the MCP sign-in's options; `requests` are sent in turn,
// each on its own connection, and their answers kept.
struct Waited {
  // Starts as a failure, so a Waited that was never filled in cannot be taken for a finished
  // sign-in.
  Result<std::string> result = Error("not run");
  std::vector<std::string> pages;
};

// Runs the wait on a second thread and plays the browser on this one. Each exchange lasts until
// the listener closes that connection, so the requests reach it strictly one after another and
// pages[i] answers requests[i].
Waited wait_with(const std::vector<std::string>& requests, const Clock* clock = nullptr) {
  auto listener = LoopbackListener::bind(0, LoopbackBindOptions{true, nullptr});
  // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so do not
  // compile in a function that returns one.
  EXPECT_TRUE(listener);
  // The port has to be read before the lambda below moves the listener away.
  const std::uint16_t port = listener->port();
  const CancelFlag cancel;
  const CallbackWaitOptions options = credentials::mcp_callback_options(clock, &cancel);
  // The launch policy matters: a deferred task would not start before get(), and the requests
  // would find nobody to answer them. The lambda is mutable so that the listener it owns can be
  // moved on into the wait. `options` and `cancel` are only referred to, so they are declared
  // before the future, whose destructor waits for the thread.
  auto waiting = std::async(std::launch::async, [&, l = std::move(listener).value()]() mutable {
    return credentials::wait_for_oauth_callback(std::move(l), kState, options);
  });
  Waited out;
  for (const std::string& request : requests) out.pages.push_back(exchange_raw(port, request));
  // A wait that no request has ended is cancelled after 20 seconds, so get() returns and the case
  // fails on its result instead of holding up the test run.
  if (waiting.wait_for(std::chrono::seconds(20)) != std::future_status::ready) cancel.cancel();
  out.result = waiting.get();
  return out;
}

// Status line and heading are both required, so a failure text sent with status 200, or the
// reverse, does not count. An empty reply satisfies neither this nor says_failed.
bool says_signed_in(const std::string& page) {
  return page.starts_with("HTTP/1.1 200 OK\r\n") && page.find("<h1>Signed in.</h1>") != std::string::npos;
}
bool says_failed(const std::string& page) {
  return page.starts_with("HTTP/1.1 400") && page.find("Sign-in failed.") != std::string::npos;
}

// The exact length fixes the middle of the page that the two text checks leave out: a rewording
// there that changes its length needs a new number here.
TEST(McpCallback, TheSuccessPageIsTheFixed568Bytes) {
  const std::string page = credentials::callback_reply(credentials::mcp_callback_page(), true);
  EXPECT_EQ(page.size(), 568u);
  EXPECT_TRUE(page.starts_with(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n<!doctype html><html>"
      "<head><meta charset=\"utf-8\"><title>Vessarin MCP sign-in</title>"));
  EXPECT_TRUE(page.ends_with("<h1>Signed in.</h1><p>You can return to Vessarin.</p></div></div></body></html>"));
}

// Each row: what is sent first (answered and ignored, or deciding), and the
// outcome when the good callback follows.
struct CallbackCase {
  const char* name;
  // The raw bytes put on the wire, so a row can hold a request that no browser would send.
  std::string first;
  bool decides;               // the first request ends the wait
  std::string expected;       // the code, or the failure text
  // Tells how `expected` is read: as the code returned when true, as the error message when false.
  bool expect_ok;
};

TEST(McpCallback, RequestTable) {
  // The padding makes a head of over 70,000 bytes that also lacks the closing blank line. Its
  // query holds a code and the right state, so if it were wrongly accepted the result would be "x"
  // and not "the-code".
  const std::string big(70'000, 'x');
  // The error row carries a wrong state as well, which shows that a reported error is looked at
  // first. In the slash row the code is form-decoded: %2F becomes a slash and the plus a space.
  // The POST body is exactly the announced 60 bytes: 18 for "code=posted&state=", 36 for the state
  // and 6 trailing spaces, which must not spoil the match. Its oddly cased header name has to be
  // recognised all the same.
  const std::vector<CallbackCase> cases = {
      {"icon", get_request("/favicon.ico"), false, "the-code", true},
      {"empty code", get_request(std::string("/callback?code=&state=") + kState), false, "the-code", true},
      {"oversized head", "GET /callback?code=x&state=" + std::string(kState) + "&pad=" + big, false, "the-code", true},
      {"error before state", get_request("/callback?error=access_denied&state=wrong"), true,
       "OAuth error: access_denied", false},
      {"missing state", get_request("/callback?code=c1"), true, "state parameter mismatch", false},
      {"wrong state", get_request("/callback?code=c1&state=5b0c1a52-8f7e-4d43-9a51-3f1e2d6c7b81"), true,
       "state parameter mismatch", false},
      {"slash and plus", get_request(std::string("/callback?code=a%2Fb+c&state=") + kState), true, "a/b c", true},
      {"form POST", "POST /callback HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                    "content-LENGTH: 60\r\n\r\ncode=posted&state=" + std::string(kState) + "      ",
       true, "posted", true},
  };
  for (const CallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> requests = {c.first};
    // A request that decides nothing leaves the wait open, so the good callback must follow to end
    // it. After a deciding one there is no listener left to send a second request to.
    if (!c.decides) requests.push_back(get_request(kGood));
    const Waited waited = wait_with(requests);
    // Makes sure of the pages before front() and back() are used below.
    ASSERT_EQ(waited.pages.size(), requests.size());
    if (c.expect_ok) {
      ASSERT_TRUE(waited.result) << waited.result.error().message;
      EXPECT_EQ(*waited.result, c.expected);
      EXPECT_TRUE(says_signed_in(waited.pages.back())) << waited.pages.back();
    } else {
      ASSERT_FALSE(waited.result);
      EXPECT_EQ(waited.result.error().message, c.expected);
      // A refused callback is never shown as a success.
      EXPECT_TRUE(says_failed(waited.pages.back())) << waited.pages.back();
    }
    // An ignored request still gets the failure page, while the wait goes on. Two requests were
    // sent in these rows, so front() is the ignored one and back() the good one.
    if (!c.decides) {
      EXPECT_TRUE(says_failed(waited.pages.front())) << waited.pages.front();
    }
  }
}

TEST(McpCallback, ASilentConnectionIsOutlastedAfterTwoSeconds) {
  auto listener = LoopbackListener::bind(0);
  ASSERT_TRUE(listener);
  const std::uint16_t port = listener->port();
  const CancelFlag cancel;
  const CallbackWaitOptions options = credentials::mcp_callback_options(nullptr, &cancel);
  auto waiting = std::async(std::launch::async, [&, l = std::move(listener).value()]() mutable {
    return credentials::wait_for_oauth_callback(std::move(l), kState, options);
  });
  // Connected before the real callback, so the listener comes to this one first and finds nothing
  // to read.
  const int silent = connect_loopback(port);
  ASSERT_GE(silent, 0);
  // The silent peer holds the wait for one read time-out; then the real
  // callback is served.
  const std::string page = exchange_raw(port, get_request(kGood));
  // `silent` stays open until the wait is over. Closing it sooner would give the listener an end
  // of input at once, and the read time-out would not be exercised.
  auto result = waiting.get();
  ::close(silent);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, "the-code");
  EXPECT_TRUE(says_signed_in(page));
}

TEST(McpCallback, CancelEndsTheWait) {
  auto listener = LoopbackListener::bind(0);
  ASSERT_TRUE(listener);
  const CancelFlag cancel;
  const CallbackWaitOptions options = credentials::mcp_callback_options(nullptr, &cancel);
  auto waiting = std::async(std::launch::async, [&, l = std::move(listener).value()]() mutable {
    return credentials::wait_for_oauth_callback(std::move(l), kState, options);
  });
  // This may run before the other thread has entered the wait or while it is already waiting; the
  // outcome has to be the same, so the flag must be noticed in both cases.
  cancel.cancel();
  auto result = waiting.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Sign-in cancelled.");
}

TEST(McpCallback, FiveMinutesOnTheClockTimeOut) {
  // Nothing in this test moves the clock by hand or connects to the port: time passes only through
  // the wait's own use of the clock it was given. That is why the wait can run on the test's
  // thread, and why the test does not take five real minutes.
  testing::SteppedClock clock(1000);
  auto listener = LoopbackListener::bind(0);
  ASSERT_TRUE(listener);
  const CancelFlag cancel;
  const CallbackWaitOptions options = credentials::mcp_callback_options(&clock, &cancel);
  auto result = credentials::wait_for_oauth_callback(std::move(listener).value(), kState, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Sign-in timed out waiting for the browser.");
  // Shows that the limit was really reached on the stepped clock and that the wait did not give up
  // early.
  EXPECT_GE(clock.monotonic_ms(), credentials::kCallbackTimeoutMs);
}

// Refuses every IPv6 socket, as a machine without IPv6 loopback would.
class NoIpv6Sockets final : public credentials::ListenSocketFactory {
 public:
  // Fails in the way a refused socket() call does, with errno set and no descriptor. Other
  // families go to the base class, so the IPv4 socket in the test is a real one.
  UniqueFd open(int family) const override {
    if (family == AF_INET6) {
      errno = EAFNOSUPPORT;
      return UniqueFd();
    }
    return ListenSocketFactory::open(family);
  }
};

TEST(McpCallback, WithoutIpv6TheIpv4ListenerServesAlone) {
  const NoIpv6Sockets sockets;
  // Asks for IPv6 and is refused it, yet bind must still succeed. `sockets` is handed over by
  // address and so is declared before the listener.
  auto listener = LoopbackListener::bind(0, LoopbackBindOptions{true, &sockets});
  ASSERT_TRUE(listener);
  EXPECT_FALSE(listener->has_ipv6());
  // One descriptor means that the refused family leaves no empty entry behind for the wait to
  // poll.
  EXPECT_EQ(listener->fds().size(), 1u);
  const std::uint16_t port = listener->port();
  const CancelFlag cancel;
  const CallbackWaitOptions options = credentials::mcp_callback_options(nullptr, &cancel);
  auto waiting = std::async(std::launch::async, [&, l = std::move(listener).value()]() mutable {
    return credentials::wait_for_oauth_callback(std::move(l), kState, options);
  });
  EXPECT_TRUE(says_signed_in(exchange_raw(port, get_request(kGood))));
  auto result = waiting.get();
  ASSERT_TRUE(result) << result.error().message;
}

TEST(McpCallback, TheSamePortIsServedOnIpv6WhenItCanBeBound) {
  auto listener = LoopbackListener::bind(0, LoopbackBindOptions{true, nullptr});
  ASSERT_TRUE(listener);
  // Asked here because the listener is moved into the wait further down. Without [::1] there is
  // nothing to test, which is a matter of the machine and not a failure.
  if (!listener->has_ipv6()) GTEST_SKIP() << "this machine has no IPv6 loopback";
  const std::uint16_t port = listener->port();
  const CancelFlag cancel;
  const CallbackWaitOptions options = credentials::mcp_callback_options(nullptr, &cancel);
  auto waiting = std::async(std::launch::async, [&, l = std::move(listener).value()]() mutable {
    return credentials::wait_for_oauth_callback(std::move(l), kState, options);
  });
  // The port was read once and serves for both families; connecting over AF_INET6 shows that the
  // second socket is really answered and not merely bound.
  EXPECT_TRUE(says_signed_in(exchange_raw(port, get_request(kGood), AF_INET6)));
  // get() has to come before the connection attempts below, since only a finished wait is sure to
  // have let go of its sockets.
  auto result = waiting.get();
  ASSERT_TRUE(result) << result.error().message;
  // The wait closed both sockets: nothing listens on the port any more.
  EXPECT_LT(connect_loopback(port), 0);
  EXPECT_LT(connect_loopback(port, AF_INET6), 0);
}

// A base64url character holds 6 bits, so a SHA-256 digest of 256 bits takes 43 characters without
// padding. 43 is also the shortest verifier that RFC 7636 allows. The state has the length of a
// UUID in text form: 32 hex digits and 4 hyphens.
TEST(McpPkceValues, AreFreshAndOfTheRightShape) {
  const McpPkce a = make_mcp_pkce();
  const McpPkce b = make_mcp_pkce();
  EXPECT_EQ(a.verifier.size(), 43u);
  EXPECT_EQ(a.challenge.size(), 43u);
  EXPECT_EQ(a.state.size(), 36u);
  EXPECT_EQ(a.challenge, pkce_s256_challenge(a.verifier));
  EXPECT_NE(a.verifier, b.verifier);
  EXPECT_NE(a.state, b.state);
  // RFC 7636's example pair.
  EXPECT_EQ(pkce_s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// A scripted authorization server and a "browser" that takes the
// authorization URL to the callback with the code and the state it carries.
struct SignInRig {
  // Declared first and therefore destroyed last, after the browser threads are joined and the
  // other members are gone.
  ScriptServer server;
  // Guards `opened` and `browsers` while a sign-in runs. The tests read `opened` without it, but
  // only after mcp_oauth_sign_in has returned.
  std::mutex mu;
  std::vector<std::string> opened;
  std::vector<std::thread> browsers;
  // Kept unencoded; the browser encodes it for the callback. It is read when the page is opened,
  // so a test has to set it before the sign-in starts.
  std::string code = "the-code";

  // Destroying a std::thread that is still joinable ends the process, so each one is joined here,
  // also when an ASSERT has left the test early.
  ~SignInRig() {
    for (std::thread& t : browsers) t.join();
  }
  std::string url() { return server.base_url() + "/mcp"; }
  // `scopes` is the text of a JSON array, put in without quotes, or empty to leave the field out.
  // The authorization endpoint already has a query, so the client must add its parameters with "&"
  // and not with a second "?". Each optional field brings its own leading comma, which keeps the
  // document valid in every combination.
  void metadata(const std::string& scopes, bool registration = true) {
    const std::string base = server.base_url();
    std::string doc = R"({"issuer":")" + base + R"(","authorization_endpoint":")" + base +
                      R"(/authorize?tenant=t1","token_endpoint":")" + base + R"(/token")";
    if (registration) doc += R"(,"registration_endpoint":")" + base + R"(/register")";
    if (!scopes.empty()) doc += R"(,"scopes_supported":)" + scopes;
    doc += "}";
    ScriptedResponse r = json_response(200, doc);
    r.path = "/.well-known/oauth-authorization-server";
    server.add(r);
  }
  // 201 is the status that dynamic client registration (RFC 7591) uses for a new client.
  void registration(const std::string& body) {
    ScriptedResponse r = json_response(201, body);
    r.path = "/register";
    server.add(r);
  }
  void token(int status, const std::string& body, const std::string& type = "application/json") {
    ScriptedResponse r = json_response(status, body);
    r.path = "/token";
    // Assigning the whole list drops the headers that json_response may have set, so `type` is the
    // only content type sent.
    r.headers = {{"Content-Type", type}};
    server.add(r);
  }
  McpSignInSetup setup() {
    McpSignInSetup s;
    // The lambda keeps `this`, so the rig must outlive the sign-in that uses the setup. The lock
    // covers both vectors for the whole call.
    s.open_browser = [this](const std::string& address) -> Status {
      std::lock_guard lock(mu);
      opened.push_back(address);
      const std::string query = address.substr(address.find('?') + 1);
      const std::string redirect = credentials::query_param(query, "redirect_uri").value_or("");
      const std::string state = credentials::query_param(query, "state").value_or("");
      const std::string port = redirect.substr(redirect.rfind(':') + 1, redirect.rfind('/') - redirect.rfind(':') - 1);
      // The code is encoded because a test may put a slash or a space in it. The state is passed
      // on just as it was read, being made of hex digits and hyphens.
      const std::string target = "/callback?code=" + encoding::percent_encode(code) + "&state=" + state;
      // A thread of its own lets open_browser return without waiting for the page. It takes port
      // and target by value, as both are gone once the call returns.
      browsers.emplace_back([port, target] {
        exchange_raw(static_cast<std::uint16_t>(std::stoi(port)), get_request(target));
      });
      return {};
    };
    return s;
  }
  // Goes through all requests and keeps overwriting, so the latest one for the path wins; empty
  // means that the path was never asked for. The result is a copy.
  std::optional<testing::RecordedRequest> last(const std::string& path) {
    std::optional<testing::RecordedRequest> found;
    for (const auto& r : server.requests()) {
      if (r.path() == path) found = r;
    }
    return found;
  }
};

TEST(McpBrowserSignIn, SignsInWithPkceAndBothRedirectAddresses) {
  SignInRig rig;
  rig.metadata(R"(["openid","email"])");
  rig.registration(R"({"client_id":"cid-1","client_secret":"shh"})");
  rig.token(200, R"({"access_token":"at-1","refresh_token":"rt-1","token_type":"Bearer"})");
  // The slash and the space put the code through a full round trip: encoded by the browser,
  // decoded from the callback, and encoded again as a%2Fb+c in the token request.
  rig.code = "a/b c";
  const CancelFlag cancel;
  // The blanks around the address must be trimmed; the check of `resource` below would show any
  // that were left.
  auto result = mcp_oauth_sign_in("  " + rig.url() + " ", cancel, rig.setup());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->access_token, "at-1");
  EXPECT_EQ(result->refresh_token, "rt-1");
  EXPECT_EQ(result->client_id, "cid-1");
  EXPECT_EQ(result->client_secret, "shh");
  EXPECT_EQ(result->token_endpoint, rig.server.base_url() + "/token");
  EXPECT_EQ(result->resource, rig.url());
  EXPECT_FALSE(result->device_flow);

  // An ASSERT, because the next line reads the first element.
  ASSERT_EQ(rig.opened.size(), 1u);
  const std::string& address = rig.opened[0];
  const std::string query = address.substr(address.find('?') + 1);
  ASSERT_TRUE(address.starts_with(rig.server.base_url() + "/authorize?tenant=t1&client_id=cid-1&response_type=code"
                                                          "&response_mode=query&redirect_uri=http%3A%2F%2F127.0.0.1%3A"))
      << address;
  const std::string redirect = *credentials::query_param(query, "redirect_uri");
  const std::string port = redirect.substr(redirect.rfind(':') + 1, redirect.rfind('/') - redirect.rfind(':') - 1);
  // The server announced only openid and email; offline_access is added by the sign-in.
  EXPECT_NE(address.find("&code_challenge_method=S256&prompt=consent&scope=openid+email+offline_access&resource="),
            std::string::npos)
      << address;
  // An optional is compared with a string here, so an absent parameter counts as unequal and fails
  // the check without being dereferenced.
  EXPECT_EQ(credentials::query_param(query, "resource"), rig.url());
  EXPECT_EQ(credentials::query_param(query, "state")->size(), 36u);

  const auto registered = rig.last("/register");
  ASSERT_TRUE(registered);
  EXPECT_NE(registered->body.find("\"redirect_uris\":[\"http://127.0.0.1:" + port + "/callback\",\"http://localhost:" +
                                  port + "/callback\"]"),
            std::string::npos)
      << registered->body;
  const auto token = rig.last("/token");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->header("MCP-Protocol-Version"), "");
  const std::string& body = token->body;
  // OAuth wants the token request to repeat the redirect address of the authorization request, so
  // the same port is expected here.
  EXPECT_TRUE(body.starts_with("grant_type=authorization_code&code=a%2Fb+c&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                               port + "%2Fcallback&client_id=cid-1&code_verifier="))
      << body;
  // A form body has the syntax of a query string, so query_param reads it too. The browser's
  // address holds only the challenge; hashing the verifier sent here must give that value.
  const std::string verifier = *credentials::query_param(body, "code_verifier");
  EXPECT_EQ(credentials::query_param(query, "code_challenge"), pkce_s256_challenge(verifier));
  EXPECT_TRUE(body.ends_with("&scope=openid+email+offline_access&client_secret=shh")) << body;
}

TEST(McpBrowserSignIn, AnEmptyScopeSendsNeitherPromptNorScope) {
  SignInRig rig;
  // The empty string leaves scopes_supported out of the metadata, which is not the same as
  // announcing an empty list.
  rig.metadata("");
  rig.registration(R"({"client_id":"cid-2","client_secret":""})");
  rig.token(200, R"({"session_token":"st-9","refresh_token":""})");
  const CancelFlag cancel;
  auto result = mcp_oauth_sign_in(rig.url(), cancel, rig.setup());
  ASSERT_TRUE(result) << result.error().message;
  // With no access_token in the reply, session_token takes its place.
  EXPECT_EQ(result->access_token, "st-9");
  // Empty strings for the refresh token and the secret come back as absent values, so the caller
  // need not tell the two apart.
  EXPECT_EQ(result->refresh_token, std::nullopt);
  EXPECT_EQ(result->client_secret, std::nullopt);
  ASSERT_EQ(rig.opened.size(), 1u);
  EXPECT_EQ(rig.opened[0].find("prompt="), std::string::npos);
  EXPECT_EQ(rig.opened[0].find("scope="), std::string::npos);
  const auto token = rig.last("/token");
  ASSERT_TRUE(token);
  // An empty secret from the registration is still sent, empty.
  EXPECT_TRUE(token->body.ends_with("&client_secret=")) << token->body;
  EXPECT_EQ(token->body.find("scope="), std::string::npos);
}

TEST(McpBrowserSignIn, WithoutARegistrationEndpointNoBrowserOpens) {
  SignInRig rig;
  // Neither a registration nor a token reply is scripted, since the sign-in has to stop once it
  // has read the metadata.
  rig.metadata(R"(["openid"])", false);
  const CancelFlag cancel;
  auto result = mcp_oauth_sign_in(rig.url(), cancel, rig.setup());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, kNoRegistrationEndpointText);
  EXPECT_TRUE(rig.opened.empty());
}

// Two sign-ins at once (two servers' Connects): each has its own listener
// and state, and a callback carrying the other's state is refused.
TEST(McpBrowserSignIn, TwoSignInsAtOnceKeepTheirOwnListenerAndState) {
  // The rig only plays the server here. Its own browser would answer at once, whereas this test
  // needs both pages open before either callback is sent.
  SignInRig rig;
  rig.metadata(R"(["openid"])");
  rig.registration(R"({"client_id":"cid-5"})");
  rig.token(200, R"({"access_token":"at-5"})");
  std::mutex mu;
  std::vector<std::string> addresses;
  std::condition_variable both;
  McpSignInSetup setup;
  // Each "browser" waits until both sign-ins opened a page, then answers its
  // own callback.
  std::vector<std::thread> browsers;
  setup.open_browser = [&](const std::string& address) -> Status {
    // Both sign-ins call this from their own threads, so the lock guards the two vectors. The
    // thread started here takes `address` by value, because the caller's string need not last that
    // long.
    std::lock_guard lock(mu);
    addresses.push_back(address);
    browsers.emplace_back([&, address] {
      {
        // Waiting gives up the lock, so the second sign-in can add its address. The predicate also
        // covers a browser that starts late, when the notification has already gone by.
        std::unique_lock wait(mu);
        both.wait(wait, [&] { return addresses.size() == 2; });
      }
      both.notify_all();
      const std::string query = address.substr(address.find('?') + 1);
      const std::string redirect = *credentials::query_param(query, "redirect_uri");
      const auto port = static_cast<std::uint16_t>(
          std::stoi(redirect.substr(redirect.rfind(':') + 1, redirect.rfind('/') - redirect.rfind(':') - 1)));
      exchange_raw(port, get_request("/callback?code=c&state=" + *credentials::query_param(query, "state")));
    });
    // The second call is the one that makes the predicate true and wakes the first browser. The
    // lock is still held at this point, so the woken thread goes on only after the return.
    both.notify_all();
    return {};
  };
  const CancelFlag cancel;
  auto first = std::async(std::launch::async, [&] { return mcp_oauth_sign_in(rig.url(), cancel, setup); });
  auto second = std::async(std::launch::async, [&] { return mcp_oauth_sign_in(rig.url(), cancel, setup); });
  auto a = first.get();
  auto b = second.get();
  // Both sign-ins have returned, so no further thread can be added while this loop runs. After it,
  // `addresses` can be read without the lock.
  for (std::thread& t : browsers) t.join();
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_TRUE(b) << b.error().message;
  ASSERT_EQ(addresses.size(), 2u);
  const std::string qa = addresses[0].substr(addresses[0].find('?') + 1);
  const std::string qb = addresses[1].substr(addresses[1].find('?') + 1);
  // Either sign-in may have opened its page first, so the two entries are only compared with each
  // other and not matched to `a` or `b`.
  EXPECT_NE(credentials::query_param(qa, "state"), credentials::query_param(qb, "state"));
  // The redirect addresses differ in the port alone, so this shows two separate listeners.
  EXPECT_NE(credentials::query_param(qa, "redirect_uri"), credentials::query_param(qb, "redirect_uri"));
}

struct TokenReplyCase {
  const char* name;
  int status;
  std::string body;
  std::string type;
  // Compared as a prefix, which leaves room for the JSON parser's own detail after "token exchange
  // JSON: ".
  std::string expected;
};

TEST(McpBrowserSignIn, BadTokenRepliesEndWithTheirText) {
  // The rows show which text wins: a description before the error code, and the bare HTTP status
  // only when the JSON names no error. A body that is not JSON is reported as such even with
  // status 400. An empty access_token in a 200 reply counts as none.
  const std::vector<TokenReplyCase> cases = {
      {"invalid_grant", 400, R"({"error":"invalid_grant"})", "application/json", "invalid_grant"},
      {"description first", 400, R"({"error":"invalid_grant","error_description":"code used"})", "application/json",
       "code used"},
      {"html", 400, "<html>bad</html>", "text/html", "token exchange JSON: "},
      {"bare status", 502, "{}", "application/json", "token exchange HTTP 502"},
      {"no token", 200, R"({"token_type":"Bearer","access_token":""})", "application/json",
       "token exchange returned no access_token"},
  };
  for (const TokenReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each row keeps one scripted token reply from answering for another. The
    // rig's browser is joined as the iteration ends.
    SignInRig rig;
    rig.metadata(R"(["openid"])");
    rig.registration(R"({"client_id":"cid-3"})");
    rig.token(c.status, c.body, c.type);
    const CancelFlag cancel;
    auto result = mcp_oauth_sign_in(rig.url(), cancel, rig.setup());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with(c.expected)) << result.error().message;
  }
}

// The page the browser is left with tells the truth: a failed exchange is
// no success.
TEST(McpBrowserSignIn, AFailedExchangeShowsTheFailurePage) {
  SignInRig rig;
  rig.metadata(R"(["openid"])");
  rig.registration(R"({"client_id":"cid-4"})");
  rig.token(400, R"({"error":"invalid_grant"})");
  // rig.setup() throws the browser's page away, so this test brings its own browser, which keeps
  // it.
  McpSignInSetup setup;
  std::string page;
  std::thread browser;
  setup.open_browser = [&](const std::string& address) -> Status {
    const std::string query = address.substr(address.find('?') + 1);
    const std::string redirect = *credentials::query_param(query, "redirect_uri");
    const std::string state = *credentials::query_param(query, "state");
    const auto port = static_cast<std::uint16_t>(
        std::stoi(redirect.substr(redirect.rfind(':') + 1, redirect.rfind('/') - redirect.rfind(':') - 1)));
    // `page` belongs to this thread until the join; port and state are copied because they go out
    // of scope on return.
    browser = std::thread([&page, port, state] { page = exchange_raw(port, get_request("/callback?code=c&state=" + state)); });
    return {};
  };
  const CancelFlag cancel;
  auto result = mcp_oauth_sign_in(rig.url(), cancel, setup);
  // Joined before the first assertion: a failing ASSERT would leave the test with a joinable
  // thread and end the process. The join also makes sure that `page` is complete before it is
  // read.
  browser.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "invalid_grant");
  // Code and state were both in order, so a failure page here means that the browser's answer is
  // held back until the token exchange has ended.
  EXPECT_TRUE(says_failed(page)) << page;
}

}  // namespace
}  // namespace vessarin::agent::mcp_oauth::browser_test
