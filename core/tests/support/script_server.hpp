// A loopback HTTP/1.1 server for tests that stands in for model providers,
// OAuth issuers and web pages. Each request is answered by the first matching
// scripted response (in order; a response with `times` > 0 is used that many
// times). Bodies can be sent in chunks with delays between them, split at
// chosen byte boundaries, so stream parsers meet every split. Every request is
// recorded. Binds 127.0.0.1 on a free port.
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
  std::string body;
  std::string header(const std::string& name) const;  // case-insensitive, "" when absent
};

struct ScriptedResponse {
  std::string method;        // "" matches any
  std::string path;          // "" matches any; otherwise exact path (query ignored)
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  // The body as pieces: each piece is written and flushed, then `piece_delay` passes.
  std::vector<std::string> pieces;
  std::chrono::milliseconds delay_before_headers{0};
  std::chrono::milliseconds piece_delay{0};
  bool chunked = true;       // Transfer-Encoding: chunked, else Content-Length (or close-delimited)
  bool close_after = false;  // close the connection after the last piece without ending the body
  int times = 0;             // 0 = unlimited
  // Optional custom answer; returns the response to send for this request.
  std::function<ScriptedResponse(const RecordedRequest&)> handler;
};

// Helpers for building scripts.
ScriptedResponse sse_response(const std::string& body, const std::vector<std::size_t>& split_points = {});
ScriptedResponse json_response(int status, const std::string& json_body);
// Splits `text` at the given byte offsets (sorted, out-of-range ignored).
std::vector<std::string> split_at(const std::string& text, const std::vector<std::size_t>& points);
// Random split points (deterministic for a seed).
std::vector<std::size_t> random_splits(std::size_t length, std::size_t count, std::uint32_t seed);

class ScriptServer {
 public:
  ScriptServer();
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  std::uint16_t port() const;
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  void add(ScriptedResponse response);
  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Unmatched requests get 404 with body "no scripted response".

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessarin::testing
