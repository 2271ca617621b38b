// The session lock of an open project: `.vessarin/session.lock` holds the id
// of the process that opened the project. It is advisory: a second instance
// that finds a live process's id there warns the operator and opens the
// project anyway, writing its own id. The file coordinates nothing else (no
// kernel lock), so two instances opening at the same moment may both see no
// conflict.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace vessarin::workspace {

namespace stdfs = std::filesystem;

// The id a lock file's text names: its trimmed text as a decimal u32, a
// leading "+" accepted; "-", a lone "+", other characters, an empty text and
// values above 4294967295 name nothing.
std::optional<std::uint32_t> parse_lock_pid(std::string_view text);

// Whether a lock naming `stored` means another live instance (or this very
// process, opened twice) uses the project: our own id, or a process that
// still runs (kill(pid, 0) succeeding or refused with EPERM; an ended
// process, even one not yet reaped, does not count).
bool lock_holder_conflicts(std::uint32_t stored, std::uint32_t own_pid);

class SessionLock {
 public:
  // Reads the lock file of `folder`'s project, decides the conflict, then
  // writes this process's id there (a failed write is ignored).
  static SessionLock take(const stdfs::path& folder);

  SessionLock(SessionLock&& other) noexcept;
  SessionLock& operator=(SessionLock&& other) noexcept;
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  // Releases: deletes the file only when it still names `owner_pid`.
  ~SessionLock();
  void release();

  const stdfs::path& path() const { return path_; }
  std::uint32_t owner_pid() const { return owner_pid_; }
  bool conflict() const { return conflict_; }

 private:
  SessionLock(stdfs::path path, std::uint32_t owner_pid, bool conflict)
      : path_(std::move(path)), owner_pid_(owner_pid), conflict_(conflict) {}
  stdfs::path path_;  // empty once released or moved from
  std::uint32_t owner_pid_ = 0;
  bool conflict_ = false;
};

}  // namespace vessarin::workspace
