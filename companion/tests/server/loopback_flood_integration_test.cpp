// Both local servers over the one loopback server, under the same floods:
// idle connections past the cap, every connection busy, ten thousand connects
// and closes, and a process out of descriptors. Each row is a real server on
// a free port (the built-in MCP endpoint, the phone server) with a request
// it answers and one it is still reading.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mcp_server/http_endpoint.hpp"
#include "platform/loopback_http.hpp"
#include "server/phone_server.hpp"
#include "support/wait.hpp"

namespace vessarin::remote::mod {
namespace {

namespace vt = ::vessarin::testing;
using platform::kLoopbackAcceptRetry;
using platform::kLoopbackMaxConnections;

class Socket {
 public:
  explicit Socket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const sockaddr_in addr = loopback(port);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  }
  // A socket not connected yet.
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {}
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }
  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // Closes with a reset instead of the usual FIN.
  void reset() {
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  void send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // The status of one whole response; 0 when the connection closed first.
  int status() {
    for (;;) {
      const std::size_t end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::size_t length = 0;
        std::string head = buf_.substr(0, end);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (const std::size_t at = head.find("content-length:"); at != std::string::npos) {
          length = std::stoul(head.substr(at + 15));
        }
        if (buf_.size() >= end + 4 + length) {
          const int code = buf_.size() >= 12 ? std::stoi(buf_.substr(9, 3)) : 0;
          buf_.erase(0, end + 4 + length);
          return code;
        }
      }
      if (!read_more()) return 0;
    }
  }
  // Whether the server closed the connection (within a generous wait).
  bool closed_by_server() {
    while (read_more()) {
    }
    return eof_;
  }

 private:
  bool read_more() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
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

// A port nothing listens on now.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Socket::loopback(0);
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// One server running, as the floods see it.
class Served {
 public:
  virtual ~Served() = default;
  virtual std::uint16_t port() const = 0;
  virtual std::size_t open_connections() const = 0;
  virtual std::uint64_t failed_accepts() const = 0;
  // A request the server answers with `answered_status()`, keeping the
  // connection open.
  virtual std::string request() const = 0;
  virtual int answered_status() const = 0;
  // A request whose last two bytes are `busy_tail()`; sent without them, the
  // server is reading its body.
  virtual std::string busy_request() const = 0;
  std::string busy_head() const {
    const std::string whole = busy_request();
    return whole.substr(0, whole.size() - 2);
  }
  std::string busy_tail() const {
    const std::string whole = busy_request();
    return whole.substr(whole.size() - 2);
  }
};

const std::string kToken = "tok_abcdefghijklmnopqrstuvwxyz0123456789ABCDE";

class ServedMcp final : public Served {
 public:
  ServedMcp() {
    mcp_server::McpEndpointOptions options;
    options.first_port = options.last_port = free_port();
    port_ = static_cast<std::uint16_t>(options.first_port);
    server_ = std::make_unique<mcp_server::BuiltinMcpServer>(
        [](const std::optional<std::filesystem::path>&, const Json& body) { return body; },
        std::make_shared<mcp_server::McpServerWorkspace>(), kToken, options);
  }
  std::uint16_t port() const override { return port_; }
  std::size_t open_connections() const override { return server_->open_connections(); }
  std::uint64_t failed_accepts() const override { return server_->failed_accepts(); }
  std::string request() const override { return post("1"); }
  int answered_status() const override { return 200; }
  std::string busy_request() const override { return post("[1,2]"); }

 private:
  static std::string post(const std::string& body) {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  std::uint16_t port_ = 0;
  std::unique_ptr<mcp_server::BuiltinMcpServer> server_;
};

class ServedPhone final : public Served {
 public:
  ServedPhone() {
    PhoneServerArgs args;
    args.events = std::make_shared<EventChannel>();
    args.hub = std::make_shared<PhoneHub>();
    args.workspace = std::make_shared<CurrentWorkspaceSlot>();
    args.label = std::make_shared<ConfiguredPhoneLabel>();
    args.public_url = std::make_shared<PublicUrlSlot>();
    PhoneServerPorts ports;
    ports.preferred = 0;
    ports.preferred_attempts = 1;
    ports.fallback_first = 1;
    ports.fallback_last = 0;
    // Longer than a read here waits: only the cap closes a connection.
    ports.header_deadline = std::chrono::minutes(2);
    handle_ = start_phone_server(args, ports);
    if (handle_.address) port_ = static_cast<std::uint16_t>(std::stoi(handle_.address->substr(handle_.address->rfind(':') + 1)));
  }
  ~ServedPhone() override {
    handle_.stop.fire();
    EXPECT_TRUE(vt::wait_until([&] { return handle_.has_exited(); }));
  }
  std::uint16_t port() const override { return port_; }
  std::size_t open_connections() const override { return handle_.figures->open_connections.load(); }
  std::uint64_t failed_accepts() const override { return handle_.figures->failed_accepts.load(); }
  std::string request() const override { return "GET /nowhere HTTP/1.1\r\n" + host() + "\r\n"; }
  int answered_status() const override { return 404; }
  std::string busy_request() const override {
    return "POST /nowhere HTTP/1.1\r\n" + host() + "Content-Length: 5\r\n\r\n[1,2]";
  }

