// What the window keeps of environment backups: the two dialogs' states
// while they are open, the outcome of the last job (shown on the Data &
// Backup page until dismissed), whether a job runs, the last bundle folder
// and the restart suggestion a restore of settings or themes leaves.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brain/base/bundle.hpp"

namespace vessarin::app::backup_dialogs {

namespace stdfs = std::filesystem;

inline constexpr std::size_t kCategoryCount = 5;
using CategoryTicks = std::array<bool, kCategoryCount>;

struct BackupStatus {
  enum class Kind : std::uint8_t { Success, Error };
  Kind kind = Kind::Error;
  std::string text;
  bool operator==(const BackupStatus&) const = default;
};

struct BackupProjectChoice {
  std::string name;
  stdfs::path folder;
  stdfs::path brain;
  bool active = false;  // the project open when the dialog was prepared
  bool include = false;
};

struct BackupExportDialog {
  std::vector<BackupProjectChoice> projects;
  CategoryTicks categories{};  // memory, skills, agents, artifacts, progress
  bool include_settings = true;
  bool include_themes = true;
  bool include_global_brain = false;
};

struct ImportRow {
  std::string name;
  std::string slug;
  std::string original_path;
  std::optional<stdfs::path> target;
  bool include = false;
};

struct BackupImportDialog {
  stdfs::path bundle;
  brain::BackupManifest manifest;
  CategoryTicks categories{};
  bool settings = false;
  bool themes = false;
  bool global_agents = false;
  bool global_brain = false;
  std::vector<ImportRow> rows;
};

struct BackupState {
  std::optional<BackupExportDialog> export_dialog;
  std::optional<BackupImportDialog> import_dialog;
  // The export dialog's category ticks outlive it for the run; all ticked
  // at the first opening.
  CategoryTicks category_ticks{true, true, true, true, true};
  std::optional<BackupStatus> status;
  bool running = false;
  bool import_result = false;  // the last job that ended was an import
  std::optional<stdfs::path> last_backup;
  bool restart_suggested = false;
};

// "Memory", "Skills", "Agents", "Artifacts", "Progress & missions".
const std::array<const char*, kCategoryCount>& category_labels();

}  // namespace vessarin::app::backup_dialogs
