// Environment backups: a bundle folder that carries the operator's global
// environment (settings and the account list, themes, the global personas,
// the global brain) and chosen project brains, filtered by the five brain
// categories (brain/base/bundle.hpp), with manifest.json written last; reading a
// bundle's manifest back; and restoring the chosen parts over this
// computer's files. No secret is ever part of a bundle: keys and tokens live
// in the credential store, which is not copied.
//
// The window builds the requests (what was ticked, where from, where to) and
// runs the two jobs on its blocking pool; nothing here touches the window.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/bundle.hpp"
#include "util/result.hpp"

namespace vessarin::backup {

namespace stdfs = std::filesystem;

// The brain folder of a project folder or of the global brain root
// (<root>/.vessarin/brain).
stdfs::path brain_folder_of(const stdfs::path& root);

// True when the file system can tell anything about `path` (a dangling link
// counts: its own metadata is readable).
bool path_exists(const stdfs::path& path);

// A project's folder name inside the bundle: each byte of `name` that is not
// an ASCII letter, digit or '_' becomes '-', '-' is trimmed from both ends
// ("project" when nothing is left), and "-2", "-3", ... is appended while the
// slug is among `taken`.
std::string project_slug(std::string_view name, const std::vector<std::string>& taken);

// True for a slug that names one folder: not empty, ".", "..", and without
// '/', '\\' or NUL. A manifest's slug is joined to the bundle's folder, so
// anything else would reach outside the bundle.
bool is_folder_name(std::string_view slug);

// One instant as a bundle names it.
struct BundleTime {
  std::string folder_stamp;  // local "%Y-%m-%d %H%M"
  std::string display;       // local "%Y-%m-%d %H:%M"
  std::uint64_t epoch = 0;   // Unix seconds; 0 before 1970
};
BundleTime bundle_time(std::chrono::system_clock::time_point when);
// "Vessarin Backup {stamp}".
std::string bundle_folder_name(const BundleTime& when);

struct ExportProject {
  std::string name;    // the project folder's last component
  stdfs::path folder;  // the project folder
  stdfs::path brain;   // its brain folder
};

struct BackupExportRequest {
  stdfs::path bundle_dir;
  std::vector<brain::BrainBundleCategory> categories;
  std::vector<ExportProject> projects;
  std::string app_version;
  std::string machine;
  std::string created_display;
  std::uint64_t created_epoch = 0;
  // Each present only when its item was chosen.
  std::optional<stdfs::path> settings_json;
  std::optional<stdfs::path> accounts_json;
  std::optional<stdfs::path> themes_dir;
  std::optional<stdfs::path> personas_json;
  std::optional<stdfs::path> global_brain;  // the global brain folder itself
};

struct ExportDone {
  stdfs::path bundle_dir;
  brain::BackupManifest manifest;
};

// Writes the bundle; the first failure ends it with that error's text, and
// what was written stays (without manifest.json, which is written last, so
// the bundle is never taken for a whole one).
Result<ExportDone> run_backup_export(const BackupExportRequest& request);

// Reads and checks `bundle`/manifest.json: the brain reader's rules, a
// `format` of at least 16 bytes beginning "halvicor-backup/", category names
// this build does not know dropped, every project slug a folder name, and
// the bundle's shape (check_bundle_shape over the manifest's slugs).
Result<brain::BackupManifest> read_backup_manifest(const stdfs::path& bundle);

// Checks, links never followed, that each place of `bundle` a restore reads
// is what an export writes there: manifest.json, global, its three files,
// themes and brain, projects, and each of `slugs`' folder and its brain. A
// missing place is fine; a link, or anything but the regular file or
// folder expected, is refused: "{place} in the backup is a link" / "... is
// not a file" / "... is not a folder", the place relative to the bundle.
Status check_bundle_shape(const stdfs::path& bundle, const std::vector<std::string>& slugs);

struct RestoreTarget {
  std::string slug;
  stdfs::path root;  // the project folder; its brain is brain_folder_of(root)
};

struct BackupImportRequest {
  stdfs::path bundle_dir;
  std::vector<brain::BrainBundleCategory> categories;  // code order
  std::vector<RestoreTarget> projects;
  std::optional<stdfs::path> settings_dir;       // the folder holding settings.json
  std::optional<stdfs::path> global_brain_root;  // its brain is brain_folder_of(root)
  bool restore_settings = false;
  bool restore_themes = false;
  bool restore_global_agents = false;
  bool restore_global_brain = false;
  bool restart_suggested = false;  // settings or themes are to be restored
};

struct RestoreReport {
  std::uint64_t themes = 0;    // files directly inside the themes folder
  std::uint64_t projects = 0;  // project brains restored
  bool settings = false;
  bool global_agents = false;
  bool global_brain = false;
  bool restart_suggested = false;
};

// Copies the chosen parts of the bundle over this computer's files (nothing
// merged). The bundle's shape and the folders the copy would enter (a
// destination brain, its ".vessarin", the folders below it, the themes
// folder and its folders) are checked first ("{path} is a link"), so a
// refusal comes before any write; each file is copied to a fresh name beside
// its destination and renamed over it, so a link there is replaced, never
// followed. Each destination brain is written under its brain write lock, so
// an agent run or a memory job never interleaves with the copy. The first
// failure ends the restore with its text; what was copied stays.
Result<RestoreReport> run_backup_import(const BackupImportRequest& request);

// The outcomes as the operator reads them.
std::string export_success_text(std::size_t projects);  // "Backup created — ..."
std::string import_success_text(std::uint64_t projects);  // "Restored — ..."

}  // namespace vessarin::backup
