/*
 * Reads whole files, replaces files by renaming a finished temporary file over them, appends
 * lines, and compares paths by component to tell whether one lies below another. The JSON state
 * functions build on these: loading reads, parses and optionally validates, then renames a damaged
 * file aside, while saving serialises and uses the atomic write. System failures are mapped from
 * errno to an ErrorKind with the number kept beside it. The functions that read or write file
 * contents announce themselves as blocking before they touch the disk.
 */
#include "util/fs.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/blocking_check.hpp"
#include "util/encoding.hpp"
#include "util/time.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::fs {

namespace {

std::string quoted(const stdfs::path& path) { return "\"" + path.string() + "\""; }

// Makes a finished rename durable. Some file systems refuse fsync on a
// folder (EINVAL); the rename itself has still happened then.
void sync_folder(const stdfs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Best effort: neither a failed open nor a failed fsync is reported, because the rename already
  // stands.
  if (!fd) return;
  ::fsync(fd.get());
}

stdfs::path parent_or_dot(const stdfs::path& path) {
  // A bare name such as "a.txt" has an empty parent, which open would reject; "." names the same
  // folder.
  stdfs::path parent = path.parent_path();
  return parent.empty() ? stdfs::path(".") : parent;
}

Status ensure_folder(const stdfs::path& folder) {
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  if (ec) return os_error(ec.value(), "cannot create folder " + quoted(folder));
  return {};
}

// Renames without replacing an existing file. Falls back to a check and a
// plain rename on file systems without RENAME_NOREPLACE.
int rename_no_replace(const stdfs::path& from, const stdfs::path& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two codes mean the flag is not supported here, so the fallback runs. Any other code,
  // EEXIST included, is the final answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as a taken name.
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Appends `data` in one write call (the loop only goes on after a short write).
Status append_bytes(const stdfs::path& path, std::string_view data) {
  int raw = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  // The folder is created only after an open has failed for want of it, so the usual append costs
  // a single open.
  if (raw < 0 && errno == ENOENT) {
    if (auto st = ensure_folder(parent_or_dot(path)); !st) return st;
    raw = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }
  if (raw < 0) return os_error(errno, "cannot append to " + quoted(path));
  UniqueFd fd(raw);
  if (int err = write_all(fd.get(), data)) return os_error(err, "cannot append to " + quoted(path));
  // Some file systems report a failed write only at close, so success is not claimed before this.
  if (int err = fd.close_checked()) return os_error(err, "cannot append to " + quoted(path));
  return {};
}

}  // namespace

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // After a short write only the rest is sent: if 4 of 10 bytes were taken, the next pass writes
    // the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string unique_temp_name(std::string_view file_name) {
  // Eight random bytes: no two writers (threads or processes) draw the same
  // name, with no counter shared between them.
  std::string name = ".";
  name += file_name;
  name += ".tmp-";
  name += encoding::hex_encode(encoding::random_bytes(8));
  return name;
}

// Several codes share one kind, so the number is kept for callers that must tell them apart;
// loading JSON state, for one, treats ENOENT and ENOTDIR differently though both are NotFound.
Error os_error(int err, std::string_view what) {
  ErrorKind kind = ErrorKind::Io;
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      kind = ErrorKind::NotFound;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      kind = ErrorKind::PermissionDenied;
      break;
    case EAGAIN:
      kind = ErrorKind::WouldBlock;
      break;
    case ETIMEDOUT:
      kind = ErrorKind::TimedOut;
      break;
    case EINVAL:
    case ENAMETOOLONG:
    case EISDIR:
      kind = ErrorKind::InvalidInput;
      break;
    case ECANCELED:
      kind = ErrorKind::Cancelled;
      break;
    default:
      break;
  }
  std::string text(what);
  text += ": ";
  text += std::strerror(err);
  return Error(kind, std::move(text), err);
}

