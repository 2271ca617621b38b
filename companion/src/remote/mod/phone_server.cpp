// The phone server's transport: the one translation unit that speaks HTTP
// through Boost.Beast over Asio. Requests become HttpRequest records, the
// names are checked, the router answers, and the reply goes back on the
// same connection.
#include "remote/mod/phone_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "remote/mod/phone_static.hpp"
#include "remote/mod/relay_link.hpp"
#include "remote/mod/session.hpp"
#include "remote/mod/session_socket.hpp"
#include "remote/webpush/push_routes.hpp"
#include "util/time.hpp"

namespace vessarin::remote::mod {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A request head larger than this is refused (431); the phone's requests
// are small.
constexpr std::size_t kPhoneHeaderLimit = 16 * 1024;
// Reading a body and writing a reply: generous for a phone on a slow link.
constexpr std::chrono::seconds kPhoneTransferDeadline{60};
// After a refusal: how long, and how much, the server still reads and drops.
constexpr std::chrono::seconds kPhoneDrainDeadline{2};
constexpr std::size_t kPhoneDrainLimit = 4 * 1024 * 1024;

struct ServerState {
  Router router;
  std::shared_ptr<PublicUrlSlot> public_url;
  std::uint16_t port = 0;
  std::chrono::milliseconds header_deadline{0};
  PhoneSessionArgs sessions;
  std::shared_ptr<PhoneSessionGate> gate;
};

HttpRequest to_request(const http::request<http::string_body>& req) {
  HttpRequest out;
  out.method = std::string(req.method_string());
  out.target = std::string(req.target());
  for (const auto& field : req) out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  out.body = req.body();
  return out;
}

// Malformed HTTP gets a 400 before the connection ends; a peer that went
// away or stopped mid-message gets nothing.
bool is_malformed(const beast::error_code& ec) {
  if (ec.category() != http::make_error_code(http::error::bad_method).category()) return false;
  return ec != http::error::end_of_stream && ec != http::error::partial_message && ec != http::error::need_more &&
         ec != http::error::buffer_overflow;
}

class PhoneConnection : public std::enable_shared_from_this<PhoneConnection> {
 public:
  PhoneConnection(tcp::socket socket, std::shared_ptr<const ServerState> state)
      : stream_(std::move(socket)), state_(std::move(state)) {}

  void start() { read_head(); }

 private:
  void read_head() {
    parser_.emplace();
    parser_->header_limit(kPhoneHeaderLimit);
    parser_->body_limit(kPhoneBodyLimit);
    stream_.expires_after(state_->header_deadline);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    if (ec) return fail(ec);
    stream_.expires_after(kPhoneTransferDeadline);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec2, std::size_t) { self->on_request(ec2); });
  }

  void on_request(beast::error_code ec) {
    if (ec) return fail(ec);
    const http::request<http::string_body>& req = parser_->get();
    const HttpRequest request = to_request(req);
    const std::string public_url = state_->public_url ? state_->public_url->get() : std::string();
    HttpResponse response;
    if (std::optional<HttpResponse> refusal = check_request_names(request, state_->port, public_url)) {
      response = std::move(*refusal);
    } else {
      try {
        response = state_->router.handle(request);
      } catch (const std::exception&) {
        response = empty_response(500);
      }
    }
    // The /watch route answers 101 when it admits the phone: the connection
    // then leaves HTTP for the phone's session.
    if (response.status == 101 && request.path() == "/watch") {
      if (req.version() < 11) {
        response = text_response(426, "WebSocket request couldn't be upgraded since no upgrade state was present");
      } else {
        start_phone_session(std::move(stream_), parser_->release(), state_->sessions, state_->gate);
        return;
      }
    }
    send(std::move(response), req.version(), req.keep_alive());
  }

  void fail(const beast::error_code& ec) {
    if (ec == http::error::body_limit) return send(empty_response(413), 11, false, true);
    if (ec == http::error::header_limit) return send(empty_response(431), 11, false, true);
    if (is_malformed(ec)) return send(empty_response(400), 11, false, true);
    close();
  }

  // `unread`: the peer may still be sending what the server will not read.
  void send(HttpResponse r, unsigned version, bool keep_alive, bool unread = false) {
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(version);
    res->result(static_cast<unsigned>(r.status));
    for (auto& [name, value] : r.headers) res->insert(name, value);
    if (r.head_length) {
      res->content_length(*r.head_length);
    } else {
      res->body() = std::move(r.body);
      res->prepare_payload();
    }
    res->keep_alive(keep_alive);
    stream_.expires_after(kPhoneTransferDeadline);
    http::async_write(stream_, *res, [self = shared_from_this(), res, unread](beast::error_code ec, std::size_t) {
      if (!ec && unread) return self->drain_and_close();
      if (ec || !res->keep_alive()) return self->close();
      self->read_head();
    });
  }

  // Closing with unread bytes would reset the connection, and a reset can
  // take the refusal just sent with it: so the server stops sending, reads
  // and drops what still comes for a while, then closes.
  void drain_and_close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kPhoneDrainDeadline);
    drain_.resize(16 * 1024);
    drain_more();
  }

  void drain_more() {
    stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kPhoneDrainLimit) return self->close();
      self->drain_more();
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<const ServerState> state_;
  std::vector<char> drain_;
  std::size_t drained_ = 0;
};

