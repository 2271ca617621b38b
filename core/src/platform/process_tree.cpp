// Finding and killing a child's whole tree. The process group covers the
// usual case (pipelines, `cmd &`); a descendant that called setsid or
// daemonised itself leaves the group, but it still carries the tree variable
// in its environment, which /proc/<pid>/environ shows. Killing is SIGTERM,
// a grace period, then SIGKILL until nothing of the tree is left.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "platform/process_internal.hpp"

namespace vessarin::platform::detail {

namespace {

// Reads a small /proc file into `out`; false when it cannot be read.
bool read_proc_file(const char* path, std::string& out, std::size_t limit) {
  out.clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[8192];
  while (out.size() < limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

struct ProcStat {
  char state = '?';
  int pgrp = 0;
};

// Parses the fields after the command name, which may itself contain ')'.
bool read_stat(int pid, ProcStat& st, std::string& scratch) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  if (!read_proc_file(path, scratch, 4096)) return false;
  auto close_paren = scratch.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= scratch.size()) return false;
  const char* p = scratch.c_str() + close_paren + 2;
  st.state = *p;
  int ppid = 0, pgrp = 0;
  if (std::sscanf(p + 1, " %d %d", &ppid, &pgrp) != 2) return false;
  st.pgrp = pgrp;
  return true;
}

bool environ_carries(int pid, std::string_view token, std::string& scratch) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/environ", pid);
  if (!read_proc_file(path, scratch, 4 << 20)) return false;
  std::string prefix = std::string(kTreeVariable) + "=";
  std::size_t pos = 0;
  while (pos < scratch.size()) {
    std::size_t end = scratch.find('\0', pos);
    if (end == std::string::npos) end = scratch.size();
    std::string_view entry(scratch.data() + pos, end - pos);
    if (entry.substr(0, prefix.size()) == prefix) {
      std::string_view value = entry.substr(prefix.size());
      std::size_t s = 0;
      while (s <= value.size()) {
        std::size_t e = value.find(':', s);
        if (e == std::string_view::npos) e = value.size();
        if (value.substr(s, e - s) == token) return true;
        s = e + 1;
      }
      return false;
    }
    pos = end + 1;
  }
  return false;
}

void sleep_for_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

std::string new_tree_token() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t salt = [] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d-%llu-%016llx", static_cast<int>(getpid()),
                static_cast<unsigned long long>(counter.fetch_add(1) + 1), static_cast<unsigned long long>(salt));
  return buf;
}

std::string child_tree_value(const std::string& token) {
  const char* mine = std::getenv(kTreeVariable);
  if (mine && *mine) return std::string(mine) + ":" + token;
  return token;
}

std::vector<int> tree_members(int pgid, std::string_view token) {
  std::vector<int> out;
  if (pgid <= 1 && token.empty()) return out;
  DIR* dir = opendir("/proc");
  if (!dir) return out;
  int self = static_cast<int>(getpid());
  std::string scratch;
  while (struct dirent* ent = readdir(dir)) {
    const char* name = ent->d_name;
    if (*name < '1' || *name > '9') continue;
    char* end = nullptr;
    long pid = std::strtol(name, &end, 10);
    if (*end != '\0' || pid == self) continue;
    ProcStat st;
    if (!read_stat(static_cast<int>(pid), st, scratch)) continue;
    if (st.state == 'Z' || st.state == 'X' || st.state == 'x') continue;
    if ((pgid > 1 && st.pgrp == pgid) || (!token.empty() && environ_carries(static_cast<int>(pid), token, scratch)))
      out.push_back(static_cast<int>(pid));
  }
  closedir(dir);
  return out;
}

bool signal_tree(int pgid, std::string_view token, int sig) {
  bool any = false;
  if (pgid > 1 && pgid != static_cast<int>(getpgrp())) {
    if (kill(-pgid, sig) == 0) any = true;
  }
  if (!token.empty()) {
    for (int pid : tree_members(-1, token)) {
      if (kill(pid, sig) == 0) any = true;
    }
  }
  return any;
}

void finish_tree(int pgid, std::string_view token) {
  for (int round = 0; round < 100; ++round) {
    auto live = tree_members(pgid, token);
    if (live.empty()) return;
    for (int pid : live) kill(pid, SIGKILL);
    if (pgid > 1 && pgid != static_cast<int>(getpgrp())) kill(-pgid, SIGKILL);
    sleep_for_ms(10);
  }
}

void kill_tree(int pgid, std::string_view token, std::chrono::milliseconds grace) {
  if (pgid == static_cast<int>(getpgrp())) pgid = -1;  // never our own group
  if (tree_members(pgid, token).empty()) return;
  signal_tree(pgid, token, SIGTERM);
  signal_tree(pgid, token, SIGCONT);  // a stopped process acts on SIGTERM only once continued
  auto deadline = std::chrono::steady_clock::now() + grace;
  int step = 1;
  while (std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    sleep_for_ms(static_cast<int>(std::min<std::int64_t>(step, std::max<std::int64_t>(left.count(), 0))));
    step = std::min(step * 2, 20);
    if (tree_members(pgid, token).empty()) return;
  }
  finish_tree(pgid, token);
}

}  // namespace vessarin::platform::detail

namespace vessarin::platform {

void kill_process_group(int pgid, std::chrono::milliseconds grace) {
  if (pgid <= 1) return;  // -1 and 0 would mean "everyone" and "ourselves"
  detail::kill_tree(pgid, {}, grace);
}

bool process_alive(int pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kill(pid, 0) == 0 || errno == EPERM;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* paren = std::strrchr(buf, ')');
  if (!paren || paren[1] == '\0' || paren[2] == '\0') return true;
  char state = paren[2];
  return state != 'Z' && state != 'X' && state != 'x';
}

}  // namespace vessarin::platform
