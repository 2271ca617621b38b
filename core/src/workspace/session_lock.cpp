/*
 * Marks a project folder as open by writing this process's id to a lock file, and tells the opener
 * whether another session seems to hold it. The lock only informs: `take` reads the old id, then
 * overwrites it even on a conflict, so the latest opener owns the file. Release removes it only
 * while it still holds our id.
 */
#include "workspace/session_lock.hpp"

#include <unistd.h>

#include <climits>
#include <string>
#include <system_error>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::workspace {

std::optional<std::uint32_t> parse_lock_pid(std::string_view text) {
  std::string_view t = text::trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked per digit, so the 64-bit value cannot overflow: 4294967295 passes, 4294967296 gives
    // none.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool lock_holder_conflicts(std::uint32_t stored, std::uint32_t own_pid) {
  // Our own id is there before we wrote it, for example when this process already has the folder
  // open.
  if (stored == own_pid) return true;
  // Ids above INT_MAX are no process here, and must never reach kill() as a
  // negative number (a process group).
  if (stored == 0 || stored > static_cast<std::uint32_t>(INT_MAX)) return false;
  return platform::process_alive(static_cast<int>(stored));
}

SessionLock SessionLock::take(const stdfs::path& folder) {
  const stdfs::path path = platform::WorkspacePaths{folder}.session_lock();
  const auto own = static_cast<std::uint32_t>(::getpid());
  bool conflict = false;
  if (auto text = fs::read_file(path)) {
    // Has to come before the write below, which replaces the stored id.
    if (auto stored = parse_lock_pid(*text)) conflict = lock_holder_conflicts(*stored, own);
  }
  std::error_code ec;
  stdfs::create_directories(path.parent_path(), ec);
  fs::WriteOptions options;
  options.sync = false;
  (void)fs::write_file_atomic(path, std::to_string(own), options);
  return SessionLock(path, own, conflict);
}

SessionLock::SessionLock(SessionLock&& other) noexcept
    : path_(std::exchange(other.path_, {})), owner_pid_(other.owner_pid_), conflict_(other.conflict_) {}

SessionLock& SessionLock::operator=(SessionLock&& other) noexcept {
  if (this != &other) {
    // Gives up the lock held so far before its path is replaced.
    release();
    path_ = std::exchange(other.path_, {});
    owner_pid_ = other.owner_pid_;
    conflict_ = other.conflict_;
  }
  return *this;
}

SessionLock::~SessionLock() { release(); }

void SessionLock::release() {
  if (path_.empty()) return;
  // Emptied first, so a second release does nothing, as with a moved-from lock.
  const stdfs::path path = std::exchange(path_, {});
  auto text = fs::read_file(path);
  if (!text) return;
  // Another instance that opened the project after us owns the file now.
  if (parse_lock_pid(*text) != owner_pid_) return;
  std::error_code ec;
  stdfs::remove(path, ec);
}

}  // namespace vessarin::workspace
