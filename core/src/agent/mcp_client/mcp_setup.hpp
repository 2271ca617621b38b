// What the MCP transports read besides a server's entry: the clock of their
// time limits, where placeholders take their values and the program's
// environment a stdio server's starts from. The engine's are
// `McpConnections::stdio_setup()` and `http_setup()`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/mcp_client/mcp_secrets.hpp"
#include "util/cancel.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::agent::mcp_client {

// Reads one variable of the program's environment (none: unset).
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct McpStdioSetup {
  const Clock* clock = nullptr;   // the requests' limits; null: the system clock
  PlaceholderSources sources;     // ${env:} and ${secret:} of the `env` values
  EnvironmentLookup program_env;  // empty: this process's environment
};

struct McpHttpSetup {
  const Clock* clock = nullptr;  // the requests' limits; null: the system clock
  PlaceholderSources sources;    // ${env:} and ${secret:} of the header values
  // Ends every POST of the session at once (null: nothing does).
  const CancelFlag* cancel = nullptr;
  // The session's POSTs keep no 60 s of their own on the clock: a caller
  // waiting for them on a worker keeps that time and stops them when it is
  // up (the HTTP client's own real-time limits still hold).
  bool caller_keeps_time = false;
};

}  // namespace vessarin::agent::mcp_client
