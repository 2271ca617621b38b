// What the backup dialogs' buttons lead to before a job starts: the checks
// of an export (something ticked, not inside the install folder, a bundle
// folder that does not exist yet) and the two jobs' requests built from the
// dialogs and this computer's folders.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backup/backup.hpp"
#include "backup_dialogs/backup_state.hpp"
#include "util/result.hpp"

namespace vessarin::app::backup_dialogs {

inline constexpr std::string_view kNothingTicked = "Pick at least one thing to back up.";
inline constexpr std::string_view kInsideInstallFolder =
    "Don't save a backup inside the Vessarin install folder — updates replace that directory. Pick Documents or "
    "Desktop.";
inline constexpr std::string_view kExportPickTitle = "Choose where to save the backup";
inline constexpr std::string_view kImportPickTitle = "Choose a Vessarin backup folder";
inline constexpr std::string_view kTargetPickTitle = "Choose the project folder to restore into";

// This computer's side of a backup.
struct BackupEnvironment {
  std::optional<stdfs::path> config_dir;         // holds settings.json, accounts.json, personas.json, themes
  std::optional<stdfs::path> global_brain_root;  // the configured global brain
  std::string app_version;
  std::string machine;
  std::optional<stdfs::path> program;  // the running program file
};

// No item, category or project ticked.
bool nothing_to_back_up(const BackupExportDialog& dialog);

// The install folder of a program file: <root> for <root>/current/bin/x or
// <root>/current/x ("current" in any letter case); none otherwise (a build
// folder has no install folder to guard).
std::optional<stdfs::path> install_folder_of(const stdfs::path& program);

// After the destination's parent was picked: the install-folder guard, the
// bundle folder named by `now`, and the refusal of one that exists. The
// error's message is the status text.
Result<backup::BackupExportRequest> export_request_for(const BackupExportDialog& dialog, const stdfs::path& parent,
                                                       const BackupEnvironment& environment,
                                                       std::chrono::system_clock::time_point now);

// The restore's request: ticked categories in code order, every ticked row
// with a target, the settings and global brain folders.
backup::BackupImportRequest import_request_for(const BackupImportDialog& dialog,
                                               const BackupEnvironment& environment);

// The operator's Documents folder ("xdg-user-dir DOCUMENTS"), else the home
// folder. Runs a process: never on the UI thread.
std::optional<stdfs::path> documents_folder();

}  // namespace vessarin::app::backup_dialogs
