// Waiting in a test for the condition it needs (a file, a line, a state, a
// flag) instead of sleeping a guessed time. The limits are generous: they only
// stop a broken test from hanging, they never decide a passing one, so a
// loaded machine makes a test slower but never makes it fail.
//
//   ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(ready); }));
//
//   Signal started;
//   std::jthread worker([&] { started.set(); ... });
//   ASSERT_TRUE(started.wait());
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <mutex>
#include <string>
#include <thread>

namespace vessarin::testing {

// How long a test waits for something that should happen before it calls the
// wait failed.
inline constexpr std::chrono::milliseconds kWaitLimit{60'000};

// Polls `done` until it holds (true) or `limit` passes (false). Polls fast at
// first and backs off to a few milliseconds, so quick events are seen quickly
// without spinning a core on slow ones.
template <class Condition>
bool wait_until(Condition&& done, std::chrono::milliseconds limit = kWaitLimit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::chrono::microseconds pause{50};
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return static_cast<bool>(done());
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(5)) pause *= 2;
  }
}

inline bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit = kWaitLimit) {
  return wait_until([&] { return std::filesystem::exists(path); }, limit);
}

// The calling thread's kernel id, for thread_sleeps.
inline pid_t this_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether the /proc stat file of a thread or a process says it sleeps.
inline bool stat_says_sleeping(const std::string& stat_file) {
  std::ifstream in(stat_file);
  std::string line;
  if (!std::getline(in, line)) return false;
  const auto paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'S';
}
// Whether thread `tid` of this process sleeps in the kernel (blocked on a
// mutex, a condition variable, a read): a test waits for it to tell that
// another thread has gone as far as it can, say into a lock held by the test.
inline bool thread_sleeps(pid_t tid) { return stat_says_sleeping("/proc/self/task/" + std::to_string(tid) + "/stat"); }
// The same for another process (its main thread): a child that sleeps has
// gone as far as it can without what it waits for.
inline bool process_sleeps(pid_t pid) { return stat_says_sleeping("/proc/" + std::to_string(pid) + "/stat"); }

// The text of a /proc file, empty when it cannot be read. Plain reads: a
// process that ends between the open and the read makes the read fail with
// ESRCH, which a stream iterator would throw out of the test.
inline std::string read_proc_file(const std::filesystem::path& file) {
  std::string out;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// A process other than this one whose command line (its arguments joined by
// single spaces) contains `part`: a test finds a helper process the code under
// test started, to wait for it to sleep.
inline std::optional<pid_t> process_with_command_line(const std::string& part) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    std::string cmd = read_proc_file(it->path() / "cmdline");
    for (char& c : cmd) {
      if (c == '\0') c = ' ';
    }
    if (cmd.find(part) != std::string::npos) return pid;
  }
  return std::nullopt;
}

// A one-way flag one thread raises and others wait on.
class Signal {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  bool is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
  }
  // True once set; false when `limit` passed first.
  bool wait(std::chrono::milliseconds limit = kWaitLimit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return set_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace vessarin::testing
