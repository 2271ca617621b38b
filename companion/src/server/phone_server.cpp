// The phone server's transport: the one translation unit of the server that
// speaks HTTP through Boost.Beast over Asio, its routes mounted on the
// platform's loopback server. Requests become HttpRequest records, the names
// are checked, the router answers, and the reply goes back on the same
// connection.
#include "server/phone_server.hpp"

#include <boost/asio/post.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/loopback_http_server.hpp"
#include "server/phone_static.hpp"
#include "server/relay_link.hpp"
#include "server/session.hpp"
#include "server/session_socket.hpp"
#include "util/time.hpp"
#include "webpush/push_routes.hpp"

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

struct ServerState {
  Router router;
  std::shared_ptr<PublicUrlSlot> public_url;
  std::uint16_t port = 0;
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

// The phone's steps between a head and its reply: the whole request is read
// (its body capped from the start), then its names are checked and the router
// answers.
class PhoneRoutes final : public platform::LoopbackRoutes {
 public:
  explicit PhoneRoutes(std::shared_ptr<const ServerState> state) : state_(std::move(state)) {}

  void on_head(platform::LoopbackConnection& c, beast::error_code ec) override {
    if (ec) return fail(c, ec);
    c.read_body();
  }

  void on_body(platform::LoopbackConnection& c, beast::error_code ec) override {
    if (ec) return fail(c, ec);
    const http::request<http::string_body>& req = c.parser().get();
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
        start_phone_session(c.hand_over(), c.parser().release(), state_->sessions, state_->gate);
        return;
      }
    }
    send(c, std::move(response), req.version(), req.keep_alive());
  }

 private:
  static void fail(platform::LoopbackConnection& c, const beast::error_code& ec) {
    if (ec == http::error::body_limit) return send(c, empty_response(413), 11, false, true);
    if (ec == http::error::header_limit) return send(c, empty_response(431), 11, false, true);
    if (is_malformed(ec)) return send(c, empty_response(400), 11, false, true);
    c.close();
  }

  // `unread`: the peer may still be sending what the server will not read.
  static void send(platform::LoopbackConnection& c, HttpResponse r, unsigned version, bool keep_alive,
                   bool unread = false) {
    platform::LoopbackReply res;
    res.version(version);
    res.result(static_cast<unsigned>(r.status));
    for (auto& [name, value] : r.headers) res.insert(name, value);
    if (r.head_length) {
      res.content_length(*r.head_length);
    } else {
      res.body() = std::move(r.body);
      res.prepare_payload();
    }
    res.keep_alive(keep_alive);
    c.send(std::move(res), unread);
  }

  std::shared_ptr<const ServerState> state_;
};

platform::LoopbackConnectionRules phone_connection_rules(const PhoneServerPorts& ports) {
  platform::LoopbackConnectionRules rules;
  rules.header_limit = kPhoneHeaderLimit;
  rules.head_body_limit = kPhoneBodyLimit;
  rules.head_deadline = ports.header_deadline;
  rules.transfer_deadline = kPhoneTransferDeadline;
  return rules;
}

std::optional<tcp::acceptor> bind_phone_port(asio::io_context& ioc, const PhoneServerPorts& ports,
                                            const PhoneStopSignal& stop) {
  const Clock& clock = ports.clock ? *ports.clock : system_clock();
  // A stop fired while the preferred port is retried ends the tries at the
  // next pause, so whoever stops the server waits at most one pause.
  for (int attempt = 0; attempt < ports.preferred_attempts; ++attempt) {
    if (stop.fired()) return std::nullopt;
    if (auto acceptor = platform::bind_loopback(ioc, ports.preferred)) return acceptor;
    clock.sleep_ms(ports.pause_ms);
  }
  for (int port = ports.fallback_first; port != 0 && port <= ports.fallback_last; ++port) {
    if (stop.fired()) return std::nullopt;
    if (auto acceptor = platform::bind_loopback(ioc, static_cast<std::uint16_t>(port))) return acceptor;
  }
  return std::nullopt;
}

void serve_phone(const PhoneServerArgs& args, const PhoneServerPorts& ports, const RelayShared& relay,
                 std::promise<std::optional<std::string>>& report, const PhoneStopSignal& stop,
                 const std::shared_ptr<platform::LoopbackHttpFigures>& figures) {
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
  state->sessions = PhoneSessionArgs{args.events, args.hub, args.push, ports.ping_period};
  state->gate = std::make_shared<PhoneSessionGate>(ioc);
  auto listener = std::make_shared<platform::LoopbackHttpServer>(ioc, std::move(*acceptor), std::make_shared<PhoneRoutes>(state),
                                                                phone_connection_rules(ports), figures);
  listener->start();
  std::shared_ptr<RelayLinkRun> relay_run =
      start_relay_links(ioc, args.relay, state->sessions, relay, ports.relay, ports.clock, state->gate);
  report.set_value("http://127.0.0.1:" + std::to_string(state->port));

  stop.arm([&ioc, weak = std::weak_ptr<platform::LoopbackHttpServer>(listener)] {
    asio::post(ioc, [&ioc, weak] {
      if (auto l = weak.lock()) l->close();
      ioc.stop();
    });
  });
  platform::run_loopback_runtime(ioc);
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
                         std::shared_ptr<std::atomic<bool>> exited,
                         std::shared_ptr<platform::LoopbackHttpFigures> figures) {
  try {
    serve_phone(args, ports, relay, report, stop, figures);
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
  auto figures = std::make_shared<platform::LoopbackHttpFigures>();
  handle.figures = figures;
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
        handle.stop, std::thread(phone_server_thread, args, ports, handle.relay, std::move(report), handle.stop, handle.exited,
                                  std::move(figures)));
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
