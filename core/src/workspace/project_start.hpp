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
#include <optional>
#include <string_view>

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
// seconds of the caller's clock.
class FolderNewnessCache {
 public:
  bool is_new_folder(const stdfs::path& root, double now, double recheck = 1.0);
  // How many times the folder was scanned (tests count rescans).
  std::size_t scans() const { return scans_; }

 private:
  std::optional<stdfs::path> root_;
  std::optional<stdfs::file_time_type> mtime_;
  double checked_at_ = 0;
  bool answer_ = true;
  std::size_t scans_ = 0;
};

}  // namespace vessarin::workspace
