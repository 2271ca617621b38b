/*
 * Keeps stdio servers running between tool calls and carries the threads, counters and locks that
 * HTTP calls share. A request for a stdio client looks in the manager's map first; on a miss it
 * reads the accepted list, starts and initializes the server, stores it and then publishes its
 * process id. Each small registry guards its own data with its own mutex and hands out copies, so
 * readers hold no lock while they use the result. Clients and threads are let go of or joined
 * outside the map locks where that could take time. On shutdown the HTTP workers end before the
 * manager does.
 */
#include "agent/mcp_client/mcp_connections.hpp"

#include <condition_variable>
#include <list>
#include <system_error>
#include <thread>
#include <vector>

#include "agent/mcp_client/mcp_acceptance.hpp"

namespace vessarin::agent::mcp_client {

std::optional<std::filesystem::path> ActiveMcpWorkspace::get() const {
  std::lock_guard lock(mu_);
  return folder_;
}

void ActiveMcpWorkspace::set(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(mu_);
  folder_ = std::move(folder);
}

std::optional<std::uint32_t> McpServerPids::get(const McpClientKey& key) const {
  std::lock_guard lock(mu_);
  const auto it = pids_.find(key);
  if (it == pids_.end()) return std::nullopt;
  return it->second;
}

std::map<McpClientKey, std::uint32_t> McpServerPids::snapshot() const {
  std::lock_guard lock(mu_);
  return pids_;
}

void McpServerPids::put(const McpClientKey& key, std::uint32_t pid) {
  std::lock_guard lock(mu_);
  pids_[key] = pid;
}

void McpServerPids::remove(const McpClientKey& key) {
  std::lock_guard lock(mu_);
  pids_.erase(key);
}

void McpServerPids::clear() {
  std::lock_guard lock(mu_);
  pids_.clear();
}

// A key not seen before starts at 0, so the first call makes it 1. Each add needs one `remove`
// when the call ends, or the server stays listed as running a call.
void McpHttpInFlight::add(const McpClientKey& key) {
  std::lock_guard lock(mu_);
  ++counts_[key];
}

void McpHttpInFlight::remove(const McpClientKey& key) {
  std::lock_guard lock(mu_);
  const auto it = counts_.find(key);
  // A remove without an add changes nothing. With two calls running, the first remove leaves 1 and
  // the second erases the entry, so `snapshot` lists only servers with a call running.
  if (it == counts_.end()) return;
  if (it->second > 0) --it->second;
  if (it->second == 0) counts_.erase(it);
}

std::uint32_t McpHttpInFlight::count(const McpClientKey& key) const {
  std::lock_guard lock(mu_);
  const auto it = counts_.find(key);
  return it == counts_.end() ? 0 : it->second;
}

std::map<McpClientKey, std::uint32_t> McpHttpInFlight::snapshot() const {
  std::lock_guard lock(mu_);
  return counts_;
}

// What the threads share with the owner. Every thread is kept here and
// joined: finished ones when the next starts, the rest when the owner goes.
struct McpHttpWorkers::State {
  struct Worker {
    CancelFlag stop;
    std::thread thread;
    // Set under `mu` as the thread's last work; `reap` joins only workers that have it.
    bool done = false;
  };
  std::mutex mu;
  std::condition_variable ended;
  // A list, because each thread keeps an iterator to its own entry, which must stay valid while
  // other entries come and go.
  std::list<Worker> workers;
  // Threads still at work; `workers` may be longer, as it also holds finished ones not joined yet.
  std::size_t running = 0;
  bool closing = false;

