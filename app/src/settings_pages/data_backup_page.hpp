// The Data & Backup page of the settings window: where every folder the
// program keeps lives (each with "Copy path" and the open action), the
// buttons that start a backup or a restore, and the outcome of the last
// backup job until the operator dismisses it. The page keeps nothing between
// frames: it draws the values it is given and answers what was pressed; its
// owner carries the requests out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ui/context.hpp"

namespace vessarin::app::settings_pages {

namespace stdfs = std::filesystem;

struct DataBackupStatus {
  bool success = false;
  std::string text;
};

// What the page shows this frame.
struct DataBackupView {
  std::optional<stdfs::path> config_dir;    // the folder holding settings.json
  std::optional<stdfs::path> global_brain;  // the global brain's folder
  std::optional<stdfs::path> project_data;  // the open project's .vessarin
  bool busy = false;                        // an export or import job runs
  std::optional<DataBackupStatus> status;
  bool last_backup_known = false;
  bool restart_suggested = false;
};

// What the operator pressed this frame.
struct DataBackupRequests {
  std::optional<stdfs::path> open_folder;
  std::optional<std::string> copy_path;
  bool create_backup = false;
  bool restore_backup = false;
  bool open_last_backup = false;
  bool dismiss_status = false;
};

inline constexpr std::string_view kNoProjectHint = "Open a project to see its .vessarin data folder here.";
inline constexpr std::string_view kRestartHint = "Restart Vessarin to finish applying imported settings and themes.";

// One folder row: the icon, the title over the path cut to one line, and at
// the right end "Copy path" and the open action.
void data_location_row(ui::Context& ctx, char32_t icon, std::string_view title, const stdfs::path& path,
                       DataBackupRequests& requests);

// "Create a backup…" and "Restore from a backup…", disabled while busy, with
// a spinner and "Working…" beside them then.
void backup_buttons_row(ui::Context& ctx, bool busy, DataBackupRequests& requests);

// The whole page.
DataBackupRequests draw_data_backup_page(ui::Context& ctx, const DataBackupView& view);

}  // namespace vessarin::app::settings_pages
