// Whether a project's brain has been started, and whether its folder still
// looks brand new. The start offer of the window asks both: a project is
// started once its brain folder holds "initialized.json"; a folder counts as
// new when, within its first 80 entries and one level into its first 8
// ordinary sub-folders, it holds no project manifest, no .csproj or .sln file
// and no source file. Reading a huge folder stops at the 80th entry, so the
// test reads at most 80 + 8 × 80 entries.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace vessarin {
class BlockingPool;
}

namespace vessarin::workspace {

namespace stdfs = std::filesystem;

inline constexpr std::size_t kNewnessEntryLimit = 80;
inline constexpr std::size_t kNewnessSubfolderLimit = 8;
// The marker's bytes: the flag and a line feed.
inline constexpr std::string_view kInitializedMarker = "{\"initialized\":true}\n";

// True when `folder` looks empty or brand new (an unlistable folder does);
// `look_into_subfolders` also tests the first 8 ordinary sub-folders.
bool project_looks_new(const stdfs::path& folder, bool look_into_subfolders);

// "initialized.json" in the brain folder of `workspace`.
stdfs::path initialized_marker_path(const stdfs::path& workspace);
// Whether that marker exists.
bool project_initialized(const stdfs::path& workspace);

// The two kickoff prompts the start offer hands a chat: for a new folder,
// and for an existing code base.
std::string_view start_project_prompt();
std::string_view initialize_project_prompt();

// Writes the marker once (its folder made; an existing file left as it is;
// failures ignored).
void write_initialized_marker(const stdfs::path& workspace);

// `project_looks_new` of a root, kept until the root or the folder's
// modification time changes. The time is read at most once per `recheck`
// seconds of the caller's clock. With a pool set (`scan_on`), the listing
// (up to 720 entries) runs there and the answer is nothing until the first
// scan of a root comes back, `wake` being called when one does; without one
// the caller's thread lists the folder.
class FolderNewnessCache {
 public:
  void scan_on(BlockingPool* pool, std::function<void()> wake);
  std::optional<bool> is_new_folder(const stdfs::path& root, double now, double recheck = 1.0);
  // How many times the folder was scanned (tests count rescans).
  std::size_t scans() const { return scans_; }

 private:
  // A scan's answer, filled on the pool before the window is woken.
  struct Scan {
    std::mutex mu;
    std::optional<bool> answer;
  };

  void take_finished_scan();

  BlockingPool* pool_ = nullptr;
  std::function<void()> wake_;
  std::optional<stdfs::path> root_;
  std::optional<stdfs::file_time_type> mtime_;
  double checked_at_ = 0;
  std::optional<bool> answer_;
  std::shared_ptr<Scan> running_;
  std::optional<stdfs::path> running_root_;
  std::size_t scans_ = 0;
};

// Whether a root's brain was started (its marker exists), read once per
// root: on the pool once `read_on` gave one (none until the read answers),
// else at once.
class InitialisedMarkerCache {
 public:
  void read_on(BlockingPool* pool, std::function<void()> wake);
  std::optional<bool> is_initialized(const stdfs::path& root);
  // The root was started here: known at once, whatever a read still out says.
  void mark_initialized(const stdfs::path& root);
  std::size_t reads() const { return reads_; }

 private:
  struct Read {
    std::mutex mu;
    std::optional<bool> answer;
  };
  BlockingPool* pool_ = nullptr;
  std::function<void()> wake_;
  std::optional<stdfs::path> root_;
  std::optional<bool> answer_;
  std::shared_ptr<Read> running_;
  std::size_t reads_ = 0;
};

}  // namespace vessarin::workspace