Result<std::string> read_file(const stdfs::path& path) {
  note_blocking("read file", path.native());
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) return os_error(errno, "cannot read " + quoted(path));
  UniqueFd fd(raw);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return os_error(errno, "cannot read " + quoted(path));
  // Opening a folder read-only succeeds, so it is turned away here with a clear error before the
  // first read.
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR, "cannot read " + quoted(path));

  std::string out;
  // The size is only a hint for the allocation. The loop reads to the end, so a file that reports
  // size 0 but has content still comes back whole.
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno, "cannot read " + quoted(path));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<std::string> read_regular_file(const stdfs::path& path, std::size_t max_bytes) {
  note_blocking("read file", path.native());
  // Gives the bare system text without path or action; os_error alone would leave a leading ": "
  // from the empty description.
  const auto system_error = [](int err) {
    Error e = os_error(err, "");
    e.message = std::strerror(err);
    return e;
  };
  const auto too_large = [max_bytes] {
    return Error(ErrorKind::InvalidData, "file is larger than " + std::to_string(max_bytes) + " bytes", EFBIG);
  };
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The type check below then
  // refuses it, as it does devices.
  int raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (raw < 0) return system_error(errno);
  UniqueFd fd(raw);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return system_error(errno);
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error(ErrorKind::InvalidInput, "not a regular file");
  // Refused before any memory is reserved. The bound is inclusive: with max_bytes 10, a file of 10
  // bytes is read and one of 11 is not.
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();

  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same bound.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return too_large();
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Status write_file_atomic(const stdfs::path& path, std::string_view bytes, const WriteOptions& options) {
  note_blocking("write file", path.native());
  // A path such as "dir/" ends in an empty name, which leaves nothing to rename onto.
  if (path.filename().empty()) return Error(ErrorKind::InvalidInput, "cannot write " + quoted(path) + ": not a file name");
  const stdfs::path folder = parent_or_dot(path);
  if (options.create_parents) {
    if (auto st = ensure_folder(folder); !st) return st;
  }

  // An existing file keeps any permission it lacks: an operator who narrowed
  // a file to 0600 does not get it widened again by the next save.
  mode_t mode = static_cast<mode_t>(options.mode & 07777);
  struct stat existing;
  // Masking can only take bits away: a requested 0644 over an existing 0600 gives 0600, and over
  // 0666 stays 0644. stat follows a link, so the mode of the file behind it counts.
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode &= existing.st_mode & 07777;

  stdfs::path temp;
  int raw = -1;
  // A name chosen by the caller gets one try, since a retry would meet the same file. Random names
  // are drawn again on a collision, up to 100 times.
  const int attempts = options.temp_name.empty() ? 100 : 1;
  for (int attempt = 0; attempt < attempts && raw < 0; ++attempt) {
    temp = folder / (options.temp_name.empty() ? unique_temp_name(path.filename().string()) : options.temp_name);
    // Created 0600 and widened by fchmod below, so a secret never sits in a
    // readable temporary file.
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only a taken name is worth another draw; any other failure would repeat.
    if (raw < 0 && errno != EEXIST) return os_error(errno, "cannot write " + quoted(path));
  }
  if (raw < 0) return os_error(EEXIST, "cannot write " + quoted(path));

  UniqueFd fd(raw);
  // Removes the temporary file and reports the failed step. The code is passed in by value, so an
  // unlink that changes errno does not alter the report. Each use comes before the rename has
  // succeeded, so the target still has its old content.
  auto fail = [&](int err, const char* step) -> Status {
    int saved = err;
    ::unlink(temp.c_str());
    return os_error(saved, std::string("cannot write ") + quoted(path) + " (" + step + ")");
  };

  if (int err = write_all(fd.get(), bytes)) return fail(err, "write");
  // fchmod is not subject to the umask, so the file gets exactly the bits worked out above.
  if (::fchmod(fd.get(), mode) != 0) return fail(errno, "set permissions");
  // The data must reach the disk before the rename does, or a crash could leave the final name on
  // an empty or partial file.
  if (options.sync && ::fsync(fd.get()) != 0) return fail(errno, "sync");
  // Closed before the rename, so a write error that shows up only now still leaves the old file in
  // place.
  if (int err = fd.close_checked()) return fail(err, "close");
  // The rename swaps the name in one step: a reader opens either the old file or the complete new
  // one. It needs both names on one file system, hence the temporary file in the target's folder.
  // A link at the path is itself replaced and the file behind it stays unchanged.
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno, "rename");
  if (options.sync) sync_folder(folder);
  return {};
}

Status append_line(const stdfs::path& path, std::string_view line) {
  note_blocking("append to file", path.native());
  // Line and newline share one buffer so that they go out in one write; with two writes, another
  // appender's text could land between them.
  std::string data;
  data.reserve(line.size() + 1);
  data.append(line);
  data.push_back('\n');
  return append_bytes(path, data);
}

Status append_lines(const stdfs::path& path, std::span<const std::string> lines) {
  note_blocking("append to file", path.native());
  // Returns before the open, so appending nothing does not create the file.
  if (lines.empty()) return {};
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  std::string data;
  data.reserve(size);
  for (const std::string& line : lines) {
    data += line;
    data.push_back('\n');
  }
  return append_bytes(path, data);
}

Result<stdfs::path> move_aside_corrupt(const stdfs::path& path, const Clock& clock) {
  note_blocking("move file aside", path.native());
  std::int64_t ms = clock.now_ms();
  // Two files broken within the same millisecond (or a clock that stands
  // still in tests) must not overwrite an earlier copy: take the next free
  // millisecond instead.
  for (int attempt = 0; attempt < 1000; ++attempt, ++ms) {
    stdfs::path target = path;
    // The suffix is added to the file name itself, so the copy stays in the same folder:
    // "state.json" at 1700 becomes "state.json.corrupt-1700", or "state.json.corrupt-1701" if that
    // name is taken.
    target += ".corrupt-" + std::to_string(ms);
    int err = rename_no_replace(path, target);
    if (err == 0) {
      sync_folder(parent_or_dot(path));
      return target;
    }
    if (err != EEXIST) return os_error(err, "cannot move " + quoted(path) + " aside");
  }
  return os_error(EEXIST, "cannot move " + quoted(path) + " aside");
}

