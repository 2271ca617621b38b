// The client of the Copilot CLI's server mode: the CLI runs as a child
// process (its own process group) and speaks JSON-RPC 2.0 over its standard
// input and output, each message framed by a "Content-Length" header as the
// CLI's own client library frames them. The client sends requests and waits
// for their replies, queues the session notifications ("session.event") in
// arrival order, and answers the CLI's own requests (permission requests)
// through a handler run on a thread of its own, since answering may mean
// asking the operator.
//
// A frame whose header is malformed, or a CLI that exits, closes the
// connection: every waiting request fails with the reason, and the
// notification queue reports the close after its last queued event.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Whole, not the forward declarations: CopilotSessionEvent holds a Json
// member with a default value.
#include <nlohmann/json.hpp>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::agent::copilot {

// One notification of a session: its type text and its data object (an empty
// object when the CLI sent none or sent another kind of value).
struct CopilotSessionEvent {
  std::string session_id;
  std::string type;
  Json data = Json::object();
};

// Answers one request of the CLI: method, params and the request's id as
// text; returns the "result" member of the reply.
using ServerRequestHandler = std::function<Json(const std::string& method, const Json& params, const std::string& id)>;

// The largest frame body accepted; a longer announced length is malformed.
inline constexpr std::size_t kMaxFrameBytes = 64u << 20;

// Encodes one message with its "Content-Length" header.
std::string frame_message(const Json& message);

// Splits a byte stream into frame bodies. Bytes may arrive cut anywhere.
class FrameReader {
 public:
  // Adds bytes; returns the complete bodies now available. An error (a
  // header without a usable Content-Length, or a body above the limit) makes
  // the stream unusable: every later call returns the same error.
  Result<std::vector<std::string>> push(std::string_view bytes);

 private:
  std::string buffer_;
  std::optional<std::string> broken_;
};

class CopilotClient {
 public:
  struct Options {
    std::vector<std::string> argv;  // the CLI and its server-mode arguments
    std::filesystem::path cwd;      // the CLI's working directory
    ServerRequestHandler on_request;  // empty: every request is refused
    // Bounds the first exchange ("ping"), so a program that is not the CLI
    // cannot hold the run at its start.
    std::chrono::milliseconds start_limit{30000};
  };

  // Starts the CLI and checks that it answers. Errors name the cause
  // (missing program, early exit, malformed reply).
  static Result<std::unique_ptr<CopilotClient>> start(Options options);
  ~CopilotClient();
  CopilotClient(const CopilotClient&) = delete;
  CopilotClient& operator=(const CopilotClient&) = delete;

  // Sends a request and returns its id; an error once the connection closed.
  Result<std::uint64_t> send_request(std::string_view method, Json params);
  // Sends a request and waits up to `limit` for its reply ("result", or the
  // reply's error message as the error).
  Result<Json> call(std::string_view method, Json params, std::chrono::milliseconds limit);

  struct Reply {
    Result<Json> result;
  };
  struct Closed {
    std::string reason;
  };
  struct Tick {};
  using Next = std::variant<CopilotSessionEvent, Reply, Closed, Tick>;
  // The next queued notification; else the reply to `awaited` when it came;
  // else the close; else waits up to `tick` for one of them.
  Next next(std::optional<std::uint64_t> awaited, std::chrono::milliseconds tick);

  // Waits for the answers to the CLI's requests that are being worked out.
  void finish_requests();

  // Closes the CLI's input, gives it `grace` to exit, then ends its whole
  // process tree; waits for the request handlers still running.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

 private:
  struct Impl;
  explicit CopilotClient(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace vessarin::agent::copilot
