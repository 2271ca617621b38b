#include "agent/model/agent_log.hpp"

#include <cstdio>
#include <mutex>
#include <system_error>

#include "platform/paths.hpp"
#include "util/encoding.hpp"
#include "util/env.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent {
namespace {

std::mutex& agent_log_mutex() {
  static std::mutex mu;
  return mu;
}

// Line breaks inside a detail become the two characters "\n" (and "\r"), so
// every logged step is exactly one line of the file.
void append_escaped(std::string& out, std::string_view detail) {
  for (char c : detail) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
}

}  // namespace

std::filesystem::path agent_log_path(const std::filesystem::path& workspace_root) {
  return platform::WorkspacePaths{workspace_root}.agent_log();
}

void rotate_agent_log_if_large(const std::filesystem::path& log_path) {
  // Under the append lock, so the size check and the rename see no line of a
  // concurrent run half-way.
  std::lock_guard lock(agent_log_mutex());
  std::error_code ec;
  const auto size = std::filesystem::file_size(log_path, ec);
  if (ec || size <= kAgentLogRotateBytes) return;
  std::filesystem::path older = log_path;
  older += ".1";
  std::filesystem::rename(log_path, older, ec);  // replaces an older generation
}

std::string new_run_id() {
  std::string uuid = encoding::uuid_v4();
  std::string id;
  for (char c : uuid) {
    if (c == '-') continue;
    id += c;
    if (id.size() == 8) break;
  }
  return id;
}

AgentLog AgentLog::open(const std::filesystem::path& workspace_root) {
  return open(workspace_root, system_clock());
}

AgentLog AgentLog::open(const std::filesystem::path& workspace_root, const Clock& clock) {
  std::filesystem::path path = agent_log_path(workspace_root);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Rotation happens only here, at run start: a long run may grow the file
  // past the limit, and the next run moves it aside.
  rotate_agent_log_if_large(path);
  const bool verbose = env::flag(kAgentLogEnv, false);
  return AgentLog(new_run_id(), std::move(path), verbose, clock);
}

AgentLog::AgentLog(std::string run_id, std::optional<std::filesystem::path> path, bool verbose, const Clock& clock)
    : run_id_(std::move(run_id)),
      path_(std::move(path)),
      verbose_(verbose),
      clock_(&clock),
      started_mono_ms_(clock.monotonic_ms()) {}

std::int64_t AgentLog::elapsed_ms() const {
  const std::int64_t elapsed = clock_->monotonic_ms() - started_mono_ms_;
  return elapsed < 0 ? 0 : elapsed;
}

void AgentLog::append(std::string_view label, std::string_view tag, std::string_view detail) const {
  const std::string line = format_agent_log_line(clock_->now_ms(), run_id_, elapsed_ms(), label, tag, detail);
  if (verbose_) {
    // The echo happens before the file lock is taken; stderr has its own.
    std::string echo = "[agent] " + line + "\n";
    std::fwrite(echo.data(), 1, echo.size(), stderr);
  }
  if (!path_) return;
  std::lock_guard lock(agent_log_mutex());
  // The file is opened and closed for every line; a failure loses this line
  // only, and the next line tries again.
  (void)fs::append_line(*path_, line);
}

void append_agent_log(const AgentLog& log, std::string_view label, std::string_view tag, std::string_view detail) {
  log.append(label, tag, detail);
}

std::string format_agent_log_line(std::int64_t epoch_ms, std::string_view run_id, std::int64_t elapsed_ms,
                                  std::string_view label, std::string_view tag, std::string_view detail) {
  std::string line = timefmt::rfc3339_ms(epoch_ms);
  line += " [run ";
  line += run_id;
  line += "] +";
  line += std::to_string(elapsed_ms);
  line += "ms ";
  line += label;
  line += ' ';
  line += tag;
  line += ' ';
  append_escaped(line, text::trim(detail));
  return line;
}

std::string run_start_detail(std::string_view agent_name, std::string_view provider, std::string_view model,
                             bool read_only, bool can_delegate, bool auto_continue, std::size_t images) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string out = "agent=";
  out += agent_name.empty() ? std::string_view("\u2014") : agent_name;
  out += " provider=";
  out += provider;
  out += " model=";
  out += model.empty() ? std::string_view("auto") : model;
  out += " read_only=";
  out += flag(read_only);
  out += " can_delegate=";
  out += flag(can_delegate);
  out += " auto_continue=";
  out += flag(auto_continue);
  out += " images=";
  out += std::to_string(images);
  return out;
}

}  // namespace vessarin::agent
