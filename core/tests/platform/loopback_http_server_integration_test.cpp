// The loopback server itself, with routes of the test's own over real
// sockets: the cap a server passes is kept (the longest idle goes, or the
// newcomer when every one is busy), a connection handed over leaves the
// count, and the accept loop serves on after connects and resets.
#include "platform/loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/wait.hpp"

namespace vessarin::platform {
namespace {

namespace http = boost::beast::http;
using vessarin::testing::wait_until;

class Socket {
 public:
  explicit Socket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  bool connected() const { return connected_; }
  void send(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Everything until `until` arrived or the server closed; "" on silence.
  std::string read_until(const std::string& until, int times = 1) {
    while (count(until) < times && read_more()) {
    }
    return buf_;
  }
  bool closed_by_server() {
    while (read_more()) {
    }
    return eof_;
  }

 private:
  int count(const std::string& what) const {
    int n = 0;
    for (std::size_t at = buf_.find(what); at != std::string::npos; at = buf_.find(what, at + 1)) ++n;
    return n;
  }
  bool read_more() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return false;
    char chunk[4096];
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

// Answers "ok" to every request once its body is in; "/upgrade" takes the
// connection out of HTTP and writes one line on the raw socket.
class EchoRoutes final : public LoopbackRoutes {
 public:
  void on_head(LoopbackConnection& c, boost::beast::error_code ec) override {
    if (ec) return c.close();
    c.read_body();
  }
  void on_body(LoopbackConnection& c, boost::beast::error_code ec) override {
    if (ec) return c.close();
    const auto& req = c.parser().get();
    if (req.target() == "/upgrade") {
      auto stream = std::make_shared<boost::beast::tcp_stream>(c.hand_over());
      static const std::string kLine = "raw\n";
      stream->async_write_some(boost::asio::buffer(kLine), [stream](boost::beast::error_code, std::size_t) {});
      handed_over.push_back(stream);
      return;
    }
    LoopbackReply res;
    res.version(req.version());
    res.result(http::status::ok);
    res.body() = "ok";
    res.prepare_payload();
    res.keep_alive(req.keep_alive());
    c.send(std::move(res));
  }
  std::vector<std::shared_ptr<boost::beast::tcp_stream>> handed_over;
};

// A server with a cap of three on its own thread.
struct Rig {
  Rig() {
    LoopbackConnectionRules rules;
    rules.max_connections = 3;
    // Longer than a read waits: only the cap closes a connection here.
    rules.head_deadline = std::chrono::minutes(2);
    std::promise<std::uint16_t> bound;
    thread = std::thread([this, rules, &bound] {
      auto acceptor = bind_loopback(ioc, 0);
      if (!acceptor) {
        bound.set_value(0);
        return;
      }
      server = std::make_shared<LoopbackHttpServer>(ioc, std::move(*acceptor), std::make_shared<EchoRoutes>(), rules,
                                                    figures);
      server->start();
      bound.set_value(server->port());
      run_loopback_runtime(ioc);
    });
    port = bound.get_future().get();
  }
  ~Rig() {
    boost::asio::post(ioc, [this] {
      if (server) server->close();
      ioc.stop();
    });
    thread.join();
  }
  std::size_t open() const { return figures->open_connections.load(); }

  boost::asio::io_context ioc{1};
  std::shared_ptr<LoopbackHttpFigures> figures = std::make_shared<LoopbackHttpFigures>();
  std::shared_ptr<LoopbackHttpServer> server;
  std::thread thread;
  std::uint16_t port = 0;
};

const std::string kGet = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";

TEST(LoopbackHttpServer, TheCapAServerPassesIsKeptTheLongestIdleGoingFirst) {
  Rig rig;
  ASSERT_NE(rig.port, 0);
  Socket first(rig.port), second(rig.port);
  ASSERT_TRUE(wait_until([&] { return rig.open() == 2; }));
  // The first has served a request since: the second has waited longer.
  first.send(kGet);
  EXPECT_NE(first.read_until("ok").find("200 OK"), std::string::npos);
  Socket third(rig.port);
  ASSERT_TRUE(wait_until([&] { return rig.open() == 3; }));
  Socket fourth(rig.port);
  EXPECT_TRUE(second.closed_by_server());
  fourth.send(kGet);
  EXPECT_NE(fourth.read_until("ok").find("200 OK"), std::string::npos);
  EXPECT_EQ(rig.open(), 3u);
  first.send(kGet);
  const std::string twice = first.read_until("OK\r\n", 2);
  EXPECT_NE(twice.find("200 OK", twice.find("200 OK") + 1), std::string::npos) << twice;
}

TEST(LoopbackHttpServer, WithEveryConnectionBusyTheNewcomerIsClosedAndAHandedOverOneLeavesTheCount) {
  Rig rig;
  ASSERT_NE(rig.port, 0);
  std::vector<std::unique_ptr<Socket>> busy;
  for (int i = 0; i < 3; ++i) {
    busy.push_back(std::make_unique<Socket>(rig.port));
    busy.back()->send("POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4\r\n\r\nab");
  }
  Socket late(rig.port);
  EXPECT_TRUE(late.closed_by_server());
  EXPECT_EQ(rig.open(), 3u);
  for (auto& s : busy) {
    s->send("cd");
    EXPECT_NE(s->read_until("ok").find("200 OK"), std::string::npos);
  }
  Socket raw(rig.port);
  raw.send("GET /upgrade HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(raw.read_until("raw\n"), "raw\n");
  // It took the place of the longest idle and then left the count.
  EXPECT_TRUE(wait_until([&] { return rig.open() == 2; }));
  EXPECT_TRUE(busy.front()->closed_by_server());
  Socket next(rig.port);
  next.send(kGet);
  EXPECT_NE(next.read_until("ok").find("200 OK"), std::string::npos);
  EXPECT_EQ(rig.open(), 3u);
  EXPECT_EQ(rig.figures->failed_accepts.load(), 0u);
}

}  // namespace
}  // namespace vessarin::platform
