// A loopback HTTP/1.1 server for tests that stands in for model providers,
// OAuth issuers, web pages and MCP servers over HTTP. Each request is answered
// by the first matching scripted response (in the order added; a response with
// `times` > 0 is used that many times, then skipped). Bodies are sent as
// pieces with delays between them, so a client sees the body split at chosen
// byte boundaries and stream parsers meet every split. Every request is
// recorded. Binds 127.0.0.1 on a free port; one thread per connection;
// keep-alive connections serve several requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vessarin::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;    // de-chunked when the request was sent chunked
  std::string header(const std::string& name) const;  // case-insensitive, "" when absent
  std::string path() const;                           // `target` without the query
};

// A delay (`delay_before_headers` or `piece_delay`) of kHold lasts until
// ScriptServer::release() or the server stops: a test of a client's time
// limit or cancellation then never races a real delay. A held delay still
// ends after kHoldLimit, so a client whose limit is broken gets the rest of
// the answer and fails the test on what it reports instead of hanging it.
inline constexpr std::chrono::milliseconds kHold{-1};
inline constexpr std::chrono::milliseconds kHoldLimit{60'000};

struct ScriptedResponse {
  std::string method;        // "" matches any
  std::string path;          // "" matches any; otherwise exact path (query ignored)
  int status = 200;
  // Sent as given. A Content-Length or Transfer-Encoding header given here
  // replaces the one the server would add.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body as pieces: each piece is written and flushed on its own, with
  // `piece_delay` between two pieces. Empty pieces are skipped.
  std::vector<std::string> pieces;
  std::chrono::milliseconds delay_before_headers{0};
  std::chrono::milliseconds piece_delay{0};
  bool chunked = true;           // Transfer-Encoding: chunked, one chunk per piece
  bool close_delimited = false;  // when not chunked: no Content-Length, the close ends the body
  // Drop the connection after the last piece without ending the body: a
  // chunked body misses its last chunk, a Content-Length body announces one
  // byte more than is sent.
  bool close_after = false;
  int times = 0;             // 0 = unlimited
  // Optional custom answer, called on the connection's thread with the
  // request; the response it returns is sent (its own method, path, times and
  // handler are ignored). `method` and `path` above still decide the match.
  std::function<ScriptedResponse(const RecordedRequest&)> handler;
};

// Helpers for building scripts.
// 200, Content-Type: text/event-stream, Cache-Control: no-cache, chunked,
// body split at `split_points`.
ScriptedResponse sse_response(const std::string& body, const std::vector<std::size_t>& split_points = {});
// `status`, Content-Type: application/json, Content-Length.
ScriptedResponse json_response(int status, const std::string& json_body);
// Splits `text` at the given byte offsets (any order; duplicates, 0 and
// offsets at or past the end ignored). Empty text gives no pieces.
std::vector<std::string> split_at(const std::string& text, const std::vector<std::size_t>& points);
// `count` distinct split points inside a text of `length` bytes, sorted
// (all of them when fewer exist). Deterministic for a seed.
std::vector<std::size_t> random_splits(std::size_t length, std::size_t count, std::uint32_t seed);

class ScriptServer {
 public:
  ScriptServer();  // throws std::runtime_error when the socket cannot be set up
  // Stops accepting, cuts open connections (also mid-delay) and joins every thread.
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  std::uint16_t port() const;
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  void add(ScriptedResponse response);
  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Ends every held delay, now and later.
  void release();
  // Waits until at least `count` requests were recorded; false on time-out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Unmatched requests get 404 with body "no scripted response".

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessarin::testing
