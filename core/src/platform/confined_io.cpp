/*
 * Reads, creates, replaces and removes files with opens that refuse symbolic links. The writing
 * and removing functions open the parent folder once and then work by bare name relative to that
 * descriptor, so swapping a folder on the path midway cannot redirect them. New content normally
 * goes to a temporary file in the same folder and takes its final name by a rename. System
 * failures pass through one mapping from errno to error kind and keep the number.
 */
#include "platform/confined_io.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "util/blocking_check.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::platform {

namespace {

std::string os_text(int err) { return std::system_category().message(err); }

Error os_err(int err) {
  ErrorKind kind = ErrorKind::Io;
  if (err == ENOENT || err == ENOTDIR) kind = ErrorKind::NotFound;
  // ELOOP is what the kernel reports when an open that forbids links meets one, so it counts as a
  // refusal rather than an I/O fault.
  if (err == EACCES || err == EPERM || err == EROFS || err == ELOOP) kind = ErrorKind::PermissionDenied;
  if (err == ELOOP) {
    return Error(kind, "a link appeared in the path after it was checked (" + os_text(err) + ")", err);
  }
  return Error(kind, os_text(err), err);
}

// Opens with no link anywhere in the path. Kernels without openat2 (or a
// seccomp filter that hides it) fall back to refusing a final link only.
int open_no_links(const stdfs::path& path, int flags, mode_t mode = 0) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // openat2 fails with EINVAL if a mode is given without a creating flag, so it is cleared for
  // plain opens.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  if (errno != ENOSYS && errno != EPERM) return -1;
  return ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
}

struct Parent {
  UniqueFd dir;
  std::string name;
};

