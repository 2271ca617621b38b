#include "backup_dialogs/backup_feature.hpp"

#include <imgui.h>

#include <deque>
#include <system_error>
#include <utility>

#include "backup_dialogs/backup_dialogs.hpp"
#include "platform/paths.hpp"
#include "settings/settings.hpp"
#include "settings_pages/data_backup_page.hpp"
#include "ui/icons.hpp"
#include "ui/visuals.hpp"
#include "util/blocking_pool.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::backup_dialogs {

namespace {

// What a folder dialog answered, made sound: a folder that exists, a
// trailing line end dropped.
std::optional<stdfs::path> picked_folder(const std::optional<stdfs::path>& answer) {
  if (!answer || answer->empty()) return std::nullopt;
  std::string text = answer->string();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::error_code ec;
  if (text.empty() || !stdfs::is_directory(text, ec)) return std::nullopt;
  return stdfs::path(std::move(text));
}

std::string what_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "no worker is available";
  }
}

}  // namespace

void SystemBackupBackend::post(std::function<void()> job) { BlockingPool::global().post(std::move(job)); }

std::optional<stdfs::path> SystemBackupBackend::documents() { return documents_folder(); }

std::chrono::system_clock::time_point SystemBackupBackend::now() { return std::chrono::system_clock::now(); }

BackupFeature::BackupFeature(ui::Context ctx, const WindowFacts& window, BackupServices services)
    : ctx_(std::move(ctx)), window_(window), services_(std::move(services)) {
  if (!services_.pickers) services_.pickers = std::make_shared<PickerGate>();
}

BackupFeature::~BackupFeature() { stop(); }

void BackupFeature::install(FeatureSetup& setup) {
  setup.places.add_dialog(WindowEntry{std::string(kExportDialog), "Create a backup", [this] { open_export_dialog(); },
                                      [this] { return state_.export_dialog.has_value(); },
                                      [this](ui::Context& ctx) {
                                        if (!state_.export_dialog) return;
                                        ExportDialogAnswer answer;
                                        const bool known = services_.environment.global_brain_root.has_value();
                                        // A refusal is shown in the dialog too: it may have been
                                        // opened from the palette, with the settings page closed.
                                        const std::optional<std::string> refusal =
                                            state_.status && state_.status->kind == BackupStatus::Kind::Error
                                                ? std::optional<std::string>(state_.status->text)
                                                : std::nullopt;
                                        answer = show_backup_export_modal(ctx, *state_.export_dialog, known, refusal);
                                        state_.category_ticks = state_.export_dialog->categories;
                                        if (answer.cancel) {
                                          state_.export_dialog.reset();
                                        } else if (answer.export_requested) {
                                          request_export();
                                        }
                                      }});
  setup.places.add_dialog(WindowEntry{std::string(kImportDialog), "Restore from a backup",
                                      [this] { request_import_pick(); },
                                      [this] { return state_.import_dialog.has_value(); },
                                      [this](ui::Context& ctx) {
                                        if (!state_.import_dialog) return;
                                        const ImportDialogAnswer answer =
                                            show_backup_import_modal(ctx, *state_.import_dialog);
                                        if (answer.choose_folder) choose_target(*answer.choose_folder);
                                        if (answer.cancel) {
                                          state_.import_dialog.reset();
                                        } else if (answer.import_requested) {
                                          request_import();
                                        }
                                      }});
  setup.places.add(SettingsPageEntry{SettingsCategory::DataBackup, [this](ui::Context& ctx) { draw_page(ctx); }});
  setup.places.add(PaletteCommand{"export-data", "Export Data…", ui::code_point(ui::Icon::Export),
                                  cmd::OpenDialog{std::string(kExportDialog)}, {}, "Application"});
  setup.places.add(PaletteCommand{"import-data", "Import Data…", ui::code_point(ui::Icon::UploadSimple),
                                  cmd::OpenDialog{std::string(kImportDialog)}, {}, "Application"});
}

void BackupFeature::open_export_dialog() {
  open_backup_export_dialog(state_, window_.workspace(), window_.settings().recents,
                            services_.environment.global_brain_root.has_value());
}

