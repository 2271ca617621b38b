/*
 * A small HTTP/1.x server on loopback that answers from a script and records what it was asked.
 * One acceptor thread polls the listening socket and an eventfd, and gives each connection it
 * keeps its own thread. That thread loops: parse a request, record it and pick the first usable
 * script entry in one locked step, then send the answer piece by piece. One mutex guards the
 * script, the recorded requests, the connection list and the stop flags, and one condition
 * variable wakes both delays and tests waiting for requests. Destruction stops the delays and
 * sockets first, then joins the threads.
 */
#include "support/script_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace vessarin::testing {
namespace {

// Checked before each further read, so the buffer can pass this limit by up to one 64 KiB read
// before the head or line is refused.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;
// A body is collected whole in memory. Both the Content-Length path and the running total of a
// chunked body are held to this limit.
constexpr std::size_t kMaxBodyBytes = std::size_t{1} << 30;

std::string to_lower(std::string_view text) {
  std::string out(text);
  // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && to_lower(a) == to_lower(b);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// True when the comma-separated header value lists `token`.
bool has_token(std::string_view value, std::string_view token) {
  // Compares whole list elements, ignoring case and surrounding blanks: "keep-alive, Close" lists
  // "close", while "closed" does not.
  while (!value.empty()) {
    const auto comma = value.find(',');
    if (iequals(trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// A status outside the table, such as 418, gets the placeholder "Status", so a script can use
// codes that are not listed here.
const char* reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

// MSG_NOSIGNAL: a client that hung up must not kill the test with SIGPIPE.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // send may take just part of the data, so the loop goes on with the rest. Pieces larger than
    // the socket buffer depend on this.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Buffered reads from one connection; keeps bytes of a following request for
// the next round of a keep-alive connection.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}

  // Reads up to and including the blank line ending a header block. Returns
  // the block without that blank line; nullopt on close or when too large.
  // `clean_close` tells whether the peer closed between two requests.
  std::optional<std::string> read_head(bool& clean_close) {
    clean_close = false;
    for (;;) {
      // The search runs over all buffered bytes, so a terminator split between two reads is still
      // found.
      const auto end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::string head = buffer_.substr(0, end);
        // Drops the head and its four terminator bytes. What stays is the start of the body or of
        // the next request, which the later reads take from the buffer first.
        buffer_.erase(0, end + 4);
        return head;
      }
      if (buffer_.size() > kMaxHeaderBytes) return std::nullopt;
      if (!fill()) {
        // Leftover bytes mean the peer stopped in the middle of a head, which the caller treats as
        // malformed and not as a normal end.
        clean_close = buffer_.empty();
        return std::nullopt;
      }
    }
  }

  // Returns one line without its CRLF, for chunk sizes and trailers. An empty string is a blank
  // line, while nullopt means the connection ended or the line grew too long.
  std::optional<std::string> read_line() {
    for (;;) {
      const auto end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return line;
      }
      if (buffer_.size() > kMaxHeaderBytes || !fill()) return std::nullopt;
    }
  }

  // Appends to `out` without clearing it, which lets the chunked reader gather a body over several
  // calls. On false nothing has been appended, and the bytes read so far stay buffered.
  bool read_exact(std::size_t count, std::string& out) {
    while (buffer_.size() < count) {
      if (!fill()) return false;
    }
    out.append(buffer_, 0, count);
    buffer_.erase(0, count);
    return true;
  }

 private:
  // Blocks without a timeout until bytes arrive. End of stream and a receive error both give
  // false. The server's destructor ends a blocked call by shutting the socket down.
  bool fill() {
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  int fd_;
  std::string buffer_;
};

// What the connection loop does next: `request` is answered, `closed` ends the connection
// silently, and `malformed` gets a 400 before it ends. A body cut short or over the limit counts
// as malformed too.
enum class ReadOutcome { request, closed, malformed };

std::optional<std::size_t> parse_size(std::string_view text, int base) {
  text = trim(text);
  // Fifteen digits keep the value below 2^60 even in base 16, so neither the multiplication nor
  // the caller's sum with the body size can overflow a 64-bit size. Longer numbers are refused,
  // even those with leading zeros.
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * static_cast<std::size_t>(base) + static_cast<std::size_t>(digit);
  }
  return value;
}

bool read_chunked_body(Reader& reader, std::string& body) {
  for (;;) {
    const auto line = reader.read_line();
    if (!line) return false;
    // Chunk extensions after ';' are cut off: "1a;x=1" reads as hex 1a, 26 bytes.
    const auto size = parse_size(std::string_view(*line).substr(0, line->find(';')), 16);
    if (!size || body.size() + *size > kMaxBodyBytes) return false;
    if (*size == 0) break;
    if (!reader.read_exact(*size, body)) return false;
    // The data must be followed directly by CRLF. Anything else means the declared size was wrong,
    // and the reader could no longer tell where the next chunk starts.
    const auto end = reader.read_line();
    if (!end || !end->empty()) return false;
  }
  // Trailer fields, ignored, up to the blank line.
  for (;;) {
    const auto line = reader.read_line();
    if (!line) return false;
    if (line->empty()) return true;
  }
}

// Fills `request` from the connection and sets `keep_alive` from the version and the Connection
// header. It takes the whole body off the reader, since bytes left behind would be parsed as the
// next request. `fd` is used just to send the interim 100 answer.
ReadOutcome read_request(Reader& reader, int fd, RecordedRequest& request, bool& keep_alive) {
  bool clean_close = false;
  const auto head = reader.read_head(clean_close);
  if (!head) return clean_close ? ReadOutcome::closed : ReadOutcome::malformed;

  std::string_view rest(*head);
  const auto line_end = rest.find("\r\n");
  const std::string_view request_line = rest.substr(0, line_end);
  // A request without headers has no CRLF left in its head. The check is needed because npos + 2
  // would wrap round to 1.
  rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 2);

  const auto first_space = request_line.find(' ');
  const auto second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
    return ReadOutcome::malformed;
  }
  request.method = std::string(request_line.substr(0, first_space));
  // In "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so the target is the 4 characters from
  // offset 4, query included.
  request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  const std::string_view version = request_line.substr(second_space + 1);
  if (request.method.empty() || request.target.empty() || version.substr(0, 5) != "HTTP/") {
    return ReadOutcome::malformed;
  }

  // The last header line has no CRLF, as read_head removed it with the blank line, so a missing
  // line end here means the final header. Names keep their case and duplicates stay in order.
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return ReadOutcome::malformed;
    request.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trim(line.substr(colon + 1))));
  }

  const std::string connection = request.header("Connection");
  // HTTP/1.0 closes unless the client asks to keep the connection; the other versions keep it
  // unless the client asks to close.
  if (version == "HTTP/1.0") {
    keep_alive = has_token(connection, "keep-alive");
  } else {
    keep_alive = !has_token(connection, "close");
  }

  // Chunked framing wins over Content-Length, which is then not even parsed. With neither header
  // the request has no body.
  const bool chunked = has_token(request.header("Transfer-Encoding"), "chunked");
  std::optional<std::size_t> length;
  if (!chunked && !request.header("Content-Length").empty()) {
    length = parse_size(request.header("Content-Length"), 10);
    if (!length || *length > kMaxBodyBytes) return ReadOutcome::malformed;
  }
  const bool has_body = chunked || (length && *length > 0);
  // A client that sent this header may hold its body back until the interim answer comes, so that
  // answer must go out before the body is read.
  if (has_body && iequals(request.header("Expect"), "100-continue")) {
    if (!send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return ReadOutcome::closed;
  }
  if (chunked) {
    if (!read_chunked_body(reader, request.body)) return ReadOutcome::malformed;
  } else if (length) {
    if (!reader.read_exact(*length, request.body)) return ReadOutcome::malformed;
  }
  return ReadOutcome::request;
}

