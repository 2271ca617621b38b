#include "jobs/job_table.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "shell/condense.hpp"
#include "shell/shell_runner.hpp"
#include "tools/base/redaction.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"

namespace vessarin::jobs {
namespace {

namespace stdfs = std::filesystem;

// A kill starts with SIGTERM so a dev server can release its port and lock
// files, and ends the whole tree with SIGKILL shortly after.
constexpr std::chrono::milliseconds kKillGrace{200};
// How long a kill waits for the killed tree's last output.
constexpr std::chrono::seconds kKillWait{3};

constexpr std::size_t kViewTailBytes = 4096;
constexpr std::size_t kViewTailLines = 6;

// The characters that make a command shell syntax rather than a plain path.
constexpr std::string_view kShellCharacters = "'\"`$|&;<>()[]{}^%!*?\n\r";

// A command that names an executable file by its path, to be started
// directly: without shell characters, holding a '/' (a bare word is a
// program looked up on PATH, which the shell does), and naming an existing
// regular file this process may execute.
std::optional<stdfs::path> direct_launch_path(const stdfs::path& working_folder, std::string_view command) {
  const std::string_view trimmed = text::trim(command);
  if (trimmed.size() < 2 || trimmed.find('/') == std::string_view::npos) return std::nullopt;
  if (trimmed.find_first_of(kShellCharacters) != std::string_view::npos) return std::nullopt;
  stdfs::path p(trimmed);
  if (!p.is_absolute()) p = working_folder / p;
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (::access(p.c_str(), X_OK) != 0) return std::nullopt;
  return p;
}

std::uint64_t whole_seconds(std::int64_t from_ms, std::int64_t to_ms) {
  return to_ms > from_ms ? static_cast<std::uint64_t>((to_ms - from_ms) / 1000) : 0;
}

bool in_scope(const BackgroundJob& job, const JobScope* scope) {
  return !scope || (job.owner() == scope->owner && same_path(job.workspace(), scope->workspace));
}

}  // namespace

bool same_path(const stdfs::path& a, const stdfs::path& b) {
  std::error_code ea, eb;
  const stdfs::path ca = stdfs::canonical(a, ea);
  const stdfs::path cb = stdfs::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  std::error_code e1, e2;
  stdfs::path na = stdfs::absolute(a, e1).lexically_normal();
  stdfs::path nb = stdfs::absolute(b, e2).lexically_normal();
  // "/a/b/" and "/a/b" name the same folder.
  if (!na.has_filename() && na.has_parent_path()) na = na.parent_path();
  if (!nb.has_filename() && nb.has_parent_path()) nb = nb.parent_path();
  return na == nb;
}

// -- BackgroundJob -------------------------------------------------------------

BackgroundJob::~BackgroundJob() {
  // A finished job may have left processes behind that let go of its pipes;
  // dropping the entry ends them too.
  if (process_) process_->kill_tree();
}

std::optional<std::int32_t> BackgroundJob::exit_code() const {
  std::lock_guard lock(shared_->mu);
  return shared_->exit_code;
}

int BackgroundJob::pid() const { return process_ ? process_->pid() : -1; }

// -- JobTable ------------------------------------------------------------------

JobTable::JobTable(const Clock& clock) : clock_(clock) {}

JobTable::~JobTable() = default;

Result<std::uint64_t> JobTable::spawn(const SpawnRequest& request) {
  shell::LaunchPlan plan = shell::build_shell_command(request.working_folder, request.command);
  if (auto direct = direct_launch_path(plan.cwd, request.command)) plan.argv = {direct->string()};

  auto shared = std::make_shared<BackgroundJob::Shared>();
  platform::ChildProcess::Options options;
  options.argv = plan.argv;
  options.cwd = plan.cwd;
  options.env = plan.env;
  options.pipe_stdin = false;
  options.kill_grace = kKillGrace;
  options.on_stdout = [shared](std::string_view bytes) { shared->output.append(JobStream::Stdout, bytes); };
  options.on_stderr = [shared](std::string_view bytes) { shared->output.append(JobStream::Stderr, bytes); };
  // Called once both pipes are drained, so a finished job's output is whole.
  options.ends.on_exit = [shared](std::optional<int> code, std::optional<int> sig) {
    shared->output.finish();
    std::lock_guard lock(shared->mu);
    shared->exit_code = code ? *code : (sig ? 128 + *sig : -1);
    shared->by_signal = !code && sig;
  };

  auto child = platform::ChildProcess::spawn(std::move(options));
  if (!child) {
    std::string message = child.error().message;
    constexpr std::string_view kPrefix = "Failed to spawn: ";
    if (message.starts_with(kPrefix)) message.erase(0, kPrefix.size());
    return Error(child.error().kind, "Failed to spawn: " + message, child.error().os_code);
  }

  auto job = std::unique_ptr<BackgroundJob>(new BackgroundJob());
  job->process_ = std::move(*child);
  job->shared_ = std::move(shared);
  job->command_ = request.command;
  job->owner_ = request.owner;
  job->workspace_ = request.workspace;
  job->tool_call_id_ = request.tool_call_id;
  job->started_mono_ms_ = clock_.monotonic_ms();
  job->started_at_ = static_cast<std::uint64_t>(std::max<std::int64_t>(0, clock_.now_ms()));

  const std::uint64_t id = next_id_.fetch_add(1);
  job->id_ = id;
  std::lock_guard lock(mu_);
  jobs_.emplace(id, std::move(job));
  return id;
}

std::optional<JobSnapshot> JobTable::snapshot(std::uint64_t id, const JobScope* scope) const {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end() || !in_scope(*it->second, scope)) return std::nullopt;
  const BackgroundJob& job = *it->second;
  return JobSnapshot{id, job.command_, job.exit_code(), whole_seconds(job.started_mono_ms_, clock_.monotonic_ms())};
}

