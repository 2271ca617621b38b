// The one translation unit of the MCP server that speaks HTTP through
// Boost.Beast over Asio.
#include "mcp_server/http_endpoint.hpp"

#include <pthread.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <cctype>
#include <cstdint>
#include <limits>
#include <list>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vessarin::mcp_server {

std::optional<std::filesystem::path> McpServerWorkspace::get() const {
  std::shared_lock lock(mu_);
  return folder_;
}

void McpServerWorkspace::set(std::optional<std::filesystem::path> folder) {
  std::unique_lock lock(mu_);
  folder_ = std::move(folder);
}

void set_mcp_server_workspace(McpServerWorkspace& cell, std::optional<std::filesystem::path> folder) {
  cell.set(std::move(folder));
}

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "name" or "name:port" with a loopback name; the port, when given, digits.
bool is_loopback_authority(std::string_view authority) {
  std::string_view name = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    name = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (!all_digits(port)) return false;
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    name = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!all_digits(port)) return false;
  }
  const std::string n = lower(name);
  return n == "127.0.0.1" || n == "localhost" || n == "[::1]";
}

}  // namespace

bool is_loopback_host(std::string_view host) { return is_loopback_authority(trim(host)); }

bool is_loopback_origin(std::string_view origin) {
  const std::string o = lower(trim(origin));
  constexpr std::string_view kScheme = "http://";
  if (!std::string_view(o).starts_with(kScheme)) return false;
  return is_loopback_authority(std::string_view(o).substr(kScheme.size()));
}

bool bearer_matches(std::string_view authorization, std::string_view token) {
  std::string_view value = trim(authorization);
  const std::size_t space = value.find_first_of(" \t");
  if (space == std::string_view::npos) return false;
  if (lower(value.substr(0, space)) != "bearer") return false;
  const std::string_view given = trim(value.substr(space + 1));
  if (token.empty() || given.size() != token.size()) return false;
  // Every byte is looked at whatever the first difference, so the time taken
  // tells nothing about how much of a guess was right.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return diff == 0;
}