// Sent when no script entry matches or the matching ones are used up. The request has still been
// recorded, so a test can see what arrived.
ScriptedResponse not_found_response() {
  ScriptedResponse response;
  response.status = 404;
  response.headers = {{"Content-Type", "text/plain"}};
  response.pieces = {"no scripted response"};
  response.chunked = false;
  return response;
}

ScriptedResponse bad_request_response() {
  ScriptedResponse response;
  response.status = 400;
  response.headers = {{"Content-Type", "text/plain"}};
  response.pieces = {"malformed request"};
  response.chunked = false;
  return response;
}

// The size line is in hexadecimal and counts the data alone, without either CRLF: 26 bytes start
// with "1a".
std::string chunk_frame(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string frame(size);
  frame.append(data);
  frame.append("\r\n");
  return frame;
}

}  // namespace

// The first header of that name wins, whatever its case. A missing header and an empty one both
// give "".
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return "";
}

std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

// Each split becomes its own send, so a test can cut an event, or a character of several bytes, at
// a chosen offset.
ScriptedResponse sse_response(const std::string& body, const std::vector<std::size_t>& split_points) {
  ScriptedResponse response;
  response.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  response.pieces = split_at(body, split_points);
  return response;
}

ScriptedResponse json_response(int status, const std::string& json_body) {
  ScriptedResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "application/json"}};
  response.pieces = {json_body};
  response.chunked = false;
  return response;
}