 private:
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }
  PhoneServerHandle handle_;
  std::uint16_t port_ = 0;
};

struct ServerRow {
  const char* name;
  std::function<std::unique_ptr<Served>()> start;
};

void PrintTo(const ServerRow& row, std::ostream* os) { *os << row.name; }

const ServerRow kServers[] = {
    {"McpEndpoint", [] { return std::unique_ptr<Served>(std::make_unique<ServedMcp>()); }},
    {"PhoneServer", [] { return std::unique_ptr<Served>(std::make_unique<ServedPhone>()); }},
};

class LoopbackFlood : public ::testing::TestWithParam<ServerRow> {
 protected:
  void SetUp() override {
    server = GetParam().start();
    ASSERT_NE(server->port(), 0);
  }
  std::unique_ptr<Served> server;
};

TEST_P(LoopbackFlood, IdleConnectionsPastTheCapCloseTheOldestAndARequestIsServed) {
  std::vector<std::unique_ptr<Socket>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<Socket>(server->port()));
    ASSERT_TRUE(idle.back()->connected());
  }
  // The idle ones opened before it were all accepted before this one is.
  Socket client(server->port());
  client.send(server->request());
  EXPECT_EQ(client.status(), server->answered_status());
  EXPECT_EQ(server->open_connections(), kLoopbackMaxConnections);
  EXPECT_TRUE(idle.front()->closed_by_server());
  EXPECT_TRUE(idle[136]->closed_by_server());
  // A head sent byte by byte still gets its answer.
  Socket slow(server->port());
  for (const char c : server->request()) slow.send(std::string(1, c));
  EXPECT_EQ(slow.status(), server->answered_status());
  EXPECT_EQ(server->open_connections(), kLoopbackMaxConnections);
  idle.clear();
  client.send(server->request());
  EXPECT_EQ(client.status(), server->answered_status());
  EXPECT_TRUE(vt::wait_until([&] { return server->open_connections() == 2; }));
}

TEST_P(LoopbackFlood, WhenEveryOpenConnectionIsBusyTheNewcomerIsClosed) {
  std::vector<std::unique_ptr<Socket>> busy;
  for (std::size_t i = 0; i < kLoopbackMaxConnections; ++i) {
    busy.push_back(std::make_unique<Socket>(server->port()));
    busy.back()->send(server->busy_head());
  }
  Socket late(server->port());
  EXPECT_TRUE(late.closed_by_server());
  EXPECT_EQ(server->open_connections(), kLoopbackMaxConnections);
  // The busy ones were not touched: each finishes its body and is answered.
  for (auto& s : busy) {
    s->send(server->busy_tail());
    EXPECT_NE(s->status(), 0);
  }
  // Now they wait for a head again, so a newcomer takes the oldest's place.
  Socket next(server->port());
  next.send(server->request());
  EXPECT_EQ(next.status(), server->answered_status());
  EXPECT_TRUE(busy.front()->closed_by_server());
}

TEST_P(LoopbackFlood, TenThousandConnectsAndClosesLeaveNothingOpen) {
  for (int i = 0; i < 10000; ++i) {
    Socket s(server->port());
    ASSERT_TRUE(s.connected());
    if (i % 2 == 1) s.reset();
  }
  Socket client(server->port());
  client.send(server->request());
  EXPECT_EQ(client.status(), server->answered_status());
  EXPECT_TRUE(vt::wait_until([&] { return server->open_connections() == 1; }));
  EXPECT_EQ(server->failed_accepts(), 0u);
}

// In a child, so the lowered descriptor limit touches nothing else: with
// every descriptor taken the pending connection cannot be accepted, and the
// server retries at its pause instead of spinning; once descriptors are free
// the client is served. The child writes what it saw to a pipe.
TEST_P(LoopbackFlood, OutOfDescriptorsTheServerRetriesAtItsPauseAndServesOnceFreed) {
  server.reset();
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(out[0]);
    long failed = -1, elapsed_ms = -1, status = -1;
    {
      std::unique_ptr<Served> child = GetParam().start();
      Socket client;  // a descriptor of its own before they run out
      const rlimit low{256, 256};
      ::setrlimit(RLIMIT_NOFILE, &low);
      std::vector<int> held;
      for (int fd = ::dup(client.fd()); fd >= 0; fd = ::dup(client.fd())) held.push_back(fd);
      const sockaddr_in addr = Socket::loopback(child->port());
      const auto start = std::chrono::steady_clock::now();
      if (::connect(client.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        client.send(child->request());
        // Long enough for a spinning server to fail thousands of times.
        vt::wait_until([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(600); });
        failed = static_cast<long>(child->failed_accepts());
        elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        for (const int fd : held) ::close(fd);
        status = client.status() == child->answered_status() ? 1 : 0;
      }
    }
    const std::string line = std::to_string(failed) + " " + std::to_string(elapsed_ms) + " " + std::to_string(status);
    (void)!::write(out[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string line;
  char chunk[256];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) line.append(chunk, static_cast<std::size_t>(n));
  ::close(out[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  long failed = -1, elapsed_ms = -1, served = -1;
  ASSERT_EQ(std::sscanf(line.c_str(), "%ld %ld %ld", &failed, &elapsed_ms, &served), 3) << line;
  EXPECT_GE(failed, 1);
  EXPECT_LE(failed, elapsed_ms / kLoopbackAcceptRetry.count() + 1);
  EXPECT_EQ(served, 1);
}

INSTANTIATE_TEST_SUITE_P(BothServers, LoopbackFlood, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<ServerRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessarin::remote::mod
