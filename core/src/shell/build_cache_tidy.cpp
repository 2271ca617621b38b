#include "shell/build_cache_tidy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "shell/build_isolation.hpp"

namespace vessarin::shell {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* kProfiles[] = {"debug", "release"};
constexpr const char* kArtifactKinds[] = {"deps", "build", ".fingerprint"};
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// A regular file as lstat sees it: size and last-write time (nanoseconds
// since the epoch).
struct FileEntry {
  stdfs::path path;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
};

enum class Kind { Missing, Folder, Regular, Other };

struct Stat {
  Kind kind = Kind::Missing;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
};

Stat lstat_of(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  Stat out;
  out.kind = S_ISDIR(st.st_mode) ? Kind::Folder : S_ISREG(st.st_mode) ? Kind::Regular : Kind::Other;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNanosPerSecond + st.st_mtim.tv_nsec;
  return out;
}

bool is_real_folder(const stdfs::path& path) { return lstat_of(path).kind == Kind::Folder; }

// Depth first over an explicit stack from `root` (a real folder): every
// regular file to `file`, every folder below the root to `folder` when given
// (a folder before anything inside it). Links are neither entered nor
// reported; what cannot be listed or read is skipped.
void walk(const stdfs::path& root, const std::function<void(FileEntry&&)>& file,
          const std::function<void(const stdfs::path&)>& folder = {}) {
  std::vector<stdfs::path> stack{root};
  while (!stack.empty()) {
    const stdfs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const Stat st = lstat_of(it->path());
      if (st.kind == Kind::Folder) {
        if (folder) folder(it->path());
        stack.push_back(it->path());
      } else if (st.kind == Kind::Regular) {
        file(FileEntry{it->path(), st.size, st.mtime_ns});
      }
    }
  }
}

// One pass's removals and whether the stop flag ended it.
struct Removed {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool stopped = false;
};

class Job {
 public:
  explicit Job(const PruneControl& control) : control_(control) {}

  bool stopped() const { return stopped_; }

  // Removes one file when the stop flag allows; true when it went.
  bool remove_file(const FileEntry& f) {
    if (ask_stop()) return false;
    return ::unlink(f.path.c_str()) == 0;
  }
  void remove_empty_folder(const stdfs::path& dir) {
    if (ask_stop()) return;
    (void)::rmdir(dir.c_str());
  }

  std::int64_t now_ns() const {
    const auto now = control_.now ? control_.now() : std::chrono::system_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  }

 private:
  bool ask_stop() {
    if (!stopped_ && control_.stop && control_.stop()) stopped_ = true;
    return stopped_;
  }

  const PruneControl& control_;
  bool stopped_ = false;
};

// The incremental folder's regular files, then its emptied folders deepest
// first; links and what they keep stay.
Removed drop_incremental(Job& job, const stdfs::path& incremental) {
  std::vector<FileEntry> files;
  std::vector<stdfs::path> folders;
  std::uint64_t size = 0;
  walk(incremental, [&](FileEntry&& f) {
    size += f.size;
    files.push_back(std::move(f));
  }, [&](const stdfs::path& dir) { folders.push_back(dir); });
  Removed out;
  if (size == 0) return out;
  for (const FileEntry& f : files) {
    if (job.remove_file(f)) {
      ++out.files;
      out.bytes += f.size;
    }
    if (job.stopped()) return out;
  }
  // Each folder was found before the folders inside it.
  for (auto it = folders.rbegin(); it != folders.rend() && !job.stopped(); ++it) job.remove_empty_folder(*it);
  if (!job.stopped()) job.remove_empty_folder(incremental);
  return out;
}

Removed sweep(Job& job, const stdfs::path& artifacts, std::int64_t cutoff_ns) {
  Removed out;
  std::vector<FileEntry> old;
  walk(artifacts, [&](FileEntry&& f) {
    if (f.mtime_ns < cutoff_ns) old.push_back(std::move(f));
  });
  for (const FileEntry& f : old) {
    if (job.remove_file(f)) {
      ++out.files;
      out.bytes += f.size;
    }
    if (job.stopped()) break;
  }
  return out;
}

Removed evict_oldest(Job& job, const stdfs::path& folder, std::uint64_t excess) {
  std::vector<FileEntry> files;
  for (const char* profile : kProfiles) {
    for (const char* kind : kArtifactKinds) {
      const stdfs::path artifacts = folder / profile / kind;
      if (is_real_folder(artifacts)) walk(artifacts, [&](FileEntry&& f) { files.push_back(std::move(f)); });
    }
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const FileEntry& a, const FileEntry& b) { return a.mtime_ns < b.mtime_ns; });
  Removed out;
  for (const FileEntry& f : files) {
    if (excess == 0) break;
    if (job.remove_file(f)) {
      excess -= std::min(excess, f.size);
      ++out.files;
      out.bytes += f.size;
    }
    if (job.stopped()) break;
  }
  return out;
}

