// An MCP server over stdio: a child process that reads JSON-RPC requests on
// its standard input and answers on its standard output, one compact JSON
// message per line. The client starts it ([`command`, `args`...] found on the
// child's PATH, no shell, in a process group of its own), performs the
// handshake, sends requests and takes the line that answers each, skipping
// the server's noise, notifications and requests on the way. Its error
// output is kept (the first 8 KiB) for the messages of a failed request.
//
// Output is read as lossy UTF-8, so one bad byte costs a character, not the
// client. A line longer than 64 MiB fails the waiting request, ends the
// server and finishes the client for good (`finished()`): it would otherwise
// hold the server's output in memory without bound.
//
// Destroying a client ends its server and everything the server started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "agent/mcp_client/mcp_setup.hpp"
#include "tools/base/mcp_services.hpp"
#include "util/cancel.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::platform {
class ChildProcess;
}

namespace vessarin::agent::mcp_client {

// A running stdio client's key: the workspace folder and the server's name.
// Folders are equal as paths (a trailing separator and "." components aside);
// names byte for byte.
struct McpClientKey {
  std::filesystem::path workspace;
  std::string server;

  static McpClientKey of(const std::filesystem::path& workspace, std::string_view server);
  bool operator==(const McpClientKey& other) const;
  bool operator<(const McpClientKey& other) const;
};

// The variables a server's environment starts from: these are copied from
// the program's own, when set to valid text; the entry's `env` comes after.
inline constexpr std::string_view kMcpCopiedVariables[] = {
    "PATH", "PATHEXT", "HOME",   "USERPROFILE", "HOMEDRIVE", "HOMEPATH", "TMP",  "TEMP",    "TMPDIR",
    "SYSTEMROOT", "WINDIR", "COMSPEC", "LANG", "LC_ALL", "LC_CTYPE", "TERM", "APPDATA", "LOCALAPPDATA"};
// The child's PATH when the program has none (or an empty one).
inline constexpr std::string_view kMcpFallbackPath = "/usr/local/bin:/usr/bin:/bin";
inline constexpr std::size_t kMcpStderrKeepBytes = 8192;
inline constexpr std::size_t kMcpStderrTailChars = 400;
inline constexpr std::size_t kMcpMaxLineBytes = std::size_t{64} << 20;

// The server's whole environment: the copied variables, PATH's fallback, then
// every `env` entry (its placeholders expanded from `sources`), which
// replaces a copied one of the same name. Names compare case-sensitively.
std::map<std::string, std::string> mcp_child_environment(const tools::McpServerConfig& server,
                                                         const EnvironmentLookup& program_env,
                                                         const PlaceholderSources& sources);

class McpStdioClient {
 public:
  // Starts the entry's server with both of its output streams being read.
  // Errors: "MCP server '{name}' has no command", "failed to launch MCP
  // server '{name}': {cause}".
  static Result<std::unique_ptr<McpStdioClient>> spawn(const tools::McpServerConfig& server,
                                                       const McpStdioSetup& setup);
  ~McpStdioClient();
  McpStdioClient(const McpStdioClient&) = delete;
  McpStdioClient& operator=(const McpStdioClient&) = delete;

  // The handshake: "initialize" (its result not inspected), then the
  // initialized notification (a failure to write it is ignored).
  Status initialize();
  // Sends one request and waits up to 60 s (on the clock) for the line that
  // answers it: its `result`, or the failure text (see the file comment and
  // the messages in the .cpp). `cancel` (may be null) ends the wait within
  // 200 ms. One request at a time: callers sharing a client hold its lock.
  Result<Json> request(std::string_view method, const Json& params, const CancelFlag* cancel);
  // The last 400 characters of the trimmed error output kept so far.
  std::string stderr_tail() const;

  const std::string& server_name() const;
  int pid() const;
  // A line over the limit ended the server: the client is of no more use.
  bool finished() const;
  // Ends the server (and what it started) and waits for it to go; the probe
  // stops its server this way.
  void stop();

 private:
  struct Shared;
  McpStdioClient() = default;
  std::string closed_text(std::string_view method) const;

  std::string name_;
  const Clock* clock_ = nullptr;
  // What the child's reader thread fills; the child goes first.
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<platform::ChildProcess> child_;
  std::uint64_t next_id_ = 1;
};

// A stdio client shared by every caller of one server: the lock is held for
// a whole request, so the server handles one request of this program at a
// time.
struct SharedMcpStdioClient {
  std::mutex lock;
  std::unique_ptr<McpStdioClient> client;
};

}  // namespace vessarin::agent::mcp_client
