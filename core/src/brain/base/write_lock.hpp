// The brain write lock: every write to a brain's files (memories, quests,
// skills, artifacts, edges, campaigns, roster, automations) happens as one
// read-modify-write under this lock. Re-entrant per thread, one mutex per root
// inside the process, and an exclusive flock on ".vessarin/brain.write.lock"
// across processes, tried without waiting on a fixed retry schedule.
#pragma once

#include <filesystem>
#include <string>

#include "util/file_lock.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain {

inline constexpr const char* kWriteLockTimeout = "brain write lock timed out; retry mutation";

// Sleep before attempt n+1 after n failed attempts (n = 1..11): 2, 4, 8, 16,
// 32, then 64 ms; 0 means give up (after the 12th attempt).
int retry_delay_ms(int failed_attempts);

// Permission denied, EACCES/EPERM, EBUSY and EAGAIN/EWOULDBLOCK count as transient.
bool is_transient_fs_error(const Error& error);

class BrainWriteLock {
 public:
  // `root` is the workspace root (or the global brain root), not its ".vessarin".
  static Result<BrainWriteLock> acquire(const std::filesystem::path& root);
  // Same, sleeping on `clock` between attempts (tests).
  static Result<BrainWriteLock> acquire(const std::filesystem::path& root, const Clock& clock);

  BrainWriteLock(BrainWriteLock&& other) noexcept;
  BrainWriteLock& operator=(BrainWriteLock&&) = delete;
  BrainWriteLock(const BrainWriteLock&) = delete;
  ~BrainWriteLock();

  bool nested() const { return !file_.held(); }
  const std::filesystem::path& root() const { return root_; }

 private:
  BrainWriteLock(std::filesystem::path root, FileLock file, void* mutex)
      : root_(std::move(root)), file_(std::move(file)), mutex_(mutex) {}
  std::filesystem::path root_;  // canonical
  FileLock file_;               // not held: nested form
  void* mutex_ = nullptr;       // the root's in-process mutex (held form)
  bool moved_ = false;
};

// Reads a whole brain file, riding over a concurrent atomic replace: transient
// errors are retried on the schedule above; not-found and invalid UTF-8
// (InvalidData) fail at once.
Result<std::string> read_to_string_with_retry(const std::filesystem::path& path);
Result<std::string> read_to_string_with_retry(const std::filesystem::path& path, const Clock& clock);

}  // namespace vessarin::brain
