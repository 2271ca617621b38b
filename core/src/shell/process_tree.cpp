#include "shell/process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "util/encoding.hpp"

namespace vessarin::shell {
namespace {

struct ProcStat {
  int pid = 0;
  int ppid = 0;
  char state = '?';
  unsigned long long start_time = 0;
};

// Reads a small /proc file whole (up to `limit` bytes); nullopt when it cannot be opened.
std::optional<std::string> read_proc_file(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  while (out.size() < limit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::optional<ProcStat> read_stat(int pid) {
  auto text = read_proc_file("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!text) return std::nullopt;
  // The command name is in parentheses and may hold anything; fields resume after the last ')'.
  const std::size_t close = text->rfind(')');
  if (close == std::string::npos || close + 2 >= text->size()) return std::nullopt;
  ProcStat st;
  st.pid = pid;
  const char* p = text->c_str() + close + 2;
  st.state = *p;
  // Fields after the state: ppid is field 4, starttime field 22 (1-based).
  int field = 3;
  while (*p && field < 22) {
    if (*p == ' ') {
      ++field;
      if (field == 4) st.ppid = static_cast<int>(std::strtol(p + 1, nullptr, 10));
      if (field == 22) st.start_time = std::strtoull(p + 1, nullptr, 10);
    }
    ++p;
  }
  return st;
}

bool is_dead_state(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

bool environ_has_token(int pid, std::string_view token) {
  auto env = read_proc_file("/proc/" + std::to_string(pid) + "/environ", 1 << 20);
  if (!env) return false;
  return env->find(token) != std::string::npos;
}

void add_live(int pid, std::vector<ProcStat>& out) {
  auto st = read_stat(pid);
  if (st && !is_dead_state(st->state)) out.push_back(*st);
}

std::vector<ProcStat> all_live_processes() {
  std::vector<ProcStat> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] < '1' || name[0] > '9') continue;
    char* end = nullptr;
    const long pid = std::strtol(name, &end, 10);
    if (*end != '\0') continue;
    add_live(static_cast<int>(pid), out);
  }
  ::closedir(dir);
  return out;
}

// Every live process is looked at: a shortcut over the pids allocated since
// the tag was made missed children under heavy parallel load (the allocator
// skips live pids after a wrap, and pid_max can be as low as 32768).
std::vector<ProcStat> tagged_tree(const ProcessTag& tag) {
  const int self = static_cast<int>(::getpid());
  const auto all = all_live_processes();
  std::unordered_map<int, std::vector<const ProcStat*>> children;
  for (const auto& st : all) children[st.ppid].push_back(&st);

  std::vector<ProcStat> out;
  std::unordered_set<int> seen;
  std::vector<const ProcStat*> stack;
  for (const auto& st : all) {
    if (st.pid == self || st.pid == 1 || st.start_time < tag.created_ticks()) continue;
    if (environ_has_token(st.pid, tag.token())) stack.push_back(&st);
  }
  while (!stack.empty()) {
    const ProcStat* st = stack.back();
    stack.pop_back();
    if (st->pid == self || st->pid == 1 || !seen.insert(st->pid).second) continue;
    out.push_back(*st);
    auto it = children.find(st->pid);
    if (it != children.end()) {
      for (const ProcStat* child : it->second) stack.push_back(child);
    }
  }
  return out;
}

// A handle on one scanned process that cannot hit a recycled pid: a pidfd
// opened while the pid still names the process that was scanned (same start
// time). Without pidfd support the pid is checked just before each signal.
class ExactProcess {
 public:
  explicit ExactProcess(const ProcStat& st) : st_(st) {
#ifdef SYS_pidfd_open
    fd_ = static_cast<int>(::syscall(SYS_pidfd_open, st.pid, 0));
    if (fd_ < 0 && errno != ENOSYS) return;
#endif
    valid_ = same_process();
  }
  ~ExactProcess() {
    if (fd_ >= 0) ::close(fd_);
  }
  ExactProcess(ExactProcess&& other) noexcept : st_(other.st_), fd_(other.fd_), valid_(other.valid_) { other.fd_ = -1; }
  ExactProcess(const ExactProcess&) = delete;
  ExactProcess& operator=(const ExactProcess&) = delete;
  ExactProcess& operator=(ExactProcess&&) = delete;

  bool valid() const { return valid_; }
  bool signal(int sig) const {
    if (!valid_) return false;
#ifdef SYS_pidfd_send_signal
    if (fd_ >= 0) return ::syscall(SYS_pidfd_send_signal, fd_, sig, nullptr, 0) == 0;
#endif
    return same_process() && ::kill(st_.pid, sig) == 0;
  }

 private:
  bool same_process() const {
    auto now = read_stat(st_.pid);
    return now && now->start_time == st_.start_time && !is_dead_state(now->state);
  }

  ProcStat st_;
  int fd_ = -1;
  bool valid_ = false;
};

}  // namespace

ProcessTag::ProcessTag() : token_("vrt" + encoding::hex_encode(encoding::random_bytes(16))) {
  timespec now{};
  if (::clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
    const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    const unsigned long long ticks =
        static_cast<unsigned long long>(now.tv_sec) * static_cast<unsigned long long>(ticks_per_second) +
        static_cast<unsigned long long>(now.tv_nsec) / (1000000000ULL / static_cast<unsigned long long>(ticks_per_second));
    // A margin of two ticks for the rounding of start times.
    created_ticks_ = ticks > 2 ? ticks - 2 : 0;
  }
}

void ProcessTag::apply(platform::EnvChanges& env) const {
  std::string value = token_;
  if (const char* inherited = std::getenv(kRunTagVariable); inherited && *inherited) {
    value = std::string(inherited) + ":" + token_;
  }
  env.set[kRunTagVariable] = value;
}

std::vector<int> tagged_processes(const ProcessTag& tag) {
  std::vector<int> out;
  for (const auto& st : tagged_tree(tag)) out.push_back(st.pid);
  return out;
}

bool process_is_live(int pid) {
  auto st = read_stat(pid);
  return st && !is_dead_state(st->state);
}

int kill_tagged_processes(const ProcessTag& tag, int max_rounds) {
  int sent = 0;
  for (int round = 0; round < max_rounds; ++round) {
    const auto tree = tagged_tree(tag);
    if (tree.empty()) break;
    std::vector<ExactProcess> members;
    members.reserve(tree.size());
    for (const auto& st : tree) members.emplace_back(st);
    // Stop every member first, so none forks a new child while the rest are killed.
    for (const auto& member : members) member.signal(SIGSTOP);
    int this_round = 0;
    for (const auto& member : members) this_round += member.signal(SIGKILL) ? 1 : 0;
    sent += this_round;
    if (this_round == 0) break;
  }
  return sent;
}

}  // namespace vessarin::shell