Result<JsonLoad> load_json_state(const stdfs::path& path, const Clock& clock, const json::ParseOptions& options) {
  // The empty function tests as false, which skips the validation step.
  return load_json_state_checked(path, clock, {}, options);
}

Result<JsonLoad> load_json_state_checked(const stdfs::path& path, const Clock& clock,
                                         const std::function<Status(const Json&)>& validate,
                                         const json::ParseOptions& options) {
  auto text = read_file(path);
  if (!text) {
    // Only a missing file counts as a first start and gives an empty load. ENOTDIR is also
    // NotFound, but it means a parent is not a folder and is passed on as an error.
    if (text.error().kind == ErrorKind::NotFound && text.error().os_code == ENOENT) return JsonLoad{};
    return std::move(text).error();
  }

  auto parsed = json::parse(*text, options);
  std::string reason;
  if (!parsed) {
    reason = parsed.error().message;
  } else if (validate) {
    if (auto st = validate(*parsed); !st) reason = st.error().message;
  }
  if (reason.empty()) {
    JsonLoad out;
    out.value = std::move(parsed).value();
    return out;
  }

  // Damage counts as a successful load once the file has been moved: the result then carries the
  // new path and a message, and its value is left unset. If the move fails, the caller gets an
  // error instead, because the damaged file still sits at the path.
  auto moved = move_aside_corrupt(path, clock);
  if (!moved) {
    return Error(ErrorKind::InvalidData, quoted(path) + " is damaged (" + reason +
                                             ") and could not be moved aside: " + moved.error().message,
                 moved.error().os_code);
  }
  JsonLoad out;
  out.moved_to = *moved;
  out.problem = quoted(path) + " is damaged (" + reason + "); it was moved aside to " + quoted(*moved) +
                " and a fresh file will be used";
  return out;
}

Status save_json_state(const stdfs::path& path, const Json& value, const WriteOptions& options) {
  std::string text = json::dump_pretty(value);
  text.push_back('\n');
  return write_file_atomic(path, text, options);
}

namespace {

// The components of the lexically normal form, without the empty one a
// trailing separator leaves and without ".".
std::vector<stdfs::path> normal_components(const stdfs::path& p) {
  std::vector<stdfs::path> out;
  // Works on the text alone, without looking at links on disk: "a/./b/../c/" gives "a" and "c".
  for (const stdfs::path& part : p.lexically_normal()) {
    if (part.empty() || part.native() == ".") continue;
    out.push_back(part);
  }
  return out;
}

}  // namespace

std::optional<stdfs::path> path_below(const stdfs::path& root, const stdfs::path& path) {
  // An absolute and a relative path can't be compared without knowing the current folder, so a
  // mixed pair is refused, as is an empty path.
  if (root.empty() || path.empty() || root.has_root_directory() != path.has_root_directory()) return std::nullopt;
  const std::vector<stdfs::path> r = normal_components(root);
  const std::vector<stdfs::path> p = normal_components(path);
  if (p.size() < r.size()) return std::nullopt;
  // Whole components are compared, so "/data/ab" is not below "/data/a", which a plain string
  // prefix would accept.
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i].native() != p[i].native()) return std::nullopt;
  }
  // Stays empty when the path is the root itself, which is still a match and not nullopt. For root
  // "/srv/a", the path "/srv/a/b/../c" gives "c".
  stdfs::path below;
  for (std::size_t i = r.size(); i < p.size(); ++i) {
    // Only a relative path keeps "..", and only in front: one left here climbs
    // above the root.
    if (p[i].native() == "..") return std::nullopt;
    below /= p[i];
  }
  return below;
}

bool path_within(const stdfs::path& root, const stdfs::path& path) { return path_below(root, path).has_value(); }

// Resolves links on disk before comparing, because a link below the root can lead out of it and
// the textual check would not notice. weakly_canonical accepts trailing parts that do not exist
// yet, so a file about to be created can be tested. A path that can't be resolved counts as
// outside.
bool resolved_path_within(const stdfs::path& root, const stdfs::path& path) {
  std::error_code ec;
  const stdfs::path r = stdfs::weakly_canonical(root, ec);
  if (ec) return false;
  const stdfs::path p = stdfs::weakly_canonical(path, ec);
  if (ec) return false;
  return path_within(r, p);
}

std::optional<std::uint64_t> modified_ticks(const stdfs::path& path) {
  std::error_code ec;
  const auto t = stdfs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  // The unit and epoch are those of the library's file clock, so the number serves to detect a
  // change, not to show a date. A negative count wraps to a large unsigned value, and equal times
  // still give equal ticks.
  return static_cast<std::uint64_t>(t.time_since_epoch().count());
}

}  // namespace vessarin::fs
