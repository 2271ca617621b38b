/*
 * Turns kernel file events into changed paths and decides which folders of a workspace get a
 * watch. watch_directory_tree walks down from a folder, asks is_watch_ignored_path before
 * registering it, and hands it to a DirectoryWatcher; InotifyWatcher files it in folders_ under
 * the kernel's descriptor. read_changes later looks the descriptors up in that map to rebuild full
 * paths, so an event whose descriptor has no entry there is dropped.
 */
#include "git/base/workspace_watch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::git {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make the kernel refuse a folder that was swapped for a file or a
// link after the walk had looked at it.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_DONT_FOLLOW;

// The components of `path` below `root`, or nullopt when it does not lie
// below it. Compared lexically: a changed path may no longer exist.
std::optional<std::vector<std::string>> components_below(const stdfs::path& root, const stdfs::path& path) {
  const std::optional<stdfs::path> below = fs::path_below(root, path);
  if (!below) return std::nullopt;
  std::vector<std::string> parts;
  for (const stdfs::path& part : *below) parts.push_back(part.string());
  return parts;
}

}  // namespace

Result<std::unique_ptr<InotifyWatcher>> InotifyWatcher::create() {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return fs::os_error(errno, "inotify_init1");
  return std::unique_ptr<InotifyWatcher>(new InotifyWatcher(std::move(fd)));
}

Status InotifyWatcher::watch_folder(const stdfs::path& folder) {
  const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), kWatchMask);
  if (wd < 0) return fs::os_error(errno, folder.string());
  // inotify hands back the same descriptor for a folder it already watches, so registering one
  // twice replaces the entry and watch_count stays right.
  folders_[wd] = folder;
  return {};
}

std::vector<stdfs::path> InotifyWatcher::watched_folders() const {
  std::vector<stdfs::path> out;
  out.reserve(folders_.size());
  for (const auto& [wd, folder] : folders_) out.push_back(folder);
  return out;
}

std::vector<stdfs::path> InotifyWatcher::read_changes(std::chrono::milliseconds timeout) {
  std::vector<stdfs::path> changes;
  pollfd pfd{fd_.get(), POLLIN, 0};
  int wait_ms = static_cast<int>(timeout.count());
  alignas(inotify_event) char buffer[16384];
  while (::poll(&pfd, 1, wait_ms) > 0) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
      // The step covers the header plus the padded name: 16 bytes and a len of 16 move on by 32.
      // It is taken before the checks so that each `continue` lands on the next record.
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      // An overflow record carries no real watch descriptor, so it has to be caught before the
      // lookup.
      if (ev->mask & IN_Q_OVERFLOW) {
        overflowed_ = true;
        continue;
      }
      // The kernel sends this when a watch is gone, for example after its folder was deleted.
      if (ev->mask & IN_IGNORED) {
        folders_.erase(ev->wd);
        continue;
      }
      auto it = folders_.find(ev->wd);
      if (it == folders_.end()) continue;
      // The name is padded with NULs, which the std::string constructor stops at. A len of 0 means
      // the event concerns the watched folder itself.
      changes.push_back(ev->len > 0 ? it->second / std::string(ev->name) : it->second);
    }
    wait_ms = 0;  // collect what is queued already, then return
  }
  return changes;
}

bool is_watch_ignored_path(const stdfs::path& root, const stdfs::path& path) {
  auto below = components_below(root, path);
  if (!below) return false;
  std::vector<std::string> parts;
  for (std::string& part : *below) {
    if (text::is_valid_utf8(part)) parts.push_back(std::move(part));
  }
  if (parts.empty()) return false;
  if (parts[0] == ".vessarin" || parts[0] == ".halvicor") return true;
  for (const std::string& part : parts) {
    for (const char* name : kIgnoredWatchNames) {
      if (part == name) return true;
    }
  }
  // Only these two branches of .git are cut off; `.git/refs/heads/main` stays visible, which
  // is_git_metadata_change depends on.
  return parts[0] == ".git" && parts.size() > 1 && (parts[1] == "lfs" || parts[1] == "objects");
}

WatchTreeReport watch_directory_tree(DirectoryWatcher& watcher, const stdfs::path& root, const stdfs::path& folder) {
  WatchTreeReport report;
  if (is_watch_ignored_path(root, folder)) return report;
  if (const Status watched = watcher.watch_folder(folder); watched) {
    ++report.watched;
  } else if (watched.error().os_code == ENOSPC) {
    // The walk goes on after a refusal, so each refused sub-folder adds to the count.
    ++report.over_limit;
  }
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  if (ec) return report;
  for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return report;
    std::error_code type_ec;
    // symlink_status: a link to a folder is not a folder here.
    if (stdfs::is_directory(it->symlink_status(type_ec)) && !type_ec) {
      report += watch_directory_tree(watcher, root, it->path());
    }
  }
  return report;
}

bool is_git_metadata_change(const stdfs::path& root, const stdfs::path& path) {
  auto below = components_below(root, path);
  if (!below || below->size() < 2) return false;
  const auto& parts = *below;
  return parts[0] == ".git" && (parts[1] == "HEAD" || parts[1] == "refs" || parts[1] == "packed-refs");
}

}  // namespace vessarin::git
