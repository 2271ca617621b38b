// Starting a child: the exec plan is built in the parent (PATH lookup,
// environment, argv pointers), then fork, and the child makes only
// async-signal-safe calls until execve. Failures in the child come back over
// a close-on-exec pipe, so a missing working folder or program is an error of
// the spawn rather than a mysterious exit code 127.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "platform/process_internal.hpp"
#include "util/env.hpp"

namespace vessarin::platform::detail {

namespace {

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// Moves `fd` to a number >= 3 (keeping close-on-exec) when it landed on 0..2
// because this process runs with a standard stream closed.
Result<UniqueFd> lift_fd(UniqueFd fd) {
  if (fd.get() >= 3) return fd;
  int high = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  int err = errno;
  if (high < 0) return Error(ErrorKind::Io, std::string("Failed to spawn: cannot duplicate a descriptor: ") + std::strerror(err), err);
  return UniqueFd(high);  // the low number closes as `fd` goes
}

bool is_executable_file(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool exists_as_file(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

Result<Pipe> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    int err = errno;
    return Error(ErrorKind::Io, std::string("Failed to spawn: cannot create a pipe: ") + std::strerror(err), err);
  }
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  auto r = lift_fd(std::move(read_end));
  if (!r) return std::move(r).error();
  auto w = lift_fd(std::move(write_end));
  if (!w) return std::move(w).error();
  return Pipe{std::move(*r), std::move(*w)};
}

Result<UniqueFd> open_dev_null() {
  UniqueFd fd(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!fd) {
    int err = errno;
    return Error(ErrorKind::Io, std::string("Failed to spawn: cannot open /dev/null: ") + std::strerror(err), err);
  }
  return lift_fd(std::move(fd));
}

Result<ChildStdio> make_child_stdio(bool merge_stderr, bool pipe_stdin, bool discard_stderr) {
  ChildStdio io;
  auto null_fd = open_dev_null();
  if (!null_fd) return std::move(null_fd).error();
  io.null = std::move(*null_fd);
  auto out = make_pipe();
  if (!out) return std::move(out).error();
  io.out = std::move(*out);
  if (discard_stderr) {
    io.stderr_null = true;
  } else if (!merge_stderr) {
    auto p = make_pipe();
    if (!p) return std::move(p).error();
    io.err = std::move(*p);
  }
  if (pipe_stdin) {
    auto p = make_pipe();
    if (!p) return std::move(p).error();
    io.in = std::move(*p);
  }
  return io;
}

void ChildStdio::close_child_ends() {
  null.reset();
  out.write.reset();
  if (err) err->write.reset();
  if (in) in->read.reset();
}

void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

long write_no_sigpipe(int fd, const void* data, std::size_t size) {
  // A write to a pipe whose reader is gone raises SIGPIPE for the writing
  // thread. Block it around the write and swallow the one this write raised,
  // so the engine never dies because a child closed its input early.
  sigset_t pipe_set, old_mask, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  sigemptyset(&pending);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  long n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  int err = errno;
  if (n < 0 && err == EPIPE && !was_pending && sigismember(&old_mask, SIGPIPE) != 1) {
    struct timespec zero{};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = err;
  return n;
}

SignalBlock::SignalBlock() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved_);
}

SignalBlock::~SignalBlock() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

int open_pidfd(int pid) {
#ifdef SYS_pidfd_open
  long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  return -1;
}

Result<ExecPlan> prepare_exec(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd,
                              const EnvChanges& env, const std::optional<std::string>& tree_value) {
  if (argv.empty() || argv[0].empty()) return Error(ErrorKind::InvalidInput, "Failed to spawn: no program given");
  ExecPlan plan;
  plan.display_name = argv[0];
  for (const auto& a : argv) {
    if (a.find('\0') != std::string::npos)
      return Error(ErrorKind::InvalidInput, "Failed to spawn " + in_quotes(argv[0]) + ": an argument contains a NUL byte");
  }
  plan.args = argv;
  if (cwd && !cwd->empty()) {
    plan.cwd = cwd->string();
    if (plan.cwd.find('\0') != std::string::npos)
      return Error(ErrorKind::InvalidInput, "Failed to spawn " + in_quotes(argv[0]) + ": the working folder contains a NUL byte");
  }

  // The child's environment: this process's (unless cleared), minus
  // `remove`, plus `set`, plus the tree marker.
  std::map<std::string, std::string> vars;
  if (!env.clear) {
    for (auto& [name, value] : env::entries()) vars.emplace(std::move(name), std::move(value));
  }
  for (const auto& name : env.remove) vars.erase(name);
  for (const auto& [name, value] : env.set) {
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos ||
        value.find('\0') != std::string::npos)
      return Error(ErrorKind::InvalidInput,
                   "Failed to spawn " + in_quotes(argv[0]) + ": invalid environment variable " + in_quotes(name));
    vars[name] = value;
  }
  if (tree_value)
    vars[kProcessTreeVariable] = *tree_value;
  else
    vars.erase(kProcessTreeVariable);
  plan.envs.reserve(vars.size());
  for (const auto& [name, value] : vars) plan.envs.push_back(name + "=" + value);