Result<Parent> open_parent(const stdfs::path& path) {
  Parent p;
  p.name = path.filename().string();
  // The name must be an entry inside the folder. "/a/b/" yields an empty name and "/a/.." yields
  // "..", and neither can be renamed onto or unlinked.
  if (p.name.empty() || p.name == "." || p.name == "..") return Error(ErrorKind::InvalidInput, os_text(EISDIR), EISDIR);
  stdfs::path parent = path.parent_path();
  // A bare "x.txt" has an empty parent path, which cannot be opened; "." stands for the working
  // folder.
  if (parent.empty()) parent = ".";
  int fd = open_no_links(parent, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return os_err(errno);
  p.dir = UniqueFd(fd);
  return p;
}

// Writes `bytes` to a fresh temporary file in the folder and returns its name.
Result<std::string> write_temp(int dirfd, const std::string& name, std::string_view bytes, int mode_to_set) {
  const std::string tmp = fs::unique_temp_name(name);
  // O_EXCL makes the open fail if the temporary name is already taken, so an existing file is
  // never overwritten here.
  UniqueFd fd(::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return os_err(errno);
  int err = fs::write_all(fd.get(), bytes);
  // The umask trims the mode given to openat but not the one given to fchmod, so the bits of a
  // replaced file survive exactly. A negative mode skips this and leaves 0666 less the umask.
  if (!err && mode_to_set >= 0 && ::fchmod(fd.get(), static_cast<mode_t>(mode_to_set)) != 0) err = errno;
  // The data must reach the disk before the caller renames the file; otherwise a crash could leave
  // the final name on incomplete content. Each step runs only while `err` is 0, so the first
  // failure is the one reported.
  if (!err && ::fsync(fd.get()) != 0) err = errno;
  if (!err) err = fd.close_checked();
  if (err) {
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return os_err(err);
  }
  return tmp;
}

}  // namespace

Result<std::string> read_bytes_no_links(const stdfs::path& path) {
  note_blocking("read file", path.native());
  // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; the type check below then
  // turns the pipe away.
  UniqueFd fd(open_no_links(path, O_RDONLY | O_NONBLOCK));
  if (fd.get() < 0) return os_err(errno);
  struct stat st {};
  // The type is read from the open descriptor, not the path, so the object checked is the object
  // read.
  if (::fstat(fd.get(), &st) != 0) return os_err(errno);
  if (S_ISDIR(st.st_mode)) return os_err(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error(ErrorKind::InvalidInput, "not a regular file");
  std::string out;
  // The size is only a hint for the allocation. The loop reads until end of file, so a file that
  // grows or reports size 0 still comes back whole.
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_err(errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<std::string> read_text_no_links(const stdfs::path& path) {
  note_blocking("read file", path.native());
  auto bytes = read_bytes_no_links(path);
  if (!bytes) return bytes;
  if (!text::is_valid_utf8(*bytes)) return Error(ErrorKind::InvalidData, "file is not valid UTF-8 text");
  return bytes;
}

bool is_regular_file_no_links(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Any lstat failure gives false, so an entry behind an unsearchable folder looks the same as a
// missing one.
bool exists_no_links(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Status create_dirs_no_links(const stdfs::path& dir) {
  if (dir.empty()) return {};
  UniqueFd cur(open_no_links(dir.is_absolute() ? stdfs::path("/") : stdfs::path("."), O_RDONLY | O_DIRECTORY));
  if (cur.get() < 0) return os_err(errno);
  // Walks down one component at a time, each opened relative to the folder before it. For "a/b"
  // with only "a" present, "a" is opened, then "b" is created and opened inside it.
  for (const stdfs::path& part : dir.relative_path()) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    int next = ::openat(cur.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      // EEXIST is accepted because another process may have made the entry since the failed open;
      // the second open still insists on a real folder.
      if (::mkdirat(cur.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return os_err(errno);
      next = ::openat(cur.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) return os_err(errno);
    cur = UniqueFd(next);
  }
  return {};
}

Status write_file_no_links(const stdfs::path& path, std::string_view bytes) {
  note_blocking("write file", path.native());
  auto parent = open_parent(path);
  if (!parent) return parent.error();
  const int dirfd = parent->dir.get();
  const std::string& name = parent->name;

  int mode = -1;  // a new file gets the default bits (umask applies)
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // A rename would replace the link itself and leave its target untouched, so a link is refused
    // up front.
    if (S_ISLNK(st.st_mode)) return os_err(ELOOP);
    if (S_ISDIR(st.st_mode)) return os_err(EISDIR);
    if (!S_ISREG(st.st_mode)) return Error(ErrorKind::InvalidInput, "not a regular file");
    // Keeps the permission, setuid, setgid and sticky bits; a file with 0640 is replaced by one
    // with 0640.
    mode = static_cast<int>(st.st_mode & 07777);
  } else if (errno != ENOENT) {
    return os_err(errno);
  }

  auto tmp = write_temp(dirfd, name, bytes, mode);
  if (!tmp) return tmp.error();
  if (::renameat(dirfd, tmp->c_str(), dirfd, name.c_str()) != 0) {
    // errno is saved first because the cleanup unlink may overwrite it.
    int err = errno;
    ::unlinkat(dirfd, tmp->c_str(), 0);
    return os_err(err);
  }
  ::fsync(dirfd);
  return {};
}

Status create_file_exclusive_no_links(const stdfs::path& path, std::string_view bytes) {
  note_blocking("write file", path.native());
  auto parent = open_parent(path);
  if (!parent) return parent.error();
  const int dirfd = parent->dir.get();
  auto tmp = write_temp(dirfd, parent->name, bytes, -1);
  if (!tmp) return tmp.error();
  // Renaming without replacing makes creation exclusive and the content
  // complete the moment the name appears.
  if (::renameat2(dirfd, tmp->c_str(), dirfd, parent->name.c_str(), RENAME_NOREPLACE) != 0) {
    int err = errno;
    ::unlinkat(dirfd, tmp->c_str(), 0);
    if (err != EINVAL && err != ENOSYS) return os_err(err);
    // File systems without the flag: create exclusively and write in place.
    UniqueFd fd(::openat(dirfd, parent->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) return os_err(errno);
    if (int werr = fs::write_all(fd.get(), bytes)) return os_err(werr);
  }
  ::fsync(dirfd);
  return {};
}

Status remove_file_no_links(const stdfs::path& path) {
  note_blocking("remove file", path.native());
  auto parent = open_parent(path);
  if (!parent) return parent.error();
  // With flags 0, unlinkat refuses folders, and it removes a link itself rather than its target.
  if (::unlinkat(parent->dir.get(), parent->name.c_str(), 0) != 0) return os_err(errno);
  return {};
}

}  // namespace vessarin::platform
