// Pseudo-terminals for interactive shells: a master/slave pair of a given
// size, a child started on the slave side as the leader of its own session
// (the slave is its controlling terminal), resizing, a look at the child's
// exit without waiting, and the stop that leaves nothing of the session
// behind. The master is non-blocking: a writer that finds the shell not
// reading gets EAGAIN instead of stalling the thread that writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::platform {

struct PtyPair {
  UniqueFd master;  // non-blocking, close-on-exec
  UniqueFd slave;   // close-on-exec; the child gets it as 0, 1 and 2
};

// Opens a pair whose window size is rows x cols (pixel sizes 0).
Result<PtyPair> open_pty(std::uint16_t rows, std::uint16_t cols);

// Sets the window size of the terminal behind `master_fd` (TIOCSWINSZ); the
// foreground program gets SIGWINCH from the kernel.
Status resize_pty(int master_fd, std::uint16_t rows, std::uint16_t cols);

struct PtyCommand {
  // An absolute path, or a bare name looked up on the PATH of `env`.
  std::string program;
  std::vector<std::string> args;  // after argv[0], which is `program`
  std::map<std::string, std::string> env;  // the child's whole environment
  std::filesystem::path cwd;
};

// How a child ended, once it has.
struct PtyExit {
  std::optional<int> code;    // exited normally
  std::optional<int> signal;  // killed by a signal
};

class PtyChild {
 public:
  // Starts `command` on the slave side of `pair`; the pair's master moves into
  // the child object, its slave is closed here (the child holds its own).
  // A failure to start (exec included: it comes back through a close-on-exec
  // pipe) is the system's own error text.
  static Result<std::unique_ptr<PtyChild>> spawn(PtyPair pair, const PtyCommand& command);

  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;
  // Stops the child (stop()) when it was not stopped yet.
  ~PtyChild();

  int pid() const { return pid_; }
  // The master side; -1 once stopped.
  int master_fd() const { return master_.get(); }

  // Whether the child has ended, reaping it when it has; never waits.
  std::optional<PtyExit> poll_exit();

  // SIGHUP to the session's processes, SIGKILL to whatever is left after
  // `grace`, the child reaped, the master closed. A second call does nothing.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(500));

 private:
  PtyChild(int pid, UniqueFd master, std::string tree_token);

  int pid_;
  UniqueFd master_;
  std::string tree_token_;
  std::optional<PtyExit> exit_;
  bool stopped_ = false;
};

}  // namespace vessarin::platform