// Points may come unsorted, repeated or out of range. "abcdef" with {4, 2, 2, 9, 0} is cut at 2
// and 4 into "ab", "cd" and "ef". The pieces joined give the text again and none is empty; an
// empty text gives no pieces.
std::vector<std::string> split_at(const std::string& text, const std::vector<std::size_t>& points) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  std::vector<std::size_t> cuts;
  for (std::size_t point : points) {
    if (point > 0 && point < text.size()) cuts.push_back(point);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::size_t start = 0;
  for (std::size_t cut : cuts) {
    pieces.push_back(text.substr(start, cut - start));
    start = cut;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::size_t> random_splits(std::size_t length, std::size_t count, std::uint32_t seed) {
  std::vector<std::size_t> points;
  if (length < 2) return points;
  const std::size_t available = length - 1;  // offsets 1 .. length-1
  // Asking for at least as many offsets as exist returns them all. The drawing loop below would
  // never end if more distinct offsets were wanted than there are.
  if (count >= available) {
    for (std::size_t i = 1; i < length; ++i) points.push_back(i);
    return points;
  }
  // The raw generator output (not a distribution, whose algorithm differs
  // between standard libraries) keeps a seed's splits the same everywhere.
  std::mt19937 generator(seed);
  // The set drops repeated draws and sorts the rest. For length 5, available is 4, so a draw gives
  // 1 to 4, never the ends of the text.
  std::set<std::size_t> chosen;
  while (chosen.size() < count) chosen.insert(1 + static_cast<std::size_t>(generator()) % available);
  points.assign(chosen.begin(), chosen.end());
  return points;
}

struct ScriptServer::Impl {
  struct Entry {
    ScriptedResponse response;
    int used = 0;
  };
  struct Connection {
    int fd = -1;  // -1 once the connection's thread closed it
    bool done = false;
    std::thread thread;
  };

  int listen_fd = -1;
  int wake_fd = -1;
  std::uint16_t port = 0;
  std::thread acceptor;

  // Guards the fields below it. The descriptors and the port are set before the acceptor thread
  // starts and are read without the lock.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // a request was recorded, or stopping
  bool stopping = false;
  bool released = false;  // held delays end
  std::vector<Entry> script;
  std::vector<RecordedRequest> recorded;
  // A list, because each connection thread keeps a pointer to its own element: neither adding
  // others nor splicing moves it.
  std::list<Connection> connections;

  // Waits `duration` (kHold: until released); false when the server is stopping.
  bool pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    if (duration == kHold) {
      // A held delay also ends by itself at kHoldLimit, and the response then goes on as if it had
      // been released.
      changed.wait_for(lock, kHoldLimit, [&] { return stopping || released; });
      return !stopping;
    }
    if (duration.count() <= 0) return !stopping;
    // wait_for gives true when the server is stopping and false when the time ran out, hence the
    // negation. release() does not shorten these timed delays.
    return !changed.wait_for(lock, duration, [&] { return stopping; });
  }

  bool is_stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // Recording and picking share one lock, so two connections cannot both take the last use of an
  // entry. The response is copied out because add() may move the script's storage once the lock is
  // gone.
  ScriptedResponse record_and_pick(const RecordedRequest& request) {
    std::optional<ScriptedResponse> picked;
    {
      std::lock_guard lock(mutex);
      recorded.push_back(request);
      for (Entry& entry : script) {
        const ScriptedResponse& r = entry.response;
        // Entries are tried in the order added, and a used-up one gives way to the next match.
        // With times 1 on the first of two equal entries, the first request gets it and later ones
        // the second. Zero or less means no limit.
        if (r.times > 0 && entry.used >= r.times) continue;
        if (!r.method.empty() && r.method != request.method) continue;
        if (!r.path.empty() && r.path != request.path()) continue;
        ++entry.used;
        picked = r;
        break;
      }
    }
    // Waiters wake before the answer is sent, so a test can see a request whose response is still
    // held back.
    changed.notify_all();
    if (!picked) return not_found_response();
    // Runs without the lock, so a handler may call the server's own methods, such as add() or
    // requests(). Handlers can run on several connection threads at once.
    if (picked->handler) return picked->handler(request);
    return *picked;
  }

  // Sends one response; false when the connection must close afterwards.
  bool respond(int fd, const ScriptedResponse& response, bool head_only, bool keep_alive) {
    if (!pause(response.delay_before_headers)) return false;

    // These statuses carry no body, so no framing header is added and the pieces are not sent.
    const bool bodyless = (response.status >= 100 && response.status < 200) ||
                          response.status == 204 || response.status == 304;
    bool given_length = false;
    bool given_encoding = false;
    bool given_close = false;
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       reason_phrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
      given_length = given_length || iequals(name, "Content-Length");
      given_encoding = given_encoding || iequals(name, "Transfer-Encoding");
      given_close = given_close || (iequals(name, "Connection") && has_token(value, "close"));
      head += name + ": " + value + "\r\n";
    }
    const bool close_delimited = !response.chunked && response.close_delimited;
    if (!bodyless) {
      if (response.chunked) {
        if (!given_encoding) head += "Transfer-Encoding: chunked\r\n";
      } else if (!close_delimited && !given_length) {
        std::size_t total = 0;
        for (const auto& piece : response.pieces) total += piece.size();
        // Promises one byte more than will be sent, so the client can tell that the body was cut
        // off: pieces of 2 and 3 bytes are announced as 6. A Content-Length given by the script is
        // left as it is.
        if (response.close_after) ++total;
        head += "Content-Length: " + std::to_string(total) + "\r\n";
      }
    }
    const bool closing = !keep_alive || close_delimited || response.close_after || given_close;
    if (closing && !given_close) head += "Connection: close\r\n";
    head += "\r\n";
    if (!send_all(fd, head)) return false;
    // A HEAD answer stops here, after the same framing headers that a GET would get.
    if (bodyless || head_only) return !closing;

    for (std::size_t i = 0; i < response.pieces.size(); ++i) {
      if (i > 0 && !pause(response.piece_delay)) return false;
      const std::string& piece = response.pieces[i];
      // An empty piece only takes its place in the timing: as a chunk it
      // would end the body.
      if (piece.empty()) continue;
      if (!send_all(fd, response.chunked ? chunk_frame(piece) : piece)) return false;
    }
    // Leaves before the final zero chunk, so a chunked body also ends unfinished for the client.
    if (response.close_after) return false;
    if (response.chunked && !send_all(fd, "0\r\n\r\n")) return false;
    return !closing;
  }

  void serve(int fd, Connection* connection) {
    Reader reader(fd);
    while (!is_stopping()) {
      RecordedRequest request;
      bool keep_alive = true;
      const ReadOutcome outcome = read_request(reader, fd, request, keep_alive);
      if (outcome == ReadOutcome::closed) break;
      if (outcome == ReadOutcome::malformed) {
        respond(fd, bad_request_response(), false, false);
        break;
      }
      // Malformed requests do not get this far, so they are neither recorded nor counted against
      // the script.
      const ScriptedResponse response = record_and_pick(request);
      if (!respond(fd, response, request.method == "HEAD", keep_alive)) break;
    }
    // FIN before close, so the client reads everything sent before it.
    ::shutdown(fd, SHUT_WR);
    // Closing and marking the descriptor happen under the lock because the destructor shuts down
    // descriptors from this list. Otherwise it could hit a number the system had already given to
    // another socket.
    std::lock_guard lock(mutex);
    ::close(fd);
    connection->fd = -1;
    connection->done = true;
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The eventfd is written just by the destructor and never read, so it stays readable until
      // the loop has seen it.
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Each piece must leave as its own segment, not wait for more data.
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

      std::list<Connection> finished;
      {
        std::lock_guard lock(mutex);
        // A connection accepted after the destructor went through the list would be missed by its
        // shutdown, and its thread could block in recv for ever.
        if (stopping) {
          ::close(fd);
          return;
        }
        // Threads that have ended are collected when the next connection arrives. They are joined
        // after the lock is released, so the others need not wait for that.
        for (auto it = connections.begin(); it != connections.end();) {
          auto next = std::next(it);
          if (it->done) finished.splice(finished.end(), connections, it);
          it = next;
        }
        Connection& connection = connections.emplace_back();
        connection.fd = fd;
        // The new thread needs the mutex in is_stopping(), so it cannot mark the connection done
        // before this assignment is complete.
        connection.thread = std::thread([this, fd, c = &connection] { serve(fd, c); });
      }
      for (Connection& c : finished) c.thread.join();
    }
  }
};

