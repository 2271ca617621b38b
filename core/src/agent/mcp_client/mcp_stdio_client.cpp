#include "agent/mcp_client/mcp_stdio_client.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "agent/mcp_client/mcp_protocol.hpp"
#include "agent/mcp_client/mcp_reply.hpp"
#include "platform/process.hpp"
#include "util/channel.hpp"
#include "util/env.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::mcp_client {
namespace {

std::filesystem::path normal_folder(const std::filesystem::path& folder) {
  std::filesystem::path normal = folder.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<std::string> process_variable(std::string_view name) { return env::text(name); }

std::string with_tail(std::string text, const std::string& tail) {
  if (!tail.empty()) text += ". stderr:\n" + tail;
  return text;
}

}  // namespace

McpClientKey McpClientKey::of(const std::filesystem::path& workspace, std::string_view server) {
  return McpClientKey{normal_folder(workspace), std::string(server)};
}

bool McpClientKey::operator==(const McpClientKey& other) const {
  return normal_folder(workspace) == normal_folder(other.workspace) && server == other.server;
}

bool McpClientKey::operator<(const McpClientKey& other) const {
  const int by_folder = normal_folder(workspace).compare(normal_folder(other.workspace));
  if (by_folder != 0) return by_folder < 0;
  return server < other.server;
}

std::map<std::string, std::string> mcp_child_environment(const tools::McpServerConfig& server,
                                                         const EnvironmentLookup& program_env,
                                                         const PlaceholderSources& sources) {
  const EnvironmentLookup& lookup = program_env ? program_env : EnvironmentLookup(process_variable);
  std::map<std::string, std::string> out;
  for (std::string_view name : kMcpCopiedVariables) {
    std::optional<std::string> value = lookup(name);
    if (value && text::is_valid_utf8(*value)) out[std::string(name)] = std::move(*value);
  }
  // Without a PATH the server's command could not be found at all.
  if (const auto path = out.find("PATH"); path == out.end() || path->second.empty()) {
    out["PATH"] = std::string(kMcpFallbackPath);
  }
  for (const auto& [name, value] : server.env) out[name] = expand_mcp_placeholders(value, sources);
  return out;
}

// What the child's reader thread hands over: complete stdout lines on the
// channel, the kept stderr text under its lock.
struct McpStdioClient::Shared {
  Channel<std::string> lines;
  std::atomic<bool> overlong{false};
  // Touched by the reader thread only.
  std::string out_partial;
  std::string err_partial;

  mutable std::mutex err_mu;
  std::string err_text;

  void on_stdout(std::string_view bytes) {
    if (overlong.load()) return;
    while (!bytes.empty()) {
      const std::size_t newline = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, newline);
      if (out_partial.size() + piece.size() > kMcpMaxLineBytes) {
        overlong.store(true);
        out_partial.clear();
        out_partial.shrink_to_fit();
        lines.mark_closed();
        return;
      }
      out_partial.append(piece);
      if (newline == std::string_view::npos) return;
      (void)lines.send(text::lossy_utf8(without_cr(out_partial)));
      out_partial.clear();
      bytes.remove_prefix(newline + 1);
    }
  }

  void keep_stderr_line(std::string_view line) {
    std::lock_guard lock(err_mu);
    if (err_text.size() >= kMcpStderrKeepBytes) return;
    err_text += text::lossy_utf8(without_cr(line));
    err_text += '\n';
  }

  bool stderr_full() const {
    std::lock_guard lock(err_mu);
    return err_text.size() >= kMcpStderrKeepBytes;
  }

  void on_stderr(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t newline = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, newline);
      // Past what can still be kept a line is cut, so a flood without line
      // breaks holds no memory.
      if (err_partial.size() < kMcpStderrKeepBytes) {
        err_partial.append(piece.substr(0, kMcpStderrKeepBytes - err_partial.size()));
      }
      if (newline == std::string_view::npos) return;
      if (!stderr_full()) keep_stderr_line(err_partial);
      err_partial.clear();
      bytes.remove_prefix(newline + 1);
    }
  }

  void on_exit() {
    if (!overlong.load() && !out_partial.empty()) (void)lines.send(text::lossy_utf8(without_cr(out_partial)));
    out_partial.clear();
    if (!err_partial.empty()) keep_stderr_line(err_partial);
    err_partial.clear();
    lines.mark_closed();
  }
};

