/*
 * Checks where a path really leads before brain content is read or written. Both directions first
 * resolve root and folder and compare the results, then part ways: a read resolves the file's
 * links and tests where they end, while a write refuses any link below the folder. The access
 * itself goes through the no-links functions of the platform layer, which get the already resolved
 * path.
 */
#include "brain/base/confine.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "brain/base/write_lock.hpp"
#include "platform/confined_io.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain {

namespace {

Error refused(const stdfs::path& path, std::string_view why) {
  return Error(ErrorKind::InvalidInput, "refused " + path.string() + ": " + std::string(why));
}

// Separates a file that isn't there from one that may not be used: callers see NotFound,
// InvalidInput for a link loop, or Io for the rest.
Error resolve_error(const stdfs::path& path, const std::error_code& ec) {
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    return Error(ErrorKind::NotFound, path.string() + ": " + ec.message(), ec.value());
  }
  if (ec == std::errc::too_many_symbolic_link_levels) return refused(path, "a link loop");
  return Error(ErrorKind::Io, path.string() + ": " + ec.message(), ec.value());
}

stdfs::path joined(const stdfs::path& folder, const stdfs::path& path) {
  return path.is_absolute() ? path : folder / path;
}

// The canonical root and folder, with the folder inside the root.
Result<std::pair<stdfs::path, stdfs::path>> trusted_folder(const stdfs::path& root, const stdfs::path& folder) {
  std::error_code ec;
  // Both sides are resolved before they are compared. With root /w, a folder /w/b that links to /x
  // resolves to /x and is refused, though its text begins with /w.
  stdfs::path root_real = stdfs::canonical(root, ec);
  if (ec) return resolve_error(root, ec);
  stdfs::path folder_real = stdfs::canonical(folder, ec);
  if (ec) return resolve_error(folder, ec);
  if (!fs::path_within(root_real, folder_real)) return refused(folder, "the folder lies outside " + root.string());
  return std::pair{std::move(root_real), std::move(folder_real)};
}

}  // namespace

Result<std::string> read_inside(const stdfs::path& root, const stdfs::path& folder, const stdfs::path& path) {
  auto trusted = trusted_folder(root, folder);
  if (!trusted) return trusted.error();
  const stdfs::path target = joined(folder, path);
  std::error_code ec;
  const stdfs::path real = stdfs::canonical(target, ec);
  if (ec) return resolve_error(target, ec);
  if (!fs::path_within(trusted->second, real)) return refused(target, "it lies outside " + folder.string());
  // Opens the resolved path, not the one given, so a link that stays inside the folder works
  // although the open follows none.
  return platform::read_bytes_no_links(real);
}

Result<std::string> read_inside_with_retry(const stdfs::path& root, const stdfs::path& folder, const stdfs::path& path,
                                           const Clock& clock) {
  for (int failed = 0;;) {
    auto bytes = read_inside(root, folder, path);
    if (bytes) {
      if (!text::is_valid_utf8(*bytes)) {
        return Error(ErrorKind::InvalidData, joined(folder, path).string() + ": stream did not contain valid UTF-8");
      }
      return bytes;
    }
    ++failed;
    // Counts failures from 1. A lasting error, or a schedule that has run out, gives 0 and returns
    // the last error as it is.
    const int delay = is_transient_fs_error(bytes.error()) ? retry_delay_ms(failed) : 0;
    if (delay <= 0) return bytes;
    clock.sleep_ms(delay);
  }
}

Result<stdfs::path> write_target_inside(const stdfs::path& root, const stdfs::path& folder, const stdfs::path& path) {
  auto trusted = trusted_folder(root, folder);
  if (!trusted) return trusted.error();
  const stdfs::path target = joined(folder, path);
  // Compares the paths as given, then the loop rebuilds the remainder on the resolved folder. An
  // empty remainder means the folder itself, which is no file to write.
  const auto below = fs::path_below(folder, target);
  if (!below || below->empty()) return refused(target, "it lies outside " + folder.string());
  stdfs::path at = trusted->second;
  for (const stdfs::path& part : *below) {
    at /= part;
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      // Goes on rather than stopping, so the remaining parts are still appended to the returned
      // path.
      if (errno == ENOENT) continue;
      return fs::os_error(errno, at.string());
    }
    if (S_ISLNK(st.st_mode)) return refused(target, "a symbolic link sits at " + at.string());
  }
  return at;
}

Status write_inside(const stdfs::path& root, const stdfs::path& folder, const stdfs::path& path,
                    std::string_view bytes) {
  auto target = write_target_inside(root, folder, path);
  if (!target) return target.error();
  // Missing folders are created only after the target has passed the checks.
  if (auto st = platform::create_dirs_no_links(target->parent_path()); !st) return st;
  return platform::write_file_no_links(*target, bytes);
}

}  // namespace vessarin::brain