ScriptServer::ScriptServer() : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listen_fd < 0) throw std::runtime_error(std::string("script server: socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname reads back, so servers in
  // parallel tests do not collide.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s.listen_fd, 128) != 0 ||
      ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Copied before close, which may change errno.
    const std::string error = std::strerror(errno);
    ::close(s.listen_fd);
    throw std::runtime_error("script server: cannot listen on 127.0.0.1: " + error);
  }
  s.port = ntohs(address.sin_port);
  s.wake_fd = ::eventfd(0, EFD_CLOEXEC);
  if (s.wake_fd < 0) {
    const std::string error = std::strerror(errno);
    ::close(s.listen_fd);
    throw std::runtime_error("script server: eventfd: " + error);
  }
  // The socket is already listening, so a client may connect before this thread first runs. The
  // captured Impl lives on the heap and outlasts the thread, which the destructor joins.
  s.acceptor = std::thread([&s] { s.accept_loop(); });
}

ScriptServer::~ScriptServer() {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mutex);
    // Set under the lock so that a thread about to wait cannot miss it between checking the flag
    // and sleeping.
    s.stopping = true;
    // Wakes connection threads blocked in recv or send.
    for (const Impl::Connection& c : s.connections) {
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    }
  }
  s.changed.notify_all();  // wakes threads waiting out a delay
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(s.wake_fd, &one, sizeof one);
  // Must come before the connection threads are joined. That join runs without the lock, since
  // those threads take it on their way out, and it also waits for a handler that is still running.
  s.acceptor.join();
  // The acceptor is gone, so the list no longer grows.
  for (Impl::Connection& c : s.connections) c.thread.join();
  ::close(s.listen_fd);
  ::close(s.wake_fd);
}

std::uint16_t ScriptServer::port() const { return impl_->port; }

std::string ScriptServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

// May be called while the server runs; the entry counts from the next request picked and ranks
// behind those already added.
void ScriptServer::add(ScriptedResponse response) {
  std::lock_guard lock(impl_->mutex);
  impl_->script.push_back(Impl::Entry{std::move(response), 0});
}

std::vector<RecordedRequest> ScriptServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::size_t ScriptServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded.size();
}

void ScriptServer::release() {
  {
    std::lock_guard lock(impl_->mutex);
    // Stays set: later held delays end at once too.
    impl_->released = true;
  }
  impl_->changed.notify_all();
}

// Counts from the server's start, not from this call, so it returns at once when enough requests
// have already come. False means the timeout passed first.
bool ScriptServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= count; });
}

}  // namespace vessarin::testing
