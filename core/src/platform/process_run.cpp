// run_process: one child to completion. A single poll loop feeds standard
// input, reads both output pipes without blocking (so neither side can
// deadlock on a full pipe), and watches the child's exit (pidfd), the
// time-out and the stop flag. The direct child is only reaped at the very
// end, so its pid (the group id) stays reserved while the group is killed.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stop_token>
#include <thread>

#include "platform/process_internal.hpp"
#include "util/blocking_check.hpp"
#include "util/text.hpp"

namespace vessarin::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// After the direct child exits, output still in the pipes (or still being
// written by a grandchild that holds them) is read for this long before the
// leftovers are killed.
constexpr milliseconds kExitDrain{250};
// Bytes read from one stream per loop turn, so one chatty stream cannot
// starve the other or the time-out checks.
constexpr std::size_t kReadBurst = 1 << 20;

struct Stream {
  detail::UniqueFd fd;
  text::Utf8StreamDecoder decoder;
  std::string* text = nullptr;
  std::uint64_t* bytes = nullptr;
  const std::function<void(std::string_view)>* observer = nullptr;
  std::size_t cap = 0;
  bool raw = false;  // bytes kept as they came, not decoded
  bool* full = nullptr;

  void take(std::string_view decoded) {
    if (decoded.empty()) return;
    if (observer && *observer) (*observer)(decoded);
    if (*full) return;
    std::size_t room = cap - std::min(cap, text->size());
    if (decoded.size() <= room) {
      text->append(decoded);
    } else {
      text->append(decoded.substr(0, raw ? room : text::floor_char_boundary(decoded, room)));
      *full = true;
    }
  }

  // Reads what is available now; closes the stream at end of file.
  void pump() {
    if (!fd.valid()) return;
    char buf[65536];
    std::size_t burst = 0;
    while (burst < kReadBurst) {
      ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        fd.reset();
        if (!raw) take(decoder.finish());
        return;
      }
      *bytes += static_cast<std::uint64_t>(n);
      burst += static_cast<std::size_t>(n);
      const std::string_view got(buf, static_cast<std::size_t>(n));
      if (raw) {
        take(got);
      } else {
        take(decoder.push(got));
      }
    }
  }

  void close_and_flush() {
    if (fd.valid()) {
      fd.reset();
      if (!raw) take(decoder.finish());
    }
  }
};

bool child_has_exited(int pid) {
  siginfo_t info{};
  int rc;
  do {
    rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  return rc == 0 && info.si_pid == pid;
}

}  // namespace

std::vector<std::string> shell_argv(std::string_view command_line) {
  static const bool have_bash = access("/bin/bash", X_OK) == 0;
  return {have_bash ? "/bin/bash" : "/bin/sh", "-c", std::string(command_line)};
}