  // Under `mu`: joins the workers that have finished (they no longer need
  // the lock, so the joins return at once).
  void reap() {
    for (auto it = workers.begin(); it != workers.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      if (it->thread.joinable()) it->thread.join();
      it = workers.erase(it);
    }
  }
};

McpHttpWorkers::McpHttpWorkers() : state_(std::make_shared<State>()) {}

McpHttpWorkers::~McpHttpWorkers() {
  std::list<State::Worker> left;
  {
    std::unique_lock lock(state_->mu);
    // Set under the lock before the flags are raised, so no worker can be added after the loop and
    // miss its stop.
    state_->closing = true;
    for (const State::Worker& w : state_->workers) w.stop.cancel();
    // The wait gives up `mu`, which the threads need to mark themselves done. Work that ignores
    // its flag holds the destructor until it returns, and a worker must not run this destructor
    // itself: it would wait for its own end.
    state_->ended.wait(lock, [&] { return state_->running == 0; });
    left.swap(state_->workers);
  }
  for (State::Worker& w : left) {
    if (w.thread.joinable()) w.thread.join();
  }
}

bool McpHttpWorkers::start(std::function<void(const CancelFlag& stop)> work, const CancelFlag& stop) {
  std::lock_guard lock(state_->mu);
  if (state_->closing) return false;
  state_->reap();
  // The entry exists before the thread, since the thread captures its iterator.
  const auto mine = state_->workers.insert(state_->workers.end(), State::Worker{stop, {}, false});
  ++state_->running;
  try {
    // The thread marks itself done under the lock, which this call holds
    // until the thread object is stored.
    mine->thread = std::thread([work = std::move(work), stop, state = state_, mine] {
      // An exception leaving a thread function ends the process through std::terminate. It would
      // also skip the count below, which the destructor waits on.
      try {
        work(stop);
      } catch (...) {
        // The caller reports a worker that ended without an outcome.
      }
      std::lock_guard done_lock(state->mu);
      mine->done = true;
      --state->running;
      state->ended.notify_all();
    });
  } catch (const std::system_error&) {
    // `std::thread` throws this when it cannot start. Entry and count are undone, or the
    // destructor would wait for a thread that never ran.
    state_->workers.erase(mine);
    --state_->running;
    return false;
  }
  return true;
}

std::size_t McpHttpWorkers::running() const {
  std::lock_guard lock(state_->mu);
  return state_->running;
}

// The caller gets the mutex unlocked and takes it after `mu_` is free, so a slow refresh of one
// server does not block the lookup for another. Entries are never removed, so equal names share
// one mutex for this object's life.
std::shared_ptr<std::mutex> McpRefreshLocks::lock_for(std::string_view server) {
  std::lock_guard lock(mu_);
  const auto it = locks_.find(server);
  if (it != locks_.end()) return it->second;
  auto made = std::make_shared<std::mutex>();
  locks_.emplace(std::string(server), made);
  return made;
}

McpManager::McpManager(workspace::AcceptedFiles accepted, McpStdioSetup setup, McpServerPids& pids)
    : accepted_(std::move(accepted)), setup_(std::move(setup)), pids_(&pids) {}

McpManager::~McpManager() { forget_all(); }

// The client is moved out under the lock and returned, so if this was the last reference, its
// server ends in the caller, after `mu_` is released.
std::shared_ptr<SharedMcpStdioClient> McpManager::take(const McpClientKey& key) {
  std::shared_ptr<SharedMcpStdioClient> out;
  {
    std::lock_guard lock(mu_);
    if (const auto it = clients_.find(key); it != clients_.end()) {
      out = std::move(it->second);
      clients_.erase(it);
    }
  }
  pids_->remove(key);
  return out;
}

Result<std::shared_ptr<SharedMcpStdioClient>> McpManager::client(const std::filesystem::path& workspace,
                                                                 std::string_view server) {
  const McpClientKey key = McpClientKey::of(workspace, server);
  // 1. A running client; one finished by an over-long line goes first (its
  // server is ended when the last call lets go of it, outside the lock).
  std::shared_ptr<SharedMcpStdioClient> finished;
  {
    std::lock_guard lock(mu_);
    if (const auto it = clients_.find(key); it != clients_.end()) {
      // The caller gets a reference of its own, so a `forget` during its call does not end the
      // server under it.
      if (!it->second->client->finished()) return it->second;
      finished = std::move(it->second);
      clients_.erase(it);
    }
  }
  if (finished) {
    pids_->remove(key);
    finished.reset();
  }

  // 2. The entry, from the accepted list only.
  std::vector<McpServerConfig> servers;
  Result<McpConfig> loaded = load_accepted_mcp_config(workspace, accepted_);
  // Only the missing acceptance is reported as such. Any other load failure leaves the list empty,
  // and the caller gets "is not configured", just as with a missing file.
  if (!loaded && loaded.error().kind == ErrorKind::PermissionDenied) return std::move(loaded).error();
  if (loaded) servers = std::move(loaded->servers);
  const McpServerConfig* entry = nullptr;
  for (const McpServerConfig& candidate : servers) {
    if (candidate.name == server) {
      entry = &candidate;
      break;
    }
  }
  const std::string name(server);
  if (entry == nullptr) return Error(ErrorKind::NotFound, "MCP server '" + name + "' is not configured");
  if (!entry->enabled) return Error(ErrorKind::InvalidInput, "MCP server '" + name + "' is disabled");
  if (entry->transport == McpTransport::Http) {
    return Error(ErrorKind::InvalidInput, "internal: client() is for stdio servers; HTTP is handled per-call");
  }

  // 3. Started and initialized without the lock: two callers may start the
  // same server at once, and the first to store its client wins.
  auto spawned = McpStdioClient::spawn(*entry, setup_);
  if (!spawned) return std::move(spawned).error();
  // Nothing is stored yet, so a failed handshake leaves neither a client nor a process id behind,
  // and the next call tries afresh.
  if (Status ready = (*spawned)->initialize(); !ready) return ready.error();
  // Read now, because the client is moved into `shared` below.
  const auto pid = static_cast<std::uint32_t>((*spawned)->pid());
  auto shared = std::make_shared<SharedMcpStdioClient>();
  shared->client = std::move(spawned).value();

  // 4. Stored, unless another caller was first.
  std::shared_ptr<SharedMcpStdioClient> winner;
  {
    std::lock_guard lock(mu_);
    auto [it, inserted] = clients_.try_emplace(key, shared);
    winner = it->second;
    // From here on, a set `shared` means this caller lost. If A and B both start the server and A
    // stores first, B's insert does nothing, `winner` is A's client and B still holds its own.
    if (inserted) shared.reset();
  }
  if (shared) {
    shared.reset();  // the loser's server ends here
    return winner;
  }
  // Only the winner gets here, so the loser's process id is never published.
  pids_->put(key, pid);
  return winner;
}

void McpManager::forget(const McpClientKey& key) { (void)take(key); }

void McpManager::forget_all() {
  std::map<McpClientKey, std::shared_ptr<SharedMcpStdioClient>> all;
  {
    std::lock_guard lock(mu_);
    // Swapping empties the map in one step; the clients are then released without the lock, and a
    // call still holding one keeps its server until it finishes.
    all.swap(clients_);
  }
  pids_->clear();
  all.clear();
}

bool McpManager::holds(const McpClientKey& key) const {
  std::lock_guard lock(mu_);
  // Also true for a client that has finished but that `client` has not replaced yet.
  return clients_.contains(key);
}

McpConnections::McpConnections(Setup setup)
    : accepted_(setup.accepted), secrets_(setup.secrets), workers_(std::make_unique<McpHttpWorkers>()) {
  PlaceholderSources sources;
  // Without a secret store the sources stay as default-constructed.
  if (setup.secrets != nullptr) sources = placeholder_sources(*setup.secrets);
  stdio_.clock = setup.clock;
  stdio_.sources = sources;
  stdio_.program_env = std::move(setup.program_env);
  http_.clock = setup.clock;
  http_.sources = std::move(sources);
  // `accepted` is moved only now, after the member above took its copy. The manager keeps a
  // pointer to `pids_`, which is declared before it and so is destroyed after it.
  manager_ = std::make_unique<McpManager>(std::move(setup.accepted), stdio_, pids_);
}

McpConnections::~McpConnections() {
  // The workers go first and are waited for, so no HTTP call is still running when the manager and
  // the members it reads are destroyed.
  workers_.reset();
  manager_.reset();
}

void McpConnections::forget_mcp_client(std::string_view server) {
  // A copy, so a project switch during this call does not change which key is forgotten. A server
  // of the same name in another workspace keeps running.
  const std::optional<std::filesystem::path> workspace = active_.get();
  if (!workspace) return;
  manager_->forget(McpClientKey::of(*workspace, server));
}

}  // namespace vessarin::agent::mcp_client
