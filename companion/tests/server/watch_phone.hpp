// A phone's page for the /watch tests: one Boost.Beast WebSocket client over
// a loopback socket, read and written from one thread at a time. It counts
// the server's pings (seen while a read waits) and keeps the close code.
#pragma once

#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace vessarin::testing {

// A phone: one WebSocket to the server, read and written from the test's
// thread (or one thread of its own).
class WatchPhone {
  using tcp = boost::asio::ip::tcp;

 public:
  // `rcvbuf`: a small receive buffer makes a phone that reads nothing fill
  // up quickly.
  WatchPhone(std::uint16_t port, const std::string& target, int rcvbuf = 0) {
    tcp::socket& sock = ws_.next_layer();
    sock.open(tcp::v4());
    if (rcvbuf > 0) sock.set_option(boost::asio::socket_base::receive_buffer_size(rcvbuf));
    // A stuck server fails the test instead of hanging it.
    timeval limit{60, 0};
    ::setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    boost::beast::error_code ec;
    sock.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port), ec);
    if (ec) return;
    ws_.read_message_max(0);
    ws_.control_callback([this](boost::beast::websocket::frame_type kind, boost::beast::string_view payload) {
      if (kind == boost::beast::websocket::frame_type::ping) {
        if (!payload.empty()) ++nonempty_pings_;
        ++pings_;
      }
    });
    ws_.handshake("127.0.0.1:" + std::to_string(port), target, ec);
    open_ = !ec;
  }

  bool open() const { return open_; }

  // The next text; none once the socket ended (the close code is kept).
  std::optional<std::string> read() {
    boost::beast::flat_buffer buffer;
    boost::beast::error_code ec;
    ws_.read(buffer, ec);
    if (ec) {
      close_code_ = ws_.reason().code;
      return std::nullopt;
    }
    return boost::beast::buffers_to_string(buffer.data());
  }

  bool send(const std::string& text) {
    boost::beast::error_code ec;
    ws_.text(true);
    ws_.write(boost::asio::buffer(text), ec);
    return !ec;
  }
  bool send_binary(const std::string& bytes) {
    boost::beast::error_code ec;
    ws_.binary(true);
    ws_.write(boost::asio::buffer(bytes), ec);
    return !ec;
  }

  // Drops the connection with a reset, as a phone that vanishes.
  void vanish() {
    boost::beast::error_code ec;
    ws_.next_layer().set_option(boost::asio::socket_base::linger(true, 0), ec);
    ws_.next_layer().close(ec);
  }

  // Ends the connection under a read that waits on another thread (which
  // then gives none): a test's time limit for a server that stays quiet.
  void shut_down() {
    boost::beast::error_code ec;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, ec);
  }

  int pings() const { return pings_.load(); }
  int nonempty_pings() const { return nonempty_pings_.load(); }
  std::uint16_t close_code() const { return close_code_; }

 private:
  boost::asio::io_context ioc_;
  boost::beast::websocket::stream<tcp::socket> ws_{ioc_};
  bool open_ = false;
  std::atomic<int> pings_{0};
  std::atomic<int> nonempty_pings_{0};
  std::uint16_t close_code_ = 0;
};

}  // namespace vessarin::testing
