// ChildProcess: a long-lived child (language server, MCP server, background
// job). One I/O thread per child polls its output pipes, its exit (pidfd) and
// a wake-up eventfd; it delivers raw bytes to the observers or into buffers,
// and reaps the child once its output is drained. Writes to standard input
// happen on the caller's thread.
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/process_internal.hpp"
#include "util/blocking_check.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Output still arriving after the child exited is read for this long; then
// descendants that hold the pipes are killed.
constexpr milliseconds kExitDrain{250};
// Without pidfd support the exit is noticed by polling at this interval.
constexpr milliseconds kFallbackPoll{20};

}  // namespace

struct ChildProcess::Impl {
  Options options;
  int pid = -1;
  TreeTag tag;

  std::mutex stdin_mu;
  // Held while reaping and while killing the tree, so a kill never signals
  // a group id the kernel has already handed to another process.
  std::mutex reap_mu;
  detail::UniqueFd stdin_fd;

  detail::UniqueFd out_fd, err_fd, pidfd, wake_fd;
  std::thread io;

  mutable std::mutex mu;
  std::condition_variable cv;
  bool reaped = false;
  std::optional<int> code, sig;
  std::string out_buf, err_buf;

  std::atomic<bool> stopping{false};  // the destructor is running
  std::atomic<bool> closing{false};   // no more callbacks

  void deliver(bool is_err, std::string_view bytes) {
    const auto& observer = is_err ? options.on_stderr : options.on_stdout;
    if (observer) {
      if (!closing.load()) observer(bytes);
      return;
    }
    std::lock_guard lock(mu);
    (is_err ? err_buf : out_buf).append(bytes);
  }

  // Closes a stream's descriptor; the end of standard output is told once.
  void end_stream(detail::UniqueFd& fd, bool is_err) {
    if (!fd.valid()) return;
    fd.reset();
    if (!is_err && options.ends.on_stdout_end && !closing.load()) options.ends.on_stdout_end();
  }

