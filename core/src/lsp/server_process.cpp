#include "lsp/server_process.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>

#include "lsp/framing.hpp"
#include "lsp/initialize.hpp"
#include "lsp/servers.hpp"
#include "platform/process.hpp"
#include "util/json_text.hpp"
#include "util/time.hpp"

namespace vessarin::lsp {

namespace stdfs = std::filesystem;

// The reader's hold on its process: it may have to kill the server (a broken
// stream, an output that ended while the server runs) from the child's own
// I/O thread, possibly before spawn has even returned the child.
class KillSwitch {
 public:
  void attach(platform::ChildProcess* child) {
    std::lock_guard lock(mu_);
    child_ = child;
    if (requested_ && child_) child_->kill_tree();
  }
  void detach() {
    std::lock_guard lock(mu_);
    child_ = nullptr;
  }
  void fire() {
    std::lock_guard lock(mu_);
    requested_ = true;
    if (child_) child_->kill_tree();
  }

 private:
  std::mutex mu_;
  platform::ChildProcess* child_ = nullptr;
  bool requested_ = false;
};

namespace {

// Runs on the child's I/O thread: frames in, notices out, and exactly one
// ServerExited at the end (unless the inbox is gone).
class ServerReader {
 public:
  ServerReader(LspInbox inbox, std::string key, std::uint64_t generation, std::shared_ptr<KillSwitch> kill)
      : inbox_(std::move(inbox)), key_(std::move(key)), generation_(generation), kill_(std::move(kill)) {}

  // The messages of one piece are posted together once it is read: the
  // worker, woken by the first, takes the rest without being woken again.
  void take(std::string_view bytes) {
    if (done_) return;
    frames_.feed(bytes, [this](Json message) {
      batch_.push_back(std::move(message));
      return true;
    });
    for (Json& message : batch_) {
      if (!inbox_->send(command::ServerMessage{key_, generation_, std::move(message)})) {
        gone_ = true;
        break;
      }
    }
    batch_.clear();
    if (gone_ || frames_.ended()) finish();
  }

  // The output ended. A server that closed it but still runs is killed:
  // nothing it does can reach the client any more.
  void end() { finish(); }

 private:
  void finish() {
    if (done_) return;
    done_ = true;
    // The notice goes first: the kill walks the process table, and the
    // worker can drop the record (which kills too) in the meantime.
    if (!gone_) (void)inbox_->send(command::ServerExited{key_, generation_});
    kill_->fire();
  }

  LspInbox inbox_;
  std::string key_;
  std::uint64_t generation_;
  std::shared_ptr<KillSwitch> kill_;
  LspFrameReader frames_;
  std::vector<Json> batch_;
  bool done_ = false;
  bool gone_ = false;
};

std::string_view sample_key_for(std::string_view id) {
  if (id == "go") return "go";
  if (id == "rust") return "rs";
  if (id == "python") return "py";
  if (id == "clangd") return "c";
  if (id == "typescript") return "ts";
  return {};
}

}  // namespace

class ServerProcess {
 public:
  ServerProcess(std::unique_ptr<platform::ChildProcess> child, std::shared_ptr<KillSwitch> kill)
      : kill_(std::move(kill)), child_(std::move(child)) {
    kill_->attach(child_.get());
  }
  ~ServerProcess() {
    // The reader must not reach for the child while it is destroyed; the
    // destructor kills the tree and reaps.
    kill_->detach();
    child_.reset();
  }
  platform::ChildProcess& child() { return *child_; }
  const platform::ChildProcess& child() const { return *child_; }

