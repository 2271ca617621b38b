// The relay links over Boost.Beast's WebSocket client, plain or over TLS.
#include "server/relay_link.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <variant>

#include "remote/frames.hpp"
#include "tools/web/url_rules.hpp"
#include "util/time.hpp"
#include "webpush/push_store.hpp"

namespace vessarin::remote::mod {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// How often a wait on a clock other than the system's looks at it.
constexpr std::int64_t kRelayClockPollMs = 10;

// The caller's log callback takes the line when one is set; otherwise it goes to stderr, flushed
// at once so it shows even when stderr is redirected to a buffered file.
void relay_line(const RelayLinkOptions& options, const std::string& line) {
  if (options.log) {
    options.log(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// One wait of a relay link: on the system's time a plain timer; on another
// clock (a test's) the clock is looked at every few milliseconds, so the
// wait ends when that clock has moved on.
class RelayClockWait : public std::enable_shared_from_this<RelayClockWait> {
 public:
  RelayClockWait(const asio::any_io_executor& ex, const Clock* clock) : timer_(ex), clock_(clock) {}

  // Starting again replaces a wait still pending: the raised serial makes the earlier timer
  // callback a no-op. `ms` counts from this call. The object must be owned by a shared_ptr, since
  // arm() calls shared_from_this().
  void start(std::int64_t ms, std::function<void()> done) {
    ++serial_;
    done_ = std::move(done);
    if (clock_) deadline_ = clock_->monotonic_ms() + ms;
    arm(serial_, ms);
  }

  // Clearing `done_` matters as much as stopping the timer: the callbacks capture the owner, and
  // the owner holds this wait, so a callback left in place would keep both alive.
  void cancel() {
    ++serial_;
    done_ = nullptr;
    timer_.cancel();
  }

 private:
  void arm(std::uint64_t serial, std::int64_t ms) {
    // With a clock, each step sleeps what is left, capped at the poll period. For a deadline 25 ms
    // ahead the first step is 10 ms of real time; if the clock has jumped past the deadline by
    // then, the wait ends there. A deadline already passed gives 0, never a negative step.
    const std::int64_t step =
        clock_ ? std::clamp<std::int64_t>(deadline_ - clock_->monotonic_ms(), 0, kRelayClockPollMs) : ms;
    timer_.expires_after(std::chrono::milliseconds(std::max<std::int64_t>(step, 0)));
    timer_.async_wait([self = shared_from_this(), serial](beast::error_code ec) {
      // A timer that had already expired can have its callback queued without an error when
      // cancel() or start() comes, so the error code alone is not enough; the serial catches that
      // case.
      if (ec || serial != self->serial_) return;
      // The 0 is not a delay: with a clock set, arm() works out the step from `deadline_` and
      // ignores its `ms`.
      if (self->clock_ && self->clock_->monotonic_ms() < self->deadline_) return self->arm(serial, 0);
      // The callback is moved out before it runs because it may call start() on this same wait, as
      // the repeating ping does, and the new callback must not be overwritten or cleared.
      if (auto done = std::exchange(self->done_, nullptr)) done();
    });
  }

  asio::steady_timer timer_;
  const Clock* clock_;
  std::int64_t deadline_ = 0;
  std::uint64_t serial_ = 0;
  std::function<void()> done_;
};

// Where a link URL leads, as the socket needs it.
struct RelayTarget {
  bool tls = false;
  std::string host;         // without IPv6 brackets
  std::string host_header;  // as the URL writes it, with a port when one is written
  std::string port;
  std::string target;  // path and query
};

// Splits a URL into what resolving, TLS and the WebSocket handshake each need. A wss URL with host
// `[::1]`, port 8443, path `/r` and query `x=1` gives host `::1`, header `[::1]:8443`, port `8443`
// and target `/r?x=1`. An unparsable URL or an empty host gives nullopt.
std::optional<RelayTarget> relay_target_of(std::string_view url) {
  Result<tools::web::ParsedUrl> parsed = tools::web::parse_url(url);
  if (!parsed || parsed->host.empty()) return std::nullopt;
  RelayTarget t;
  t.tls = parsed->scheme == "wss" || parsed->scheme == "https";
  t.host = parsed->host;
  // The resolver and the certificate check want a bare IPv6 address, while the Host header keeps
  // the brackets, so only `host` is stripped.
  if (t.host.size() >= 2 && t.host.front() == '[' && t.host.back() == ']') t.host = t.host.substr(1, t.host.size() - 2);
  t.host_header = parsed->host;
  if (parsed->port) t.host_header += ":" + std::to_string(*parsed->port);
  // The default port follows the scheme: 443 for wss and https, 80 for everything else. It is not
  // added to the Host header.
  t.port = parsed->port ? std::to_string(*parsed->port) : (t.tls ? "443" : "80");
  t.target = parsed->path.empty() ? "/" : parsed->path;
  if (!parsed->query.empty()) t.target += "?" + parsed->query;
  return t;
}

// What one read of a relay gives.
struct RelayRead {
  enum class Kind { Text, Other, Ended, Closed, Failed };
  Kind kind = Kind::Other;
  std::string text;  // Text: the message; Closed / Failed: the end reason
};

using PlainRelayWs = websocket::stream<beast::tcp_stream>;
using TlsRelayWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// One WebSocket connection to a relay, plain or over TLS. Its operations
// complete on the runtime; after `drop` they complete with errors, which the
// owner ignores by its own flags.
class RelaySocket : public std::enable_shared_from_this<RelaySocket> {
 public:
  RelaySocket(asio::io_context& ioc, std::shared_ptr<ssl::context> tls) : ioc_(ioc), resolver_(ioc), tls_(std::move(tls)) {}

  // Runs resolve, TCP connect, TLS handshake when asked for, then the WebSocket handshake. `done`
  // gets nullopt on success or the error message of the step that failed, and runs at most once.
  // The stream is created here, so reads, writes and pings need an earlier connect().
  void connect(const RelayTarget& target, std::function<void(std::optional<std::string>)> done) {
    target_ = target;
    done_ = std::move(done);
    if (target.tls) {
      ws_ = std::make_unique<TlsRelayWs>(ioc_, *tls_);
    } else {
      ws_ = std::make_unique<PlainRelayWs>(ioc_);
    }
    resolver_.async_resolve(target_.host, target_.port,
                            [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type results) {
                              if (ec) return self->connected(ec);
                              self->on_resolved(results);
                            });
  }

  // Beast allows one write in flight per stream, so the caller must wait for `done` before writing
  // again; both links keep a `writing_` flag for this. The callback captures `text` because the
  // buffer only points into that string, which has to live until the write completes.
  void write_text(std::shared_ptr<const std::string> text, std::function<void(bool)> done) {
    std::visit(
        [&](auto& ws) {
          ws->text(true);
          ws->async_write(asio::buffer(*text),
                          [self = shared_from_this(), text, done = std::move(done)](beast::error_code ec, std::size_t) {
                            done(!ec);
                          });
        },
        ws_);
  }

  void ping(std::function<void(bool)> done) {
    std::visit(
        [&](auto& ws) {
          ws->async_ping({}, [self = shared_from_this(), done = std::move(done)](beast::error_code ec) { done(!ec); });
        },
        ws_);
  }

  // Reads one whole message into `in_`. Beast also handles incoming ping, pong and close frames
  // inside a read, so a link has to keep a read pending to notice any of them.
  void read(std::function<void(RelayRead)> done) {
    std::visit(
        [&](auto& ws) {
          ws->async_read(in_, [self = shared_from_this(), done = std::move(done)](beast::error_code ec, std::size_t) {
            done(self->read_outcome(ec));
          });
        },
        ws_);
  }

  void drop() {
    // The connect's callback holds its session, which holds this socket: a
    // dial dropped before it answered (the runtime stopped with the session)
    // would keep both alive for good.
    done_ = nullptr;
    beast::error_code ignored;
    resolver_.cancel();
    std::visit(
        [&](auto& ws) {
          // The pointer is null when the link is dropped before connect(). Closing the TCP socket
          // directly skips the WebSocket close handshake, so nothing waits for the peer; pending
          // reads and writes finish with an error.
          if (ws) beast::get_lowest_layer(*ws).socket().close(ignored);
        },
        ws_);
  }

 private:
  void on_resolved(const tcp::resolver::results_type& results) {
    std::visit(
        [&](auto& ws) {
          beast::get_lowest_layer(*ws).async_connect(
              results, [self = shared_from_this()](beast::error_code ec, const tcp::endpoint&) {
                if (ec) return self->connected(ec);
                self->on_tcp();
              });
        },
        ws_);
  }

  void on_tcp() {
    if (auto* tls = std::get_if<std::unique_ptr<TlsRelayWs>>(&ws_)) {
      auto& stream = (*tls)->next_layer();
      SSL* native = stream.native_handle();
      beast::error_code ec;
      // The parsed address is thrown away; only the error code is used, to tell an IP literal from
      // a host name.
      asio::ip::make_address(target_.host, ec);
      const bool is_ip = !ec;
      // Server name indication carries host names only, not IP literals. It has to be set before
      // the handshake, because it travels in the first TLS message.
      if (!is_ip) SSL_set_tlsext_host_name(native, target_.host.c_str());
      // Peer verification alone accepts a valid certificate issued for some other host. These
      // calls bind it to the host being dialed, matched as an address or as a name. The length 0
      // tells OpenSSL that the name is null-terminated.
      X509_VERIFY_PARAM* param = SSL_get0_param(native);
      if (is_ip) {
        X509_VERIFY_PARAM_set1_ip_asc(param, target_.host.c_str());
      } else {
        X509_VERIFY_PARAM_set1_host(param, target_.host.c_str(), 0);
      }
      stream.set_verify_mode(ssl::verify_peer);
      stream.async_handshake(ssl::stream_base::client, [self = shared_from_this()](beast::error_code hec) {
        if (hec) return self->connected(hec);
        self->on_secured();
      });
      return;
    }
    on_secured();
  }

  void on_secured() {
    std::visit(
        [&](auto& ws) {
          // Beast's own timeouts and keep-alive pings are turned off, so no hidden timer ends the
          // connection. The managed session runs its own connect deadline and ping period instead.
          websocket::stream_base::timeout timeout;
          timeout.handshake_timeout = websocket::stream_base::none();
          timeout.idle_timeout = websocket::stream_base::none();
          timeout.keep_alive_pings = false;
          ws->set_option(timeout);
          // A longer incoming message makes the read fail, which ends the connection.
          ws->read_message_max(kPhoneMessageLimit);
          // Each message leaves as a single WebSocket frame instead of being split to fit the
          // write buffer.
          ws->auto_fragment(false);
          ws->async_handshake(target_.host_header, target_.target,
                              [self = shared_from_this()](beast::error_code ec) { self->connected(ec); });
        },
        ws_);
  }

  // Every step of the dial ends here, on failure or success. Taking `done_` out first makes the
  // report single and releases the owner it captures; after drop() it is empty and the result is
  // discarded.
  void connected(const beast::error_code& ec) {
    auto done = std::exchange(done_, nullptr);
    if (!done) return;
    if (ec) {
      done(ec.message());
    } else {
      done(std::nullopt);
    }
  }

  template <class Ws>
  RelayRead read_outcome_of(Ws& ws, const beast::error_code& ec) {
    RelayRead out;
    if (!ec) {
      out.kind = ws.got_text() ? RelayRead::Kind::Text : RelayRead::Kind::Other;
      if (out.kind == RelayRead::Kind::Text) out.text = beast::buffers_to_string(in_.data());
      // A read appends to the buffer, so without this the next message would arrive glued to the
      // previous one. Binary messages are discarded here too.
      in_.consume(in_.size());
      return out;
    }
    if (ec == websocket::error::closed) {
      out.kind = RelayRead::Kind::Closed;
      const websocket::close_reason& reason = ws.reason();
      // A close with code 1001 and reason `bye` reads `close_frame 1001 bye`; a close without a
      // code stays `close_frame`.
      out.text = "close_frame";
      if (reason.code != websocket::close_code::none) {
        out.text += " " + std::to_string(static_cast<unsigned>(reason.code)) + " " + std::string(reason.reason.c_str());
      }
      return out;
    }
    // The peer went away without a WebSocket close frame. A TLS stream cut off without its closing
    // alert counts as the same plain end, not as a failure.
    if (ec == asio::error::eof || ec == beast::http::error::end_of_stream || ec == ssl::error::stream_truncated) {
      out.kind = RelayRead::Kind::Ended;
      return out;
    }
    out.kind = RelayRead::Kind::Failed;
    out.text = ec.message();
    return out;
  }

  RelayRead read_outcome(const beast::error_code& ec) {
    return std::visit([&](auto& ws) { return read_outcome_of(*ws, ec); }, ws_);
  }

  asio::io_context& ioc_;
  tcp::resolver resolver_;
  std::shared_ptr<ssl::context> tls_;
  RelayTarget target_;
  std::variant<std::unique_ptr<PlainRelayWs>, std::unique_ptr<TlsRelayWs>> ws_;
  beast::flat_buffer in_;
  std::function<void(std::optional<std::string>)> done_;
};

// What the controller and its sessions share.
struct ManagedRelayContext {
  ManagedRelayContext(asio::io_context& c, PhoneSessionArgs s, RelayShared r, RelayLinkOptions o, const Clock* k,
                      std::shared_ptr<PhoneSessionGate> g, std::shared_ptr<ssl::context> t)
      : ioc(c), session(std::move(s)), shared(std::move(r)), options(std::move(o)), clock(k), gate(std::move(g)),
        tls(std::move(t)) {}
  asio::io_context& ioc;
  PhoneSessionArgs session;
  RelayShared shared;
  RelayLinkOptions options;
  const Clock* clock;
  std::shared_ptr<PhoneSessionGate> gate;
  std::shared_ptr<ssl::context> tls;
  // The number of the newest managed ticket. A session compares it with its own number before it
  // touches the shared status or presence.
  std::uint64_t generation = 0;
};

// The push key is left empty when there is no push store. `hub` must be set, which
// start_relay_links checks.
std::string relay_hello_text(const PhoneSessionArgs& args) {
  const std::string key = args.push ? webpush::vapid_public_key(*args.push) : std::string();
  return build_hello_text(*args.hub, key);
}

// One managed relay session: one dial and, when it connects, the session
// until it ends or a newer ticket cancels it.
class ManagedRelaySession : public std::enable_shared_from_this<ManagedRelaySession> {
 public:
  ManagedRelaySession(std::shared_ptr<ManagedRelayContext> ctx, RelayTicket ticket, std::uint64_t generation)
      : ctx_(std::move(ctx)), ticket_(std::move(ticket)), generation_(generation),
        deadline_(std::make_shared<RelayClockWait>(ctx_->ioc.get_executor(), ctx_->clock)),
        ping_(std::make_shared<RelayClockWait>(ctx_->ioc.get_executor(), ctx_->clock)) {}

  // Can end the session before it returns, when the origin is refused or its URL does not parse.
  // No socket exists at that point, which teardown() allows for.
  void start() {
    Result<RelayDial> dial = managed_relay_dial(ticket_.origin, ticket_.ticket);
    if (!dial) {
      if (dial.error().message == "insecure_origin") {
        line("[remote] refusing an insecure non-local managed relay URL: " + normalize_relay_base_url(ticket_.origin));
      }
      return end(dial.error().message);
    }
    host_ = dial->host.empty() ? std::string("unknown relay") : dial->host;
    std::optional<RelayTarget> target = relay_target_of(dial->url);
    if (!target) return end("invalid_origin");
    // The deadline counts from before anything says the dial has begun, so
    // a clock moved on at that word still ends it.
    deadline_->start(ctx_->options.connect_deadline_ms, [self = shared_from_this()] {
      // Once the session is live or over, the deadline has no say.
      if (self->ended_ || self->live_) return;
      self->end("connect_timeout");
    });
    line("[remote] dialing managed relay at " + host_);
    if (current()) set_relay_status(*ctx_->shared.status, hub(), RelayState::Connecting);
    socket_ = std::make_shared<RelaySocket>(ctx_->ioc, ctx_->tls);
    socket_->connect(*target, [self = shared_from_this()](std::optional<std::string> error) {
      if (self->ended_) return;
      // Either outcome settles the dial, so the deadline stops before the result is looked at;
      // otherwise a timeout could be reported on top of it.
      self->deadline_->cancel();
      if (error) return self->end("connect_failed: " + *error);
      self->on_connected();
    });
  }

  // A newer ticket: stops at once, without a line and without touching the
  // status or the presence.
  void cancel() {
    if (ended_) return;
    ended_ = true;
    teardown();
  }

 private:
  bool current() const { return ctx_->generation == generation_; }
  PhoneHub* hub() const { return ctx_->session.hub.get(); }
  void line(const std::string& text) const { relay_line(ctx_->options, text); }

  // No Hello is sent yet: it waits for a presence frame that reports a phone. Until then only
  // pings and pongs go out.
  void on_connected() {
    // The first ping's tick counts from the connection, before it is told.
    live_ = true;
    arm_ping();
    line("[remote] managed relay desktop connected to " + host_);
    if (current()) set_relay_status(*ctx_->shared.status, hub(), RelayState::Connected);
    read();
  }

  // Keeps itself going, one period at a time. `ping_due_` is a flag and not a count, so several
  // ticks during one slow write lead to a single ping.
  void arm_ping() {
    ping_->start(ctx_->options.ping_period_ms, [self = shared_from_this()] {
      if (self->ended_) return;
      self->ping_due_ = true;
      // Re-arms before pump(), because pump() may end the session. In that order teardown()
      // cancels the new wait; the other way round a fresh wait would start on an ended session and
      // hold it alive.
      self->arm_ping();
      self->pump();
    });
  }

  void read() {
    socket_->read([self = shared_from_this()](RelayRead got) {
      if (self->ended_) return;
      switch (got.kind) {
        case RelayRead::Kind::Text:
          self->on_text(got.text);
          break;
        case RelayRead::Kind::Other:
          break;
        case RelayRead::Kind::Ended:
          return self->end("peer_closed");
        case RelayRead::Kind::Closed:
          return self->end(got.text);
        case RelayRead::Kind::Failed:
          return self->end("read_error: " + got.text);
      }
      // Handling a message can end the session through pump(), for instance when the hub's channel
      // has closed, so the flag is checked again before the next read.
      if (!self->ended_) self->read();
    });
  }

  // The order decides who sees a message: presence frames and keepalive pings belong to the link
  // itself, and only the rest reaches the phone handler. The keepalive arrives as text and is
  // answered as text, unlike the protocol-level ping this session sends.
  void on_text(const std::string& text) {
    if (std::optional<RelayPresenceFrame> presence = parse_relay_presence(text)) return on_presence(*presence);
    if (is_keepalive_ping(text)) {
      pong_due_ = true;
      return pump();
    }
    handle_phone_text(text, *ctx_->session.hub, ctx_->session.push.get());
  }

  // Events are subscribed to only while a phone is present. Its leaving drops the subscription and
  // an unsent Hello, so the next phone starts with a fresh Hello.
  void on_presence(const RelayPresenceFrame& frame) {
    std::optional<std::string> id = frame.phone_connected ? frame.phone_device_id : std::nullopt;
    // The hub is notified only when store() returns true, and a session replaced by a newer ticket
    // does not write here at all.
    if (current() && ctx_->shared.presence->store(frame.phone_connected, std::move(id)) && hub()) {
      hub()->notify_change();
    }
    if (!frame.phone_connected) {
      sub_.reset();
      hello_due_ = false;
      return;
    }
    // A repeated report of a connected phone changes nothing more: no second Hello and no second
    // subscription.
    if (sub_) return;
    // The Hello goes out before any frame of the subscription: the writer
    // takes it first.
    hello_due_ = true;
    std::weak_ptr<ManagedRelaySession> weak = weak_from_this();
    // The waker only posts to the gate and never pumps directly. Its weak pointer keeps the
    // subscription, which the session owns, from holding the session alive in a circle.
    sub_.emplace(ctx_->session.events->subscribe([gate = ctx_->gate, weak] {
      gate->post([weak] {
        if (auto self = weak.lock()) self->pump();
      });
    }));
    pump();
  }

  // Starts at most one write; written() calls it again, so queued output drains one message at a
  // time. Calling it when nothing is due is harmless.
  void pump() {
    if (!live_ || ended_ || writing_) return;
    if (hello_due_) {
      hello_due_ = false;
      return write(std::make_shared<const std::string>(relay_hello_text(ctx_->session)), "hello_failed");
    }
    // Alternates who goes first, so a long run of frames cannot starve pongs and pings, nor the
    // reverse. With both waiting, round 0 sends a control message, round 1 a frame, round 2 a
    // control message again. Whichever side has nothing gives its turn to the other.
    const bool control_first = (round_++ % 2) == 0;
    if (control_first && send_control()) return;
    if (send_frame()) return;
    if (!control_first) send_control();
  }

  // The due flags are cleared before the write completes. They need no restoring, because a failed
  // write ends the session.
  bool send_control() {
    if (pong_due_) {
      pong_due_ = false;
      write(std::make_shared<const std::string>(kPongText), "send_failed");
      return true;
    }
    if (ping_due_) {
      ping_due_ = false;
      writing_ = true;
      // The ping shares `writing_` with the text writes, so it too waits its turn and is followed
      // by the next pump().
      socket_->ping([self = shared_from_this()](bool ok) { self->written(ok, "ping_failed"); });
      return true;
    }
    return false;
  }

  // Returns true when a write has started or the session has ended; in both cases pump() must not
  // go on to send something else. False means the channel has nothing to send now.
  bool send_frame() {
    while (sub_) {
      ChannelReceive got = sub_->try_receive();
      if (auto* text = std::get_if<ChannelText>(&got)) {
        const std::size_t size = text->text ? text->text->size() : 0;
        // The limit is inclusive. A frame outside the range is logged and skipped, and the loop
        // takes the next one, so a single frame too large for the relay does not cost the
        // connection.
        if (size >= 1 && size <= kManagedRelayFrameLimit) {
          write(std::move(text->text), "send_failed");
          return true;
        }
        line("[remote] skipping oversized " + std::to_string(size) + "-byte managed relay frame");
        continue;
      }
      // This result carries no text, so the loop simply receives again.
      if (std::holds_alternative<ChannelLagged>(got)) continue;
      if (std::holds_alternative<ChannelClosed>(got)) {
        end("hub_closed");
        return true;
      }
      return false;
    }
    return false;
  }

  // `failure` is kept as a bare pointer until the write completes, so it must be a string literal
  // or live as long.
  void write(std::shared_ptr<const std::string> text, const char* failure) {
    writing_ = true;
    socket_->write_text(std::move(text), [self = shared_from_this(), failure](bool ok) { self->written(ok, failure); });
  }

  void written(bool ok, const char* failure) {
    writing_ = false;
    if (ended_) return;
    if (!ok) return end(failure);
    pump();
  }

  // The one way a session ends with a report. `ended_` is set first, so a callback reached through
  // the hub notifications below finds the session already over and cannot end it twice.
  void end(const std::string& reason) {
    if (ended_) return;
    ended_ = true;
    line("[remote] managed relay offline: " + reason);
    // A session that is no longer the newest still logs its end, but must not overwrite the status
    // of its successor.
    if (current()) {
      // No phone first: whoever sees the link offline sees no phone on it.
      clear_relay_presence(*ctx_->shared.presence, hub());
      set_relay_status(*ctx_->shared.status, hub(), RelayState::Offline, reason);
    }
    teardown();
  }

  // Cancelling the waits frees the callbacks that hold this session. Dropping the socket makes its
  // pending operations fail; their callbacks see `ended_`, do nothing and release the last
  // references.
  void teardown() {
    sub_.reset();
    deadline_->cancel();
    ping_->cancel();
    if (socket_) socket_->drop();
  }

  std::shared_ptr<ManagedRelayContext> ctx_;
  RelayTicket ticket_;
  std::uint64_t generation_;
  std::string host_;
  std::shared_ptr<RelayClockWait> deadline_;
  std::shared_ptr<RelayClockWait> ping_;
  std::shared_ptr<RelaySocket> socket_;
  std::optional<EventSubscription> sub_;
  unsigned round_ = 0;
  bool live_ = false;
  bool ended_ = false;
  bool writing_ = false;
  bool hello_due_ = false;
  bool pong_due_ = false;
  bool ping_due_ = false;
};

// Owns at most one managed session and replaces it whenever a ticket arrives. It does not redial
// by itself: after a session ends, the next dial needs another ticket.
class ManagedRelayController final : public RelayLinkRun,
                                     public std::enable_shared_from_this<ManagedRelayController> {
 public:
  explicit ManagedRelayController(std::shared_ptr<ManagedRelayContext> ctx) : ctx_(std::move(ctx)) {}

  void start() {
    std::weak_ptr<ManagedRelayController> weak = weak_from_this();
    // The waker is set before the first drain, so a ticket that arrives in between is either taken
    // by that drain or triggers another. The other order could leave one lying unnoticed.
    ctx_->shared.tickets->set_waker([gate = ctx_->gate, weak] {
      gate->post([weak] {
        if (auto self = weak.lock()) self->drain();
      });
    });
    drain();
  }

  void stop() override {
    ctx_->shared.tickets->set_waker(nullptr);
    ctx_->shared.tickets->mark_closed();
    if (current_) current_->cancel();
    current_.reset();
  }

 private:
  void drain() {
    while (std::optional<RelayTicket> ticket = ctx_->shared.tickets->try_recv()) {
      // The old session is cancelled before the generation rises, so it goes silently and its late
      // callbacks find it ended. With three tickets queued, the first two sessions are started and
      // cancelled in turn and only the third stays.
      if (current_) current_->cancel();
      relay_line(ctx_->options, "[remote] starting managed relay desktop dial-out");
      ++ctx_->generation;
      current_ = std::make_shared<ManagedRelaySession>(ctx_, std::move(*ticket), ctx_->generation);
      current_->start();
    }
    // A closed ticket queue also ends the running session, not just future dials.
    if (ctx_->shared.tickets->is_closed() && current_) {
      current_->cancel();
      current_.reset();
    }
  }

  std::shared_ptr<ManagedRelayContext> ctx_;
  std::shared_ptr<ManagedRelaySession> current_;
};

// The self-hosted relay link: connects, speaks, and after every loss waits
// and connects again, until the server stops.
class SelfHostedRelayLink final : public RelayLinkRun, public std::enable_shared_from_this<SelfHostedRelayLink> {
 public:
  SelfHostedRelayLink(std::shared_ptr<ManagedRelayContext> ctx, SelfHostedRelay relay)
      : ctx_(std::move(ctx)), relay_(std::move(relay)),
        retry_(std::make_shared<RelayClockWait>(ctx_->ioc.get_executor(), ctx_->clock)) {}

  void start() {
    SelfHostedDial dial = self_hosted_relay_dial(relay_.url, relay_.room, relay_.key);
    if (dial.insecure) relay_line(ctx_->options, "[remote] refusing an insecure non-local relay URL: " + dial.normalized);
    std::optional<RelayTarget> target = dial.url ? relay_target_of(*dial.url) : std::nullopt;
    // Without a usable target the link stays offline: attempt() is not called, so no retry is ever
    // scheduled for a URL that would be refused again.
    if (!target) return set_state(RelayState::Offline);
    target_ = std::move(*target);
    attempt();
  }

  // `stopped_` is set first, so the completions that drop() provokes are ignored and do not
  // schedule a retry.
  void stop() override {
    stopped_ = true;
    drop();
    retry_->cancel();
  }

 private:
  PhoneHub* hub() const { return ctx_->session.hub.get(); }
  void set_state(RelayState state) { set_relay_status(*ctx_->shared.status, hub(), state); }

  void attempt() {
    if (stopped_) return;
    // Each attempt has its own serial, and lost() raises it too. The first attempt runs as 1, its
    // loss makes it 2 and the next attempt 3, so a late callback carrying 1 matches nothing.
    const std::uint64_t serial = ++serial_;
    set_state(RelayState::Connecting);
    socket_ = std::make_shared<RelaySocket>(ctx_->ioc, ctx_->tls);
    socket_->connect(target_, [self = shared_from_this(), serial](std::optional<std::string> error) {
      if (self->stopped_ || serial != self->serial_) return;
      if (error) return self->lost(serial);
      self->on_connected(serial);
    });
  }

  void on_connected(std::uint64_t serial) {
    set_state(RelayState::Connected);
    live_ = true;
    // Here the Hello is due as soon as the link is up, without waiting for a presence frame. It is
    // marked before the subscription, so pump() sends it ahead of any event.
    hello_due_ = true;
    std::weak_ptr<SelfHostedRelayLink> weak = weak_from_this();
    sub_.emplace(ctx_->session.events->subscribe([gate = ctx_->gate, weak] {
      gate->post([weak] {
        if (auto self = weak.lock()) self->pump();
      });
    }));
    read(serial);
    pump();
  }

  void read(std::uint64_t serial) {
    socket_->read([self = shared_from_this(), serial](RelayRead got) {
      if (self->stopped_ || serial != self->serial_) return;
      if (got.kind == RelayRead::Kind::Ended || got.kind == RelayRead::Kind::Closed ||
          got.kind == RelayRead::Kind::Failed) {
        return self->lost(serial);
      }
      if (got.kind == RelayRead::Kind::Text) {
        if (is_keepalive_ping(got.text)) {
          self->pong_due_ = true;
          self->pump();
        } else {
          handle_phone_text(got.text, *self->ctx_->session.hub, self->ctx_->session.push.get());
        }
      }
      // pump() can stop the link when the event channel has closed, hence the second check before
      // reading on.
      if (!self->stopped_ && serial == self->serial_) self->read(serial);
    });
  }

  void pump() {
    if (!live_ || stopped_ || writing_) return;
    std::shared_ptr<const std::string> text;
    if (hello_due_) {
      hello_due_ = false;
      text = std::make_shared<const std::string>(relay_hello_text(ctx_->session));
    } else if (pong_due_ && (round_++ % 2) == 0) {
      pong_due_ = false;
      text = std::make_shared<const std::string>(kPongText);
    } else {
      text = next_frame();
      if (!text && pong_due_) {
        pong_due_ = false;
        text = std::make_shared<const std::string>(kPongText);
      }
    }
    // next_frame() may have stopped the link, so the flags checked at the top are checked again
    // before anything is written.
    if (!text || stopped_ || !live_) return;
    writing_ = true;
    const std::uint64_t serial = serial_;
    socket_->write_text(std::move(text), [self = shared_from_this(), serial](bool ok) {
      // This check comes before `writing_` is cleared: a late completion from a lost connection
      // must not clear the flag while the new connection has a write in flight.
      if (serial != self->serial_) return;
      self->writing_ = false;
      if (self->stopped_) return;
      if (!ok) return self->lost(serial);
      self->pump();
    });
  }

  // Hands over frames of any length; the size limit of the managed relay is not applied on this
  // link.
  std::shared_ptr<const std::string> next_frame() {
    while (sub_) {
      ChannelReceive got = sub_->try_receive();
      if (auto* text = std::get_if<ChannelText>(&got)) return std::move(text->text);
      if (std::holds_alternative<ChannelLagged>(got)) continue;
      if (std::holds_alternative<ChannelClosed>(got)) {
        // The desk has closed its events: the link ends for good.
        stop();
      }
      return nullptr;
    }
    return nullptr;
  }

  // Returns the link to its state before a connection. `writing_` has to be reset here because the
  // completion of the old write is ignored by its serial and would otherwise block the next
  // connection's writes for good.
  void drop() {
    live_ = false;
    writing_ = false;
    hello_due_ = false;
    pong_due_ = false;
    sub_.reset();
    if (socket_) socket_->drop();
  }

  // A read and a write can both fail on one connection. The first to arrive raises the serial, so
  // the second returns here and only one retry is scheduled.
  void lost(std::uint64_t serial) {
    if (stopped_ || serial != serial_) return;
    ++serial_;  // the old connection's late completions are ignored
    drop();
    // The pause counts from before the offline state is told.
    retry_->start(ctx_->options.retry_ms, [self = shared_from_this()] { self->attempt(); });
    set_state(RelayState::Offline);
  }

  std::shared_ptr<ManagedRelayContext> ctx_;
  SelfHostedRelay relay_;
  RelayTarget target_;
  std::shared_ptr<RelayClockWait> retry_;
  std::shared_ptr<RelaySocket> socket_;
  std::optional<EventSubscription> sub_;
  std::uint64_t serial_ = 0;
  unsigned round_ = 0;
  bool live_ = false;
  bool writing_ = false;
  bool hello_due_ = false;
  bool pong_due_ = false;
  bool stopped_ = false;
};

std::shared_ptr<ssl::context> relay_tls_context(const RelayLinkOptions& options) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  beast::error_code ec;
  // A given CA file is used in place of the system's default certificates, not in addition to
  // them.
  if (options.ca_file.empty()) {
    ctx->set_default_verify_paths(ec);
  } else {
    ctx->load_verify_file(options.ca_file, ec);
  }
  // A store that could not be read trusts nothing: every TLS dial fails.
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

}  // namespace

// Returns nullptr when there is nothing to run: no relay chosen, a needed part missing, or a
// managed relay without a ticket queue. `shared.status` must be set, and for a managed relay
// `shared.presence` too, as the links dereference them unchecked. The caller ends the run with
// stop().
std::shared_ptr<RelayLinkRun> start_relay_links(asio::io_context& ioc, const RelayConfig& relay, PhoneSessionArgs session,
                                        RelayShared shared, RelayLinkOptions options, const Clock* clock,
                                        std::shared_ptr<PhoneSessionGate> gate) {
  if (std::holds_alternative<NoRelay>(relay) || !session.events || !session.hub || !gate) return nullptr;
  auto ctx = std::make_shared<ManagedRelayContext>(ioc, std::move(session), std::move(shared), std::move(options),
                                                   clock, std::move(gate), nullptr);
  // Filled in after construction because `options` has been moved into the context and has to be
  // read from there.
  ctx->tls = relay_tls_context(ctx->options);
  // The origin and ticket inside the ManagedRelay value are not read here; each session dials with
  // a ticket taken from the shared queue.
  if (std::holds_alternative<ManagedRelay>(relay)) {
    if (!ctx->shared.tickets) return nullptr;
    auto controller = std::make_shared<ManagedRelayController>(ctx);
    controller->start();
    return controller;
  }
  auto link = std::make_shared<SelfHostedRelayLink>(ctx, std::get<SelfHostedRelay>(relay));
  link->start();
  return link;
}

}  // namespace vessarin::remote::mod
