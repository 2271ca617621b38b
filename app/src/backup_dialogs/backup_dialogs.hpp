// The two backup dialogs' bodies and their preparation: the export dialog
// offers the open project and the recent ones that have a brain, the global
// items and the five categories; the import dialog offers what a bundle
// holds, with one row per project and where it goes on this computer. The
// bodies edit the dialog state in place and answer the buttons pressed; the
// feature (backup_feature.hpp) carries the answers out.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "backup_dialogs/backup_state.hpp"
#include "ui/context.hpp"

namespace vessarin::app::backup_dialogs {

inline constexpr float kExportWidth = 470;
inline constexpr float kImportWidth = 490;

// A fresh export dialog: the active project first, then `recents`, each once
// and only when its brain folder exists (the active one ticked); settings
// and themes ticked, the global brain when one is configured; the category
// ticks of the previous opening. Clears the status.
void open_backup_export_dialog(BackupState& state, const std::optional<stdfs::path>& active,
                               const std::vector<stdfs::path>& recents, bool global_brain_known);

// A bundle's import dialog from its manifest: the categories and global
// items it holds ticked, one row per project with its original folder as
// the target when that is a folder here.
BackupImportDialog import_dialog_for(const stdfs::path& bundle, brain::BackupManifest manifest);

struct ExportDialogAnswer {
  bool export_requested = false;
  bool cancel = false;
};
ExportDialogAnswer draw_backup_export_dialog(ui::Context& ctx, BackupExportDialog& dialog, bool global_brain_known,
                                             const std::optional<std::string>& refusal = std::nullopt);

struct ImportDialogAnswer {
  bool import_requested = false;
  bool cancel = false;
  std::optional<std::size_t> choose_folder;  // the row whose "Choose folder…" was pressed
};
ImportDialogAnswer draw_backup_import_dialog(ui::Context& ctx, BackupImportDialog& dialog);

// The modals around the bodies (ids "backup_export_modal" and
// "backup_import_modal"); neither Escape nor a backdrop click closes them.
// `refusal`: the text of a refused export request, shown above the buttons.
ExportDialogAnswer show_backup_export_modal(ui::Context& ctx, BackupExportDialog& dialog, bool global_brain_known,
                                            const std::optional<std::string>& refusal = std::nullopt);
ImportDialogAnswer show_backup_import_modal(ui::Context& ctx, BackupImportDialog& dialog);

}  // namespace vessarin::app::backup_dialogs
