// The one translation unit of the MCP server that speaks HTTP through
// Boost.Beast over Asio: its routes, mounted on the platform's loopback
// server.
#include "mcp_server/http_endpoint.hpp"

#include <pthread.h>

#include <boost/asio/post.hpp>

#include <cctype>
#include <cstdint>
#include <exception>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/loopback_http_server.hpp"
#include "platform/loopback_names.hpp"

namespace vessarin::mcp_server {

// Answers JSON POSTs to "/mcp" over loopback HTTP from a thread the server object owns. The
// constructor starts that thread and blocks until it reports a URL or a failure; the destructor
// stops the loop and joins. On a request, on_head checks names, path, method, token and media
// type, then on_body parses the body, passes it to the handler with the current folder and sends
// the reply. That folder sits in a lock-guarded cell which other threads may change: readers get a
// copy, so a change shows from the next request on.
std::optional<std::filesystem::path> McpServerWorkspace::get() const {
  std::shared_lock lock(mu_);
  return folder_;
}

// Takes the lock exclusively, so it waits for readers in progress; a request that already fetched
// its copy goes on with the old folder.
void McpServerWorkspace::set(std::optional<std::filesystem::path> folder) {
  std::unique_lock lock(mu_);
  folder_ = std::move(folder);
}

void set_mcp_server_workspace(McpServerWorkspace& cell, std::optional<std::filesystem::path> folder) {
  cell.set(std::move(folder));
}

namespace {

// The detour through unsigned char matters: std::tolower is undefined for a negative char, which a
// byte above 127 can be.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result points into the caller's buffer and must not outlive it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  return platform::check_loopback_host(trim(host), {}) == platform::NameVerdict::Allowed;
}

bool is_loopback_origin(std::string_view origin) {
  return platform::loopback_origin_allowed(trim(origin), {});
}

// Splits at the first blank: the scheme is compared without regard to case, the token exactly.
// With the token "abc", "bEaReR  abc" matches, while "Bearer" alone has no blank and fails.
bool bearer_matches(std::string_view authorization, std::string_view token) {
  std::string_view value = trim(authorization);
  const std::size_t space = value.find_first_of(" \t");
  if (space == std::string_view::npos) return false;
  if (lower(value.substr(0, space)) != "bearer") return false;
  const std::string_view given = trim(value.substr(space + 1));
  // An empty token matches nothing, and equal sizes keep given[i] in range in the loop below.
  if (token.empty() || given.size() != token.size()) return false;
  // Every byte is looked at whatever the first difference, so the time taken
  // tells nothing about how much of a guess was right.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    // XOR is zero for equal bytes, and OR keeps any bit once set: 'a' against 'c' leaves 2, which
    // later equal bytes cannot clear.
    diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return diff == 0;
}

bool is_json_media_type(std::string_view content_type) {
  // Parameters are cut off first: "Application/JSON; charset=utf-8" becomes "application/json".
  // Without a ';' the find gives npos and the whole value is kept.
  const std::string type = lower(trim(content_type.substr(0, content_type.find(';'))));
  constexpr std::string_view kApplication = "application/";
  if (!std::string_view(type).starts_with(kApplication)) return false;
  const std::string_view subtype = std::string_view(type).substr(kApplication.size());
  if (subtype.find('/') != std::string_view::npos) return false;
  // "+json" is five characters long, so the size test refuses a bare "application/+json" while
  // "application/vnd.api+json" passes.
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A request head larger than this is refused; MCP clients send small ones.
constexpr std::size_t kHeaderLimit = 64 * 1024;

std::string_view sv(beast::string_view text) { return {text.data(), text.size()}; }

// Filled before the server thread starts and shared as const from then on, so handler and token
// are read without a lock; the workspace cell brings its own.
struct ServerState {
  McpRequestHandler handler;
  std::shared_ptr<McpServerWorkspace> workspace;
  std::string token;
};

// Built by position throughout. Body and content type are both strings, so swapping these two
// fields would still compile and send them in each other's place.
struct Answer {
  http::status status = http::status::ok;
  std::string body;
  std::string content_type;  // none for an empty body
  std::vector<std::pair<http::field, std::string>> headers;
};

Answer text_answer(http::status status, std::string body) {
  return Answer{status, std::move(body), "text/plain; charset=utf-8", {}};
}

// Tells an absent header (none) from one that is present but empty. The view points into `req`.
std::optional<std::string_view> field_value(const platform::LoopbackRequestParser::value_type& req, http::field field) {
  const auto it = req.find(field);
  if (it == req.end()) return std::nullopt;
  return sv(it->value());
}

// The refusal a request head earns before its body is read, or none.
std::optional<Answer> refuse_head(const platform::LoopbackRequestParser::value_type& req, const ServerState& state) {
  // The order decides which refusal a request with several faults gets: a foreign host with a
  // wrong token sees 403, not 401, and learns nothing about path or token.
  switch (platform::check_loopback_names(field_value(req, http::field::host), field_value(req, http::field::origin), {})) {
    case platform::NameVerdict::Allowed:
      break;
    case platform::NameVerdict::UnreadableHost:
    case platform::NameVerdict::ForeignHost:
      return text_answer(http::status::forbidden, std::string(kForbiddenHost));
    case platform::NameVerdict::ForeignOrigin:
      return text_answer(http::status::forbidden, std::string(kForbiddenOrigin));
  }
  std::string_view target = sv(req.target());
  // The query does not count: "/mcp?x=1" is served, but "/mcp/" is a 404.
  target = target.substr(0, target.find('?'));
  if (target != "/mcp") return Answer{http::status::not_found, {}, {}, {}};
  if (req.method() != http::verb::post) {
    Answer a{http::status::method_not_allowed, {}, {}, {}};
    // HTTP requires a 405 to name the allowed methods, as it requires a 401 to carry the challenge
    // set below.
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
  // Fetched anew for every request; a null cell counts as no folder open.
  const std::optional<std::filesystem::path> workspace = state.workspace ? state.workspace->get() : std::nullopt;
  Json reply;
  try {
    reply = state.handler(workspace, *parsed);
  } catch (const std::exception& e) {
    return text_answer(http::status::internal_server_error, e.what());
  }
  // With the `replace` handler, invalid UTF-8 in a reply goes out as U+FFFD. The default would
  // throw here, outside the try block.
  return Answer{http::status::ok, reply.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json", {}};
}

// `unread`: the peer may still be sending what the server will not read.
void send(platform::LoopbackConnection& c, Answer a, unsigned version, bool keep_alive, bool unread = false) {
  platform::LoopbackReply res;
  res.version(version);
  res.result(a.status);
  for (auto& [field, value] : a.headers) res.set(field, value);
  if (!a.content_type.empty()) res.set(http::field::content_type, a.content_type);
  res.body() = std::move(a.body);
  // Derives Content-Length from the body, so it has to follow the body's assignment. keep_alive
  // likewise needs the version set first, because HTTP/1.0 and 1.1 have opposite defaults.
  res.prepare_payload();
  res.keep_alive(keep_alive);
  c.send(std::move(res), unread);
}

// The names and the token are checked on the head: a stranger's body is
// never read, and the body cap applies only once the head passed.
class McpRoutes final : public platform::LoopbackRoutes {
 public:
  explicit McpRoutes(std::shared_ptr<const ServerState> state) : state_(std::move(state)) {}

  void on_head(platform::LoopbackConnection& c, beast::error_code ec) override {
    if (ec) return fail_head(c, ec);
    platform::LoopbackRequestParser& parser = c.parser();
    const auto& req = parser.get();
    if (std::optional<Answer> refusal = refuse_head(req, *state_)) {
      // A refused body is never read: the connection goes on only when
      // there is none.
      const bool clean = parser.is_done();
      // Unread body bytes would otherwise be taken for the next request's head. A bodiless GET
      // gets its 405 and may keep the connection; a refused POST with a body still to come loses
      // it.
      return send(c, std::move(*refusal), req.version(), clean && req.keep_alive(), !clean);
    }
    // Refuses a declared length early; a body of exactly the limit passes. A chunked request
    // declares none and is caught by the parser's limit while reading, which on_body answers with
    // the same 413.
    if (const auto length = parser.content_length(); length && *length > kMcpBodyLimit) {
      return send(c,
                  text_answer(http::status::payload_too_large,
                              std::string(kBufferFailed) + ": " + beast::error_code(http::error::body_limit).message()),
                  req.version(), false, true);
    }
    // Replaces the unlimited cap the connection rules set for the head, so it must come before the
    // read starts.
    parser.body_limit(kMcpBodyLimit);
    c.read_body();
  }

  void on_body(platform::LoopbackConnection& c, beast::error_code ec) override {
    const auto& req = c.parser().get();
    if (ec == http::error::body_limit) {
      return send(c, text_answer(http::status::payload_too_large, std::string(kBufferFailed) + ": " + ec.message()),
                  req.version(), false, true);
    }
    // Silence until the deadline, or a peer gone mid-body: nobody to answer.
    if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec == asio::error::eof || ec == asio::error::connection_reset) {
      return c.close();
    }
    if (ec) {
      return send(c, text_answer(http::status::bad_request, std::string(kBufferFailed) + ": " + ec.message()),
                  req.version(), false, true);
    }
    send(c, answer_body(req.body(), *state_), req.version(), req.keep_alive());
  }

 private:
  static void fail_head(platform::LoopbackConnection& c, const beast::error_code& ec) {
    // Beast's HTTP errors share one category, so this picks out heads that arrived but did not
    // parse. Timeouts and socket errors belong to other categories and just close, as do the two
    // excluded codes, where the peer has stopped sending.
    if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      // The 11 stands for HTTP/1.1: a head that failed to parse gives no version to rely on.
      return send(c, Answer{http::status::bad_request, {}, {}, {}}, 11, false, true);
    }
    c.close();
  }

  std::shared_ptr<const ServerState> state_;
};

platform::LoopbackConnectionRules connection_rules(const McpEndpointOptions& options) {
  platform::LoopbackConnectionRules rules;
  rules.header_limit = kHeaderLimit;
  // The cap applies once the head passed its checks: a stranger's large
  // body is refused for who sent it, not for its size.
  rules.head_body_limit = std::numeric_limits<std::uint64_t>::max();
  // An idle keep-alive connection costs nothing but a descriptor; it is
  // dropped after the same deadline a body has.
  rules.head_deadline = options.body_deadline;
  rules.transfer_deadline = options.body_deadline;
  return rules;
}

}  // namespace

// Members are destroyed in reverse order, so the server goes before the io_context it works on.
// The thread must be joined by then, since destroying a joinable std::thread terminates the
// program. The figures exist from the start, so the counters can be read even when no port was
// bound.
struct BuiltinMcpServer::Runtime {
  asio::io_context ioc{1};
  std::shared_ptr<platform::LoopbackHttpServer> server;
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
  std::promise<std::optional<std::string>> report;
  std::future<std::optional<std::string>> reported = report.get_future();
  Runtime& rt = *runtime_;
  // Capturing `rt` by reference holds because the Runtime lives on the heap and the destructor
  // joins before releasing it.
  rt.thread = std::thread([&rt, state = std::shared_ptr<const ServerState>(state), options,
                           report = std::move(report)]() mutable {
    pthread_setname_np(pthread_self(), "mcp-server");
    try {
      std::optional<tcp::acceptor> acceptor;
      // The first port that binds ends the search. An int counter can step past 65535, where a
      // 16-bit one would wrap to 0 and loop on.
      for (int port = options.first_port; port <= options.last_port && !acceptor; ++port) {
        acceptor = platform::bind_loopback(rt.ioc, static_cast<std::uint16_t>(port));
      }
      // An empty token also prevents the start, as no request could pass bearer_matches.
      if (!acceptor || state->token.empty()) {
        report.set_value(std::nullopt);
        return;
      }
      rt.server = std::make_shared<platform::LoopbackHttpServer>(rt.ioc, std::move(*acceptor),
                                                                 std::make_shared<McpRoutes>(state),
                                                                 connection_rules(options), rt.figures);
      rt.server->start();
      // Reported before the loop runs, because that call holds the thread until shutdown and the
      // constructor is waiting for this value.
      report.set_value("http://127.0.0.1:" + std::to_string(rt.server->port()) + "/mcp");
    } catch (const std::exception&) {
      report.set_value(std::nullopt);
      return;
    }
    platform::run_loopback_runtime(rt.ioc);
  });
  try {
    // Blocks until the thread has reported; none means the server did not start.
    url_ = reported.get();
  } catch (const std::future_error&) {
    url_.reset();
  }
}

BuiltinMcpServer::~BuiltinMcpServer() {
  Runtime& rt = *runtime_;
  // Posted so that closing happens on the loop's own thread, not beside its handlers. After a
  // failed start nothing runs the loop: the posted work is dropped with the io_context and the
  // join returns once the thread has ended.
  asio::post(rt.ioc, [&rt] {
    if (rt.server) rt.server->close();
    rt.ioc.stop();
  });
  if (rt.thread.joinable()) rt.thread.join();
  // The runtime goes with every connection still open.
}

std::size_t BuiltinMcpServer::open_connections() const { return runtime_->figures->open_connections.load(); }

std::uint64_t BuiltinMcpServer::failed_accepts() const { return runtime_->figures->failed_accepts.load(); }

}  // namespace vessarin::mcp_server
