// Pieces shared by the runner, ChildProcess and spawn_detached: preparing an
// exec before forking, the child side between fork and exec, descriptor
// helpers. Not part of the platform's public surface.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::platform::detail {

using vessarin::UniqueFd;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A close-on-exec pipe whose ends are both >= 3, so the child can dup2 them
// onto 0..2 without clobbering one another.
Result<Pipe> make_pipe();
// /dev/null opened read-write, close-on-exec, >= 3.
Result<UniqueFd> open_dev_null();

// A child's standard streams, made before the fork: stdout always a pipe,
// stderr its own pipe or the stdout one, stdin a pipe or /dev/null.
struct ChildStdio {
  UniqueFd null;
  Pipe out;
  std::optional<Pipe> err;
  std::optional<Pipe> in;
  bool stderr_null = false;

  int child_stdin() const { return in ? in->read.get() : null.get(); }
  int child_stdout() const { return out.write.get(); }
  int child_stderr() const {
    if (stderr_null) return null.get();
    return err ? err->write.get() : out.write.get();
  }
  // Drops the ends the child now holds: an extra writer here would hide EOF.
  void close_child_ends();
};
// `discard_stderr`: standard error on the null device (no pipe).
Result<ChildStdio> make_child_stdio(bool merge_stderr, bool pipe_stdin, bool discard_stderr = false);
void set_nonblocking(int fd);

// write(2) that never raises SIGPIPE in this process: a closed reader shows
// up as EPIPE only. Returns what write(2) returns, errno preserved.
long write_no_sigpipe(int fd, const void* data, std::size_t size);

// Everything the child needs, built before fork so the child only makes
// async-signal-safe calls.
struct ExecPlan {
  std::string display_name;  // argv[0] as given, for messages
  std::string program;       // resolved path handed to execve
  std::string cwd;           // empty: inherit
  std::vector<std::string> args;
  std::vector<std::string> envs;  // "NAME=value"
  std::vector<char*> argv_ptrs;
  std::vector<char*> envp_ptrs;
};

// `tree_value`: the value for kProcessTreeVariable (nullopt removes it).
Result<ExecPlan> prepare_exec(const std::vector<std::string>& argv,
                              const std::optional<std::filesystem::path>& cwd, const EnvChanges& env,
                              const std::optional<std::string>& tree_value);

// Forks a child that leads its own session and process group, with the given
// descriptors on 0, 1 and 2 (each >= 3 in this process). Returns its pid once
// exec succeeded, or the child's failure (missing folder, program) as an error.
Result<int> spawn_in_new_session(const ExecPlan& plan, int stdin_fd, int stdout_fd, int stderr_fd);

// Child side, after fork: optional setsid, stdio, working folder, exec. On any
// failure writes a report to `report_fd` and exits 127. Async-signal-safe.
[[noreturn]] void exec_child(const ExecPlan& plan, int stdin_fd, int stdout_fd, int stderr_fd, int report_fd,
                             bool new_session) noexcept;

// What the child writes to the report pipe.
struct ChildReport {
  std::int32_t stage = 0;  // one of ReportStage
  std::int32_t value = 0;  // errno, or a pid for kPid
};
enum ReportStage : std::int32_t { kSetup = 1, kChdir = 2, kExec = 3, kFork = 4, kPid = 5 };

// Operator-readable text for a child's failure report.
Error spawn_error(const ExecPlan& plan, const ChildReport& report);

// Blocks every signal for the current thread while alive (around fork, so no
// handler runs in the child before it resets them).
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t saved_;
};

// pidfd for `pid` (becomes readable when it exits), or -1 where unsupported.
int open_pidfd(int pid);

}  // namespace vessarin::platform::detail