class PhoneListener : public std::enable_shared_from_this<PhoneListener> {
 public:
  PhoneListener(asio::io_context& ioc, tcp::acceptor acceptor, std::shared_ptr<const ServerState> state)
      : acceptor_(std::move(acceptor)), retry_(ioc), state_(std::move(state)) {}

  void accept() {
    acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (!self->acceptor_.is_open()) return;
      if (ec) {
        // Out of descriptors and the like: wait a little instead of spinning.
        self->retry_.expires_after(std::chrono::milliseconds(50));
        self->retry_.async_wait([self](beast::error_code wait_ec) {
          if (!wait_ec) self->accept();
        });
        return;
      }
      std::make_shared<PhoneConnection>(std::move(socket), self->state_)->start();
      self->accept();
    });
  }

  // Closing the acceptor frees the port at once.
  void close() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
  }

 private:
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  std::shared_ptr<const ServerState> state_;
};

std::optional<tcp::acceptor> bind_loopback(asio::io_context& ioc, std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  beast::error_code ec;
  tcp::acceptor acceptor(ioc);
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return std::nullopt;
  // Lets a restarted server take its port while old connections linger in
  // TIME_WAIT; a port another program listens on still fails.
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (ec) return std::nullopt;
  acceptor.bind(endpoint, ec);
  if (ec) return std::nullopt;
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::nullopt;
  return acceptor;
}

std::optional<tcp::acceptor> bind_phone_port(asio::io_context& ioc, const PhoneServerPorts& ports,
                                            const PhoneStopSignal& stop) {
  const Clock& clock = ports.clock ? *ports.clock : system_clock();
  // A stop fired while the preferred port is retried ends the tries at the
  // next pause, so whoever stops the server waits at most one pause.
  for (int attempt = 0; attempt < ports.preferred_attempts; ++attempt) {
    if (stop.fired()) return std::nullopt;
    if (auto acceptor = bind_loopback(ioc, ports.preferred)) return acceptor;
    clock.sleep_ms(ports.pause_ms);
  }
  for (int port = ports.fallback_first; port != 0 && port <= ports.fallback_last; ++port) {
    if (stop.fired()) return std::nullopt;
    if (auto acceptor = bind_loopback(ioc, static_cast<std::uint16_t>(port))) return acceptor;
  }
  return std::nullopt;
}

void serve_phone(const PhoneServerArgs& args, const PhoneServerPorts& ports, const RelayShared& relay,
                 std::promise<std::optional<std::string>>& report, const PhoneStopSignal& stop) {
  asio::io_context ioc(1);
  std::optional<tcp::acceptor> acceptor = bind_phone_port(ioc, ports, stop);
  if (!acceptor) {
    if (relay.tickets) relay.tickets->mark_closed();
    report.set_value(std::nullopt);
    return;
  }
  auto state = std::make_shared<ServerState>();
  state->router = phone_routes(args);
  state->public_url = args.public_url;
  state->port = acceptor->local_endpoint().port();
  state->header_deadline = ports.header_deadline;
  state->sessions = PhoneSessionArgs{args.events, args.hub, args.push, ports.ping_period};
  state->gate = std::make_shared<PhoneSessionGate>(ioc);
  auto listener = std::make_shared<PhoneListener>(ioc, std::move(*acceptor), state);
  listener->accept();
  std::shared_ptr<RelayLinkRun> relay_run =
      start_relay_links(ioc, args.relay, state->sessions, relay, ports.relay, ports.clock, state->gate);
  report.set_value("http://127.0.0.1:" + std::to_string(state->port));

  stop.arm([&ioc, weak = std::weak_ptr<PhoneListener>(listener)] {
    asio::post(ioc, [&ioc, weak] {
      if (auto l = weak.lock()) l->close();
      ioc.stop();
    });
  });
  // A handler that throws ends only its own work; the runtime goes on.
  while (!ioc.stopped()) {
    try {
      ioc.run();
    } catch (const std::exception&) {
    }
  }
  stop.disarm();
  listener->close();
  if (relay_run) relay_run->stop();
  if (relay.tickets) relay.tickets->mark_closed();
  state->gate->shut();
  // Leaving this scope destroys the runtime and with it every connection
  // still open.
}

