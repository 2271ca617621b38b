// The tree sweep and the tree kill. A sweep reads every live process's stat
// once, takes the group members and the carriers of the token as seeds and
// adds their descendants. The final SIGKILL rounds go through a pidfd opened
// while the pid still names the scanned process, so a recycled pid is never
// hit; without pidfd support the start time is checked before each signal.
#include "platform/process_tree.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "util/blocking_check.hpp"
#include "util/encoding.hpp"
#include "util/env.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::platform {

namespace {

bool is_dead_state(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// Reads a small /proc file into `out`; false when it cannot be opened.
bool read_proc_file(const char* path, std::string& out, std::size_t limit) {
  out.clear();
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char buf[8192];
  while (out.size() < limit) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<ProcStat> read_stat(int pid, std::string& scratch) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  if (!read_proc_file(path, scratch, 4096)) return std::nullopt;
  return parse_proc_stat(scratch);
}

// Field 22 of /proc/<pid>/stat, which tells two holders of one pid apart.
unsigned long long start_time_of(int pid, std::string& scratch) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  if (!read_proc_file(path, scratch, 4096)) return 0;
  const std::size_t close_paren = scratch.rfind(')');
  if (close_paren == std::string::npos) return 0;
  const char* p = scratch.c_str() + close_paren + 1;
  for (int field = 2; *p && field < 22; ++p) {
    if (*p == ' ' && ++field == 22) return std::strtoull(p + 1, nullptr, 10);
  }
  return 0;
}

bool carries_token(const ProcStat& st, std::string_view token, std::string& scratch) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/environ", st.pid);
  // A process in the middle of execve shows an empty environment until the
  // new image has set its own up; an escape caught in that moment (a setsid
  // wrapper becoming its command) would be missed. Kernel threads (children
  // of kthreadd, pid 2) have none at all and are not waited for.
  const bool kernel_thread = st.pid == 2 || st.ppid == 2;
  for (int attempt = 0;; ++attempt) {
    if (!read_proc_file(path, scratch, 4 << 20)) return false;
    if (!scratch.empty() || kernel_thread || attempt == 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return environ_carries_token(scratch, token);
}

std::vector<ProcStat> live_processes(std::string& scratch) {
  std::vector<ProcStat> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (dirent* ent = ::readdir(dir)) {
    const char* name = ent->d_name;
    if (*name < '1' || *name > '9') continue;
    char* end = nullptr;
    const long pid = std::strtol(name, &end, 10);
    if (*end != '\0') continue;
    auto st = read_stat(static_cast<int>(pid), scratch);
    if (st && !is_dead_state(st->state)) out.push_back(*st);
  }
  ::closedir(dir);
  return out;
}

int own_group_or_none(int pgid) { return pgid == static_cast<int>(::getpgrp()) ? -1 : pgid; }

// One swept process, signalled only while its pid still names it.
class ExactProcess {
 public:
  explicit ExactProcess(int pid) : pid_(pid) {
    std::string scratch;
    start_ = start_time_of(pid, scratch);
#ifdef SYS_pidfd_open
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 && errno != ENOSYS) return;  // already gone
    fd_.reset(pidfd);
#endif
    valid_ = start_ != 0 && same_process();
  }
  ExactProcess(ExactProcess&& other) noexcept = default;
  ExactProcess(const ExactProcess&) = delete;
  ExactProcess& operator=(const ExactProcess&) = delete;
  ExactProcess& operator=(ExactProcess&&) = delete;

  bool signal(int sig) const {
    if (!valid_) return false;
#ifdef SYS_pidfd_send_signal
    if (fd_) return ::syscall(SYS_pidfd_send_signal, fd_.get(), sig, nullptr, 0) == 0;
#endif
    return same_process() && ::kill(pid_, sig) == 0;
  }

 private:
  bool same_process() const {
    std::string scratch;
    return start_time_of(pid_, scratch) == start_;
  }

  int pid_;
  unsigned long long start_ = 0;
  UniqueFd fd_;
  bool valid_ = false;
};

}  // namespace

TreeTag::TreeTag() : token_("vpt" + encoding::hex_encode(encoding::random_bytes(16))) {}

std::string TreeTag::child_value(const EnvChanges& env) const {
  std::string inherited;
  if (auto it = env.set.find(kProcessTreeVariable); it != env.set.end()) {
    inherited = it->second;
  } else if (auto mine = env::text(kProcessTreeVariable)) {
    // Kept even for a cleared environment: the runners above must still
    // find this child.
    inherited = std::move(*mine);
  }
  return inherited.empty() ? token_ : inherited + ":" + token_;
}

