/*
 * Reads files from disk together with what is needed to notice later changes, and replaces files
 * through a temporary with retries. Reads open without blocking, check the opened descriptor and
 * report failures as values, so a missing file, a folder and an unreadable file stay distinct
 * where the caller needs that. Writes prepare the folder, choose the permissions, clear
 * temporaries left by dead processes and then try again for as long as the error looks passing.
 * The temporary's name carries the writer's process id, and both the naming and the clearing rely
 * on that layout. Error texts come from fixed tables, so they do not depend on the locale.
 */
#include "editor/base/disk_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "platform/process.hpp"
#include "util/blocking_check.hpp"
#include "util/fnv.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::editor {

namespace {

constexpr std::string_view kTempSuffix = ".vessarin-tmp";
constexpr int kWriteAttempts = 8;
// The pause doubles up to the longest: 2, 4, 8, 16, 32, 64 and 64 ms between eight attempts, 190
// ms in all.
constexpr std::int64_t kFirstPauseMs = 2;
constexpr std::int64_t kLongestPauseMs = 64;
constexpr int kMaxLinkHops = 40;
// Leaves room for the rest of the name: two dots around the stem, a 7-digit process id, a dot, 19
// digits of time and the 13-byte suffix make 242 bytes.
constexpr std::size_t kTempNameStemBytes = 200;

// Used only for errors without a system code; the others get the finer text of
// errno_class_description.
std::string_view kind_description(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound:
      return "entity not found";
    case ErrorKind::PermissionDenied:
      return "permission denied";
    case ErrorKind::InvalidData:
      return "invalid data";
    case ErrorKind::InvalidInput:
      return "invalid input parameter";
    case ErrorKind::WouldBlock:
      return "operation would block";
    case ErrorKind::TimedOut:
      return "timed out";
    case ErrorKind::Cancelled:
      return "operation cancelled";
    case ErrorKind::Io:
    case ErrorKind::Other:
      break;
  }
  return "other error";
}

std::optional<std::uint64_t> stat_modified_ms(const struct stat& st) {
  // A time before 1970 has no unsigned form and is reported as unknown. Otherwise 5 s and
  // 250000000 ns give 5250.
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  const auto secs = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  const auto millis = static_cast<std::uint64_t>(st.st_mtim.tv_nsec / 1'000'000);
  // Saturates rather than wraps for a time no clock will reach.
  if (secs > (UINT64_MAX - millis) / 1000) return UINT64_MAX;
  return secs * 1000 + millis;
}

std::int64_t timespec_ns(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

// The change time is kept beside the modification time because a program can set the latter back,
// while the system updates the former itself on each change to the file.
FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  id.modified_ns = timespec_ns(st.st_mtim);
  id.changed_ns = timespec_ns(st.st_ctim);
  return id;
}

DiskFailed failed_errno(int code) { return DiskFailed{io_error_brief(fs::os_error(code, ""))}; }

// Picks the errors that may pass by themselves, such as a file another program holds for a moment.
// A full disk or a missing folder fails at once. Code 0 means no system error was recorded, so the
// kind decides.
bool retried(const Error& error) {
  switch (error.os_code) {
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
      return true;
    case 0:
      return error.kind == ErrorKind::PermissionDenied;
    default:
      return false;
  }
}