void phone_server_thread(PhoneServerArgs args, PhoneServerPorts ports, RelayShared relay,
                         std::promise<std::optional<std::string>> report, PhoneStopSignal stop,
                         std::shared_ptr<std::atomic<bool>> exited) {
  try {
    serve_phone(args, ports, relay, report, stop);
  } catch (const std::exception&) {
    // A runtime that could not be built, or a failure after the report:
    // the report (if not sent) reads as no address.
  }
  stop.disarm();
  if (relay.tickets) relay.tickets->mark_closed();
  args = PhoneServerArgs();
  exited->store(true);
}

}  // namespace

PhoneStopSignal::PhoneStopSignal() : state_(std::make_shared<State>()) {}

void PhoneStopSignal::fire() const {
  // Runs under the lock, so the server cannot disarm (and destroy what the
  // function reaches) meanwhile.
  std::lock_guard lock(state_->mu);
  if (state_->fired) return;
  state_->fired = true;
  if (state_->stop) std::exchange(state_->stop, nullptr)();
}

bool PhoneStopSignal::fired() const {
  std::lock_guard lock(state_->mu);
  return state_->fired;
}

void PhoneStopSignal::arm(std::function<void()> stop) const {
  std::lock_guard lock(state_->mu);
  if (state_->fired) {
    stop();
    return;
  }
  state_->stop = std::move(stop);
}

void PhoneStopSignal::disarm() const {
  std::lock_guard lock(state_->mu);
  state_->stop = nullptr;
}

PhoneServerThread::~PhoneServerThread() {
  stop_.fire();
  if (thread_.joinable()) thread_.join();
}

Router phone_routes(const PhoneServerArgs& args) {
  Router router;
  // Public: what a phone browser loads to run and install the app.
  PhoneLinkSources sources = default_link_sources(args.label);
  if (!args.grok_issuer_origin.empty()) sources.grok_issuer_host = issuer_host_of(args.grok_issuer_origin);
  add_static_routes(router, sources);
  // Public: the pairing code is the request's credential.
  if (args.devices) {
    router.add("/pair", "POST", [devices = args.devices](const HttpRequest& request, const PathParams&) {
      return devices->handle_pair(request);
    });
  }
  // Behind the device token: the reads of the open project.
  add_project_routes(router, args.devices, args.workspace, args.project_reads);
  webpush::PushAnswerSink answer;
  if (args.hub) {
    answer = [hub = args.hub](client::Answer frame) { return dispatch_client_frame(*hub, std::move(frame)); };
  }
  webpush::add_push_routes(router, webpush::PushRouteArgs{args.push, args.pending_ask, std::move(answer), args.devices});
  // The phone's socket: admitted by its device token.
  if (args.events && args.hub) add_watch_route(router, args.devices);
  return router;
}

PhoneServerHandle start_phone_server(const PhoneServerArgs& args, const PhoneServerPorts& ports) {
  PhoneServerHandle handle;
  if (args.stop) handle.stop = *args.stop;
  handle.exited = std::make_shared<std::atomic<bool>>(false);
  handle.hub = args.hub;
  if (args.relay_status) handle.relay.status = args.relay_status;
  if (args.relay_presence) handle.relay.presence = args.relay_presence;
  // The managed relay's first ticket is the one this start was given; the
  // window sends the later ones.
  if (const auto* managed = std::get_if<ManagedRelay>(&args.relay)) {
    handle.relay.tickets = std::make_shared<RelayTicketChannel>();
    handle.relay.tickets->send(RelayTicket{managed->origin, managed->ticket});
  }
  std::promise<std::optional<std::string>> report;
  std::future<std::optional<std::string>> reported = report.get_future();
  try {
    handle.thread = std::make_shared<PhoneServerThread>(
        handle.stop, std::thread(phone_server_thread, args, ports, handle.relay, std::move(report), handle.stop, handle.exited));
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
  try {
    handle.address = reported.get();
  } catch (const std::future_error&) {
    handle.address.reset();
  }
  return handle;
}

}  // namespace vessarin::remote::mod