// Creates or truncates the marker and dates it now. A link in its place is
// not followed; a folder there, or any other failure, leaves it as it is.
void write_marker(const stdfs::path& folder) {
  const stdfs::path marker = folder / kPruneMarker;
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)::futimens(fd, nullptr);
  (void)::close(fd);
}

// One cache folder; false when the stop flag ended the job inside it.
bool prune_one(Job& job, const stdfs::path& folder, std::vector<PruneReport>& reports) {
  if (!is_real_folder(folder) || lstat_of(folder / kCacheDirTag).kind != Kind::Regular) return true;
  PruneReport report;
  report.target = folder;
  auto add = [&](const Removed& r) {
    report.files += r.files;
    report.bytes += r.bytes;
  };

  for (const char* profile : kProfiles) {
    if (job.stopped()) break;
    const stdfs::path incremental = folder / profile / "incremental";
    if (!is_real_folder(incremental)) continue;
    const Removed r = drop_incremental(job, incremental);
    if (r.bytes == 0) continue;
    add(r);
    report.lines.push_back("dropped " + std::string(profile) + "/incremental (" + format_bytes(r.bytes) +
                           ") \u2014 edit-cycle state, no value across worktrees");
  }

  if (!job.stopped()) {
    const std::int64_t cutoff_ns = std::max<std::int64_t>(0, job.now_ns() - kSweepAgeSeconds * kNanosPerSecond);
    Removed swept;
    for (const char* profile : kProfiles) {
      for (const char* kind : kArtifactKinds) {
        if (job.stopped()) break;
        const stdfs::path artifacts = folder / profile / kind;
        if (!is_real_folder(artifacts)) continue;
        const Removed r = sweep(job, artifacts, cutoff_ns);
        swept.files += r.files;
        swept.bytes += r.bytes;
      }
    }
    if (swept.bytes != 0) {
      add(swept);
      report.lines.push_back("swept artifacts older than " + std::to_string(kSweepAgeSeconds / 86'400) + "d (" +
                             format_bytes(swept.bytes) + ")");
    }
  }

  if (!job.stopped()) {
    const std::uint64_t size = dir_size_bytes(folder);
    if (size > kCacheCapBytes) {
      const Removed r = evict_oldest(job, folder, size - kCacheCapBytes);
      if (r.bytes != 0) {
        add(r);
        report.lines.push_back("cache was over the " + format_bytes(kCacheCapBytes) + " cap \u2014 evicted the " +
                               std::to_string(r.files) + " oldest artifacts (" + format_bytes(r.bytes) + ")");
      }
    }
  }

  // What went is reported even when the job stopped here, but the folder is
  // not marked done: its tidy is due again.
  if (!job.stopped()) write_marker(folder);
  if (report.files != 0 || report.bytes != 0) reports.push_back(std::move(report));
  return !job.stopped();
}

}  // namespace

std::vector<PruneReport> prune_cache_folders(const std::vector<stdfs::path>& folders, const PruneControl& control) {
  Job job(control);
  std::vector<PruneReport> reports;
  for (const stdfs::path& folder : folders) {
    if (!prune_one(job, folder, reports)) break;
  }
  return reports;
}

std::vector<PruneReport> prune_build_cache(const stdfs::path& workspace_root, const PruneControl& control) {
  return prune_cache_folders(list_swarm_targets(workspace_root), control);
}

bool build_cache_tidy_due(const std::vector<stdfs::path>& folders, std::chrono::system_clock::time_point now) {
  const std::int64_t now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  for (const stdfs::path& folder : folders) {
    const Stat marker = lstat_of(folder / kPruneMarker);
    if (marker.kind != Kind::Regular) return true;
    if (marker.mtime_ns > now_ns) return true;
    if (now_ns - marker.mtime_ns > kPruneMarkerFreshSeconds * kNanosPerSecond) return true;
  }
  return false;
}

std::optional<std::string> build_cache_notice(const std::vector<PruneReport>& reports) {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::string joined;
  for (const PruneReport& r : reports) {
    bytes += r.bytes;
    files += r.files;
    for (const std::string& line : r.lines) {
      if (!joined.empty()) joined += "; ";
      joined += line;
    }
  }
  if (bytes == 0) return std::nullopt;
  return "Tidied the build cache \u2014 reclaimed " + format_bytes(bytes) + " across " + std::to_string(files) +
         " files. " + joined + ". Nothing was lost: cargo rebuilds anything it still needs.";
}

}  // namespace vessarin::shell
