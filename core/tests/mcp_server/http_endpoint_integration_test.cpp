// The built-in MCP server's HTTP side over real loopback sockets, with a
// handler that echoes what reached it: which requests are refused and how,
// what a body must be, keep-alive, a silent client, the ports and the stop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mcp_server/http_endpoint.hpp"
#include "mcp_server/server_token.hpp"
#include "util/json.hpp"
#include "support/wait.hpp"

namespace vessarin::mcp_server {
namespace {

using testing::wait_until;

// Must stay above kGood, which is built from it: objects at namespace scope are initialised in the
// order they stand in the file.
const std::string kToken = "tok_abcdefghijklmnopqrstuvwxyz0123456789ABCDE";

// A blocking client that sends raw bytes, so tests can send broken, partial or joined requests.
// Bytes read past one response stay in buf_ for the next. Vectors hold these through unique_ptr,
// because a copy would close the same descriptor a second time.
class Socket {
 public:
  explicit Socket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // A socket not connected yet.
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {}
  ~Socket() { ::close(fd_); }
  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // Closes with a reset instead of the usual FIN.
  void reset() {
    // Lingering switched on with a time of zero makes close() drop the connection with a RST. This
    // only sets the option; the destructor does the closing.
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  void send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // The server may close while a test is still sending. MSG_NOSIGNAL turns that into an error
      // return instead of a SIGPIPE that would end the whole test program.
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      // A failed send is not reported here; the test learns of it from the response it reads next.
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // One response: its head and a body of its Content-Length; "" when the
  // connection closed first.
  std::string response() {
    for (;;) {
      // The buffer is searched before anything is read, so a second response that came along with
      // the first is returned without waiting on the socket.
      const std::size_t end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::size_t length = 0;
        // Header names may come in any case, so the search runs on a lower-case copy while the
        // caller gets the original bytes.
        const std::string head = lower(buf_.substr(0, end));
        if (const std::size_t at = head.find("content-length:"); at != std::string::npos) {
          // 15 is the length of "content-length:"; stoul skips the space after it. Without the
          // header the length stays 0 and the response ends with its head.
          length = std::stoul(head.substr(at + 15));
        }
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 40 and a body of 7 bytes,
        // 51 bytes are needed; byte 52 onwards belongs to the next response.
        if (buf_.size() >= end + 4 + length) {
          std::string out = buf_.substr(0, end + 4 + length);
          buf_.erase(0, end + 4 + length);
          return out;
        }
      }
      // A wait that runs out also ends here, so "" can mean silence as well as a close.
      if (!read_more()) return {};
    }
  }
  // Whether the server closed the connection (within a generous wait).
  bool closed_by_server() {
    // Reads until nothing more comes, adding any late bytes to buf_. A timeout ends the loop too
    // but leaves eof_ false, so a connection that is merely quiet does not count as closed.
    while (read_more()) {
    }
    return eof_;
  }

