// What of a brain folder goes into a backup bundle: the five categories and
// their entries, the copies between a brain folder and a bundle, the counts
// that summarise a brain (BrainSummary) and the bundle's manifest.json
// (BackupManifest). Copies never follow a symbolic link (a link is skipped)
// and never copy the derived ".index" folder, at any depth.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::brain {

namespace stdfs = std::filesystem;

enum class BrainBundleCategory : std::uint8_t { Memory, Skills, Agents, Artifacts, Progress };

// "memory", "skills", "agents", "artifacts", "progress".
std::string_view to_text(BrainBundleCategory category);
// The entries (relative to the brain folder) a category copies, in copy order.
const std::vector<std::string_view>& bundle_entries(BrainBundleCategory category);
// Exact, case-sensitive.
std::optional<BrainBundleCategory> parse_bundle_category(std::string_view name);
// The names that are categories, in the given order; others are skipped.
std::vector<BrainBundleCategory> parse_bundle_categories(const std::vector<std::string>& names);

struct BrainSummary {
  std::uint64_t memories = 0;
  std::uint64_t skills = 0;
  std::uint64_t agents = 0;
  std::uint64_t artifacts = 0;
  bool operator==(const BrainSummary&) const = default;
};
// Never fails: anything unreadable counts 0.
BrainSummary brain_summary(const stdfs::path& brain_folder);
// A JSON file's item count: the array's length, or the length of the array
// under `key` of an object; 0 otherwise.
std::uint64_t count_json_items(const stdfs::path& file, std::string_view key);

// Copies brain.toml and .gitignore, then each category's entries that exist,
// from `source` (a brain folder) into `destination`. The first error stops
// the copy; what was copied stays.
Status copy_brain_selection(const stdfs::path& source, const stdfs::path& destination,
                            const std::vector<BrainBundleCategory>& categories);
// Checks, before a restore writes anything, the folders a brain selection
// copied from `source` would enter below `destination`: the first that is a
// link is refused ("{path} is a link"); files are never a problem, since each
// is replaced rather than written through.
Status check_restore_destination(const stdfs::path& source, const stdfs::path& destination,
                                 const std::vector<BrainBundleCategory>& categories);
// The same for a whole folder tree copied from `source` into `destination`
// (`destination` itself included).
Status check_copy_destination(const stdfs::path& source, const stdfs::path& destination);
// Copies the regular file `from` (a link or anything else there is refused:
// "{from} is a link", "{from} is not a file") to a fresh name beside `to`,
// renamed over `to`: a link at `to` is replaced, never followed, and a
// reader of `to` sees the old bytes or the new ones.
Status replace_with_copy(const stdfs::path& from, const stdfs::path& to);
// One entry (file or folder) of `source` into `destination`; a missing entry
// or a link is skipped.
Status copy_bundle_entry(const stdfs::path& source, const stdfs::path& destination, std::string_view name);
// A folder tree, skipping ".index" folders and links; a folder of the
// destination that is a link is refused ("{path} is a link").
Status copy_dir_recursive(const stdfs::path& source, const stdfs::path& destination);
// A folder tree; returns the number of files copied at its top level.
Result<std::uint64_t> copy_dir_into_bundle(const stdfs::path& source, const stdfs::path& destination);

struct ProjectEntry {
  std::string name;
  std::string original_path;
  std::string slug;
  BrainSummary summary;
  bool operator==(const ProjectEntry&) const = default;
};

struct BackupManifest {
  static constexpr std::string_view kFormat = "halvicor-backup/1";
  std::string format = std::string(kFormat);
  std::uint64_t created_epoch = 0;
  std::string created_display;
  std::string machine;
  std::string app_version;
  std::vector<std::string> categories;
  bool has_settings = false;
  bool has_themes = false;
  std::uint64_t theme_count = 0;
  bool has_global_agents = false;
  bool has_global_brain = false;
  std::optional<BrainSummary> global_summary;  // written as all zeros when absent
  std::vector<ProjectEntry> projects;
  bool operator==(const BackupManifest&) const = default;
};

// Pretty-printed with two spaces, keys in the fixed order.
std::string manifest_text(const BackupManifest& manifest);
// Accepts the object form and the array form of each of the three records;
// errors are InvalidData ("missing field `machine`", "duplicate field `x`").
Result<BackupManifest> parse_manifest(std::string_view text);

}  // namespace vessarin::brain
