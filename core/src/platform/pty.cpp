/*
 * Opens pseudo-terminal pairs, runs a program on the slave side as leader of its own session, and
 * ends that session with everything it started. A pair from open_pty is consumed by spawn, which
 * keeps only the master and learns through a pipe whether the exec worked. poll_exit and stop
 * share the stored exit result, so the child is reaped once and its pid is not waited for again.
 */
#include "platform/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process_internal.hpp"
#include "platform/process_tree.hpp"
#include "platform/program_search.hpp"
#include "util/blocking_check.hpp"

namespace vessarin::platform {

namespace {

Error pty_os_error(int err) { return Error(ErrorKind::Io, std::strerror(err), err); }

void pty_set_cloexec(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// The program a bare name stands for on the child's own PATH; a name that is
// found nowhere stays bare, so execve reports the system's "not found".
std::string pty_resolve_program(const PtyCommand& command) {
  if (command.program.find('/') != std::string::npos) return command.program;
  const auto path = command.env.find("PATH");
  if (path == command.env.end()) return command.program;
  for (const auto& folder : search_path_folders(path->second)) {
    std::filesystem::path candidate = folder / command.program;
    // The child changes to command.cwd before execve, while this test runs in the parent's folder.
    // With PATH "bin" and cwd "/work", "tool" is looked up as /work/bin/tool.
    if (candidate.is_relative()) candidate = command.cwd / candidate;
    if (is_executable_file(candidate)) return candidate.string();
  }
  return command.program;
}

// Hands errno to the parent, blocked reading the pipe in spawn. _exit skips the exit handlers and
// stdio buffers copied from the parent, which exit would run and flush a second time.
[[noreturn]] void pty_child_fail(int report_fd, int err) noexcept {
  ssize_t ignored = ::write(report_fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void pty_child_exec(int slave, int report_fd, const char* program, char* const* argv, char* const* envp,
                                 const char* cwd) noexcept {
  // Must come first: only a session leader can take a controlling terminal. It also makes the pid
  // the process group id, which stop relies on when it passes pid_ as the group.
  if (setsid() < 0) pty_child_fail(report_fd, errno);
  if (ioctl(slave, TIOCSCTTY, 0) < 0) pty_child_fail(report_fd, errno);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // Ignored signals stay ignored across execve, so they are reset here for the new program.
  for (int s = 1; s < NSIG; ++s) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    sigaction(s, &dfl, nullptr);
  }
  // Unblocking follows the reset, so a pending signal meets its default action and not a handler
  // copied from the parent. The mask would otherwise survive execve.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0) pty_child_fail(report_fd, errno);
#ifdef CLOSE_RANGE_CLOEXEC
  // Marks the descriptors instead of closing them, so report_fd can still carry a chdir or execve
  // failure.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
  if (cwd[0] != '\0' && chdir(cwd) != 0) pty_child_fail(report_fd, errno);
  execve(program, argv, envp);
  pty_child_fail(report_fd, errno);
}

}  // namespace

Result<PtyPair> open_pty(std::uint16_t rows, std::uint16_t cols) {
  struct winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return pty_os_error(errno);
  PtyPair pair{UniqueFd(master), UniqueFd(slave)};
  pty_set_cloexec(master);
  pty_set_cloexec(slave);
  // Only the master becomes non-blocking; the child's side keeps ordinary blocking reads and
  // writes.
  detail::set_nonblocking(master);
  return pair;
}

Status resize_pty(int master_fd, std::uint16_t rows, std::uint16_t cols) {
  struct winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  if (ioctl(master_fd, TIOCSWINSZ, &size) != 0) return pty_os_error(errno);
  return {};
}

PtyChild::PtyChild(int pid, UniqueFd master, std::string tree_token)
    : pid_(pid), master_(std::move(master)), tree_token_(std::move(tree_token)) {}

// May block for the grace period and the kill after it, unless stop has already run.
PtyChild::~PtyChild() { stop(); }

Result<std::unique_ptr<PtyChild>> PtyChild::spawn(PtyPair pair, const PtyCommand& command) {
  note_blocking("start terminal process", command.program);
  if (command.program.empty()) return Error(ErrorKind::InvalidInput, std::strerror(ENOENT), ENOENT);
  const std::string program = pty_resolve_program(command);

  // The tree tag finds the session's processes again at the stop, also those
  // that left its process group.
  TreeTag tag;
  // Holds just the tag variable from the command's environment. With "a" there, the child gets
  // "a:" plus the new token; without it, child_value falls back to this process's own value.
  EnvChanges inherited;
  if (auto it = command.env.find(kProcessTreeVariable); it != command.env.end()) inherited.set[it->first] = it->second;
  std::vector<std::string> envs;
  envs.reserve(command.env.size() + 1);
  for (const auto& [name, value] : command.env) {
    if (name == kProcessTreeVariable) continue;
    envs.push_back(name + "=" + value);
  }
  envs.push_back(std::string(kProcessTreeVariable) + "=" + tag.child_value(inherited));
  std::vector<std::string> args;
  args.push_back(command.program);
  args.insert(args.end(), command.args.begin(), command.args.end());
  for (const auto& text : args) {
    // execve takes C strings, so an embedded NUL would silently cut the argument short.
    if (text.find('\0') != std::string::npos) return Error(ErrorKind::InvalidInput, std::strerror(EINVAL), EINVAL);
  }
  // These pointers refer into args and envs, which must stay unchanged until the fork. They are
  // built beforehand because the child may not allocate.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cwd = command.cwd.string();

  int report[2];
  // A successful execve closes the child's write end, so the parent reads 0 bytes; a failure
  // delivers one int.
  if (pipe2(report, O_CLOEXEC) != 0) return pty_os_error(errno);
  UniqueFd report_read(report[0]);
  UniqueFd report_write(report[1]);

  pid_t pid;
  {
    detail::SignalBlock block;
    pid = fork();
    if (pid == 0) pty_child_exec(pair.slave.get(), report_write.get(), program.c_str(), argv.data(), envp.data(),
                                 cwd.c_str());
  }
  if (pid < 0) return pty_os_error(errno);
  // With the parent's own write end open, the read below would never see end of file.
  report_write.reset();
  pair.slave.reset();

  int child_err = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &child_err, sizeof child_err);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof child_err)) {
    int status = 0;
    // The failed child has already called _exit or is about to; waiting here keeps it from staying
    // a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pty_os_error(child_err);
  }
  return std::unique_ptr<PtyChild>(new PtyChild(pid, std::move(pair.master), tag.token()));
}

