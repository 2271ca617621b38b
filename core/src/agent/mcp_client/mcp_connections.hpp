// The engine's MCP connections: the running stdio servers, kept per workspace
// and server name from their first use until the operator makes the client
// forget one or the engine goes (`McpManager`); the process id of each
// (`McpServerPids`, which the window's MCP monitor reads); and the workspace
// whose servers the window acts on (`ActiveMcpWorkspace`, set when a project
// opens or closes and when a run starts). One `McpConnections` belongs to an
// engine, so two engines in one process share no server; destroying it ends
// every server it holds.
//
// A server of a workspace whose .vessarin/mcp.json the operator has not
// accepted is never started (kMcpNotAcceptedText).
//
// The HTTP side keeps no sessions, only what tool calls share: how many calls
// run for each server now (`McpHttpInFlight`, which the window's MCP monitor
// shows as busy), the worker threads those calls run on (`McpHttpWorkers`:
// destroying the connections stops and waits for every one, so none outlives
// the secrets and clock it reads) and one lock per server that token
// refreshes take in turn (`McpRefreshLocks`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "agent/mcp_client/mcp_setup.hpp"
#include "agent/mcp_client/mcp_stdio_client.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"
#include "workspace/accepted_files.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::agent::mcp_client {

class McpSecrets;

// The workspace whose MCP servers the window acts on; none until one is set.
class ActiveMcpWorkspace {
 public:
  std::optional<std::filesystem::path> get() const;
  void set(std::optional<std::filesystem::path> folder);

 private:
  mutable std::mutex mu_;
  std::optional<std::filesystem::path> folder_;
};

// The process id of the server `McpManager` holds for each key.
class McpServerPids {
 public:
  std::optional<std::uint32_t> get(const McpClientKey& key) const;
  std::map<McpClientKey, std::uint32_t> snapshot() const;
  void put(const McpClientKey& key, std::uint32_t pid);
  void remove(const McpClientKey& key);
  void clear();

 private:
  mutable std::mutex mu_;
  std::map<McpClientKey, std::uint32_t> pids_;
};

// The HTTP tool calls running now, per workspace and server.
class McpHttpInFlight {
 public:
  void add(const McpClientKey& key);
  // One less, never below 0; the entry goes at 0.
  void remove(const McpClientKey& key);
  std::uint32_t count(const McpClientKey& key) const;
  std::map<McpClientKey, std::uint32_t> snapshot() const;

 private:
  mutable std::mutex mu_;
  std::map<McpClientKey, std::uint32_t> counts_;
};

// The threads HTTP tool calls run on: each gets a stop flag of its own,
// raised by its caller when it stops waiting and by the destructor, which
// then waits for every thread to end.
class McpHttpWorkers {
 public:
  McpHttpWorkers();
  ~McpHttpWorkers();
  McpHttpWorkers(const McpHttpWorkers&) = delete;
  McpHttpWorkers& operator=(const McpHttpWorkers&) = delete;

  // Runs `work` on a new thread with its stop flag; false when no thread
  // could be started or the workers are being destroyed.
  bool start(std::function<void(const CancelFlag& stop)> work, const CancelFlag& stop);
  std::size_t running() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One lock per server name: a server's tokens live in the one keyring under
// its name, whichever workspace calls it.
class McpRefreshLocks {
 public:
  std::shared_ptr<std::mutex> lock_for(std::string_view server);

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> locks_;
};

class McpManager {
 public:
  // `pids` outlives the manager.
  McpManager(workspace::AcceptedFiles accepted, McpStdioSetup setup, McpServerPids& pids);
  ~McpManager();
  McpManager(const McpManager&) = delete;
  McpManager& operator=(const McpManager&) = delete;

  // The running client of the workspace's server, started and initialized on
  // first use. Errors: kMcpNotAcceptedText; "MCP server '{}' is not
  // configured"; "MCP server '{}' is disabled"; "internal: client() is for
  // stdio servers; HTTP is handled per-call"; the start's and the
  // handshake's own. A client whose server sent a line over the limit is
  // dropped here and a new one started.
  Result<std::shared_ptr<SharedMcpStdioClient>> client(const std::filesystem::path& workspace,
                                                      std::string_view server);
  // Removes the key's client (its server ends once no call holds it) and
  // its process id.
  void forget(const McpClientKey& key);
  // Removes every client: each server ends once no call holds it.
  void forget_all();
  // Whether a client is held for the key.
  bool holds(const McpClientKey& key) const;

 private:
  std::shared_ptr<SharedMcpStdioClient> take(const McpClientKey& key);

  workspace::AcceptedFiles accepted_;
  McpStdioSetup setup_;
  McpServerPids* pids_;
  mutable std::mutex mu_;
  std::map<McpClientKey, std::shared_ptr<SharedMcpStdioClient>> clients_;
};

class McpConnections {
 public:
  struct Setup {
    workspace::AcceptedFiles accepted = workspace::AcceptedFiles::per_user();
    // The MCP secrets ${secret:NAME} reads (outlives this); null: none.
    const McpSecrets* secrets = nullptr;
    // The limits of every request; null: the system clock.
    const Clock* clock = nullptr;
    // The program's environment a server's starts from; empty: this process's.
    EnvironmentLookup program_env;
  };
  explicit McpConnections(Setup setup);
  ~McpConnections();  // ends every server

  ActiveMcpWorkspace& active_workspace() { return active_; }
  const ActiveMcpWorkspace& active_workspace() const { return active_; }
  McpManager& manager() { return *manager_; }
  const McpServerPids& pids() const { return pids_; }
  // What a client or a session started outside the manager (a probe, an
  // HTTP call) reads: this engine's clock and secrets.
  const McpStdioSetup& stdio_setup() const { return stdio_; }
  const McpHttpSetup& http_setup() const { return http_; }
  // The acceptances every server list is read against, and the MCP secrets
  // (null: none) the token refresh reads and renews.
  const workspace::AcceptedFiles& accepted() const { return accepted_; }
  const McpSecrets* secrets() const { return secrets_; }
  McpHttpInFlight& http_in_flight() { return in_flight_; }
  const McpHttpInFlight& http_in_flight() const { return in_flight_; }
  McpHttpWorkers& http_workers() { return *workers_; }
  McpRefreshLocks& refresh_locks() { return refresh_locks_; }

  // Removes the running client of (active workspace, server) and its
  // process id; nothing without an active workspace.
  void forget_mcp_client(std::string_view server);

 private:
  ActiveMcpWorkspace active_;
  McpStdioSetup stdio_;
  McpHttpSetup http_;
  McpServerPids pids_;
  workspace::AcceptedFiles accepted_;
  const McpSecrets* secrets_ = nullptr;
  McpHttpInFlight in_flight_;
  McpRefreshLocks refresh_locks_;
  std::unique_ptr<McpManager> manager_;
  // Ends first: its threads read the setups, the secrets and the locks.
  std::unique_ptr<McpHttpWorkers> workers_;
};

}  // namespace vessarin::agent::mcp_client
