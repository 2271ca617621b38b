// Background jobs: shell commands an agent starts without waiting for them
// (builds, test runs, dev servers, watchers, desktop programs). Their output
// is kept in memory, bounded; nothing of a job is written to disk, and jobs
// live as long as their table.
//
// The engine owns the program's table; tests make tables of their own. Each
// job belongs to the chat session that started it and to its project: the
// agent tools only ever see the jobs of their own session and workspace, the
// operator's Tasks views see all.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job_output.hpp"
#include "platform/process.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::jobs {

// True when both name the same file: their canonical forms when both
// resolve, otherwise their normalised absolute forms.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

enum class ReadinessState { Ready, TimedOut };
struct Readiness {
  ReadinessState state;
  std::string url;
};

// Who may see a job through the agent tools.
struct JobScope {
  std::filesystem::path workspace;
  std::string owner;  // chat-session id, compared byte for byte
};

// Killed: the process was ended by a signal from outside the table (`kill`,
// the out-of-memory killer); a kill through the table drops the entry
// instead. Its exit code still reads 128 + N, as shells report it.
enum class JobStatus { Running, Exited, Killed };

// A copy of one job for the views.
struct BackgroundJobInfo {
  std::string command;
  std::string output_tail;  // last 6 lines of the last 4096 bytes, secrets redacted
  std::string owner;
  std::filesystem::path workspace;
  std::optional<std::pair<std::string, std::string>> readiness;  // ("ready"|"timed out", url)
  std::optional<std::string> tool_call_id;
  JobStatus status = JobStatus::Running;
  std::int32_t exit_code = 0;
  std::uint64_t job_id = 0;
  std::uint64_t elapsed = 0;     // whole seconds since the start
  std::uint64_t started_at = 0;  // Unix ms
};

// What a tool needs to know about one job at one moment.
struct JobSnapshot {
  std::uint64_t id = 0;
  std::string command;
  std::optional<std::int32_t> exit_code;  // set once the job has finished
  std::uint64_t elapsed = 0;
};

struct SpawnRequest {
  std::filesystem::path working_folder;  // where the command runs
  std::filesystem::path workspace;       // labels the job (the project path)
  std::string owner;                     // chat-session id; may be empty
  std::string command;
  std::optional<std::string> tool_call_id;
};

class BackgroundJob;

class JobTable {
 public:
  explicit JobTable(const Clock& clock = system_clock());
  ~JobTable();
  JobTable(const JobTable&) = delete;
  JobTable& operator=(const JobTable&) = delete;

  const Clock& clock() const { return clock_; }

  // Starts the command and enters it; returns the new id. A command that is
  // just the path of an executable file (a desktop program, spaces allowed)
  // is started directly; everything else runs through the host shell with the
  // build-isolation variables of its folder. Standard input is the null
  // device. Failure: "Failed to spawn: {error}"; no entry, no id used.
  Result<std::uint64_t> spawn(const SpawnRequest& request);

  // The job as it is now; nothing when absent (or, with a scope, not the
  // scope's).
  std::optional<JobSnapshot> snapshot(std::uint64_t id, const JobScope* scope = nullptr) const;
  // Output after the read offset, moving the offset to the end.
  std::optional<std::string> take_unread(std::uint64_t id, const JobScope* scope = nullptr);
  // Ids of the entries (in the scope, when given), ascending.
  std::vector<std::uint64_t> ids(const JobScope* scope = nullptr) const;

  // Records the readiness outcome when the job is still there and running.
  bool set_readiness(std::uint64_t id, Readiness readiness);

  // Takes the entry out of the table. Dropping what it returns ends whatever
  // of the job's process tree still runs.
  std::unique_ptr<BackgroundJob> remove(std::uint64_t id, const JobScope* scope = nullptr);

  // Removes the job, ends its whole process tree and waits for it; returns
  // the removed entry with its final output (nothing when absent).
  std::unique_ptr<BackgroundJob> kill(std::uint64_t id, const JobScope* scope = nullptr);

  // For the window's thread: the entry leaves the table now (its card goes
  // at once) and the blocking pool ends its process tree and waits for it,
  // as `kill` does, or only drops it (`remove`). False when absent.
  bool kill_soon(std::uint64_t id);
  bool remove_soon(std::uint64_t id);
  // Ends a removed entry's whole process tree and waits for it (kKillWait at most).
  static void end_process_tree(BackgroundJob& job);

  // Views and run loops.
  std::vector<BackgroundJobInfo> list() const;
  std::vector<std::string> take_finished_job_notices(const std::filesystem::path& workspace, std::string_view owner);
  bool has_pending_background_job(const std::filesystem::path& workspace, std::string_view owner) const;
  bool workspace_has_running_job(const std::filesystem::path& workspace) const;
  // Removes the finished jobs of the workspace; running jobs and other
  // workspaces' jobs stay. Returns how many were removed; what is left of
  // their process trees is ended on the blocking pool.
  std::size_t clear_finished_background_jobs(const std::filesystem::path& workspace);
  // The command and whole output of one job (Tasks view copy action).
  std::optional<std::pair<std::string, std::string>> command_and_output(std::uint64_t id) const;

  // Number of ended-but-not-removed jobs and running ones, for tests.
  std::size_t size() const;

 private:
  const Clock& clock_;
  mutable std::mutex mu_;
  std::map<std::uint64_t, std::unique_ptr<BackgroundJob>> jobs_;
  std::atomic<std::uint64_t> next_id_{1};
};

// One entry; owns its process and its output.
class BackgroundJob {
 public:
  ~BackgroundJob();

  std::uint64_t id() const { return id_; }
  const std::string& command() const { return command_; }
  const std::string& owner() const { return owner_; }
  const std::filesystem::path& workspace() const { return workspace_; }
  const std::optional<std::string>& tool_call_id() const { return tool_call_id_; }
  const std::optional<Readiness>& readiness() const { return readiness_; }
  std::uint64_t started_at() const { return started_at_; }
  JobOutput& output() { return shared_->output; }
  const JobOutput& output() const { return shared_->output; }
  // The exit code once the process has ended and its output is complete
  // (a death by signal N reads as 128 + N, as shells report it).
  std::optional<std::int32_t> exit_code() const;
  int pid() const;

 private:
  friend class JobTable;
  struct Shared {
    JobOutput output;
    mutable std::mutex mu;
    std::optional<std::int32_t> exit_code;
    bool by_signal = false;  // the process died of a signal
  };

  std::uint64_t id_ = 0;
  std::unique_ptr<platform::ChildProcess> process_;
  std::shared_ptr<Shared> shared_;
  std::optional<Readiness> readiness_;
  std::string command_;
  std::string owner_;
  std::filesystem::path workspace_;
  std::optional<std::string> tool_call_id_;
  std::int64_t started_mono_ms_ = 0;
  std::uint64_t started_at_ = 0;
  bool notified_ = false;
};

}  // namespace vessarin::jobs