  // Reads what is available; closes the descriptor at end of file.
  void pump(detail::UniqueFd& fd, bool is_err) {
    if (!fd.valid()) return;
    char buf[65536];
    for (int turn = 0; turn < 16; ++turn) {
      ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        end_stream(fd, is_err);
        return;
      }
      deliver(is_err, std::string_view(buf, static_cast<std::size_t>(n)));
    }
  }

  bool has_exited() const {
    siginfo_t info{};
    int rc;
    do {
      rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    return rc == 0 && info.si_pid == pid;
  }

  void run_io() {
    if (!options.io_thread_name.empty()) {
      const std::string name = options.io_thread_name.substr(0, 15);
      pthread_setname_np(pthread_self(), name.c_str());
    }
    bool exited = false;
    SteadyClock::time_point drain_deadline{};
    while (true) {
      const bool pipes_open = out_fd.valid() || err_fd.valid();
      if (exited) {
        if (!pipes_open) break;
        if (stopping.load() || SteadyClock::now() >= drain_deadline) {
          // Descendants still hold the pipes after the child itself exited.
          platform::kill_tree(pid, tag.token(), options.kill_grace);
          pump(out_fd, false);
          pump(err_fd, true);
          break;
        }
      }
      int timeout_ms = -1;
      if (pidfd.valid() == false && !exited) timeout_ms = static_cast<int>(kFallbackPoll.count());
      if (exited) {
        auto left = std::chrono::ceil<milliseconds>(drain_deadline - SteadyClock::now()).count();
        timeout_ms = static_cast<int>(std::max<std::int64_t>(0, left));
      }
      pollfd fds[4];
      int nfds = 0;
      auto add = [&](int fd) {
        if (fd < 0) return;
        fds[nfds].fd = fd;
        fds[nfds].events = POLLIN;
        fds[nfds].revents = 0;
        ++nfds;
      };
      add(out_fd.get());
      add(err_fd.get());
      if (!exited) add(pidfd.get());
      add(wake_fd.get());
      int rc = poll(fds, static_cast<nfds_t>(nfds), timeout_ms);
      if (rc < 0 && errno != EINTR) std::this_thread::sleep_for(kFallbackPoll);
      if (wake_fd.valid()) {
        std::uint64_t v;
        ssize_t ignored = ::read(wake_fd.get(), &v, sizeof v);
        (void)ignored;
      }
      pump(out_fd, false);
      pump(err_fd, true);
      if (!exited && has_exited()) {
        exited = true;
        drain_deadline = SteadyClock::now() + kExitDrain;
      }
    }
    end_stream(out_fd, false);
    end_stream(err_fd, true);

    std::optional<int> c, s;
    {
      std::lock_guard reap_lock(reap_mu);
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (WIFEXITED(status))
        c = WEXITSTATUS(status);
      else if (WIFSIGNALED(status))
        s = WTERMSIG(status);
      std::lock_guard lock(mu);
      code = c;
      sig = s;
      reaped = true;
    }
    cv.notify_all();
    if (options.ends.on_exit && !closing.load()) options.ends.on_exit(c, s);
  }

  void wake() {
    if (!wake_fd.valid()) return;
    std::uint64_t one = 1;
    ssize_t ignored = ::write(wake_fd.get(), &one, sizeof one);
    (void)ignored;
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(Options options) {
  auto impl = std::make_unique<Impl>();
  auto plan = detail::prepare_exec(options.argv, options.cwd, options.env, impl->tag.child_value(options.env));
  if (!plan) return std::move(plan).error();

  auto stdio = detail::make_child_stdio(options.merge_stderr, options.pipe_stdin, options.discard_stderr);
  if (!stdio) return std::move(stdio).error();
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    int e = errno;
    return Error(ErrorKind::Io, std::string("Failed to spawn: cannot create an eventfd: ") + std::strerror(e), e);
  }
  impl->wake_fd.reset(wake);

  auto spawned = detail::spawn_in_new_session(*plan, stdio->child_stdin(), stdio->child_stdout(),
                                              stdio->child_stderr());
  if (!spawned) return std::move(spawned).error();
  impl->pid = *spawned;

  stdio->close_child_ends();
  impl->out_fd = std::move(stdio->out.read);
  detail::set_nonblocking(impl->out_fd.get());
  if (stdio->err) {
    impl->err_fd = std::move(stdio->err->read);
    detail::set_nonblocking(impl->err_fd.get());
  }
  if (stdio->in) impl->stdin_fd = std::move(stdio->in->write);
  impl->pidfd.reset(detail::open_pidfd(impl->pid));
  impl->options = std::move(options);
  Impl* raw = impl.get();
  impl->io = std::thread([raw] { raw->run_io(); });
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  impl_->closing.store(true);
  if (running()) kill_tree();
  impl_->stopping.store(true);
  impl_->wake();
  if (impl_->io.joinable()) {
    if (impl_->io.get_id() == std::this_thread::get_id()) {
      // Destroyed from one of its own callbacks: the thread cannot join
      // itself and keeps using Impl until its loop ends (soon: it is told to
      // stop). A job on the blocking pool joins it, then frees Impl.
      auto orphan = std::make_shared<std::unique_ptr<Impl>>(std::move(impl_));
      try {
        BlockingPool::global().post([orphan] {
          (*orphan)->io.join();
          orphan->reset();
        });
      } catch (const std::system_error&) {
        // The system has no thread left for the joiner: Impl (with the
        // thread's handle) is kept for the rest of the process rather than
        // freed under the thread, which ends by itself soon.
        (void)orphan->release();
      }
    } else {
      impl_->io.join();
    }
  }
}

int ChildProcess::pid() const { return impl_->pid; }

Status ChildProcess::write_stdin(std::string_view bytes) {
  std::lock_guard lock(impl_->stdin_mu);
  if (!impl_->stdin_fd.valid())
    return Error(ErrorKind::InvalidInput, "Cannot write to the child's standard input: it is closed");
  std::size_t off = 0;
  while (off < bytes.size()) {
    long n = detail::write_no_sigpipe(impl_->stdin_fd.get(), bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      continue;
    }
    int e = errno;
    if (e == EPIPE)
      return Error(ErrorKind::Io, "Cannot write to the child's standard input: the child no longer reads it", e);
    return Error(ErrorKind::Io, std::string("Cannot write to the child's standard input: ") + std::strerror(e), e);
  }
  return {};
}

Status ChildProcess::write_stdin(std::string_view bytes, std::chrono::milliseconds no_progress_limit,
                                 const Clock& clock) {
  std::lock_guard lock(impl_->stdin_mu);
  if (!impl_->stdin_fd.valid())
    return Error(ErrorKind::InvalidInput, "Cannot write to the child's standard input: it is closed");
  const int fd = impl_->stdin_fd.get();
  // Pieces no larger than PIPE_BUF, each written only once poll says the pipe
  // has that much room, so no write blocks and the limit is checked between
  // them.
  constexpr std::size_t kPiece = PIPE_BUF;
  constexpr int kSliceMs = 20;
  std::int64_t last_progress = clock.monotonic_ms();
  std::size_t off = 0;
  while (off < bytes.size()) {
    pollfd pfd{fd, POLLOUT, 0};
    int rc = ::poll(&pfd, 1, kSliceMs);
    if (rc < 0 && errno != EINTR) {
      int e = errno;
      return Error(ErrorKind::Io, std::string("Cannot write to the child's standard input: ") + std::strerror(e), e);
    }
    if (rc <= 0) {
      if (clock.monotonic_ms() - last_progress >= no_progress_limit.count())
        return Error(ErrorKind::TimedOut, "The child has not read its standard input for " +
                                              std::to_string(no_progress_limit.count()) + " ms");
      continue;
    }
    long n = detail::write_no_sigpipe(fd, bytes.data() + off, std::min(kPiece, bytes.size() - off));
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      last_progress = clock.monotonic_ms();
      continue;
    }
    int e = errno;
    if (n < 0 && (e == EINTR || e == EAGAIN)) continue;
    if (e == EPIPE)
      return Error(ErrorKind::Io, "Cannot write to the child's standard input: the child no longer reads it", e);
    return Error(ErrorKind::Io, std::string("Cannot write to the child's standard input: ") + std::strerror(e), e);
  }
  return {};
}