Result<ProcessResult> run_process(const ProcessSpec& spec) {
  note_blocking("run process", spec.argv.empty() ? std::string_view() : std::string_view(spec.argv.front()));
  const auto start = Clock::now();
  if (spec.cancel.is_cancelled()) {
    ProcessResult stopped;
    stopped.cancelled = true;
    return stopped;
  }
  const TreeTag tag;
  const std::string& token = tag.token();
  auto plan = detail::prepare_exec(spec.argv, spec.cwd, spec.env, tag.child_value(spec.env));
  if (!plan) return std::move(plan).error();

  auto stdio = detail::make_child_stdio(spec.merge_stderr, spec.stdin_payload.has_value());
  if (!stdio) return std::move(stdio).error();

  auto spawned = detail::spawn_in_new_session(*plan, stdio->child_stdin(), stdio->child_stdout(),
                                              stdio->child_stderr());
  if (!spawned) return std::move(spawned).error();
  const int pid = *spawned;

  stdio->close_child_ends();

  ProcessResult result;
  Stream out, err;
  out.fd = std::move(stdio->out.read);
  out.text = &result.stdout_text;
  out.bytes = &result.stdout_bytes;
  out.observer = &spec.on_stdout;
  out.cap = spec.max_capture_bytes;
  out.raw = spec.raw_stdout;
  out.full = &result.stdout_cut;
  err.full = &result.stderr_cut;
  if (stdio->err) {
    err.fd = std::move(stdio->err->read);
    err.text = &result.stderr_text;
    err.bytes = &result.stderr_bytes;
    err.observer = &spec.on_stderr;
    err.cap = spec.max_capture_bytes;
  }
  detail::set_nonblocking(out.fd.get());
  if (err.fd.valid()) detail::set_nonblocking(err.fd.get());

  detail::UniqueFd stdin_fd;
  std::size_t stdin_off = 0;
  if (stdio->in) {
    stdin_fd = std::move(stdio->in->write);
    if (spec.stdin_payload->empty())
      stdin_fd.reset();
    else
      detail::set_nonblocking(stdin_fd.get());
  }

  detail::UniqueFd pidfd(detail::open_pidfd(pid));
  detail::UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  std::stop_callback on_cancel(spec.cancel.token(), [&wake] {
    if (wake.valid()) {
      std::uint64_t one = 1;
      ssize_t ignored = ::write(wake.get(), &one, sizeof one);
      (void)ignored;
    }
  });

  enum class Kill { None, Termed, Killed };
  Kill kill_state = Kill::None;
  bool exited = false;
  Clock::time_point drain_deadline{}, kill_deadline{}, killed_at{};
  const std::optional<Clock::time_point> deadline =
      spec.timeout ? std::optional<Clock::time_point>(start + *spec.timeout) : std::nullopt;
  const milliseconds interval = std::max(spec.poll_interval, milliseconds(1));

  auto begin_kill = [&](Clock::time_point now) {
    signal_tree(pid, token, SIGTERM);
    signal_tree(pid, token, SIGCONT);
    kill_state = Kill::Termed;
    kill_deadline = now + spec.kill_grace;
  };

  while (true) {
    auto now = Clock::now();
    if (kill_state == Kill::None) {
      if (spec.cancel.is_cancelled()) {
        result.cancelled = true;
        begin_kill(now);
      } else if (deadline && now >= *deadline && !exited) {
        result.timed_out = true;
        begin_kill(now);
      } else if (exited && (out.fd.valid() || err.fd.valid()) && now >= drain_deadline) {
        // The child is gone but something it started still holds our pipes.
        begin_kill(now);
      }
    }
    if (kill_state == Kill::Termed && now >= kill_deadline) {
      signal_tree(pid, token, SIGKILL);
      kill_state = Kill::Killed;
      killed_at = now;
    }
    const bool pipes_open = out.fd.valid() || err.fd.valid();
    if (exited && !pipes_open) {
      if (kill_state == Kill::None) {
        // Whatever the child left behind goes with it (still before the
        // reap, so the group id cannot have been reused).
        if (spec.end_tree_at_exit) finish_tree(pid, token);
        break;
      }
      if (kill_state == Kill::Killed) {
        finish_tree(pid, token);
        break;
      }
      if (tree_members(pid, token).empty()) break;
    }
    if (exited && pipes_open && kill_state == Kill::Killed && now >= killed_at + kExitDrain) {
      // Whoever still holds the pipes is beyond our reach (it dropped the
      // tree variable and left the group): stop reading and return.
      finish_tree(pid, token);
      break;
    }

    // How long poll may sleep: the poll interval, cut short by the next
    // deadline that matters.
    auto until = now + interval;
    if (deadline && kill_state == Kill::None && !exited) until = std::min(until, *deadline);
    if (kill_state == Kill::Termed) until = std::min(until, kill_deadline);
    if (exited && pipes_open && kill_state == Kill::None) until = std::min(until, drain_deadline);
    if (exited && pipes_open && kill_state == Kill::Killed) until = std::min(until, killed_at + kExitDrain);
    int timeout_ms = static_cast<int>(
        std::max<std::int64_t>(0, std::chrono::ceil<milliseconds>(until - now).count()));

    pollfd fds[5];
    int nfds = 0;
    auto add = [&](int fd, short events) {
      if (fd < 0) return;
      fds[nfds].fd = fd;
      fds[nfds].events = events;
      fds[nfds].revents = 0;
      ++nfds;
    };
    add(out.fd.get(), POLLIN);
    add(err.fd.get(), POLLIN);
    add(stdin_fd.get(), POLLOUT);
    if (!exited) add(pidfd.get(), POLLIN);
    if (kill_state == Kill::None) add(wake.get(), POLLIN);
    int rc = poll(fds, static_cast<nfds_t>(nfds), timeout_ms);
    if (rc < 0 && errno != EINTR) {
      // Should not happen; avoid a hot loop all the same.
      std::this_thread::sleep_for(interval);
    }

    out.pump();
    err.pump();

    if (stdin_fd.valid()) {
      const std::string& payload = *spec.stdin_payload;
      while (stdin_off < payload.size()) {
        std::size_t chunk = std::min<std::size_t>(payload.size() - stdin_off, 1 << 16);
        long n = detail::write_no_sigpipe(stdin_fd.get(), payload.data() + stdin_off, chunk);
        if (n > 0) {
          stdin_off += static_cast<std::size_t>(n);
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        stdin_off = payload.size();  // EPIPE or worse: the child will not read the rest
      }
      if (stdin_off >= payload.size()) stdin_fd.reset();
    }

    if (!exited && child_has_exited(pid)) {
      exited = true;
      drain_deadline = Clock::now() + kExitDrain;
      stdin_fd.reset();
    }
  }

  out.close_and_flush();
  err.close_and_flush();
  stdin_fd.reset();

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  result.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  return result;
}

}  // namespace vessarin::platform
