// spawn_detached: a program that must outlive this process (an editor, a
// browser, a second instance). Double fork: the intermediate child starts a
// new session, forks the real program and exits at once, so the program is
// adopted by init and never becomes our zombie. The intermediate sends the
// grandchild's pid over a close-on-exec pipe; the grandchild reports an exec
// failure over the same pipe.
#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/process_internal.hpp"
#include "util/blocking_check.hpp"

namespace vessarin::platform {

Result<int> spawn_detached(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd,
                           const EnvChanges& env) {
  note_blocking("start process", argv.empty() ? std::string_view() : std::string_view(argv.front()));
  // No tree variable: a tree kill of whoever started us must not reach it.
  auto plan = detail::prepare_exec(argv, cwd, env, std::nullopt);
  if (!plan) return std::move(plan).error();
  auto null_fd = detail::open_dev_null();
  if (!null_fd) return std::move(null_fd).error();
  auto report = detail::make_pipe();
  if (!report) return std::move(report).error();

  // Plain values only past fork.
  const detail::ExecPlan& exec_plan = *plan;
  const int null_raw = null_fd->get();
  const int rfd = report->write.get();
  pid_t middle;
  {
    detail::SignalBlock block;
    middle = fork();
    if (middle == 0) {
      if (setsid() < 0) {
        detail::ChildReport rep{detail::kSetup, errno};
        ssize_t ignored = ::write(rfd, &rep, sizeof rep);
        (void)ignored;
        _exit(1);
      }
      pid_t grandchild = fork();
      if (grandchild == 0)
        detail::exec_child(exec_plan, null_raw, null_raw, null_raw, rfd, false);
      detail::ChildReport rep{grandchild < 0 ? detail::kFork : detail::kPid,
                              grandchild < 0 ? errno : static_cast<std::int32_t>(grandchild)};
      ssize_t ignored = ::write(rfd, &rep, sizeof rep);
      (void)ignored;
      _exit(0);
    }
  }
  if (middle < 0) {
    int e = errno;
    return Error(ErrorKind::Io, "Failed to spawn \"" + plan->display_name + "\": fork failed: " + std::strerror(e), e);
  }
  report->write.reset();
  null_fd->reset();

  // Read until every writer is gone: the intermediate after its pid record,
  // the grandchild at exec (or after its failure record).
  std::string bytes;
  char buf[64];
  while (true) {
    ssize_t n = ::read(report->read.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }

  int pid = -1;
  std::optional<detail::ChildReport> failure;
  for (std::size_t off = 0; off + sizeof(detail::ChildReport) <= bytes.size(); off += sizeof(detail::ChildReport)) {
    detail::ChildReport rep;
    std::memcpy(&rep, bytes.data() + off, sizeof rep);
    if (rep.stage == detail::kPid)
      pid = rep.value;
    else if (!failure)
      failure = rep;
  }
  if (failure) return detail::spawn_error(*plan, *failure);
  if (pid <= 0) return Error(ErrorKind::Io, "Failed to spawn \"" + plan->display_name + "\": the launcher reported nothing");
  return pid;
}

}  // namespace vessarin::platform