 private:
  std::shared_ptr<KillSwitch> kill_;
  std::unique_ptr<platform::ChildProcess> child_;
};

LanguageServer::LanguageServer() = default;
LanguageServer::LanguageServer(LanguageServer&&) noexcept = default;
LanguageServer& LanguageServer::operator=(LanguageServer&&) noexcept = default;
LanguageServer::~LanguageServer() = default;

int LanguageServer::pid() const { return child ? child->child().pid() : -1; }

void LanguageServer::kill() {
  if (child) child->child().kill_tree();
}

bool LanguageServer::exited() const { return !child || !child->child().running(); }

std::string server_key(std::string_view id, std::string_view root_uri) {
  std::string key(id);
  key += '\x1e';
  key += root_uri;
  return key;
}

Status write_lsp_message(LanguageServer& server, const Json& message) {
  if (!server.child) return Error(ErrorKind::InvalidInput, "the server has no process");
  return write_lsp_frame(server, lsp_frame(message));
}

Status write_lsp_frame(LanguageServer& server, std::string_view frame) {
  if (!server.child) return Error(ErrorKind::InvalidInput, "the server has no process");
  const Clock& clock = server.clock ? *server.clock : system_clock();
  Status written = server.child->child().write_stdin(frame, kServerWriteLimit, clock);
  if (!written.ok() && written.error().kind == ErrorKind::TimedOut) server.kill();
  return written;
}

Json did_open_message(std::string_view uri, std::string_view language_id, std::int32_t version, std::string_view text) {
  Json document = Json::object();
  document["uri"] = uri;
  document["languageId"] = language_id;
  document["version"] = version;
  document["text"] = text;
  Json params = Json::object();
  params["textDocument"] = std::move(document);
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = "textDocument/didOpen";
  message["params"] = std::move(params);
  return message;
}

Json did_change_message(std::string_view uri, std::int32_t version, std::string_view text) {
  Json document = Json::object();
  document["uri"] = uri;
  document["version"] = version;
  Json change = Json::object();
  change["text"] = text;
  Json params = Json::object();
  params["textDocument"] = std::move(document);
  params["contentChanges"] = Json::array({std::move(change)});
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = "textDocument/didChange";
  message["params"] = std::move(params);
  return message;
}

namespace {

// A change message framed with its text spliced in. The text is the
// message's last member: the writer makes everything around it (from the
// message with an empty text), the escaper the text itself.
std::string frame_with_text(const Json& shell_message, std::string_view text) {
  const std::string shell = json::dump_compact(shell_message);
  constexpr std::string_view kTail = "\"}]}}";
  const std::string_view head = std::string_view(shell).substr(0, shell.size() - kTail.size());
  const std::size_t body = head.size() + json::escaped_text_size(text) + kTail.size();
  std::string frame = "Content-Length: " + std::to_string(body) + "\r\n\r\n";
  frame.reserve(frame.size() + body);
  frame += head;
  json::append_escaped_text(frame, text);
  frame += kTail;
  return frame;
}

Json position_of(std::uint32_t line, std::uint32_t character) {
  Json at = Json::object();
  at["line"] = line;
  at["character"] = character;
  return at;
}

}  // namespace

std::string did_change_frame(std::string_view uri, std::int32_t version, std::string_view text) {
  return frame_with_text(did_change_message(uri, version, ""), text);
}

Json did_change_range_message(std::string_view uri, std::int32_t version, const LspRange& range,
                              std::string_view text) {
  Json document = Json::object();
  document["uri"] = uri;
  document["version"] = version;
  Json where = Json::object();
  where["start"] = position_of(range.start_line, range.start_character);
  where["end"] = position_of(range.end_line, range.end_character);
  Json change = Json::object();
  change["range"] = std::move(where);
  change["text"] = text;
  Json params = Json::object();
  params["textDocument"] = std::move(document);
  params["contentChanges"] = Json::array({std::move(change)});
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = "textDocument/didChange";
  message["params"] = std::move(params);
  return message;
}

std::string did_change_range_frame(std::string_view uri, std::int32_t version, const LspRange& range,
                                   std::string_view text) {
  return frame_with_text(did_change_range_message(uri, version, range, ""), text);
}

std::optional<ServerCommand> resolve_server_command(std::string_view id, const stdfs::path& workspace_folder,
                                                    const LspWorkerConfig& config) {
  if (config.server_override) return ServerCommand{config.server_override->program, config.server_override->args};
  const std::string_view sample = sample_key_for(id);
  if (sample.empty()) return std::nullopt;
  auto spec = language_server_for(sample);
  if (!spec) return std::nullopt;
  std::vector<std::string> args(spec->args.begin(), spec->args.end());
  if (auto found = find_executable(spec->commands)) return ServerCommand{*found, std::move(args)};
  if (!config.allow_workspace_programs) return std::nullopt;
  // Programs an npm install put into the workspace. On this system a program
  // is its bare name; the suffixed names are another system's.
  const stdfs::path bin = workspace_folder / "node_modules" / ".bin";
  for (std::string_view command : spec->commands) {
    const stdfs::path candidate = bin / std::string(command);
    std::error_code error;
    if (stdfs::is_regular_file(candidate, error)) return ServerCommand{candidate, std::move(args)};
  }
  return std::nullopt;
}

std::optional<LanguageServer> spawn_language_server(std::string_view id, std::string_view root_uri,
                                                    const stdfs::path& workspace_folder, const LspInbox& inbox,
                                                    const LspWorkerConfig& config, std::uint64_t generation,
                                                    OpenDocuments documents, const Clock& clock) {
  auto command = resolve_server_command(id, workspace_folder, config);
  if (!command) return std::nullopt;
  if (!server_program_allowed(command->program, workspace_folder, config.allow_workspace_programs)) return std::nullopt;

  const std::string key = server_key(id, root_uri);
  auto kill = std::make_shared<KillSwitch>();
  auto reader = std::make_shared<ServerReader>(inbox, key, generation, kill);

  platform::ChildProcess::Options options;
  options.argv.push_back(command->program.string());
  options.argv.insert(options.argv.end(), command->args.begin(), command->args.end());
  options.pipe_stdin = true;
  options.discard_stderr = true;
  options.kill_grace = std::chrono::milliseconds(0);
  options.io_thread_name = "lsp-read-" + std::string(id);
  options.on_stdout = [reader](std::string_view bytes) { reader->take(bytes); };
  options.ends.on_stdout_end = [reader] { reader->end(); };
  auto spawned = platform::ChildProcess::spawn(std::move(options));
  if (!spawned) return std::nullopt;

  LanguageServer server;
  server.child = std::make_unique<ServerProcess>(std::move(*spawned), kill);
  server.id = std::string(id);
  server.root_uri = std::string(root_uri);
  server.workspace_root = workspace_folder;
  server.program = command->program;
  server.clock = &clock;
  server.generation = generation;

  Json initialize = Json::object();
  initialize["jsonrpc"] = "2.0";
  initialize["id"] = server.initialize_request_id;
  initialize["method"] = "initialize";
  initialize["params"] = initialize_params(root_uri);
  // A failed write drops the record, which kills and reaps the child.
  if (!write_lsp_message(server, initialize).ok()) return std::nullopt;

  for (const auto& [uri, document] : documents) {
    server.outbox.push_back(did_open_message(uri, document.language_id, document.version, document.text));
  }
  const std::int64_t now = clock.monotonic_ms();
  // An initialize timeout too long to add to now means no deadline in practice.
  server.initialize_deadline_ms = timefmt::saturating_add(now, config.initialize_timeout.count());
  server.last_activity_ms = now;
  server.documents = std::move(documents);
  return server;
}

bool stop_language_server(LanguageServer server) {
  if (!server.child) return true;
  const auto id = static_cast<std::int64_t>(server.next_request_id++);
  Json shutdown = Json::object();
  shutdown["jsonrpc"] = "2.0";
  shutdown["id"] = id;
  shutdown["method"] = "shutdown";
  shutdown["params"] = nullptr;
  Json exit = Json::object();
  exit["jsonrpc"] = "2.0";
  exit["method"] = "exit";
  exit["params"] = nullptr;
  (void)write_lsp_message(server, shutdown);
  (void)write_lsp_message(server, exit);
  platform::ChildProcess& child = server.child->child();
  const bool left = child.wait(kStopWait);
  if (!left) {
    child.kill_tree();
    child.wait();
  }
  // Whatever it forked and left behind goes too: no part of a server
  // outlives its stop.
  child.kill_tree();
  return left;
}

void respawn_parked_server(std::map<std::string, LanguageServer>& servers, std::map<std::string, ParkedServer>& parked,
                           std::set<std::string>& failed, const std::string& key, const LspInbox& inbox,
                           const LspWorkerConfig& config, const Clock& clock) {
  if (servers.count(key)) return;
  auto it = parked.find(key);
  if (it == parked.end()) return;
  if (it->second.not_before_ms && clock.monotonic_ms() < *it->second.not_before_ms) return;
  ParkedServer entry = std::move(it->second);
  parked.erase(it);
  const std::uint64_t generation =
      entry.generation == std::numeric_limits<std::uint64_t>::max() ? entry.generation : entry.generation + 1;
  auto server = spawn_language_server(entry.id, entry.root_uri, entry.workspace_root, inbox, config, generation,
                                      std::move(entry.documents), clock);
  if (!server) {
    failed.insert(key);
    return;
  }
  servers.insert_or_assign(key, std::move(*server));
}

}  // namespace vessarin::lsp