void BackupFeature::request_export() {
  if (!state_.export_dialog) return;
  if (nothing_to_back_up(*state_.export_dialog)) {
    error(std::string(kNothingTicked));
    return;
  }
  (void)start_pick(Asker::ExportDestination, std::string(kExportPickTitle), 0);
}

void BackupFeature::request_import_pick() { (void)start_pick(Asker::ImportBundle, std::string(kImportPickTitle), 0); }

void BackupFeature::choose_target(std::size_t row) {
  if (!state_.import_dialog || row >= state_.import_dialog->rows.size()) return;
  (void)start_pick(Asker::ImportTarget, std::string(kTargetPickTitle), row);
}

bool BackupFeature::start_pick(Asker asker, std::string title, std::size_t row) {
  if (!services_.picker || !services_.backend || !services_.pickers->try_enter()) return false;
  auto job = [gate = services_.pickers, mailbox = mailbox_, picker = services_.picker,
              backend = services_.backend, ctx = ctx_, asker, row, opening = import_opening_,
              title = std::move(title)] {
    // The gate is held until the answer is posted: one file dialog at a time.
    const PickerGate::Held held(*gate);
    FolderPicker::Options options;
    options.title = title;
    if (asker == Asker::ExportDestination) options.start = backend->documents();
    FolderPicker::Outcome outcome = picker->pick_outcome(gate->closing(), options);
    PickAnswer answer{asker, opening, row, picked_folder(outcome.folder), std::nullopt, outcome.unavailable};
    if (asker == Asker::ImportBundle && answer.folder) answer.manifest = backup::read_backup_manifest(*answer.folder);
    {
      std::lock_guard lock(mailbox->mu);
      mailbox->pick = std::move(answer);
    }
    ctx.request_repaint("backup folder picked");
  };
  try {
    services_.backend->post(std::move(job));
  } catch (...) {
    // No worker: the dialog never opened.
    services_.pickers->leave();
    return false;
  }
  return true;
}

void BackupFeature::take_pick(PickAnswer answer) {
  // No dialog could be shown: the page says so instead of looking cancelled.
  if (answer.unavailable) {
    error(std::string(kNoFileChooserMessage));
    return;
  }
  switch (answer.asker) {
    case Asker::ExportDestination:
      if (answer.folder && state_.export_dialog) after_export_pick(*answer.folder);
      return;
    case Asker::ImportBundle:
      if (!answer.folder || !answer.manifest) return;  // cancelled
      if (!answer.manifest->ok()) {
        error("That folder isn't a Vessarin backup: " + answer.manifest->error().message);
        return;
      }
      state_.import_dialog = import_dialog_for(*answer.folder, std::move(*answer.manifest).value());
      ++import_opening_;
      state_.status.reset();
      return;
    case Asker::ImportTarget:
      if (!answer.folder || !state_.import_dialog || answer.opening != import_opening_) return;
      if (answer.row >= state_.import_dialog->rows.size()) return;
      state_.import_dialog->rows[answer.row].target = *answer.folder;
      state_.import_dialog->rows[answer.row].include = true;
      return;
  }
}

void BackupFeature::after_export_pick(const stdfs::path& parent) {
  const auto now = services_.backend ? services_.backend->now() : std::chrono::system_clock::now();
  auto request = export_request_for(*state_.export_dialog, parent, services_.environment, now);
  if (!request) {
    error(request.error().message);
    return;
  }
  auto job = [mailbox = mailbox_, request = std::move(request).value(), ctx = ctx_] {
    auto result = backup::run_backup_export(request);
    {
      std::lock_guard lock(mailbox->mu);
      mailbox->exported.push_back(std::move(result));
      --mailbox->jobs;
    }
    mailbox->done.notify_all();
    ctx.request_repaint("backup written");
  };
  if (start_job(std::move(job), "Backup failed: could not start the backup job: ")) state_.export_dialog.reset();
}