std::uint64_t epoch_ns_now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// Empty text is refused, so a name with nothing between its dots does not count as a temporary.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the temporaries of `file_name` in `folder` that a writer left when
// it died mid-write (a kill leaves no chance to remove them). A name whose
// process still runs is kept: it may be a write in progress.
void remove_dead_writers_temporaries(const stdfs::path& folder, const std::string& file_name) {
  DIR* dir = ::opendir(folder.c_str());
  // Clearing up is optional: if the folder cannot be listed, the write still goes ahead.
  if (dir == nullptr) return;
  const std::string prefix = "." + file_name + ".";
  const long own = static_cast<long>(::getpid());
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    // The length test keeps prefix and suffix from overlapping, without which the subtraction for
    // `middle` could wrap around.
    if (name.size() <= prefix.size() + kTempSuffix.size() || !name.starts_with(prefix) || !name.ends_with(kTempSuffix)) {
      continue;
    }
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - kTempSuffix.size());
    const std::size_t dot = middle.find('.');
    // Only digits, one dot and digits count as ours. For the file "a", the name
    // ".a.txt.42.17.vessarin-tmp" also fits prefix and suffix, but its middle starts with "txt",
    // so the temporary of "a.txt" is left alone.
    if (dot == std::string_view::npos || !all_digits(middle.substr(0, dot)) || !all_digits(middle.substr(dot + 1))) {
      continue;
    }
    const std::string_view pid_text = middle.substr(0, dot);
    // Nine digits fit both the long and the int below, so neither std::stol nor the cast can
    // overflow.
    if (pid_text.size() > 9) continue;
    const long pid = std::stol(std::string(pid_text));
    // Names with our own id stay, since another thread of this program may be writing one.
    if (pid == own || pid <= 0 || platform::process_alive(static_cast<int>(pid))) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

// Has no modification time, as the bytes need not come from a file. FNV-1a works byte by byte, so
// the hash agrees with the one read_disk_state builds in chunks from the same bytes.
DiskStamp stamp_of(std::string_view bytes) { return DiskStamp{std::nullopt, bytes.size(), fnv1a64(bytes)}; }

