/*
 * Turns the ticks of the export and import dialogs, together with this computer's folders, into
 * the requests the backup and restore jobs work from, and writes no backup itself. An export can
 * be refused on the way: export_request_for runs its two checks before it fills in what to copy,
 * and a refusal comes back as an error text. Building an import request has no refusal; whatever
 * is unticked is left out or passed on as false. No state is kept between calls, so each request
 * reflects the dialog as it was passed in.
 */
#include "backup_dialogs/backup_requests.hpp"

#include <algorithm>
#include <system_error>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::app::backup_dialogs {

namespace {

bool named_current(const stdfs::path& folder) {
  return text::equals_ignore_ascii_case(folder.filename().string(), "current");
}

// The index of a tick is cast straight to a category, so the order of CategoryTicks must match the
// enum's values. Ticks of {true, false, true, false, false} give the categories with codes 0 and
// 2.
std::vector<brain::BrainBundleCategory> ticked(const CategoryTicks& ticks) {
  std::vector<brain::BrainBundleCategory> out;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    if (ticks[i]) out.push_back(static_cast<brain::BrainBundleCategory>(i));
  }
  return out;
}

}  // namespace

bool nothing_to_back_up(const BackupExportDialog& dialog) {
  const bool any_category = std::any_of(dialog.categories.begin(), dialog.categories.end(), [](bool b) { return b; });
  const bool any_project =
      std::any_of(dialog.projects.begin(), dialog.projects.end(), [](const auto& p) { return p.include; });
  return !dialog.include_settings && !dialog.include_themes && !dialog.include_global_brain && !any_category &&
         !any_project;
}

std::optional<stdfs::path> install_folder_of(const stdfs::path& program) {
  const stdfs::path folder = program.parent_path();
  if (named_current(folder)) return folder.parent_path();
  // The bin layout needs two steps up: /opt/v/current/bin/app has the folder /opt/v/current/bin,
  // whose grandparent is /opt/v. Unlike "current", "bin" must match in exact case.
  if (folder.filename() == "bin" && named_current(folder.parent_path())) return folder.parent_path().parent_path();
  return std::nullopt;
}

Result<backup::BackupExportRequest> export_request_for(const BackupExportDialog& dialog, const stdfs::path& parent,
                                                       const BackupEnvironment& environment,
                                                       std::chrono::system_clock::time_point now) {
  // The guard applies only when the program file is known and lies in a "current" layout;
  // otherwise any parent passes this step.
  if (environment.program) {
    if (auto install = install_folder_of(*environment.program); install && fs::resolved_path_within(*install, parent)) {
      return Error(std::string(kInsideInstallFolder));
    }
  }
  // The clock value is converted once, so the folder name and the creation times stored in the
  // request describe the same moment.
  const backup::BundleTime when = backup::bundle_time(now);
  backup::BackupExportRequest request;
  request.bundle_dir = parent / backup::bundle_folder_name(when);
  if (backup::path_exists(request.bundle_dir)) return Error(request.bundle_dir.string() + " already exists.");
  request.categories = ticked(dialog.categories);
  for (const BackupProjectChoice& row : dialog.projects) {
    if (row.include) request.projects.push_back(backup::ExportProject{row.name, row.folder, row.brain});
  }
  request.app_version = environment.app_version;
  request.machine = environment.machine;
  request.created_display = when.display;
  request.created_epoch = when.epoch;
  // Without a config folder the settings, accounts, themes and personas paths stay unset, even
  // when their boxes are ticked.
  if (environment.config_dir) {
    const stdfs::path& config = *environment.config_dir;
    if (dialog.include_settings) {
      request.settings_json = config / "settings.json";
      request.accounts_json = config / "accounts.json";
    }
    if (dialog.include_themes) request.themes_dir = config / "themes";
    // The personas file follows the Agents category, not the settings tick.
    if (dialog.categories[static_cast<std::size_t>(brain::BrainBundleCategory::Agents)]) {
      request.personas_json = config / "personas.json";
    }
  }
  if (dialog.include_global_brain && environment.global_brain_root) {
    request.global_brain = backup::brain_folder_of(*environment.global_brain_root);
  }
  return request;
}

backup::BackupImportRequest import_request_for(const BackupImportDialog& dialog,
                                               const BackupEnvironment& environment) {
  backup::BackupImportRequest request;
  request.bundle_dir = dialog.bundle;
  request.categories = ticked(dialog.categories);
  for (const ImportRow& row : dialog.rows) {
    if (row.include && row.target) request.projects.push_back(backup::RestoreTarget{row.slug, *row.target});
  }
  request.settings_dir = environment.config_dir;
  request.global_brain_root = environment.global_brain_root;
  request.restore_settings = dialog.settings;
  request.restore_themes = dialog.themes;
  request.restore_global_agents = dialog.global_agents;
  request.restore_global_brain = dialog.global_brain;
  // Derived from the ticks, before anything is restored; global agents or the global brain alone
  // do not suggest a restart.
  request.restart_suggested = dialog.settings || dialog.themes;
  return request;
}

std::optional<stdfs::path> documents_folder() {
  platform::ProcessSpec spec;
  spec.argv = {"xdg-user-dir", "DOCUMENTS"};
  spec.raw_stdout = true;
  if (auto run = platform::run_process(spec); run && run->success()) {
    std::string text = run->stdout_text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The error code overload makes a failed lookup count as "not a directory" instead of
    // throwing, so the home folder is tried next.
    std::error_code ec;
    if (!text.empty() && stdfs::is_directory(text, ec)) return stdfs::path(text);
  }
  const stdfs::path home = platform::home_dir();
  if (home.empty()) return std::nullopt;
  return home;
}

}  // namespace vessarin::app::backup_dialogs