bool is_json_media_type(std::string_view content_type) {
  const std::string type = lower(trim(content_type.substr(0, content_type.find(';'))));
  constexpr std::string_view kApplication = "application/";
  if (!std::string_view(type).starts_with(kApplication)) return false;
  const std::string_view subtype = std::string_view(type).substr(kApplication.size());
  if (subtype.find('/') != std::string_view::npos) return false;
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A request head larger than this is refused; MCP clients send small ones.
constexpr std::size_t kHeaderLimit = 64 * 1024;
// After a refusal: how long, and how much, the server still reads and drops
// so the refusal is not lost to a reset.
constexpr std::chrono::seconds kDrainDeadline{2};
constexpr std::size_t kDrainLimit = 4 * 1024 * 1024;

std::string_view sv(beast::string_view text) { return {text.data(), text.size()}; }

struct ServerState {
  McpRequestHandler handler;
  std::shared_ptr<McpServerWorkspace> workspace;
  std::string token;
  std::chrono::milliseconds body_deadline{0};
};

struct Answer {
  http::status status = http::status::ok;
  std::string body;
  std::string content_type;  // none for an empty body
  std::vector<std::pair<http::field, std::string>> headers;
};

Answer text_answer(http::status status, std::string body) {
  return Answer{status, std::move(body), "text/plain; charset=utf-8", {}};
}

// The refusal a request head earns before its body is read, or none.
std::optional<Answer> refuse_head(const http::request_parser<http::string_body>::value_type& req,
                                  const ServerState& state) {
  const auto host = req.find(http::field::host);
  if (host == req.end() || !is_loopback_host(sv(host->value()))) {
    return text_answer(http::status::forbidden, std::string(kForbiddenHost));
  }
  if (const auto origin = req.find(http::field::origin); origin != req.end() && !is_loopback_origin(sv(origin->value()))) {
    return text_answer(http::status::forbidden, std::string(kForbiddenOrigin));
  }
  std::string_view target = sv(req.target());
  target = target.substr(0, target.find('?'));
  if (target != "/mcp") return Answer{http::status::not_found, {}, {}, {}};
  if (req.method() != http::verb::post) {
    Answer a{http::status::method_not_allowed, {}, {}, {}};
    a.headers.emplace_back(http::field::allow, "POST");
    return a;
  }
  const auto auth = req.find(http::field::authorization);
  if (auth == req.end() || !bearer_matches(sv(auth->value()), state.token)) {
    Answer a = text_answer(http::status::unauthorized, std::string(kBadBearer));
    a.headers.emplace_back(http::field::www_authenticate, "Bearer");
    return a;
  }
  const auto type = req.find(http::field::content_type);
  if (type == req.end() || !is_json_media_type(sv(type->value()))) {
    return text_answer(http::status::unsupported_media_type, std::string(kNotJson));
  }
  return std::nullopt;
}

Answer answer_body(const std::string& body, const ServerState& state) {
  auto parsed = json::parse(body);
  if (!parsed) {
    return text_answer(http::status::bad_request, std::string(kParseFailed) + ": " + parsed.error().message);
  }
  const std::optional<std::filesystem::path> workspace = state.workspace ? state.workspace->get() : std::nullopt;
  Json reply;
  try {
    reply = state.handler(workspace, *parsed);
  } catch (const std::exception& e) {
    return text_answer(http::status::internal_server_error, e.what());
  }
  return Answer{http::status::ok, reply.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json", {}};
}

class Connection;

// The connections open now, touched only on the server thread; the figures
// are read from any thread.
struct ConnectionTable {
  std::list<Connection*> open;
  std::shared_ptr<McpEndpointFigures> figures;
  void changed() const { figures->open_connections.store(open.size()); }
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<const ServerState> state, std::shared_ptr<ConnectionTable> table)
      : stream_(std::move(socket)), state_(std::move(state)), table_(std::move(table)) {
    table_->open.push_back(this);
    place_ = std::prev(table_->open.end());
    table_->changed();
  }
  ~Connection() { leave_table(); }

  void start() { read_head(); }

  // Since when the connection waits for a request head, or none while a
  // request is read, handled or answered.
  const std::optional<std::chrono::steady_clock::time_point>& waiting_since() const { return waiting_since_; }

  void close() {
    leave_table();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

 private:
  void leave_table() {
    if (!table_) return;
    table_->open.erase(place_);
    table_->changed();
    table_.reset();
  }

  void read_head() {
    waiting_since_ = std::chrono::steady_clock::now();
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The cap applies once the head passed its checks: a stranger's large
    // body is refused for who sent it, not for its size.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // An idle keep-alive connection costs nothing but a descriptor; it is
    // dropped after the same deadline a body has.
    stream_.expires_after(state_->body_deadline);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    waiting_since_.reset();
    if (ec) return fail_head(ec);
    const auto& req = parser_->get();
    if (std::optional<Answer> refusal = refuse_head(req, *state_)) {
      // A refused body is never read: the connection goes on only when
      // there is none.
      const bool clean = parser_->is_done();
      return send(std::move(*refusal), req.version(), clean && req.keep_alive(), !clean);
    }
    if (const auto length = parser_->content_length(); length && *length > kMcpBodyLimit) {
      return send(text_answer(http::status::payload_too_large,
                              std::string(kBufferFailed) + ": " + beast::error_code(http::error::body_limit).message()),
                  req.version(), false, true);
    }
    parser_->body_limit(kMcpBodyLimit);
    stream_.expires_after(state_->body_deadline);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec2, std::size_t) { self->on_body(ec2); });
  }

  void on_body(beast::error_code ec) {
    const auto& req = parser_->get();
    if (ec == http::error::body_limit) {
      return send(text_answer(http::status::payload_too_large, std::string(kBufferFailed) + ": " + ec.message()),
                  req.version(), false, true);
    }
    // Silence until the deadline, or a peer gone mid-body: nobody to answer.
    if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec == asio::error::eof || ec == asio::error::connection_reset) {
      return close();
    }
    if (ec) {
      return send(text_answer(http::status::bad_request, std::string(kBufferFailed) + ": " + ec.message()),
                  req.version(), false, true);
    }
    send(answer_body(req.body(), *state_), req.version(), req.keep_alive());
  }

  void fail_head(const beast::error_code& ec) {
    if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      return send(Answer{http::status::bad_request, {}, {}, {}}, 11, false, true);
    }
    close();
  }

  // `unread`: the peer may still be sending what the server will not read.
  void send(Answer a, unsigned version, bool keep_alive, bool unread = false) {
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(version);
    res->result(a.status);
    for (auto& [field, value] : a.headers) res->set(field, value);
    if (!a.content_type.empty()) res->set(http::field::content_type, a.content_type);
    res->body() = std::move(a.body);
    res->prepare_payload();
    res->keep_alive(keep_alive);
    stream_.expires_after(state_->body_deadline);
    http::async_write(stream_, *res, [self = shared_from_this(), res, unread](beast::error_code ec, std::size_t) {
      if (!ec && unread) return self->drain_and_close();
      if (ec || !res->keep_alive()) return self->close();
      self->read_head();
    });
  }

  void drain_and_close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kDrainDeadline);
    drain_.resize(16 * 1024);
    drain_more();
  }

  void drain_more() {
    stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kDrainLimit) return self->close();
      self->drain_more();
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<const ServerState> state_;
  std::shared_ptr<ConnectionTable> table_;
  std::list<Connection*>::iterator place_;
  std::optional<std::chrono::steady_clock::time_point> waiting_since_;
  std::vector<char> drain_;
  std::size_t drained_ = 0;
};

