// A relay for the relay link tests: a Boost.Beast WebSocket server on
// 127.0.0.1 (put a TlsFront before it for wss://) that records each dial's
// request target and the texts it receives, counts pings, and lets the test
// send, close or drop each connection. Everything runs on one thread of its
// own; the test's calls post into it.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vessarin::testing {

// Plays the relay's side of a link: accept takes a TCP connection and reads the upgrade request
// itself so that its target can be kept, and on_request finishes the WebSocket handshake and
// records the connection. From then on read collects texts and pump sends queued ones. Tests name
// connections by their index in conns_, in order of finished handshakes. What the test thread
// reads is guarded by mu_, while the send queue and its writing flag are touched on the io thread
// alone. Queries for an index not there yet give empty values, so they can be polled.
class RelayStandIn {
  using tcp = boost::asio::ip::tcp;
  struct Conn;

 public:
  RelayStandIn() : acceptor_(ioc_, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
    // The first accept is started before the thread, so run() finds work and does not return at
    // once.
    accept();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~RelayStandIn() {
    boost::asio::post(ioc_, [this] {
      boost::beast::error_code ignored;
      acceptor_.close(ignored);
      std::lock_guard lock(mu_);
      for (auto& c : conns_) c->ws.next_layer().socket().close(ignored);
    });
    work_done_ = true;
    // stop() makes run() return although an accept and reads may be pending, so join() can finish.
    ioc_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  // Connections whose WebSocket handshake completed, in order.
  std::size_t dials() const {
    std::lock_guard lock(mu_);
    return conns_.size();
  }
  // TCP connections accepted (a refused handshake counts too).
  std::size_t accepted() const { return accepted_.load(); }
  std::string target(std::size_t i) const {
    std::lock_guard lock(mu_);
    return i < conns_.size() ? conns_[i]->target : std::string();
  }
  std::vector<std::string> texts(std::size_t i) const {
    std::lock_guard lock(mu_);
    return i < conns_.size() ? conns_[i]->texts : std::vector<std::string>();
  }
  std::size_t pings(std::size_t i) const {
    std::lock_guard lock(mu_);
    return i < conns_.size() ? conns_[i]->pings : 0;
  }
  // An index not recorded yet counts as not ended, so a wait on it lasts until the connection has
  // come and gone.
  bool ended(std::size_t i) const {
    std::lock_guard lock(mu_);
    return i < conns_.size() && conns_[i]->ended;
  }

  void send(std::size_t i, std::string text) {
    // The test thread only looks the connection up; queue and socket are touched in the posted
    // handler, whose captured pointer keeps the connection alive until it runs. An unknown index
    // is ignored.
    std::shared_ptr<Conn> c = conn(i);
    if (!c) return;
    boost::asio::post(ioc_, [c, text = std::move(text)]() mutable {
      c->out.push_back(std::move(text));
      pump(c);
    });
  }
  // A close frame with the code (none: a close frame without a payload).
  void close(std::size_t i, std::optional<std::uint16_t> code, std::string reason = {}) {
    std::shared_ptr<Conn> c = conn(i);
    if (!c) return;
    boost::asio::post(ioc_, [c, code, reason] {
      // A default close_reason has no code and goes out with an empty payload, so a reason text
      // given without a code is dropped.
      boost::beast::websocket::close_reason r;
      if (code) {
        r.code = *code;
        r.reason = reason;
      }
      c->ws.async_close(r, [c](boost::beast::error_code) {});
    });
  }
  // The TCP connection closed without a close frame.
  void drop(std::size_t i) {
    std::shared_ptr<Conn> c = conn(i);
    if (!c) return;
    boost::asio::post(ioc_, [c] {
      boost::beast::error_code ignored;
      c->ws.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
      c->ws.next_layer().socket().close(ignored);
    });
  }

 private:
  struct Conn {
    explicit Conn(tcp::socket s) : ws(std::move(s)) {}
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws;
    // Holds the HTTP request's bytes first and the WebSocket messages afterwards; read empties it
    // after each message, or texts would run together.
    boost::beast::flat_buffer buffer;
    boost::beast::http::request<boost::beast::http::string_body> request;
    std::string target;
    std::vector<std::string> texts;
    std::size_t pings = 0;
    std::deque<std::string> out;
    bool writing = false;
    bool ended = false;
    // Points at the owner's mutex for the ping callback, which has nothing but a Conn pointer to
    // work with.
    std::mutex* mu = nullptr;
  };

  std::shared_ptr<Conn> conn(std::size_t i) const {
    std::lock_guard lock(mu_);
    return i < conns_.size() ? conns_[i] : nullptr;
  }

  void accept() {
    acceptor_.async_accept([this](boost::beast::error_code ec, tcp::socket socket) {
      // An error, such as the acceptor being closed, ends the chain here; otherwise each accepted
      // connection starts the next accept.
      if (ec) return;
      // Counted before any byte is read, so a connection that never completes a request shows here
      // but not in dials().
      ++accepted_;
      auto c = std::make_shared<Conn>(std::move(socket));
      c->mu = &mu_;
      boost::beast::http::async_read(c->ws.next_layer(), c->buffer, c->request,
                                     [this, c](boost::beast::error_code rec, std::size_t) {
                                       if (rec) return;
                                       on_request(c);
                                     });
      accept();
    });
  }

  void on_request(const std::shared_ptr<Conn>& c) {
    // Zero lifts Beast's limit on message size, so large texts arrive whole.
    c->ws.read_message_max(0);
    // The stream keeps its callback: a plain pointer, or the connection would
    // hold itself and never be freed.
    Conn* raw = c.get();
    c->ws.control_callback([raw](boost::beast::websocket::frame_type kind, boost::beast::string_view) {
      if (kind != boost::beast::websocket::frame_type::ping) return;
      std::lock_guard lock(*raw->mu);
      ++raw->pings;
    });
    c->ws.async_accept(c->request, [this, c](boost::beast::error_code ec) {
      if (ec) return;
      {
        std::lock_guard lock(mu_);
        // Target and entry appear under one lock, so a test that sees the dial counted also sees
        // its target.
        c->target = std::string(c->request.target());
        conns_.push_back(c);
      }
      read(c);
    });
  }

  void read(const std::shared_ptr<Conn>& c) {
    c->ws.async_read(c->buffer, [this, c](boost::beast::error_code ec, std::size_t) {
      std::lock_guard lock(mu_);
      if (ec) {
        c->ended = true;
        return;
      }
      // Binary messages are read and discarded.
      if (c->ws.got_text()) c->texts.push_back(boost::beast::buffers_to_string(c->buffer.data()));
      c->buffer.consume(c->buffer.size());
      // Posted, so the next read starts after this handler has released mu_.
      boost::asio::post(ioc_, [this, c] { read(c); });
    });
  }

  static void pump(const std::shared_ptr<Conn>& c) {
    // Beast allows one write at a time on a stream. A text queued during a write waits, and the
    // completion handler calls pump again until the queue is empty.
    if (c->writing || c->out.empty()) return;
    c->writing = true;
    // The text must outlive the asynchronous write, so the handler shares its ownership.
    auto text = std::make_shared<std::string>(std::move(c->out.front()));
    c->out.pop_front();
    c->ws.text(true);
    c->ws.async_write(boost::asio::buffer(*text), [c, text](boost::beast::error_code ec, std::size_t) {
      c->writing = false;
      if (!ec) pump(c);
    });
  }

  // Declared first and so destroyed last: the acceptor and the sockets in conns_ depend on it.
  boost::asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> work_done_{false};
  std::atomic<std::size_t> accepted_{0};
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Conn>> conns_;
};

}  // namespace vessarin::testing