void BackupFeature::request_import() {
  if (!state_.import_dialog) return;
  const stdfs::path bundle = state_.import_dialog->bundle;
  auto job = [mailbox = mailbox_, request = import_request_for(*state_.import_dialog, services_.environment),
              ctx = ctx_] {
    auto result = backup::run_backup_import(request);
    {
      std::lock_guard lock(mailbox->mu);
      mailbox->imported.emplace_back(request.bundle_dir, std::move(result));
      --mailbox->jobs;
    }
    mailbox->done.notify_all();
    ctx.request_repaint("backup restored");
  };
  if (start_job(std::move(job), "Import failed: could not start the import job: ")) state_.import_dialog.reset();
}

bool BackupFeature::start_job(std::function<void()> job, std::string_view failed_prefix) {
  {
    std::lock_guard lock(mailbox_->mu);
    ++mailbox_->jobs;
  }
  try {
    if (!services_.backend) throw std::runtime_error("no worker is available");
    services_.backend->post(std::move(job));
  } catch (...) {
    {
      std::lock_guard lock(mailbox_->mu);
      --mailbox_->jobs;
    }
    error(std::string(failed_prefix) + what_of(std::current_exception()));
    return false;
  }
  ++running_jobs_;
  state_.running = true;
  state_.status.reset();
  state_.import_result = false;
  return true;
}

void BackupFeature::logic(ui::Context& ctx) {
  (void)ctx;
  std::optional<PickAnswer> pick;
  std::deque<Result<backup::ExportDone>> exported;
  std::deque<std::pair<stdfs::path, Result<backup::RestoreReport>>> imported;
  {
    std::lock_guard lock(mailbox_->mu);
    pick.swap(mailbox_->pick);
    exported.swap(mailbox_->exported);
    imported.swap(mailbox_->imported);
  }
  if (pick) take_pick(std::move(*pick));
  for (auto& result : exported) {
    --running_jobs_;
    if (result.ok()) {
      state_.status = BackupStatus{BackupStatus::Kind::Success,
                                   backup::export_success_text(result->manifest.projects.size())};
      state_.last_backup = result->bundle_dir;
    } else {
      error("Backup failed: " + result.error().message);
    }
  }
  for (auto& [bundle, result] : imported) {
    --running_jobs_;
    state_.import_result = true;
    if (result.ok()) {
      state_.status = BackupStatus{BackupStatus::Kind::Success, backup::import_success_text(result->projects)};
      state_.restart_suggested = result->restart_suggested;
      state_.last_backup = bundle;
      // The settings in memory would be saved over the restored file at the
      // next change: they are read again from it.
      if (result->settings && services_.backend) services_.backend->settings_restored();
    } else {
      error("Import failed: " + result.error().message);
    }
  }
  state_.running = running_jobs_ > 0;
}

void BackupFeature::stop() {
  std::unique_lock lock(mailbox_->mu);
  mailbox_->done.wait(lock, [&] { return mailbox_->jobs <= 0; });
}

void BackupFeature::draw_page(ui::Context& ctx) {
  settings_pages::DataBackupView view;
  view.config_dir = services_.environment.config_dir;
  view.global_brain = services_.environment.global_brain_root;
  if (window_.workspace()) view.project_data = platform::WorkspacePaths{*window_.workspace()}.dot();
  view.busy = state_.running;
  if (state_.status) {
    view.status = settings_pages::DataBackupStatus{state_.status->kind == BackupStatus::Kind::Success,
                                                   state_.status->text};
  }
  view.last_backup_known = state_.last_backup.has_value();
  view.restart_suggested = state_.restart_suggested;
  const settings_pages::DataBackupRequests requests = settings_pages::draw_data_backup_page(ctx, view);
  // A folder that is gone is the file manager's to report.
  if (requests.open_folder && services_.backend) (void)services_.backend->open_folder(*requests.open_folder);
  if (requests.copy_path) ImGui::SetClipboardText(requests.copy_path->c_str());
  if (requests.open_last_backup && state_.last_backup && services_.backend) {
    (void)services_.backend->open_folder(*state_.last_backup);
  }
  if (requests.dismiss_status) state_.status.reset();
  if (requests.create_backup) open_export_dialog();
  if (requests.restore_backup) request_import_pick();
}

}  // namespace vessarin::app::backup_dialogs