// Makes room for one more connection: the one that has waited longest for a
// request head goes; false when every open connection is busy with a request.
bool make_room(ConnectionTable& table) {
  if (table.open.size() < kMcpMaxConnections) return true;
  Connection* oldest = nullptr;
  for (Connection* c : table.open) {
    if (c->waiting_since() && (!oldest || *c->waiting_since() < *oldest->waiting_since())) oldest = c;
  }
  if (!oldest) return false;
  oldest->close();
  return true;
}

struct Listener {
  tcp::acceptor acceptor;
  asio::steady_timer retry;
  std::shared_ptr<const ServerState> state;
  std::shared_ptr<ConnectionTable> table;

  void close() {
    beast::error_code ignored;
    acceptor.close(ignored);
    retry.cancel();
  }
};

void accept_next(Listener& l) {
  l.acceptor.async_accept([&l](beast::error_code ec, tcp::socket socket) {
    if (!l.acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors and the like: the pending connection stays
      // queued and the next try would fail at once, so wait a little
      // instead of spinning the thread.
      l.table->figures->failed_accepts.fetch_add(1);
      l.retry.expires_after(kMcpAcceptRetry);
      l.retry.async_wait([&l](beast::error_code wait_ec) {
        if (!wait_ec && l.acceptor.is_open()) accept_next(l);
      });
      return;
    }
    if (make_room(*l.table)) {
      std::make_shared<Connection>(std::move(socket), l.state, l.table)->start();
    } else {
      beast::error_code ignored;
      socket.close(ignored);
    }
    accept_next(l);
  });
}

std::optional<tcp::acceptor> bind_loopback(asio::io_context& ioc, int port) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port));
  beast::error_code ec;
  tcp::acceptor acceptor(ioc);
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return std::nullopt;
  // A restarted server may take its port while old connections linger in
  // TIME_WAIT; a port another program listens on still fails.
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (ec) return std::nullopt;
  acceptor.bind(endpoint, ec);
  if (ec) return std::nullopt;
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::nullopt;
  return acceptor;
}

}  // namespace

struct BuiltinMcpServer::Runtime {
  asio::io_context ioc{1};
  std::optional<Listener> listener;
  std::shared_ptr<McpEndpointFigures> figures = std::make_shared<McpEndpointFigures>();
  std::thread thread;
};

BuiltinMcpServer::BuiltinMcpServer(McpRequestHandler handler, std::shared_ptr<McpServerWorkspace> workspace,
                                   std::string token, McpEndpointOptions options)
    : runtime_(std::make_unique<Runtime>()) {
  auto state = std::make_shared<ServerState>();
  state->handler = std::move(handler);
  state->workspace = std::move(workspace);
  state->token = std::move(token);
  state->body_deadline = options.body_deadline;
  std::promise<std::optional<std::string>> report;
  std::future<std::optional<std::string>> reported = report.get_future();
  Runtime& rt = *runtime_;
  rt.thread = std::thread([&rt, state = std::shared_ptr<const ServerState>(state), options,
                           report = std::move(report)]() mutable {
    pthread_setname_np(pthread_self(), "mcp-server");
    try {
      std::optional<tcp::acceptor> acceptor;
      for (int port = options.first_port; port <= options.last_port && !acceptor; ++port) {
        acceptor = bind_loopback(rt.ioc, port);
      }
      if (!acceptor || state->token.empty()) {
        report.set_value(std::nullopt);
        return;
      }
      const std::uint16_t bound = acceptor->local_endpoint().port();
      auto table = std::make_shared<ConnectionTable>();
      table->figures = rt.figures;
      rt.listener.emplace(Listener{std::move(*acceptor), asio::steady_timer(rt.ioc), state, std::move(table)});
      accept_next(*rt.listener);
      report.set_value("http://127.0.0.1:" + std::to_string(bound) + "/mcp");
    } catch (const std::exception&) {
      report.set_value(std::nullopt);
      return;
    }
    // A handler that throws ends only its own work; the server goes on.
    while (!rt.ioc.stopped()) {
      try {
        rt.ioc.run();
      } catch (const std::exception&) {
      }
    }
  });
  try {
    url_ = reported.get();
  } catch (const std::future_error&) {
    url_.reset();
  }
}

BuiltinMcpServer::~BuiltinMcpServer() {
  Runtime& rt = *runtime_;
  asio::post(rt.ioc, [&rt] {
    if (rt.listener) rt.listener->close();
    rt.ioc.stop();
  });
  if (rt.thread.joinable()) rt.thread.join();
  // The runtime goes with every connection still open.
}

std::size_t BuiltinMcpServer::open_connections() const { return runtime_->figures->open_connections.load(); }

std::uint64_t BuiltinMcpServer::failed_accepts() const { return runtime_->figures->failed_accepts.load(); }

}  // namespace vessarin::mcp_server
