/*
 * Opens or creates the lock file, then takes a flock on its descriptor and moves that descriptor
 * into the returned FileLock. The ways to acquire share the opening step and the single flock
 * attempt and differ in how they wait: inside the kernel, not at all, or by polling until a
 * deadline. The descriptor is owned from the moment it is opened, so an error return gives it up
 * too.
 */
#include "util/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "util/blocking_check.hpp"
#include "util/cancel.hpp"

namespace vessarin {

void UniqueFd::reset(int fd) {
  // Resetting to the descriptor already held must not close it, or fd_ would name a closed file.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close_checked() {
  // Ownership ends before the close, so a failed close is not repeated on a number another thread
  // may have been given since.
  int fd = release();
  if (fd < 0) return 0;
  return ::close(fd) == 0 ? 0 : errno;
}

namespace {

std::string os_text(int err) { return std::system_category().message(err); }

Result<UniqueFd> open_lock_file(const std::filesystem::path& file, const FileLockOptions& options) {
  if (options.create_folder && file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
      return Error(ErrorKind::Io, "cannot create the folder of lock " + file.string() + ": " + ec.message(),
                   ec.value());
    }
  }
  // An existing lock file is opened as it is and keeps its mode. O_CLOEXEC keeps a program started
  // by this process from inheriting the descriptor and, with it, the lock.
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (options.refuse_link ? O_NOFOLLOW : 0);
  int fd;
  do {
    fd = ::open(file.c_str(), flags, options.mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int err = errno;
    // With O_NOFOLLOW a link at the lock's name fails with ELOOP, so a refused link is reported as
    // PermissionDenied.
    ErrorKind kind = (err == EACCES || err == EPERM || err == EROFS || err == ELOOP) ? ErrorKind::PermissionDenied
                     : (err == ENOENT || err == ENOTDIR)                             ? ErrorKind::NotFound
                                                                                     : ErrorKind::Io;
    return Error(kind, "cannot open lock " + file.string() + ": " + os_text(err), err);
  }
  return UniqueFd(fd);
}

// One flock attempt: 0, EWOULDBLOCK, or another errno.
int lock_once(int fd, bool shared, bool wait) {
  int op = (shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
  while (::flock(fd, op) != 0) {
    if (errno == EINTR) continue;
    // Folded into one code, so callers have a single value to test for a lock held elsewhere.
    return errno == EAGAIN ? EWOULDBLOCK : errno;
  }
  return 0;
}

Error lock_error(const std::filesystem::path& file, int err) {
  return Error(ErrorKind::Io, "cannot lock " + file.string() + ": " + os_text(err), err);
}

Error busy_error(const std::filesystem::path& file) {
  return Error(ErrorKind::WouldBlock, file.string() + " is locked by another writer", EWOULDBLOCK);
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::filesystem::path& file, const FileLockOptions& options) {
  note_blocking("lock file", file.native());
  auto fd = open_lock_file(file, options);
  if (!fd) return std::move(fd).error();
  if (int err = lock_once(fd.value().get(), options.shared, true); err != 0) return lock_error(file, err);
  return FileLock(std::move(fd).value());
}

Result<FileLock> FileLock::try_acquire(const std::filesystem::path& file, const FileLockOptions& options) {
  auto fd = open_lock_file(file, options);
  if (!fd) return std::move(fd).error();
  int err = lock_once(fd.value().get(), options.shared, false);
  if (err == EWOULDBLOCK) return busy_error(file);
  if (err != 0) return lock_error(file, err);
  return FileLock(std::move(fd).value());
}

Result<FileLock> FileLock::acquire_within(const std::filesystem::path& file, std::chrono::milliseconds limit,
                                          const FileLockOptions& options, const CancelFlag* cancel) {
  note_blocking("lock file", file.native());
  auto fd = open_lock_file(file, options);
  if (!fd) return std::move(fd).error();
  // The limit counts from here, after the file is open, and on the steady clock, so setting the
  // system time does not stretch or cut the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(2);
  while (true) {
    // The attempt comes before the cancel and deadline checks, so a free lock is taken even with a
    // limit of zero, and there is one last try after the final sleep.
    int err = lock_once(fd.value().get(), options.shared, false);
    if (err == 0) return FileLock(std::move(fd).value());
    if (err != EWOULDBLOCK) return lock_error(file, err);
    if (cancel && cancel->is_cancelled()) {
      return Error(ErrorKind::Cancelled, "cancelled while waiting for lock " + file.string());
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return busy_error(file);
    // Sleeps run 2, 4, 8, 16, 32 and then 50 ms, the last one cut to the time left. Cancelling
    // does not interrupt a sleep, so it is noticed when the current one ends.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace vessarin
