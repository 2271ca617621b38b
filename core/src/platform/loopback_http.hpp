// The program's one loopback HTTP server, the part every user may include:
// its connection rules and the figures it keeps. The built-in MCP endpoint
// and the phone server mount their routes on it
// (platform/loopback_http_server.hpp, which brings the HTTP library with
// it); the names a request may use are platform/loopback_names.hpp.
//
// A loopback port is open to every local program without any credential, so
// the server holds at most `max_connections` open: a newcomer past them
// closes the connection that has waited longest for a request head, or is
// itself closed when every open one is busy with a request. A failed accept
// (out of descriptors) waits `accept_retry` before the next try instead of
// spinning the server's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vessarin::platform {

inline constexpr std::size_t kLoopbackMaxConnections = 64;
inline constexpr std::chrono::milliseconds kLoopbackAcceptRetry{50};

// What a server passes for its connections; the limits of a request are its
// own, the cap and the pause are the same for every server.
struct LoopbackConnectionRules {
  std::size_t max_connections = kLoopbackMaxConnections;
  std::chrono::milliseconds accept_retry = kLoopbackAcceptRetry;
  // A request head larger than this fails its read (`header_limit`).
  std::size_t header_limit = 16 * 1024;
  // The body limit the parser holds while the head is read; the routes may
  // set another before they read the body.
  std::uint64_t head_body_limit = 64 * 1024;
  // Waiting for a request head (an idle keep-alive connection included).
  std::chrono::milliseconds head_deadline{10'000};
  // Reading a body, and writing a reply.
  std::chrono::milliseconds transfer_deadline{60'000};
  // After a refusal with bytes left unread: how long, and how much, the
  // server still reads and drops, so the refusal is not lost to a reset.
  std::chrono::milliseconds drain_deadline{2'000};
  std::size_t drain_limit = 4 * 1024 * 1024;
};

// Written on the server's thread, read from any.
struct LoopbackHttpFigures {
  std::atomic<std::size_t> open_connections{0};
  std::atomic<std::uint64_t> failed_accepts{0};
};

}  // namespace vessarin::platform
