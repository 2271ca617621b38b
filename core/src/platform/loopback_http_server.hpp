// The loopback HTTP server's connection loop, for the few translation units
// that speak HTTP through Boost.Beast over Asio (it brings those headers with
// it; everyone else includes platform/loopback_http.hpp).
//
// One server is one listener on a 127.0.0.1 port on the caller's
// single-threaded runtime: it accepts, keeps the connection cap, and runs
// each connection's loop: read a request head, hand it to the mounted
// routes, write the reply they give, then read the next head (keep-alive),
// close, or drain and close when the peer may still be sending what will not
// be read. The routes decide everything between the head and the reply: what
// to refuse, whether and how to read the body, and what to answer.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "platform/loopback_http.hpp"

namespace vessarin::platform {

using LoopbackRequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;
using LoopbackReply = boost::beast::http::response<boost::beast::http::string_body>;

class LoopbackConnection;

// What a server mounts. Each call runs on the runtime and ends with one of
// the connection's next steps (`read_body`, `send`, `close` or `hand_over`);
// one that takes none leaves the connection to be closed.
class LoopbackRoutes {
 public:
  virtual ~LoopbackRoutes() = default;
  // A request head arrived, or its read failed with `ec`.
  virtual void on_head(LoopbackConnection& connection, boost::beast::error_code ec) = 0;
  // The body `read_body` asked for arrived, or its read failed with `ec`.
  virtual void on_body(LoopbackConnection& connection, boost::beast::error_code ec) = 0;
};

struct LoopbackConnectionTable;

class LoopbackConnection : public std::enable_shared_from_this<LoopbackConnection> {
 public:
  LoopbackConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<LoopbackRoutes> routes,
                     std::shared_ptr<LoopbackConnectionTable> table);
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  void start();

  // The request read so far (its head once `on_head` is called).
  LoopbackRequestParser& parser() { return *parser_; }
  // Reads the rest of the request within the transfer deadline, then calls
  // the routes' `on_body`.
  void read_body();
  // Writes the reply within the transfer deadline; then, with `unread`
  // (the peer may still be sending what will not be read), drains and
  // closes; else reads the next head if the reply keeps the connection
  // alive, or closes.
  void send(LoopbackReply reply, bool unread = false);
  // Closes at once.
  void close();
  // The connection leaves HTTP for another protocol: it leaves the server's
  // count, and its socket (with what was read past the head) is the
  // caller's.
  boost::beast::tcp_stream hand_over();

  // Since when the connection waits for a request head, or none while a
  // request is read, handled or answered.
  const std::optional<std::chrono::steady_clock::time_point>& waiting_since() const { return waiting_since_; }

 private:
  void leave_table();
  void read_head();
  void drain_and_close();
  void drain_more();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<LoopbackRequestParser> parser_;
  std::shared_ptr<LoopbackRoutes> routes_;
  std::shared_ptr<LoopbackConnectionTable> table_;
  std::list<LoopbackConnection*>::iterator place_;
  std::optional<std::chrono::steady_clock::time_point> waiting_since_;
  std::vector<char> drain_;
  std::size_t drained_ = 0;
};

// The listening port and its accept loop.
class LoopbackHttpServer : public std::enable_shared_from_this<LoopbackHttpServer> {
 public:
  LoopbackHttpServer(boost::asio::io_context& ioc, boost::asio::ip::tcp::acceptor acceptor,
                     std::shared_ptr<LoopbackRoutes> routes, const LoopbackConnectionRules& rules,
                     std::shared_ptr<LoopbackHttpFigures> figures = std::make_shared<LoopbackHttpFigures>());

  // Starts accepting; call once, on or before the runtime runs.
  void start();
  // Closes the port at once; open connections stay until the runtime goes.
  void close();

  std::uint16_t port() const { return port_; }
  const std::shared_ptr<LoopbackHttpFigures>& figures() const;

 private:
  void accept_next();

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  std::shared_ptr<LoopbackRoutes> routes_;
  std::shared_ptr<LoopbackConnectionTable> table_;
  std::uint16_t port_ = 0;
};

// A listener on 127.0.0.1:`port` (0: one the system picks), or none when the
// port cannot be bound. A restarted server may take its port while old
// connections linger in TIME_WAIT; a port another program listens on still
// fails.
std::optional<boost::asio::ip::tcp::acceptor> bind_loopback(boost::asio::io_context& ioc, std::uint16_t port);

// Runs the runtime until it is stopped: a handler that throws ends only its
// own work, and the server goes on.
void run_loopback_runtime(boost::asio::io_context& ioc);

}  // namespace vessarin::platform
