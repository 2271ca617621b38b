// The /watch session over Boost.Beast's WebSocket stream.
#include "server/session_socket.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "webpush/push_store.hpp"

namespace vessarin::remote::mod {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;

// How long the 101 and a closing handshake may take before the socket is
// dropped: a phone that reads nothing never takes a close frame.
constexpr std::chrono::seconds kSessionHandshakeDeadline{5};
constexpr std::size_t kSessionWriteBuffer = 128 * 1024;

class PhoneSession : public std::enable_shared_from_this<PhoneSession> {
 public:
  PhoneSession(beast::tcp_stream stream, PhoneSessionArgs args, std::shared_ptr<PhoneSessionGate> gate)
      : ws_(std::move(stream)), args_(std::move(args)), gate_(std::move(gate)), ping_timer_(ws_.get_executor()) {}

  void start(http::request<http::string_body> request) {
    // The HTTP side's deadlines end here; the WebSocket layer keeps its own.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeout;
    timeout.handshake_timeout = kSessionHandshakeDeadline;
    timeout.idle_timeout = websocket::stream_base::none();
    timeout.keep_alive_pings = false;
    ws_.set_option(timeout);
    ws_.read_message_max(kPhoneMessageLimit);
    ws_.write_buffer_bytes(kSessionWriteBuffer);
    ws_.auto_fragment(false);
    auto req = std::make_shared<http::request<http::string_body>>(std::move(request));
    ws_.async_accept(*req, [self = shared_from_this(), req](beast::error_code ec) { self->on_accept(ec); });
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return end();
    std::weak_ptr<PhoneSession> weak = weak_from_this();
    sub_.emplace(args_.events->subscribe([gate = gate_, weak] {
      gate->post([weak] {
        if (auto self = weak.lock()) self->pump();
      });
    }));
    const std::string key = args_.push ? webpush::vapid_public_key(*args_.push) : std::string();
    auto hello = std::make_shared<const std::string>(build_hello_text(*args_.hub, key));
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(*hello), [self = shared_from_this(), hello](beast::error_code wec, std::size_t) {
      self->writing_ = false;
      if (wec || self->ended_) return self->end();
      self->on_greeted();
    });
  }

  void on_greeted() {
    try {
      args_.hub->notify_change();
    } catch (const std::exception&) {
      // The window's callback failing does not end the phone's session.
    }
    live_ = true;
    arm_ping();
    read();
    pump();
  }

  void arm_ping() {
    ping_timer_.expires_after(args_.ping_period);
    ping_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->ended_) return;
      // A tick while the last ping still waits folds into it: late, never a burst.
      self->ping_due_ = true;
      self->arm_ping();
      self->pump();
    });
  }

  void read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec || ended_) return end();
    if (!ws_.got_text()) {
      in_.consume(in_.size());
      return read();
    }
    const std::string text = beast::buffers_to_string(in_.data());
    in_.consume(in_.size());
    if (is_keepalive_ping(text)) {
      // The next read waits for this Pong, so a phone that only sends
      // keep-alives cannot pile answers up.
      pong_due_ = true;
      return pump();
    }
    handle_phone_text(text, *args_.hub, args_.push.get());
    if (!ended_) read();
  }

  // Sends the next message when the socket is free, taking control messages
  // and channel frames in turn.
  void pump() {
    if (!live_ || ended_ || writing_) return;
    const bool control_first = (round_++ % 2) == 0;
    if (control_first && send_control()) return;
    if (send_frame()) return;
    if (!control_first) send_control();
  }

  bool send_control() {
    if (pong_due_) {
      pong_due_ = false;
      write_text(std::make_shared<const std::string>(kPongText), true);
      return true;
    }
    if (ping_due_) {
      ping_due_ = false;
      writing_ = true;
      ws_.async_ping({}, [self = shared_from_this()](beast::error_code ec) { self->on_written(ec, false); });
      return true;
    }
    return false;
  }

  bool send_frame() {
    if (!sub_) return false;
    ChannelReceive got = sub_->try_receive();
    if (auto* text = std::get_if<ChannelText>(&got)) {
      write_text(std::move(text->text), false);
      return true;
    }
    if (std::holds_alternative<ChannelLagged>(got)) {
      close_lagged();
      return true;
    }
    if (std::holds_alternative<ChannelClosed>(got)) {
      end();
      return true;
    }
    return false;
  }

  void write_text(std::shared_ptr<const std::string> text, bool was_pong) {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(*text), [self = shared_from_this(), text, was_pong](beast::error_code ec, std::size_t) {
      self->on_written(ec, was_pong);
    });
  }

  void on_written(beast::error_code ec, bool was_pong) {
    writing_ = false;
    if (ec || ended_) return end();
    if (was_pong) read();
    pump();
  }

  // Frames were lost: the phone is told by a close (1013) and reconnects to
  // resync, instead of showing a question or a run whose end it never got.
  void close_lagged() {
    ended_ = true;
    sub_.reset();
    ping_timer_.cancel();
    ws_.async_close(websocket::close_reason(websocket::close_code::try_again_later),
                    [self = shared_from_this()](beast::error_code) { self->drop_socket(); });
  }

  void end() {
    ended_ = true;
    sub_.reset();
    ping_timer_.cancel();
    drop_socket();
  }

  void drop_socket() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  websocket::stream<beast::tcp_stream> ws_;
  PhoneSessionArgs args_;
  std::shared_ptr<PhoneSessionGate> gate_;
  asio::steady_timer ping_timer_;
  std::optional<EventSubscription> sub_;
  beast::flat_buffer in_;
  unsigned round_ = 0;
  bool live_ = false;
  bool writing_ = false;
  bool pong_due_ = false;
  bool ping_due_ = false;
  bool ended_ = false;
};

}  // namespace

void PhoneSessionGate::post(std::function<void()> work) {
  std::lock_guard lock(mu_);
  if (ioc_) asio::post(*ioc_, std::move(work));
}

void PhoneSessionGate::shut() {
  std::lock_guard lock(mu_);
  ioc_ = nullptr;
}

void start_phone_session(beast::tcp_stream stream, http::request<http::string_body> request, PhoneSessionArgs args,
                         std::shared_ptr<PhoneSessionGate> gate) {
  if (!args.events || !args.hub || !gate) return;
  std::make_shared<PhoneSession>(std::move(stream), std::move(args), std::move(gate))->start(std::move(request));
}

}  // namespace vessarin::remote::mod
