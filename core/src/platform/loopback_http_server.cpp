// The loopback server's accept loop, connection cap and connection loop: the
// one translation unit of the platform that speaks HTTP through Boost.Beast
// over Asio.
#include "platform/loopback_http_server.hpp"

#include <exception>
#include <utility>

namespace vessarin::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The connections open now, touched only on the server's thread; the figures
// are read from any thread.
struct LoopbackConnectionTable {
  LoopbackConnectionRules rules;
  std::list<LoopbackConnection*> open;
  std::shared_ptr<LoopbackHttpFigures> figures;
  void changed() const { figures->open_connections.store(open.size()); }
};

LoopbackConnection::LoopbackConnection(tcp::socket socket, std::shared_ptr<LoopbackRoutes> routes,
                                       std::shared_ptr<LoopbackConnectionTable> table)
    : stream_(std::move(socket)), routes_(std::move(routes)), table_(std::move(table)) {
  table_->open.push_back(this);
  place_ = std::prev(table_->open.end());
  table_->changed();
}

LoopbackConnection::~LoopbackConnection() { leave_table(); }

void LoopbackConnection::start() { read_head(); }

void LoopbackConnection::leave_table() {
  if (!table_) return;
  table_->open.erase(place_);
  table_->changed();
  table_.reset();
}

void LoopbackConnection::read_head() {
  if (!table_) return;
  const LoopbackConnectionRules& rules = table_->rules;
  waiting_since_ = std::chrono::steady_clock::now();
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(rules.header_limit));
  parser_->body_limit(rules.head_body_limit);
  // An idle keep-alive connection costs a descriptor until this deadline.
  stream_.expires_after(rules.head_deadline);
  http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->waiting_since_.reset();
    self->routes_->on_head(*self, ec);
  });
}

void LoopbackConnection::read_body() {
  if (!table_) return;
  stream_.expires_after(table_->rules.transfer_deadline);
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->routes_->on_body(*self, ec);
  });
}

void LoopbackConnection::send(LoopbackReply reply, bool unread) {
  if (!table_) return;
  auto res = std::make_shared<LoopbackReply>(std::move(reply));
  stream_.expires_after(table_->rules.transfer_deadline);
  http::async_write(stream_, *res, [self = shared_from_this(), res, unread](beast::error_code ec, std::size_t) {
    if (!ec && unread) return self->drain_and_close();
    if (ec || !res->keep_alive()) return self->close();
    self->read_head();
  });
}

void LoopbackConnection::close() {
  leave_table();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.close();
}

beast::tcp_stream LoopbackConnection::hand_over() {
  leave_table();
  return std::move(stream_);
}

// Closing with unread bytes would reset the connection, and a reset can take
// the refusal just sent with it: so the server stops sending, reads and drops
// what still comes for a while, then closes.
void LoopbackConnection::drain_and_close() {
  if (!table_) return;
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.expires_after(table_->rules.drain_deadline);
  drain_.resize(16 * 1024);
  drain_more();
}

void LoopbackConnection::drain_more() {
  stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    self->drained_ += n;
    if (ec || !self->table_ || self->drained_ > self->table_->rules.drain_limit) return self->close();
    self->drain_more();
  });
}

namespace {

// Makes room for one more connection: the one that has waited longest for a
// request head goes; false when every open connection is busy with a request.
bool make_room(LoopbackConnectionTable& table) {
  if (table.open.size() < table.rules.max_connections) return true;
  LoopbackConnection* oldest = nullptr;
  for (LoopbackConnection* c : table.open) {
    if (c->waiting_since() && (!oldest || *c->waiting_since() < *oldest->waiting_since())) oldest = c;
  }
  if (!oldest) return false;
  oldest->close();
  return true;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(asio::io_context& ioc, tcp::acceptor acceptor,
                                       std::shared_ptr<LoopbackRoutes> routes, const LoopbackConnectionRules& rules,
                                       std::shared_ptr<LoopbackHttpFigures> figures)
    : acceptor_(std::move(acceptor)),
      retry_(ioc),
      routes_(std::move(routes)),
      table_(std::make_shared<LoopbackConnectionTable>()) {
  table_->rules = rules;
  table_->figures = std::move(figures);
  beast::error_code ec;
  const tcp::endpoint local = acceptor_.local_endpoint(ec);
  if (!ec) port_ = local.port();
}

const std::shared_ptr<LoopbackHttpFigures>& LoopbackHttpServer::figures() const { return table_->figures; }

void LoopbackHttpServer::start() { accept_next(); }

void LoopbackHttpServer::close() {
  beast::error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
}

void LoopbackHttpServer::accept_next() {
  acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (!self->acceptor_.is_open()) return;
    if (ec) {
      // Out of descriptors and the like: the pending connection stays queued
      // and the next try would fail at once, so wait a little instead of
      // spinning the thread.
      self->table_->figures->failed_accepts.fetch_add(1);
      self->retry_.expires_after(self->table_->rules.accept_retry);
      self->retry_.async_wait([self](beast::error_code wait_ec) {
        if (!wait_ec && self->acceptor_.is_open()) self->accept_next();
      });
      return;
    }
    if (make_room(*self->table_)) {
      std::make_shared<LoopbackConnection>(std::move(socket), self->routes_, self->table_)->start();
    } else {
      beast::error_code ignored;
      socket.close(ignored);
    }
    self->accept_next();
  });
}

std::optional<tcp::acceptor> bind_loopback(asio::io_context& ioc, std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  beast::error_code ec;
  tcp::acceptor acceptor(ioc);
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return std::nullopt;
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (ec) return std::nullopt;
  acceptor.bind(endpoint, ec);
  if (ec) return std::nullopt;
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::nullopt;
  return acceptor;
}

void run_loopback_runtime(asio::io_context& ioc) {
  while (!ioc.stopped()) {
    try {
      ioc.run();
    } catch (const std::exception&) {
    }
  }
}

}  // namespace vessarin::platform