std::optional<std::string> JobTable::take_unread(std::uint64_t id, const JobScope* scope) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end() || !in_scope(*it->second, scope)) return std::nullopt;
  return it->second->output().take_unread();
}

std::vector<std::uint64_t> JobTable::ids(const JobScope* scope) const {
  std::lock_guard lock(mu_);
  std::vector<std::uint64_t> out;
  for (const auto& [id, job] : jobs_) {
    if (in_scope(*job, scope)) out.push_back(id);
  }
  return out;
}

bool JobTable::set_readiness(std::uint64_t id, Readiness readiness) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end() || it->second->exit_code()) return false;
  it->second->readiness_ = std::move(readiness);
  return true;
}

std::unique_ptr<BackgroundJob> JobTable::remove(std::uint64_t id, const JobScope* scope) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end() || !in_scope(*it->second, scope)) return nullptr;
  auto job = std::move(it->second);
  jobs_.erase(it);
  return job;
}

std::unique_ptr<BackgroundJob> JobTable::kill(std::uint64_t id, const JobScope* scope) {
  // Out of the table first, so no other caller can reach the job while its
  // tree is being ended; the kill itself runs without the table lock.
  auto job = remove(id, scope);
  if (!job) return nullptr;
  end_process_tree(*job);
  return job;
}

namespace {

// Ends removed jobs on the blocking pool: a kill waits up to kKillWait for
// the tree, and dropping an entry ends what is left of it.
void end_jobs_off_thread(std::vector<std::unique_ptr<BackgroundJob>> jobs, bool kill) {
  if (jobs.empty()) return;
  auto held = std::make_shared<std::vector<std::unique_ptr<BackgroundJob>>>(std::move(jobs));
  try {
    BlockingPool::global().post([held, kill]() mutable {
      if (kill) {
        for (auto& job : *held) JobTable::end_process_tree(*job);
      }
      held.reset();
    });
  } catch (...) {
    // No worker to be had: they end here, when `held` goes.
    if (kill) {
      for (auto& job : *held) JobTable::end_process_tree(*job);
    }
  }
}

}  // namespace

void JobTable::end_process_tree(BackgroundJob& job) {
  if (job.process_) {
    job.process_->kill_tree();
    job.process_->wait(kKillWait);
  }
}

