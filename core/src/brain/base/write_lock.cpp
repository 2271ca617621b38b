// The brain write lock. Inside the process one mutex per canonical root
// serialises threads; across processes an exclusive flock on
// ".vessarin/brain.write.lock" does, tried without waiting on the shared retry
// schedule so a stuck holder turns into a clear error instead of a hang.
//
// flock locks belong to the open file description, so a second descriptor
// opened by another thread of this process conflicts just like another
// process would. That is why a thread released from the root's mutex may meet
// one lock violation before the previous holder's descriptor is closed, and
// simply retries after 2 ms.
#include "brain/base/write_lock.hpp"

#include <errno.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/paths.hpp"
#include "util/blocking_check.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain {

namespace {

constexpr const char* kLockFileName = "brain.write.lock";

// Roots -> their in-process mutex. Entries are never removed, and the
// registry itself is never destroyed, so a guard released during static
// destruction still finds its mutex.
struct Registry {
  std::mutex mu;
  std::map<std::string, std::unique_ptr<std::mutex>> roots;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

std::mutex* root_mutex(const std::string& key) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mu);
  auto& slot = reg.roots[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return slot.get();
}

// Canonical roots for which this thread holds a held-form guard.
std::set<std::string>& held_roots() {
  thread_local std::set<std::string> held;
  return held;
}

Error from_error_code(const std::error_code& ec, const std::string& what) {
  return fs::os_error(ec.value(), what);
}

}  // namespace

int retry_delay_ms(int failed_attempts) {
  if (failed_attempts < 1 || failed_attempts > 11) return 0;
  if (failed_attempts <= 5) return 2 << (failed_attempts - 1);
  return 64;
}

bool is_transient_fs_error(const Error& error) {
  if (error.kind == ErrorKind::PermissionDenied) return true;
  switch (error.os_code) {
    case EACCES:
    case EPERM:
    case EBUSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return true;
    default:
      return false;
  }
}

Result<BrainWriteLock> BrainWriteLock::acquire(const std::filesystem::path& root) {
  return acquire(root, system_clock());
}

Result<BrainWriteLock> BrainWriteLock::acquire(const std::filesystem::path& root, const Clock& clock) {
  note_blocking("brain write lock", root.native());
  namespace stdfs = std::filesystem;
  std::error_code ec;
  stdfs::create_directories(root, ec);
  if (ec) return from_error_code(ec, "Failed to create brain root " + root.string());
  stdfs::path canon = stdfs::canonical(root, ec);
  if (ec) return from_error_code(ec, "Failed to resolve brain root " + root.string());
  const std::string key = canon.string();

  if (held_roots().count(key)) return BrainWriteLock(std::move(canon), FileLock(), nullptr);

  std::mutex* mu = root_mutex(key);
  mu->lock();

  stdfs::path dot = canon / platform::kProjectFolder;
  stdfs::create_directories(dot, ec);
  if (ec) {
    mu->unlock();
    return from_error_code(ec, "Failed to create " + dot.string());
  }
  stdfs::path lock_path = dot / kLockFileName;
  int failed = 0;
  while (true) {
    auto file = FileLock::try_acquire(lock_path, {.mode = 0644});
    if (file) {
      held_roots().insert(key);
      return BrainWriteLock(std::move(canon), std::move(file).value(), mu);
    }
    const Error& error = file.error();
    if (error.kind != ErrorKind::WouldBlock) {
      mu->unlock();
      // Once the file is open, flock fails (short of contention) only when the
      // kernel runs out of lock records.
      const char* step = error.os_code == ENOLCK ? "Failed to lock " : "Failed to open ";
      return fs::os_error(error.os_code, step + lock_path.string());
    }
    ++failed;
    int delay = retry_delay_ms(failed);
    if (delay == 0) {
      mu->unlock();
      return Error(ErrorKind::WouldBlock, kWriteLockTimeout);
    }
    clock.sleep_ms(delay);
  }
}

BrainWriteLock::BrainWriteLock(BrainWriteLock&& other) noexcept
    : root_(std::move(other.root_)), file_(std::move(other.file_)), mutex_(other.mutex_), moved_(other.moved_) {
  other.mutex_ = nullptr;
  other.moved_ = true;
}

BrainWriteLock::~BrainWriteLock() {
  if (moved_ || !file_.held()) return;  // moved-from, or the nested form: nothing held
  // Order: forget the root on this thread, let the next thread of this
  // process in, then close the descriptor, which drops the flock.
  held_roots().erase(root_.string());
  static_cast<std::mutex*>(mutex_)->unlock();
  file_.release();
}

Result<std::string> read_to_string_with_retry(const std::filesystem::path& path) {
  return read_to_string_with_retry(path, system_clock());
}

Result<std::string> read_to_string_with_retry(const std::filesystem::path& path, const Clock& clock) {
  int failed = 0;
  while (true) {
    auto bytes = fs::read_file(path);
    if (bytes) {
      if (!text::is_valid_utf8(*bytes))
        return Error(ErrorKind::InvalidData, "Failed to read " + path.string() + ": the file is not valid UTF-8");
      return bytes;
    }
    ++failed;
    int delay = retry_delay_ms(failed);
    if (delay == 0 || !is_transient_fs_error(bytes.error())) return std::move(bytes).error();
    clock.sleep_ms(delay);
  }
}

}  // namespace vessarin::brain