Result<std::unique_ptr<McpStdioClient>> McpStdioClient::spawn(const tools::McpServerConfig& server,
                                                              const McpStdioSetup& setup) {
  const std::string_view command = server.command ? text::trim(*server.command) : std::string_view{};
  if (command.empty()) return Error(ErrorKind::InvalidInput, "MCP server '" + server.name + "' has no command");

  std::unique_ptr<McpStdioClient> client(new McpStdioClient());
  client->name_ = server.name;
  client->clock_ = setup.clock;
  client->shared_ = std::make_shared<Shared>();

  platform::ChildProcess::Options options;
  options.argv.emplace_back(command);
  options.argv.insert(options.argv.end(), server.args.begin(), server.args.end());
  options.env.clear = true;
  options.env.set = mcp_child_environment(server, setup.program_env, setup.sources);
  options.pipe_stdin = true;
  const std::shared_ptr<Shared> shared = client->shared_;
  options.on_stdout = [shared](std::string_view bytes) { shared->on_stdout(bytes); };
  options.on_stderr = [shared](std::string_view bytes) { shared->on_stderr(bytes); };
  options.ends.on_exit = [shared](std::optional<int>, std::optional<int>) { shared->on_exit(); };
  auto child = platform::ChildProcess::spawn(std::move(options));
  if (!child) {
    return Error(child.error().kind, "failed to launch MCP server '" + server.name + "': " + child.error().message);
  }
  client->child_ = std::move(child).value();
  return client;
}

McpStdioClient::~McpStdioClient() { child_.reset(); }

Status McpStdioClient::initialize() {
  auto result = request("initialize", mcp_initialize_params(), nullptr);
  if (!result) return std::move(result).error();
  (void)child_->write_stdin(json::dump_compact(mcp_initialized_notification()) + "\n");
  return {};
}

std::string McpStdioClient::closed_text(std::string_view method) const {
  if (shared_->overlong.load()) return "MCP server '" + name_ + "' sent a line over 64 MiB";
  return with_tail("MCP server closed during '" + std::string(method) + "'", stderr_tail());
}

Result<Json> McpStdioClient::request(std::string_view method, const Json& params, const CancelFlag* cancel) {
  const Clock& clock = clock_ != nullptr ? *clock_ : system_clock();
  const std::uint64_t id = next_id_++;
  // A server that is gone gets nothing written: every later request fails as
  // the one it left during did.
  if (shared_->lines.is_closed() && shared_->lines.size() == 0) {
    if (shared_->overlong.load()) stop();
    return Error(ErrorKind::Io, closed_text(method));
  }
  if (auto written = child_->write_stdin(json::dump_compact(mcp_request_message(id, method, params)) + "\n");
      !written) {
    return Error(ErrorKind::Io, "write to MCP server: " + written.error().message);
  }
  const std::int64_t deadline = timefmt::saturating_add(clock.monotonic_ms(), kMcpRequestLimitMs);
  json::ParseOptions lenient;
  lenient.reject_duplicate_keys = false;
  while (true) {
    if (cancel != nullptr && cancel->is_cancelled()) return Error(ErrorKind::Cancelled, std::string(kMcpCancelledText));
    const std::int64_t now = clock.monotonic_ms();
    if (now >= deadline) return Error(ErrorKind::TimedOut, with_tail(mcp_timed_out_text(method), stderr_tail()));
    const std::int64_t slice = std::min(kMcpWaitSliceMs, deadline - now);
    std::optional<std::string> line = shared_->lines.recv_for(std::chrono::milliseconds(slice));
    if (!line) {
      if (!shared_->lines.is_closed()) continue;
      // A line past the limit: the server is ended, so nothing of it is
      // left to send more.
      if (shared_->overlong.load()) stop();
      return Error(ErrorKind::Io, closed_text(method));
    }
    Result<Json> message = json::parse(*line, lenient);
    if (!message || !reply_id_matches(*message, id)) continue;
    return mcp_reply_result(*message, method);
  }
}

std::string McpStdioClient::stderr_tail() const {
  std::lock_guard lock(shared_->err_mu);
  return std::string(text::take_last_chars(text::trim(shared_->err_text), kMcpStderrTailChars));
}

const std::string& McpStdioClient::server_name() const { return name_; }

int McpStdioClient::pid() const { return child_->pid(); }

bool McpStdioClient::finished() const { return shared_->overlong.load(); }

void McpStdioClient::stop() {
  child_->kill_tree();
  (void)child_->wait();
}

}  // namespace vessarin::agent::mcp_client