  // PATH lookup, done here rather than with execvp in the child. The child's
  // PATH decides when the caller set one; relative entries are relative to
  // the child's working folder.
  const std::string& name = argv[0];
  if (name.find('/') != std::string::npos) {
    plan.program = name;
  } else {
    std::string path_list;
    if (auto it = vars.find("PATH"); it != vars.end() && env.set.count("PATH")) {
      path_list = it->second;
    } else if (auto p = env::text("PATH")) {
      path_list = std::move(*p);
    } else {
      path_list = kDefaultPath;
    }
    std::string denied;
    std::size_t start = 0;
    while (start <= path_list.size()) {
      std::size_t end = path_list.find(':', start);
      if (end == std::string::npos) end = path_list.size();
      std::string dir = path_list.substr(start, end - start);
      start = end + 1;
      if (dir.empty()) dir = ".";
      if (dir[0] != '/' && !plan.cwd.empty()) dir = plan.cwd + "/" + dir;
      std::string candidate = dir + "/" + name;
      if (is_executable_file(candidate)) {
        plan.program = candidate;
        break;
      }
      if (denied.empty() && exists_as_file(candidate)) denied = candidate;
      if (end == path_list.size()) break;
    }
    if (plan.program.empty()) {
      if (!denied.empty())
        return Error(ErrorKind::PermissionDenied,
                     "Failed to spawn " + in_quotes(name) + ": " + in_quotes(denied) + " is not executable", EACCES);
      return Error(ErrorKind::NotFound, "Failed to spawn " + in_quotes(name) + ": program not found on PATH", ENOENT);
    }
  }

  for (auto& a : plan.args) plan.argv_ptrs.push_back(a.data());
  plan.argv_ptrs.push_back(nullptr);
  for (auto& e : plan.envs) plan.envp_ptrs.push_back(e.data());
  plan.envp_ptrs.push_back(nullptr);
  return plan;
}

namespace {

[[noreturn]] void report_and_exit(int report_fd, std::int32_t stage, int err) noexcept {
  ChildReport rep;
  rep.stage = stage;
  rep.value = err;
  ssize_t ignored = ::write(report_fd, &rep, sizeof rep);
  (void)ignored;
  _exit(127);
}

}  // namespace

void exec_child(const ExecPlan& plan, int stdin_fd, int stdout_fd, int stderr_fd, int report_fd,
                bool new_session) noexcept {
  // Only async-signal-safe calls from here on: the parent may have had other
  // threads holding locks at the moment of fork.
  if (new_session && setsid() < 0) report_and_exit(report_fd, kSetup, errno);

  // Dispositions set to "ignore" survive exec (a SIGPIPE ignored here would
  // break `yes | head` in the child); handlers would not, but reset them too
  // so none runs before exec. Then unblock everything.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s = 1; s < NSIG; ++s) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    struct sigaction old;
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_DFL) sigaction(s, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (dup2(stdin_fd, 0) < 0 || dup2(stdout_fd, 1) < 0 || dup2(stderr_fd, 2) < 0)
    report_and_exit(report_fd, kSetup, errno);
  // Descriptors that other code opened without close-on-exec must not leak
  // into the child (it could hold pipes or lock files of ours for its whole life).
#ifdef CLOSE_RANGE_CLOEXEC
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
  if (!plan.cwd.empty() && chdir(plan.cwd.c_str()) != 0) report_and_exit(report_fd, kChdir, errno);
  execve(plan.program.c_str(), plan.argv_ptrs.data(), plan.envp_ptrs.data());
  report_and_exit(report_fd, kExec, errno);
}

Error spawn_error(const ExecPlan& plan, const ChildReport& report) {
  int err = report.value;
  std::string head = "Failed to spawn " + in_quotes(plan.display_name) + ": ";
  switch (report.stage) {
    case kChdir:
      if (err == ENOENT) return Error(ErrorKind::NotFound, head + "working folder " + in_quotes(plan.cwd) + " does not exist", err);
      if (err == ENOTDIR) return Error(ErrorKind::NotFound, head + "working folder " + in_quotes(plan.cwd) + " is not a folder", err);
      if (err == EACCES || err == EPERM)
        return Error(ErrorKind::PermissionDenied, head + "cannot enter working folder " + in_quotes(plan.cwd) + ": " + std::strerror(err), err);
      return Error(ErrorKind::Io, head + "cannot enter working folder " + in_quotes(plan.cwd) + ": " + std::strerror(err), err);
    case kExec:
      if (err == ENOENT)
        return Error(ErrorKind::NotFound, head + in_quotes(plan.program) + " (or its interpreter) does not exist", err);
      if (err == EACCES || err == EPERM)
        return Error(ErrorKind::PermissionDenied, head + in_quotes(plan.program) + ": " + std::strerror(err), err);
      return Error(ErrorKind::Io, head + in_quotes(plan.program) + ": " + std::strerror(err), err);
    case kFork:
      return Error(ErrorKind::Io, head + "fork failed: " + std::strerror(err), err);
    default:
      return Error(ErrorKind::Io, head + "child setup failed: " + std::strerror(err), err);
  }
}

Result<int> spawn_in_new_session(const ExecPlan& plan, int stdin_fd, int stdout_fd, int stderr_fd) {
  auto report = make_pipe();
  if (!report) return std::move(report).error();
  pid_t pid;
  {
    SignalBlock block;
    pid = fork();
    if (pid == 0) exec_child(plan, stdin_fd, stdout_fd, stderr_fd, report->write.get(), true);
  }
  if (pid < 0) {
    int err = errno;
    return Error(ErrorKind::Io, "Failed to spawn " + in_quotes(plan.display_name) + ": fork failed: " + std::strerror(err), err);
  }
  report->write.reset();
  ChildReport rep;
  std::size_t got = 0;
  while (got < sizeof rep) {
    ssize_t n = ::read(report->read.get(), reinterpret_cast<char*>(&rep) + got, sizeof rep - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return static_cast<int>(pid);  // exec succeeded: the pipe closed on exec
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (got < sizeof rep) rep = ChildReport{kSetup, EIO};
  return spawn_error(plan, rep);
}

}  // namespace vessarin::platform::detail
