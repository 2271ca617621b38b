// Another process holding a brain's write lock: a forked child takes the
// flock on "<root>/.vessarin/brain.write.lock" and keeps it until released
// (or for `hold`), so a test sees what a writer meets when another instance
// of the program is mid-change.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace vessarin::testing {

inline std::filesystem::path brain_lock_file(const std::filesystem::path& root) {
  return root / ".vessarin" / "brain.write.lock";
}

class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& root, std::optional<std::chrono::milliseconds> hold = std::nullopt) {
    std::filesystem::create_directories(root / ".vessarin");
    const std::string path = brain_lock_file(root).string();
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    const int hold_ms = hold ? static_cast<int>(hold->count()) : -1;
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls in the child of a threaded test.
      close(ready[0]);
      close(release[1]);
      int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      char c = 'r';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      pollfd p{release[0], POLLIN, 0};
      poll(&p, 1, hold_ms);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_fd_ = release[1];
    char c = 0;
    ready_ = read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~LockHolder() { release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool ready() const { return ready_; }
  void release() {
    if (release_fd_ >= 0) close(release_fd_);
    release_fd_ = -1;
    if (pid_ > 0) {
      int status;
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool ready_ = false;
};

}  // namespace vessarin::testing