bool JobTable::kill_soon(std::uint64_t id) {
  auto job = remove(id);
  if (!job) return false;
  std::vector<std::unique_ptr<BackgroundJob>> one;
  one.push_back(std::move(job));
  end_jobs_off_thread(std::move(one), true);
  return true;
}

bool JobTable::remove_soon(std::uint64_t id) {
  auto job = remove(id);
  if (!job) return false;
  std::vector<std::unique_ptr<BackgroundJob>> one;
  one.push_back(std::move(job));
  end_jobs_off_thread(std::move(one), false);
  return true;
}

std::vector<BackgroundJobInfo> JobTable::list() const {
  std::lock_guard lock(mu_);
  const std::int64_t now = clock_.monotonic_ms();
  std::vector<BackgroundJobInfo> out;
  out.reserve(jobs_.size());
  for (const auto& [id, job] : jobs_) {
    BackgroundJobInfo info;
    info.command = job->command_;
    info.output_tail =
        tools::redact_secrets(shell::tail_lines(job->output().tail(kViewTailBytes), kViewTailLines));
    info.owner = job->owner_;
    info.workspace = job->workspace_;
    if (job->readiness_) {
      info.readiness.emplace(job->readiness_->state == ReadinessState::Ready ? "ready" : "timed out",
                             job->readiness_->url);
    }
    info.tool_call_id = job->tool_call_id_;
    {
      std::lock_guard job_lock(job->shared_->mu);
      if (job->shared_->exit_code) {
        info.status = job->shared_->by_signal ? JobStatus::Killed : JobStatus::Exited;
        info.exit_code = *job->shared_->exit_code;
      }
    }
    info.job_id = id;
    info.elapsed = whole_seconds(job->started_mono_ms_, now);
    info.started_at = job->started_at_;
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<std::string> JobTable::take_finished_job_notices(const stdfs::path& workspace, std::string_view owner) {
  std::lock_guard lock(mu_);
  const std::int64_t now = clock_.monotonic_ms();
  std::vector<std::string> out;
  for (auto& [id, job] : jobs_) {
    if (job->notified_ || job->owner_ != owner || !same_path(job->workspace_, workspace)) continue;
    auto code = job->exit_code();
    if (!code) continue;
    job->notified_ = true;
    const std::string ids = std::to_string(id);
    out.push_back("[background job " + ids + " finished, exit " + std::to_string(*code) + ", after " +
                  std::to_string(whole_seconds(job->started_mono_ms_, now)) + "s] $ " + job->command_ +
                  " \u2014 collect its output with BashOutput {\"job_id\": " + ids + "}.");
  }
  return out;
}

bool JobTable::has_pending_background_job(const stdfs::path& workspace, std::string_view owner) const {
  std::lock_guard lock(mu_);
  for (const auto& [id, job] : jobs_) {
    if (job->owner_ != owner || !same_path(job->workspace_, workspace)) continue;
    const bool ready = job->readiness_ && job->readiness_->state == ReadinessState::Ready;
    if (!ready && !job->exit_code()) return true;
  }
  return false;
}

bool JobTable::workspace_has_running_job(const stdfs::path& workspace) const {
  std::lock_guard lock(mu_);
  for (const auto& [id, job] : jobs_) {
    if (!job->exit_code() && same_path(job->workspace_, workspace)) return true;
  }
  return false;
}

std::size_t JobTable::clear_finished_background_jobs(const stdfs::path& workspace) {
  std::vector<std::unique_ptr<BackgroundJob>> removed;
  {
    std::lock_guard lock(mu_);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if (it->second->exit_code() && same_path(it->second->workspace_, workspace)) {
        removed.push_back(std::move(it->second));
        it = jobs_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Dropped outside the lock and off the caller's thread: ending left-over
  // processes may take a moment.
  const std::size_t count = removed.size();
  end_jobs_off_thread(std::move(removed), false);
  return count;
}

std::optional<std::pair<std::string, std::string>> JobTable::command_and_output(std::uint64_t id) const {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  return std::make_pair(it->second->command_, it->second->output().whole());
}

std::size_t JobTable::size() const {
  std::lock_guard lock(mu_);
  return jobs_.size();
}

}  // namespace vessarin::jobs
