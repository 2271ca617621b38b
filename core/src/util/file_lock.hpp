// FileLock: an advisory lock (flock) on a lock file, shared between processes
// and between threads of one process (each FileLock opens its own description
// of the file, so two in one process contend like two processes do).
//
// The lock is held while the FileLock lives; closing the descriptor releases
// it, so a crashed holder never leaves a stale lock behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace vessarin {

class CancelFlag;

struct FileLockOptions {
  bool shared = false;          // a reader's lock; writers take the exclusive one
  mode_t mode = 0600;           // for a lock file created now
  bool refuse_link = false;     // O_NOFOLLOW: a link planted at the lock's name is refused
  bool create_folder = false;   // create the lock file's folder when missing
};

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;

  // Waits as long as it takes.
  static Result<FileLock> acquire(const std::filesystem::path& file, const FileLockOptions& options = {});
  // Fails at once with ErrorKind::WouldBlock when another holder has it.
  static Result<FileLock> try_acquire(const std::filesystem::path& file, const FileLockOptions& options = {});
  // Retries with a short back-off for up to `limit`, then fails with
  // ErrorKind::WouldBlock; a cancelled token ends the wait with
  // ErrorKind::Cancelled.
  static Result<FileLock> acquire_within(const std::filesystem::path& file, std::chrono::milliseconds limit,
                                         const FileLockOptions& options = {}, const CancelFlag* cancel = nullptr);

  bool held() const { return fd_.valid(); }
  // The lock file's descriptor, for holders that keep data in it.
  int fd() const { return fd_.get(); }
  // Releases early; a released lock can not be taken again.
  void release() { fd_.reset(); }

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace vessarin
