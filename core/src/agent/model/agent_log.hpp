// The run log: one line per logged step of every run in the workspace's
// .vessarin/logs/agent.log, shared by all runs of the process. Lines have the
// form
//   2026-03-04T05:06:07.089Z [run 1a2b3c4d] +1520ms main turn #0 msgs=2 tools_so_far=0
// with the time in UTC (so lines of runs on machines in different zones, and
// across a daylight-saving change, sort and compare directly), the run's
// 8-hex id, the milliseconds since the run started, the run label, a tag and
// the trimmed detail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin {
class Clock;
}

namespace vessarin::agent {

// A log above this many bytes is moved to agent.log.1 when the next run starts
// (a file of exactly this size stays). There is one older generation only.
inline constexpr std::uint64_t kAgentLogRotateBytes = 4ull * 1024 * 1024;

// The on/off switch (off when unset) that echoes every line to standard error
// as "[agent] <line>".
inline constexpr const char* kAgentLogEnv = "VESSARIN_AGENT_LOG";

// <workspace>/.vessarin/logs/agent.log
std::filesystem::path agent_log_path(const std::filesystem::path& workspace_root);

// Moves `log_path` to "<log_path>.1" (replacing an older one) when it is
// larger than kAgentLogRotateBytes. Failures are ignored.
void rotate_agent_log_if_large(const std::filesystem::path& log_path);

// A run's log context. Cheap to copy; copies log under the same run id.
class AgentLog {
 public:
  // Opens the log of a run working in `workspace_root`: a fresh run id,
  // the log folder created (failures ignored), the file rotated when large,
  // the start instant taken and the verbose flag read from the environment.
  static AgentLog open(const std::filesystem::path& workspace_root, const Clock& clock);
  static AgentLog open(const std::filesystem::path& workspace_root);

  // Explicit parts, for sub-systems and tests. Without a path lines only go to
  // standard error (when verbose).
  AgentLog(std::string run_id, std::optional<std::filesystem::path> path, bool verbose, const Clock& clock);

  const std::string& run_id() const { return run_id_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }
  bool verbose() const { return verbose_; }
  std::int64_t elapsed_ms() const;

  // Formats and writes one line. Never fails towards the caller.
  void append(std::string_view label, std::string_view tag, std::string_view detail) const;

 private:
  std::string run_id_;
  std::optional<std::filesystem::path> path_;
  bool verbose_ = false;
  const Clock* clock_;
  std::int64_t started_mono_ms_ = 0;
};

// The run loop's name for AgentLog::append. All appends of the process, from
// every run, are serialised by one process-wide mutex, so lines of concurrent
// runs never interleave within a line.
void append_agent_log(const AgentLog& log, std::string_view label, std::string_view tag, std::string_view detail);

// Formats one line (without the line feed). The detail is trimmed; line
// breaks inside it are written as "\n" so that one step stays one line and a
// text quoted from outside cannot fake further log lines.
std::string format_agent_log_line(std::int64_t epoch_ms, std::string_view run_id, std::int64_t elapsed_ms,
                                  std::string_view label, std::string_view tag, std::string_view detail);

// A new run id: the first 8 hex characters of a random version-4 UUID.
std::string new_run_id();

// The detail of a run's "run-start" line. An empty agent name is shown as an
// em dash and an empty model as "auto".
std::string run_start_detail(std::string_view agent_name, std::string_view provider, std::string_view model,
                             bool read_only, bool can_delegate, bool auto_continue, std::size_t images);

}  // namespace vessarin::agent