DiskState read_disk_state(const stdfs::path& path) {
  note_blocking("read file", path.native());
  // Non-blocking, so opening a FIFO without a writer returns at once.
  const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (raw < 0) {
    // Only ENOENT counts as missing. A path that runs through a plain file, for example, gives
    // ENOTDIR and is a failure.
    if (errno == ENOENT) return DiskMissing{};
    return failed_errno(errno);
  }
  UniqueFd fd(raw);
  struct stat st;
  // Asks the open descriptor, not the path, so the answer belongs to the file being read even if
  // the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return failed_errno(errno);
  // Opening a folder for reading succeeds, so it has to be caught here to get its own message.
  if (S_ISDIR(st.st_mode)) return failed_errno(EISDIR);
  if (!S_ISREG(st.st_mode)) return DiskFailed{"not a regular file"};

  DiskPresent present;
  present.identity = identity_of(st);
  // A file that grows while it is read (a log) is read to the size it had
  // when opened: a writer faster than the hash would otherwise keep the read
  // going without end. Files that tell no size (some system files) are read
  // to their end.
  const std::size_t size_at_open = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  present.bytes.reserve(size_at_open);
  Fnv1a64 hash;
  char buf[64 * 1024];
  for (;;) {
    std::size_t want = sizeof buf;
    if (size_at_open > 0) {
      if (present.bytes.size() >= size_at_open) break;
      // For 100000 bytes at open the reads ask for 65536 and then 34464, and what was appended
      // since is left out.
      want = std::min(want, size_at_open - present.bytes.size());
    }
    const ssize_t n = ::read(fd.get(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed_errno(errno);
    }
    // Also ends the loop early when the file has shrunk; the stamp's length is then what was
    // really read.
    if (n == 0) break;
    const std::string_view chunk(buf, static_cast<std::size_t>(n));
    hash.write(chunk);
    present.bytes.append(chunk);
  }
  present.stamp.len = present.bytes.size();
  present.stamp.hash = hash.value();
  // Taken after the last read, while the identity was taken before the first. If this call fails
  // the text is still returned, only without a new time.
  if (::fstat(fd.get(), &st) == 0) present.stamp.modified_ms = stat_modified_ms(st);
  return present;
}

// Gives the start of a regular UTF-8 file, or nothing if it cannot be opened or read, is another
// kind of file or is not valid UTF-8. An empty file gives empty text, not nothing.
std::optional<std::string> read_text_prefix(const stdfs::path& path, std::size_t max_bytes) {
  note_blocking("read file", path.native());
  const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (raw < 0) return std::nullopt;
  UniqueFd fd(raw);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes(max_bytes, '\0');
  std::size_t got = 0;
  // A single read may return less than asked, so it goes on until the buffer is full or the file
  // ends.
  while (got < max_bytes) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, max_bytes - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  // A full buffer is treated as cut, even if the file happens to end right there. With a limit of
  // 8, "ab\ncdefgh" becomes "ab\n".
  if (got == max_bytes) {
    // The read may end inside a line or a character: the text ends with the
    // last whole line, or, in one long line, the last whole character.
    if (const std::size_t nl = bytes.rfind('\n'); nl != std::string::npos) {
      bytes.resize(nl + 1);
    } else {
      // A character cut by the read's end goes; anything else malformed is
      // for the check below to refuse.
      std::size_t tail = 0;
      // Steps back over continuation bytes, at most three because a UTF-8 character has at most
      // four bytes.
      while (tail < 3 && tail < bytes.size() &&
             (static_cast<unsigned char>(bytes[bytes.size() - 1 - tail]) & 0xC0) == 0x80) {
        ++tail;
      }
      std::size_t keep = bytes.size();
      if (tail < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[bytes.size() - 1 - tail]);
        const std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Compares the bytes present with the length the lead byte announces. "abc€" read to 5
        // bytes ends in E2 82: one continuation byte, so 2 of 3 are there and the text is cut back
        // to "abc".
        if (lead >= 0xC0 && tail + 1 < want) keep = bytes.size() - 1 - tail;
      }
      bytes.resize(keep);
    }
  }
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

std::optional<FileIdentity> file_identity(const stdfs::path& path) {
  struct stat st;
  // stat follows links, so the identity is that of the file a link points to.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return identity_of(st);
}

// Unlike file_identity, this also answers for folders and other kinds of file.
std::optional<std::uint64_t> file_modified_ms(const stdfs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stat_modified_ms(st);
}

// The result points into the caller's bytes, which must outlive it.
std::optional<std::string_view> utf8_text(std::string_view bytes) {
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

std::string truncate_preview(std::string_view text) {
  const std::string_view head = text::take_chars(text, kPreviewChars);
  std::string out(head);
  // `head` is the start of `text`, so a shorter byte length means something was left out; text
  // that fits gets no ellipsis.
  if (head.size() < text.size()) out += "\n\u2026";
  return out;
}

std::string_view errno_class_description(int code) {
  switch (code) {
    case ENOENT:
      return "entity not found";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EEXIST:
      return "entity already exists";
    case EAGAIN:
      return "operation would block";
    case ENOTDIR:
      return "not a directory";
    case EISDIR:
      return "is a directory";
    case ENOTEMPTY:
      return "directory not empty";
    case EROFS:
      return "read-only filesystem or storage medium";
    case ELOOP:
      return "filesystem loop or indirection limit (e.g. symlink loop)";
    case ESTALE:
      return "stale network file handle";
    case EINVAL:
      return "invalid input parameter";
    case ETIMEDOUT:
      return "timed out";
    case ENOSPC:
      return "no storage space";
    case ESPIPE:
      return "seek on unseekable file";
    case EDQUOT:
      return "filesystem quota exceeded";
    case EFBIG:
      return "file too large";
    case EBUSY:
      return "resource busy";
    case ETXTBSY:
      return "executable file busy";
    case EDEADLK:
      return "deadlock";
    case EXDEV:
      return "cross-device link or rename";
    case EMLINK:
      return "too many links";
    case ENAMETOOLONG:
      return "invalid filename";
    case E2BIG:
      return "argument list too long";
    case EINTR:
      return "operation interrupted";
    case ENOSYS:
      return "unsupported";
    case ENOMEM:
      return "out of memory";
    case EPIPE:
      return "broken pipe";
    default:
      return "uncategorized error";
  }
}

std::string io_error_brief(const Error& error) {
  // The number keeps apart codes that share a text: on Linux EACCES gives "permission denied (os
  // 13)" and EPERM "permission denied (os 1)".
  if (error.os_code != 0) {
    return std::string(errno_class_description(error.os_code)) + " (os " + std::to_string(error.os_code) + ")";
  }
  return std::string(kind_description(error.kind));
}

// For "a.txt", 4242 and 17 this gives ".a.txt.4242.17.vessarin-tmp".
// remove_dead_writers_temporaries takes the same layout apart, so the two must change together.
std::string atomic_temp_name(std::string_view file_name, long pid, std::uint64_t epoch_ns) {
  std::string name = ".";
  name += file_name;
  name += ".";
  name += std::to_string(pid);
  name += ".";
  name += std::to_string(epoch_ns);
  name += kTempSuffix;
  return name;
}

Status write_file_atomic(const stdfs::path& path, std::string_view bytes, const AtomicWriteOptions& options) {
  const Clock& clock = options.clock != nullptr ? *options.clock : system_clock();
  stdfs::path parent = path.parent_path();
  // A bare file name has no parent part; it means the current folder.
  if (parent.empty()) parent = ".";
  struct stat st;
  if (::stat(parent.c_str(), &st) != 0) {
    std::error_code ec;
    stdfs::create_directories(parent, ec);
    if (ec) return fs::os_error(ec.value(), "cannot create folder " + parent.string());
  }

  unsigned mode = options.new_file_mode & 07777;
  // Replaces the mode for new files by that of the file already there, so saving keeps its
  // permissions. The mask drops the file type bits: 0100644 becomes 0644.
  if (options.keep_existing_mode && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

  std::string file_name = path.filename().native();
  if (file_name.empty()) file_name = "file";
  // A long name would make the temporary's name too long for the folder
  // (255 bytes), and the file could never be saved: its temporaries carry
  // the name's first 200 bytes.
  if (file_name.size() > kTempNameStemBytes) file_name.resize(kTempNameStemBytes);
  // Must get the shortened name, the same one the temporaries below are built from, or leftovers
  // of long names would not be found.
  remove_dead_writers_temporaries(parent, file_name);

  fs::WriteOptions write;
  write.create_parents = false;
  write.mode = mode;
  write.sync = true;
  std::int64_t pause = kFirstPauseMs;
  Status last;
  for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
    // Named afresh for each attempt, with the current time, so a retry does not depend on the name
    // the failed one used.
    write.temp_name = atomic_temp_name(file_name, static_cast<long>(::getpid()), epoch_ns_now());
    last = fs::write_file_atomic(path, bytes, write);
    if (last.ok()) return last;
    // Leaves before sleeping, so the last attempt or a lasting error is reported without another
    // pause.
    if (attempt == kWriteAttempts || !retried(last.error())) break;
    clock.sleep_ms(pause);
    pause = std::min(pause * 2, kLongestPauseMs);
  }
  return last;
}

// Follows links at the end of the path one by one, up to 40 of them; a longer chain or a loop ends
// in ELOOP. A path that does not exist is returned as it stands, so a dangling link gives the
// place it points to.
Result<stdfs::path> resolve_link_target(const stdfs::path& path) {
  stdfs::path current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::error_code ec;
    const stdfs::path target = stdfs::read_symlink(current, ec);
    if (ec) return fs::os_error(ec.value(), "cannot read the link " + current.string());
    // A relative target counts from the folder of the link, not from the current one: /a/b/link to
    // ../c.txt gives /a/c.txt.
    current = target.is_absolute() ? target : (current.parent_path() / target).lexically_normal();
  }
  return fs::os_error(ELOOP, "cannot follow the links of " + path.string());
}

}  // namespace vessarin::editor