void TreeTag::apply(EnvChanges& env) const { env.set[kProcessTreeVariable] = child_value(env); }

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  const std::size_t open_paren = text.find('(');
  const std::size_t close_paren = text.rfind(')');
  if (open_paren == std::string_view::npos || close_paren == std::string_view::npos || close_paren < open_paren ||
      close_paren + 2 >= text.size() || text[close_paren + 1] != ' ')
    return std::nullopt;
  ProcStat st;
  const std::string head(text.substr(0, open_paren));
  char* end = nullptr;
  const long pid = std::strtol(head.c_str(), &end, 10);
  if (end == head.c_str() || pid <= 0) return std::nullopt;
  st.pid = static_cast<int>(pid);
  st.state = text[close_paren + 2];
  const std::string rest(text.substr(close_paren + 3));
  int ppid = 0, pgrp = 0;
  if (std::sscanf(rest.c_str(), " %d %d", &ppid, &pgrp) != 2) return std::nullopt;
  st.ppid = ppid;
  st.pgrp = pgrp;
  return st;
}

bool environ_carries_token(std::string_view environ_image, std::string_view token) {
  if (token.empty()) return false;
  const std::string_view name = kProcessTreeVariable;
  std::size_t pos = 0;
  while (pos < environ_image.size()) {
    std::size_t end = environ_image.find('\0', pos);
    if (end == std::string_view::npos) end = environ_image.size();
    const std::string_view entry = environ_image.substr(pos, end - pos);
    pos = end + 1;
    if (!entry.starts_with(name) || entry.size() == name.size() || entry[name.size()] != '=') continue;
    const std::string_view value = entry.substr(name.size() + 1);
    for (std::size_t s = 0; s <= value.size();) {
      std::size_t e = value.find(':', s);
      if (e == std::string_view::npos) e = value.size();
      if (value.substr(s, e - s) == token) return true;
      s = e + 1;
    }
    return false;
  }
  return false;
}

namespace {

// The tree's live processes with their stat fields.
std::vector<ProcStat> sweep(int pgid, std::string_view token) {
  std::vector<ProcStat> out;
  if (pgid <= 1 && token.empty()) return out;
  const int self = static_cast<int>(::getpid());
  std::string scratch;
  const auto all = live_processes(scratch);
  std::unordered_map<int, std::vector<const ProcStat*>> children;
  for (const auto& st : all) children[st.ppid].push_back(&st);

  std::vector<const ProcStat*> stack;
  for (const auto& st : all) {
    if (st.pid == self || st.pid == 1) continue;
    if ((pgid > 1 && st.pgrp == pgid) || (!token.empty() && carries_token(st, token, scratch)))
      stack.push_back(&st);
  }
  std::unordered_set<int> seen;
  while (!stack.empty()) {
    const ProcStat* st = stack.back();
    stack.pop_back();
    if (st->pid == self || st->pid == 1 || !seen.insert(st->pid).second) continue;
    out.push_back(*st);
    if (auto it = children.find(st->pid); it != children.end())
      stack.insert(stack.end(), it->second.begin(), it->second.end());
  }
  return out;
}

}  // namespace

std::vector<int> tree_members(int pgid, std::string_view token) {
  std::vector<int> out;
  for (const auto& st : sweep(pgid, token)) out.push_back(st.pid);
  return out;
}

bool signal_tree(int pgid, std::string_view token, int sig) {
  pgid = own_group_or_none(pgid);
  bool any = false;
  if (pgid > 1 && ::kill(-pgid, sig) == 0) any = true;
  // The group has had its signal; the rest are reached one by one.
  for (const auto& st : sweep(pgid, token)) {
    if (pgid > 1 && st.pgrp == pgid) continue;
    if (::kill(st.pid, sig) == 0) any = true;
  }
  return any;
}

void finish_tree(int pgid, std::string_view token) {
  pgid = own_group_or_none(pgid);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (true) {
    const auto live = tree_members(pgid, token);
    if (live.empty()) return;
    std::vector<ExactProcess> members;
    members.reserve(live.size());
    for (int pid : live) members.emplace_back(pid);
    for (const auto& member : members) member.signal(SIGSTOP);
    for (const auto& member : members) member.signal(SIGKILL);
    if (pgid > 1) ::kill(-pgid, SIGKILL);
    if (std::chrono::steady_clock::now() >= give_up) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void kill_tree(int pgid, std::string_view token, std::chrono::milliseconds grace) {
  pgid = own_group_or_none(pgid);
  if (tree_members(pgid, token).empty()) return;
  signal_tree(pgid, token, SIGTERM);
  signal_tree(pgid, token, SIGCONT);  // a stopped process acts on SIGTERM only once continued
  const auto deadline = std::chrono::steady_clock::now() + grace;
  int step = 1;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::min<std::int64_t>(step, std::max<std::int64_t>(left.count(), 0))));
    step = std::min(step * 2, 20);
    if (tree_members(pgid, token).empty()) return;
  }
  finish_tree(pgid, token);
}

void kill_process_group(int pgid, std::chrono::milliseconds grace) {
  note_blocking("stop process group", std::to_string(pgid));
  if (pgid <= 1) return;  // -1 and 0 would mean "everyone" and "ourselves"
  kill_tree(pgid, {}, grace);
}

bool process_alive(int pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  std::string scratch;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  if (!read_proc_file(path, scratch, 4096)) return ::kill(pid, 0) == 0 || errno == EPERM;
  if (scratch.empty()) return false;
  auto st = parse_proc_stat(scratch);
  return !st || !is_dead_state(st->state);
}

}  // namespace vessarin::platform
