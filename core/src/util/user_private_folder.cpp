/*
 * Creates or adopts a per-user folder, and deletes trees by its own recursion. Adopting runs in a
 * fixed order: mkdir, open, then owner and mode checks on the open descriptor, with the mode
 * mended last, once ownership is proven. System failures carry the errno value in the Error, while
 * a refused path is PermissionDenied.
 */
#include "util/user_private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace vessarin {

namespace {

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

}  // namespace

std::filesystem::path user_private_folder_path(const std::filesystem::path& tmp) {
  return tmp / ("vessarin-" + std::to_string(static_cast<unsigned long>(::geteuid())));
}

Result<std::filesystem::path> ensure_user_private_folder(const std::filesystem::path& tmp) {
  const std::filesystem::path folder = user_private_folder_path(tmp);
  // EEXIST is not yet success: whatever already has the name goes through the same checks as a new
  // folder.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    const int code = errno;
    return Error(ErrorKind::Io, folder.string() + ": " + errno_text(code), code);
  }
  // Opened without following a link, then checked through the descriptor:
  // what is checked is what was opened, not a name swapped in meanwhile.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    if (code == ELOOP || code == ENOTDIR) {
      struct stat link_info {};
      // Both outcomes refuse the path; lstat only picks the message.
      if (::lstat(folder.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
        return Error(ErrorKind::PermissionDenied, folder.string() + " is a link");
      }
      return Error(ErrorKind::PermissionDenied, folder.string() + " is not a folder");
    }
    return Error(ErrorKind::Io, folder.string() + ": " + errno_text(code), code);
  }
  struct stat info {};
  const bool read = ::fstat(fd, &info) == 0;
  // Saved at once, because building the path below may change errno.
  const int stat_code = errno;
  // Outcomes are collected here so that the branches meet at the one close.
  Result<std::filesystem::path> out = folder;
  if (!read) {
    out = Error(ErrorKind::Io, folder.string() + ": " + errno_text(stat_code), stat_code);
  } else if (info.st_uid != ::geteuid()) {
    // The mask picks group and other bits: 0755 & 077 is 055, so the mode is reset to 0700.
    out = Error(ErrorKind::PermissionDenied, folder.string() + " belongs to another user");
  } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    const int code = errno;
    out = Error(ErrorKind::Io, folder.string() + ": " + errno_text(code), code);
  }
  ::close(fd);
  return out;
}

Status remove_tree_without_links(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
  if (ec || st.type() == std::filesystem::file_type::not_found) return {};
  if (st.type() == std::filesystem::file_type::directory) {
    std::filesystem::directory_iterator it(path, ec);
    if (ec) return Error(ErrorKind::Io, path.string() + ": " + ec.message());
    // Children go first, since remove takes only an empty folder.
    for (const std::filesystem::directory_entry& entry : it) {
      // Each child is looked at without following it: a link is removed
      // as a link.
      if (Status s = remove_tree_without_links(entry.path()); !s.ok()) return s;
    }
  }
  // False without an error means the path was already gone, which counts as success.
  if (!std::filesystem::remove(path, ec) && ec) return Error(ErrorKind::Io, path.string() + ": " + ec.message());
  return {};
}

}  // namespace vessarin
