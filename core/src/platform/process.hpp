// The process runner every engine part builds on (hooks, git, shell commands,
// background jobs, language servers, MCP servers). Children always get their
// own session and process group, so a stop or a time-out kills the whole tree
// (SIGTERM to the group, then SIGKILL after a grace period). Output is captured
// incrementally and decoded as lossy UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/cancel.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::platform {

// The one shell used wherever a command line runs through the system's shell:
// {"/bin/bash", "-c", command}, or {"/bin/sh", "-c", command} without bash.
std::vector<std::string> shell_argv(std::string_view command_line);

struct EnvChanges {
  bool clear = false;                                      // start from an empty environment
  std::map<std::string, std::string> set;                  // added or replaced
  std::vector<std::string> remove;                         // removed (after `clear`/before `set`)
};

struct ProcessSpec {
  std::vector<std::string> argv;                 // argv[0] is looked up on PATH unless it has a '/'
  std::optional<std::filesystem::path> cwd;
  EnvChanges env;
  std::optional<std::string> stdin_payload;      // written then closed; nullopt -> /dev/null
  std::optional<std::chrono::milliseconds> timeout;
  CancelFlag cancel;                             // a default flag is never cancelled
  std::chrono::milliseconds kill_grace{2000};    // SIGTERM -> SIGKILL
  std::chrono::milliseconds poll_interval{20};
  bool merge_stderr = false;                     // stderr into stdout (one stream, in order)
  // When set, nothing the child started outlives the run: whatever of its
  // tree is still alive once it has exited is killed (SIGKILL), including
  // descendants that left the group and let go of the pipes.
  bool end_tree_at_exit = false;
  std::size_t max_capture_bytes = 64 << 20;      // per stream; the rest is counted, not kept
  // Standard output as the child's own bytes, not decoded: for output whose
  // bytes are handed back to the child's program (file names, file contents).
  bool raw_stdout = false;
  // Optional incremental observers (lossy UTF-8 text as it arrives), called on
  // the runner's thread.
  std::function<void(std::string_view)> on_stdout;
  std::function<void(std::string_view)> on_stderr;
};

struct ProcessResult {
  std::optional<int> exit_code;   // set when the child exited normally
  std::optional<int> signal;      // set when it died by a signal
  std::string stdout_text;        // lossy UTF-8
  std::string stderr_text;
  std::uint64_t stdout_bytes = 0; // total bytes seen, including any past the capture cap
  std::uint64_t stderr_bytes = 0;
  bool stdout_cut = false;        // the stream passed max_capture_bytes: its text is only a prefix
  bool stderr_cut = false;
  bool timed_out = false;
  bool cancelled = false;
  std::chrono::milliseconds elapsed{0};

  bool success() const { return exit_code && *exit_code == 0 && !timed_out && !cancelled; }
};

// Runs to completion (or time-out / cancel, which kill the whole group). Returns
// an error only when the child could not be started (ErrorKind::NotFound for a
// missing program or working folder), with a message naming the cause.
Result<ProcessResult> run_process(const ProcessSpec& spec);

// Kills a whole process group: SIGTERM, wait up to `grace`, then SIGKILL.
void kill_process_group(int pgid, std::chrono::milliseconds grace);

// True while a process with this id exists (kill(pid, 0), zombies excluded via /proc).
bool process_alive(int pid);

// Starts `argv` fully detached (double fork, new session, stdio on /dev/null):
// it outlives this process. Returns the grandchild's pid.
Result<int> spawn_detached(const std::vector<std::string>& argv,
                           const std::optional<std::filesystem::path>& cwd = std::nullopt,
                           const EnvChanges& env = {});

// A long-lived child with pipes, for servers spoken to over stdio (language
// servers, MCP servers, background jobs). Reading happens on internal threads;
// destruction kills the group.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv;
    std::optional<std::filesystem::path> cwd;
    EnvChanges env;
    bool pipe_stdin = true;
    bool merge_stderr = false;
    // Standard error on the null device: for a child whose log nobody reads
    // (kept, it would be buffered without limit).
    bool discard_stderr = false;
    std::chrono::milliseconds kill_grace{2000};
    // The I/O thread's name as the system shows it (cut to 15 bytes); empty
    // keeps the inherited one.
    std::string io_thread_name;
    // Raw byte observers, called on reader threads. When unset, output is
    // buffered and read with read_stdout()/read_stderr().
    std::function<void(std::string_view)> on_stdout;
    std::function<void(std::string_view)> on_stderr;
    // What this spawn is told as the child ends; each unset: not told.
    struct Ends {
      std::function<void(std::optional<int> exit_code, std::optional<int> signal)> on_exit;
      // Called once on the I/O thread when standard output ends (end of file
      // or a read error), before on_exit; the child may still be running then.
      std::function<void()> on_stdout_end;
    };
    Ends ends;
  };

  static Result<std::unique_ptr<ChildProcess>> spawn(Options options);
  ~ChildProcess();

  int pid() const;
  Status write_stdin(std::string_view bytes);
  // The same, giving up with ErrorKind::TimedOut once `no_progress_limit` of
  // `clock`'s monotonic time passes without a byte taken: a child that stopped
  // reading cannot hold the writer forever. What was written stays written.
  Status write_stdin(std::string_view bytes, std::chrono::milliseconds no_progress_limit, const Clock& clock);
  void close_stdin();
  // Drains buffered output (only when no observer was given).
  std::string read_stdout();
  std::string read_stderr();
  bool running() const;
  // Waits up to `timeout` (nullopt: forever) for exit; true when it has exited.
  bool wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  std::optional<int> exit_code() const;
  std::optional<int> exit_signal() const;
  void kill_tree();

 private:
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessarin::platform