 private:
  static std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  bool read_more() {
    pollfd p{fd_, POLLIN, 0};
    // Each read waits up to 20 seconds, so a server that never answers fails the test instead of
    // hanging it.
    if (::poll(&p, 1, 20000) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // Zero is an orderly close and a negative value an error such as a reset; both count as closed
    // by the server.
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  bool connected_ = false;
  bool eof_ = false;
  std::string buf_;
};

int status_of(const std::string& response) {
  // In "HTTP/1.1 200" the code takes characters 9 to 11, so 12 are needed. The "" of a closed
  // connection gives 0, which equals no expected status.
  if (response.size() < 12) return 0;
  return std::stoi(response.substr(9, 3));
}
std::string body_of(const std::string& response) {
  const std::size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}
bool has_header(const std::string& response, const std::string& line) {
  return response.substr(0, response.find("\r\n\r\n")).find("\r\n" + line + "\r\n") != std::string::npos;
}

// A port nothing listens on now.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays 0, which makes the kernel choose an unused port; getsockname then reads back
  // which one it was. The port is not reserved once this returns, so callers should use it soon.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A listener on `port` for as long as it lives.
struct HeldPort {
  explicit HeldPort(int port) : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    // As a server restarting would: connections the last one closed may
    // linger in TIME_WAIT, a listener may not.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // True only if both bind and listen worked. A caller must check it, since the constructor
    // itself reports nothing.
    held = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0;
  }
  ~HeldPort() { ::close(fd); }
  int fd;
  bool held = false;
};

// A running server whose handler returns the body and workspace it was given. The handler captures
// `this`, so a Rig must stay where it was built. `server` is declared after `cell` and `calls` and
// is therefore destroyed before them, while the handler can still use them.
struct Rig {
  explicit Rig(std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    McpEndpointOptions options;
    // A range of one port: the server either gets exactly this port, known to the test beforehand,
    // or none.
    options.first_port = options.last_port = free_port();
    options.body_deadline = deadline;
    server = std::make_unique<BuiltinMcpServer>(
        [this](const std::optional<std::filesystem::path>& ws, const Json& body) {
          ++calls;
          return Json{{"body", body}, {"ws", ws ? Json(ws->string()) : Json(nullptr)}};
        },
        cell, kToken, options);
    port = options.first_port;
  }
  std::shared_ptr<McpServerWorkspace> cell = std::make_shared<McpServerWorkspace>();
  // Raised on the server's thread and read on the test's, hence atomic.
  std::atomic<int> calls{0};
  std::unique_ptr<BuiltinMcpServer> server;
  int port = 0;
};

// Each line in extra_headers must end in "\r\n" itself, since Content-Length follows directly. The
// length is always that of `body`; tests that need a false one write their request by hand.
std::string post(const std::string& extra_headers, const std::string& body, const std::string& target = "/mcp",
                 const std::string& method = "POST") {
  return method + " " + target + " HTTP/1.1\r\n" + extra_headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Passes all the checks. Cases that break one build their own headers or change the path, method
// or body around these.
const std::string kGood = "Host: 127.0.0.1\r\nAuthorization: Bearer " + kToken + "\r\nContent-Type: application/json\r\n";

TEST(McpHttpEndpoint, EachRequestGetsItsAnswerInOrderOfTheChecks) {
  Rig rig;
  ASSERT_TRUE(rig.server->url());
  EXPECT_EQ(*rig.server->url(), "http://127.0.0.1:" + std::to_string(rig.port) + "/mcp");
  const std::string auth = "Authorization: Bearer " + kToken + "\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  struct Case {
    std::string name, request;
    int status;
    std::string body;  // the exact body, or "*" for any
    // Empty means that no header is looked for.
    std::string header = {};
  };
  // Two cases break two rules at once and so fix the order: /other without a token gives 404, and
  // DELETE without a token gives 405, so path and method are judged before the token. Five cases
  // expect 200; adding or removing one changes the call count checked at the end.
  const std::vector<Case> cases = {
      {"ok", post(kGood, "{\"id\":1}"), 200, R"({"body":{"id":1},"ws":null})", "Content-Type: application/json"},
      {"a number body", post(kGood, "7"), 200, R"({"body":7,"ws":null})"},
      {"+json type", post("Host: localhost:7700\r\n" + auth + "Content-Type: application/vnd.x+json; charset=utf-8\r\n", "[]"),
       200, R"({"body":[],"ws":null})"},
      {"upper-case host, any-case scheme", post("Host: LOCALHOST:7700\r\nauthorization: bEaReR " + kToken + "\r\n" + json, "1"),
       200, R"({"body":1,"ws":null})"},
      {"ipv6 host, loopback origin", post("Host: [::1]:9\r\nOrigin: http://localhost:5173\r\n" + auth + json, "1"), 200, "*"},
      {"foreign host", post("Host: evil.example\r\n" + auth + json, "1"), 403, "Forbidden host"},
      {"a loopback name as a prefix", post("Host: localhost.evil.example\r\n" + auth + json, "1"), 403, "Forbidden host"},
      {"no host (HTTP/1.0)", "POST /mcp HTTP/1.0\r\n" + auth + json + "Content-Length: 1\r\n\r\n1", 403, "Forbidden host"},
      {"https origin", post("Host: 127.0.0.1\r\nOrigin: https://evil.example\r\n" + auth + json, "1"), 403,
       "Forbidden origin"},
      {"https loopback origin", post("Host: 127.0.0.1\r\nOrigin: https://localhost\r\n" + auth + json, "1"), 403,
       "Forbidden origin"},
      {"null origin", post("Host: 127.0.0.1\r\nOrigin: null\r\n" + auth + json, "1"), 403, "Forbidden origin"},
      {"root path", post(kGood, "1", "/"), 404, ""},
      {"deeper path", post(kGood, "1", "/mcp/x"), 404, ""},
      {"path before auth", post("Host: 127.0.0.1\r\n", "1", "/other"), 404, ""},
      {"GET", post(kGood, "", "/mcp", "GET"), 405, "", "Allow: POST"},
      {"DELETE without token", post("Host: 127.0.0.1\r\n", "", "/mcp", "DELETE"), 405, "", "Allow: POST"},
      {"no token", post("Host: 127.0.0.1\r\n" + json, "1"), 401, "Missing or wrong bearer token",
       "WWW-Authenticate: Bearer"},
      {"empty authorization", post("Host: 127.0.0.1\r\nAuthorization: \r\n" + json, "1"), 401, "*"},
      {"wrong token", post("Host: 127.0.0.1\r\nAuthorization: Bearer " + kToken.substr(1) + "x\r\n" + json, "1"), 401, "*"},
      {"basic scheme", post("Host: 127.0.0.1\r\nAuthorization: Basic " + kToken + "\r\n" + json, "1"), 401, "*"},
      {"text type", post("Host: 127.0.0.1\r\n" + auth + "Content-Type: text/plain\r\n", "1"), 415,
       "Expected request with `Content-Type: application/json`"},
      {"no type", post("Host: 127.0.0.1\r\n" + auth, "1"), 415, "*"},
      {"jsonx type", post("Host: 127.0.0.1\r\n" + auth + "Content-Type: application/jsonx\r\n", "1"), 415, "*"},
      {"bad json", post(kGood, "{\"id\":"), 400, "*"},
  };
  for (const Case& c : cases) {
    // A new connection for each case, so a refusal that closes the connection cannot affect the
    // next one.
    Socket s(rig.port);
    ASSERT_TRUE(s.connected());
    s.send(c.request);
    const std::string r = s.response();
    EXPECT_EQ(status_of(r), c.status) << c.name << "\n" << r;
    if (c.body != "*") {
      EXPECT_EQ(body_of(r), c.body) << c.name;
    }
    if (!c.header.empty()) {
      EXPECT_TRUE(has_header(r, c.header)) << c.name << "\n" << r;
    }
  }
  Socket s(rig.port);
  s.send(post(kGood, "{\"id\":"));
  // The parser's own detail follows this prefix and is not compared. rfind with position 0 can
  // match only at the start, so 0 means "begins with".
  EXPECT_EQ(body_of(s.response()).rfind("Failed to parse the request body as JSON: ", 0), 0u);
  // Only the accepted requests reached the handler.
  EXPECT_EQ(rig.calls.load(), 5);
}

TEST(McpHttpEndpoint, TheBodyIsCappedAtTwoMebibytesAndMayComeChunked) {
  Rig rig;
  // Two quotes and kMcpBodyLimit - 2 letters make a valid JSON string of exactly the limit, which
  // must still be accepted.
  const std::string at_limit = "\"" + std::string(kMcpBodyLimit - 2, 'a') + "\"";
  {
    Socket s(rig.port);
    s.send(post(kGood, at_limit));
    EXPECT_EQ(status_of(s.response()), 200);
  }
  {
    Socket s(rig.port);
    // The added space is legal after a JSON value, so the one byte too many is the only reason
    // left to refuse this body.
    s.send(post(kGood, at_limit + " "));
    const std::string r = s.response();
    EXPECT_EQ(status_of(r), 413);
    EXPECT_EQ(body_of(r).rfind("Failed to buffer the request body: ", 0), 0u) << body_of(r);
  }
  {
    Socket s(rig.port);
    // The chunks hold 3 bytes, {"a, and 4 bytes, ":2}, so the cut falls inside the key. The
    // handler sees {"a":2} only if they are joined before parsing.
    s.send("POST /mcp HTTP/1.1\r\n" + kGood + "Transfer-Encoding: chunked\r\n\r\n3\r\n{\"a\r\n4\r\n\":2}\r\n0\r\n\r\n");
    const std::string r = s.response();
    EXPECT_EQ(status_of(r), 200);
    EXPECT_EQ(body_of(r), R"({"body":{"a":2},"ws":null})");
  }
  {
    // Chunks adding up to more than the cap.
    Socket s(rig.port);
    std::string chunked = "POST /mcp HTTP/1.1\r\n" + kGood + "Transfer-Encoding: chunked\r\n\r\n";
    const std::string piece(1024 * 1024, 'b');
    // Chunk sizes are hexadecimal: 100000 is 1048576, the size of `piece`. Three of them make 3
    // MiB, and with no Content-Length the server can find the excess only by counting.
    for (int i = 0; i < 3; ++i) chunked += "100000\r\n" + piece + "\r\n";
    chunked += "0\r\n\r\n";
    s.send(chunked);
    EXPECT_EQ(status_of(s.response()), 413);
  }
}

TEST(McpHttpEndpoint, KeepAliveServesRequestAfterRequestAndAWorkspaceChangeShowsAtOnce) {
  Rig rig;
  Socket s(rig.port);
  s.send(post(kGood, "1"));
  EXPECT_EQ(body_of(s.response()), R"({"body":1,"ws":null})");
  // Changes the cell that the server shares, between two requests on one open connection. The next
  // answer must show the new path without a reconnect.
  set_mcp_server_workspace(*rig.cell, std::filesystem::path("/tmp/one"));
  s.send(post(kGood, "2"));
  EXPECT_EQ(body_of(s.response()), R"({"body":2,"ws":"/tmp/one"})");
  set_mcp_server_workspace(*rig.cell, std::nullopt);
  // Both requests leave in one write, so the server has to keep the second while it handles the
  // first and answer them in order.
  s.send(post(kGood, "3") + post(kGood, "4"));
  EXPECT_EQ(body_of(s.response()), R"({"body":3,"ws":null})");
  EXPECT_EQ(body_of(s.response()), R"({"body":4,"ws":null})");
}

TEST(McpHttpEndpoint, HalfABodyThenSilenceIsClosedAtTheDeadlineAndOthersAreServed) {
  // A short deadline, so that the close of the silent client comes well within the 20 seconds a
  // read may wait.
  Rig rig(std::chrono::milliseconds(300));
  Socket silent(rig.port);
  // 100 bytes are announced and 8 are sent, so the body stays incomplete.
  silent.send("POST /mcp HTTP/1.1\r\n" + kGood + "Content-Length: 100\r\n\r\n{\"half\":");
  // Another client is served while the first waits.
  Socket other(rig.port);
  other.send(post(kGood, "5"));
  EXPECT_EQ(status_of(other.response()), 200);
  EXPECT_TRUE(silent.closed_by_server());
  // Checked after the close has been seen: the one call is the other client's, so the half body
  // was dropped without reaching the handler.
  EXPECT_EQ(rig.calls.load(), 1);
  // Closing the silent connection must not have stopped the server for later clients.
  Socket after(rig.port);
  after.send(post(kGood, "6"));
  EXPECT_EQ(status_of(after.response()), 200);
}

TEST(McpHttpEndpoint, TheFirstFreePortOfTheRangeIsTakenAndNoneWhenAllAreHeld) {
  // Two neighbouring ports, both free at first.
  int first = 0;
  for (int tries = 0; tries < 50 && first == 0; ++tries) {
    const int p = free_port();
    // free_port vouches for p alone, so both ports are tried by really listening on them. The two
    // listeners close at the end of each round, which leaves the pair free for the servers below.
    HeldPort a(p), b(p + 1);
    if (a.held && b.held) first = p;
  }
  ASSERT_NE(first, 0);
  auto cell = std::make_shared<McpServerWorkspace>();
  auto echo = [](const std::optional<std::filesystem::path>&, const Json& body) { return body; };
  {
    HeldPort held(first);
    ASSERT_TRUE(held.held);
    // The first port is taken, so the server has to move on to first + 1 and name that one in its
    // URL.
    BuiltinMcpServer server(echo, cell, kToken, McpEndpointOptions{first, first + 1, std::chrono::seconds(5)});
    ASSERT_TRUE(server.url());
    EXPECT_EQ(*server.url(), "http://127.0.0.1:" + std::to_string(first + 1) + "/mcp");
  }
  {
    HeldPort a(first), b(first + 1);
    ASSERT_TRUE(a.held && b.held);
    BuiltinMcpServer server(echo, cell, kToken, McpEndpointOptions{first, first + 1, std::chrono::seconds(5)});
    EXPECT_FALSE(server.url());
  }
  // Without a token nothing is served at all.
  BuiltinMcpServer tokenless(echo, cell, "", McpEndpointOptions{first, first + 1, std::chrono::seconds(5)});
  // Both ports are free again at this point, so the empty URL can come only from the empty token.
  EXPECT_FALSE(tokenless.url());
}

TEST(McpHttpEndpoint, StoppingJoinsTheThreadAndFreesThePort) {
  // Held by pointer so that the server can be destroyed in mid-test while `idle` is still open.
  auto rig = std::make_unique<Rig>();
  const int port = rig->port;
  Socket idle(port);  // an open keep-alive connection does not hold the stop
  idle.send(post(kGood, "1"));
  EXPECT_EQ(status_of(idle.response()), 200);
  rig.reset();
  EXPECT_TRUE(idle.closed_by_server());
  // Tried right after the reset without any waiting, so the listener must be gone by the time the
  // destructor returns.
  HeldPort again(port);
  EXPECT_TRUE(again.held);
}

TEST(McpHttpEndpoint, AFloodOfIdleConnectionsLeavesAtMost64OpenAndATokenHolderIsServed) {
  Rig rig;
  std::vector<std::unique_ptr<Socket>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<Socket>(rig.port));
    ASSERT_TRUE(idle.back()->connected());
  }
  // The idle ones opened before it were all accepted before this one is.
  Socket client(rig.port);
  client.send(post(kGood, "1"));
  EXPECT_EQ(status_of(client.response()), 200);
  EXPECT_EQ(rig.server->open_connections(), kMcpMaxConnections);
  // The oldest went, the newest stay.
  EXPECT_TRUE(idle.front()->closed_by_server());
  // 200 idle connections and the client make 201, and 64 may stay, so 137 have to go: idle[0] to
  // idle[136]. idle[136] is thus the last one closed; the 63 after it and the client remain.
  EXPECT_TRUE(idle[136]->closed_by_server());
  // A head sent byte by byte still gets its answer.
  Socket slow(rig.port);
  // For most of this loop the server holds an unfinished head, which it must go on collecting
  // across many small reads.
  for (const char c : post(kGood, "2")) slow.send(std::string(1, c));
  EXPECT_EQ(body_of(slow.response()), R"({"body":2,"ws":null})");
  EXPECT_EQ(rig.server->open_connections(), kMcpMaxConnections);
  // Destroying the sockets closes them all, leaving `client` and `slow`: the 2 expected below.
  idle.clear();
  client.send(post(kGood, "3"));
  EXPECT_EQ(status_of(client.response()), 200);
  // The server notices the closes on its own thread and in its own time, so the count is waited
  // for rather than read once.
  EXPECT_TRUE(wait_until([&] { return rig.server->open_connections() == 2; }));
}

TEST(McpHttpEndpoint, WhenEveryOpenConnectionIsBusyTheNewcomerIsClosed) {
  Rig rig;
  std::vector<std::unique_ptr<Socket>> busy;
  for (std::size_t i = 0; i < kMcpMaxConnections; ++i) {
    busy.push_back(std::make_unique<Socket>(rig.port));
    // Content-Length says 5 but the last two bytes, "2]", are held back. The server is left
    // waiting for a body, which makes the connection busy and not one that may be closed for a
    // newcomer.
    busy.back()->send(post(kGood, "[1,2]").substr(0, post(kGood, "[1,2]").size() - 2));
  }
  Socket late(rig.port);
  EXPECT_TRUE(late.closed_by_server());
  EXPECT_EQ(rig.server->open_connections(), kMcpMaxConnections);
  // The busy ones were not touched: each finishes its body and is answered.
  for (auto& s : busy) {
    // The missing two bytes complete [1,2]. An answer on each connection shows that none was given
    // up for `late`.
    s->send("2]");
    EXPECT_EQ(body_of(s->response()), R"({"body":[1,2],"ws":null})");
  }
  // Now they wait for a head again, so a newcomer takes the oldest's place.
  Socket next(rig.port);
  next.send(post(kGood, "4"));
  EXPECT_EQ(status_of(next.response()), 200);
  EXPECT_TRUE(busy.front()->closed_by_server());
}

TEST(McpHttpEndpoint, TheCapHitDuringASlowToolCallStillAnswersTheCall) {
  // `entered` tells the test that the handler is running, and `gate` keeps it there until the test
  // lets go. Both are declared before the server and so outlive it and the handler that refers to
  // them.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::promise<void> entered;
  std::atomic<bool> first{true};
  McpEndpointOptions options;
  options.first_port = options.last_port = free_port();
  BuiltinMcpServer server(
      [&](const std::optional<std::filesystem::path>&, const Json& body) {
        // Only the first call blocks. Later ones must skip this branch, because a promise can be
        // set only once and a second set_value would throw.
        if (first.exchange(false)) {
          entered.set_value();
          opened.wait();
        }
        return body;
      },
      std::make_shared<McpServerWorkspace>(), kToken, options);
  ASSERT_TRUE(server.url());
  Socket slow(options.first_port);
  slow.send(post(kGood, "\"slow\""));
  // Without this wait the connections below might be accepted before the slow call begins, and the
  // test would miss its case.
  entered.get_future().wait();
  // The server thread is in the call: these wait in the queue meanwhile.
  std::vector<std::unique_ptr<Socket>> idle;
  // connect() succeeds once the kernel has queued the connection, so it does not need the busy
  // server. 100 is more than the cap of 64, so the cap is reached when the queue is taken up.
  for (int i = 0; i < 100; ++i) idle.push_back(std::make_unique<Socket>(options.first_port));
  // Has to come before the response is read: the handler cannot return until then, and the read
  // would only time out.
  gate.set_value();
  EXPECT_EQ(body_of(slow.response()), "\"slow\"");
  Socket next(options.first_port);
  next.send(post(kGood, "7"));
  EXPECT_EQ(body_of(next.response()), "7");
  // An upper bound, as the exact number at this moment depends on how far the server has got with
  // the queue.
  EXPECT_LE(server.open_connections(), kMcpMaxConnections);
}

TEST(McpHttpEndpoint, TenThousandConnectsAndClosesLeaveNothingOpen) {
  Rig rig;
  for (int i = 0; i < 10000; ++i) {
    Socket s(rig.port);
    ASSERT_TRUE(s.connected());
    // Odd rounds end in a reset and even ones in a normal close, 5000 of each, so both ways of
    // leaving must free the server's side.
    if (i % 2 == 1) s.reset();
  }
  Socket client(rig.port);
  client.send(post(kGood, "1"));
  EXPECT_EQ(status_of(client.response()), 200);
  // Only `client` is still open. The server may need a moment to work through the closes, hence
  // the wait.
  EXPECT_TRUE(wait_until([&] { return rig.server->open_connections() == 1; }));
  EXPECT_EQ(rig.server->failed_accepts(), 0u);
}

// In a child, so the lowered descriptor limit touches nothing else: with
// every descriptor taken the pending connection cannot be accepted, and
// the server retries at its pause instead of spinning; once descriptors are
// free the client is served. The child writes what it saw to a pipe.
TEST(McpHttpEndpoint, OutOfDescriptorsTheServerRetriesEvery50MsAndServesOnceFreed) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(out[0]);
    // If connect fails these stay -1, and the parent's checks then fail on them.
    long failed = -1, elapsed_ms = -1, status = -1;
    {
      // Built after the fork, because a child gets only the thread that called fork; a server
      // started earlier would have no thread here. The inner block also stops the server before
      // the result is written.
      Rig rig;
      Socket client;  // a descriptor of its own before they run out
      const rlimit low{256, 256};
      ::setrlimit(RLIMIT_NOFILE, &low);
      std::vector<int> held;
      // Duplicates a descriptor until dup fails, which uses up the whole process's supply, the
      // server thread's included. The limit of 256 keeps this short.
      for (int fd = ::dup(client.fd()); fd >= 0; fd = ::dup(client.fd())) held.push_back(fd);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<std::uint16_t>(rig.port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const auto start = std::chrono::steady_clock::now();
      // Works although the server cannot accept: the kernel completes the connection and queues
      // it, and needs no new descriptor on this side because `client` already has one.
      if (::connect(client.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        client.send(post(kGood, "1"));
        // Long enough for a spinning server to fail thousands of times.
        wait_until([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(600); });
        // Read before the descriptors are given back, so it counts failures from the time of
        // shortage.
        failed = static_cast<long>(rig.server->failed_accepts());
        elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // From here on accept can succeed, and the request sent earlier is waiting to be read.
        for (const int fd : held) ::close(fd);
        status = status_of(client.response());
      }
    }
    // Three numbers on one line, in the order the parent's sscanf reads them. _exit then ends the
    // child without running the exit handlers or flushing the stdio buffers it inherited from the
    // parent.
    const std::string line = std::to_string(failed) + " " + std::to_string(elapsed_ms) + " " + std::to_string(status);
    (void)!::write(out[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string line;
  char chunk[256];
  // Ends at end of file, which needs every write end closed. That is why the parent closed its own
  // copy first; otherwise this read would never return.
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) line.append(chunk, static_cast<std::size_t>(n));
  ::close(out[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  long failed = -1, elapsed_ms = -1, status = -1;
  // A child that died early leaves an incomplete line, and the test stops here with that line in
  // the message.
  ASSERT_EQ(std::sscanf(line.c_str(), "%ld %ld %ld", &failed, &elapsed_ms, &status), 3) << line;
  EXPECT_GE(failed, 1);
  // One try for each pause, and one more at the start. With a pause of 50 ms and 600 ms gone by,
  // that allows 600 / 50 + 1 = 13, while a spinning server would be far above it.
  EXPECT_LE(failed, elapsed_ms / kMcpAcceptRetry.count() + 1);
  EXPECT_EQ(status, 200);
}

TEST(McpHttpEndpoint, NamesAndCredentialsAreReadStrictly) {
  // Every text is tried both as a host and as an origin. A host has no scheme and an origin must
  // have one, so no case is true for both.
  struct Case {
    std::string text;
    bool host, origin;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", true, false},          {"localhost:7700", true, false},  {"[::1]", true, false},
      {"[::1]:80", true, false},           {"LocalHost", true, false},       {"127.0.0.2", false, false},
      {"localhost:", false, false},        {"localhost:x", false, false},    {"[::1]x", false, false},
      {"http://127.0.0.1:5173", false, true}, {"HTTP://LOCALHOST", false, true}, {"http://[::1]:1", false, true},
      {"http://localhost/", false, false}, {"http://evil.example", false, false}, {"null", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_loopback_host(c.text), c.host) << c.text;
    EXPECT_EQ(is_loopback_origin(c.text), c.origin) << c.text;
  }
  EXPECT_TRUE(bearer_matches("Bearer abc", "abc"));
  // The scheme may be in any case, and spaces around the token are ignored.
  EXPECT_TRUE(bearer_matches("BEARER   abc ", "abc"));
  EXPECT_FALSE(bearer_matches("Bearer abcd", "abc"));
  // Same length as the right token and different only in the last character, while the case before
  // it is one character too long.
  EXPECT_FALSE(bearer_matches("Bearer abd", "abc"));
  EXPECT_FALSE(bearer_matches("Bearerabc", "abc"));
  // An empty token matches nothing, not even an empty credential.
  EXPECT_FALSE(bearer_matches("Bearer ", ""));
  EXPECT_TRUE(is_json_media_type("application/json"));
  EXPECT_TRUE(is_json_media_type("Application/JSON; charset=utf-8"));
  EXPECT_TRUE(is_json_media_type("application/problem+json"));
  // The +json suffix counts only with a name in front of it, and in the last case below json has
  // to be the end of the type, not just a part of it.
  EXPECT_FALSE(is_json_media_type("application/+json"));
  EXPECT_FALSE(is_json_media_type("text/json"));
  EXPECT_FALSE(is_json_media_type("application/json-seq"));
}

}  // namespace
}  // namespace vessarin::mcp_server