std::optional<PtyExit> PtyChild::poll_exit() {
  // Once reaped, the pid may be reused, so later calls answer from the stored result.
  if (exit_) return exit_;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    PtyExit e;
    if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
    exit_ = e;
  } else if (r < 0 && errno == ECHILD) {
    exit_ = PtyExit{};  // reaped elsewhere: gone all the same
  }
  return exit_;
}

void PtyChild::stop(std::chrono::milliseconds grace) {
  note_blocking("stop terminal process", std::to_string(pid_));
  if (stopped_) return;
  stopped_ = true;
  // A hang-up is what a closed terminal window sends: the shell passes it on
  // to its jobs and ends. Whatever ignores it is killed after the grace.
  if (!poll_exit()) signal_tree(pid_, tree_token_, SIGHUP);
  if (!poll_exit()) {
    // The child is not reaped yet, so the pid still names it. The pidfd turns readable at its
    // exit, which ends the wait before the full grace.
    const int pidfd = detail::open_pidfd(pid_);
    if (pidfd >= 0) {
      struct pollfd p{pidfd, POLLIN, 0};
      int r;
      do {
        r = ::poll(&p, 1, static_cast<int>(grace.count()));
      } while (r < 0 && errno == EINTR);
      ::close(pidfd);
    }
  }
  // Runs even when the leader is gone, since its descendants may have outlived it.
  finish_tree(pid_, tree_token_);
  if (!poll_exit()) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    PtyExit e;
    if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
    exit_ = e;
  }
  master_.reset();
}

}  // namespace vessarin::platform