void ChildProcess::close_stdin() {
  std::lock_guard lock(impl_->stdin_mu);
  impl_->stdin_fd.reset();
}

std::string ChildProcess::read_stdout() {
  std::lock_guard lock(impl_->mu);
  return std::exchange(impl_->out_buf, {});
}

std::string ChildProcess::read_stderr() {
  std::lock_guard lock(impl_->mu);
  return std::exchange(impl_->err_buf, {});
}

bool ChildProcess::running() const {
  std::lock_guard lock(impl_->mu);
  return !impl_->reaped;
}

bool ChildProcess::wait(std::optional<std::chrono::milliseconds> timeout) {
  if (timeout && timeout->count() > 0) note_blocking("wait for process", std::to_string(impl_->pid));
  std::unique_lock lock(impl_->mu);
  if (!timeout) {
    impl_->cv.wait(lock, [&] { return impl_->reaped; });
    return true;
  }
  return impl_->cv.wait_for(lock, *timeout, [&] { return impl_->reaped; });
}

std::optional<int> ChildProcess::exit_code() const {
  std::lock_guard lock(impl_->mu);
  return impl_->code;
}

std::optional<int> ChildProcess::exit_signal() const {
  std::lock_guard lock(impl_->mu);
  return impl_->sig;
}

void ChildProcess::kill_tree() {
  // Once reaped, the child's pid may belong to someone else: only the tree
  // variable identifies what is left.
  std::lock_guard reap_lock(impl_->reap_mu);
  bool reaped;
  {
    std::lock_guard lock(impl_->mu);
    reaped = impl_->reaped;
  }
  platform::kill_tree(reaped ? -1 : impl_->pid, impl_->tag.token(), impl_->options.kill_grace);
}

}  // namespace vessarin::platform
