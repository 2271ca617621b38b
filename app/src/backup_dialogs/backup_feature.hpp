// Environment backups as a window feature: the export and import dialogs
// (registered dialogs "backup_export" and "backup_import", drawn as modals),
// the Data & Backup settings page, and the palette's "Export Data…" and
// "Import Data…". Folder picks and the two jobs run on the blocking pool;
// their answers wait in mailboxes that the feature's logic step empties,
// asking a frame when one arrives. A restore that brought settings back has
// the window read them again, so the next settings save keeps them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backup_dialogs/backup_requests.hpp"
#include "backup_dialogs/backup_state.hpp"
#include "window_api/feature.hpp"
#include "window_api/folder_picker.hpp"
#include "window_api/picker_gate.hpp"

namespace vessarin::app::backup_dialogs {

inline constexpr std::string_view kExportDialog = "backup_export";
inline constexpr std::string_view kImportDialog = "backup_import";

// What the feature asks of the window around it.
class BackupBackend {
 public:
  virtual ~BackupBackend() = default;
  // Runs a job on the blocking pool; throws when no worker can be had.
  virtual void post(std::function<void()> job) = 0;
  // Opens a folder in the file manager; an error text when it could not.
  virtual std::optional<std::string> open_folder(const stdfs::path& folder) = 0;
  // Where the export's folder dialog opens (called on the pool).
  virtual std::optional<stdfs::path> documents() = 0;
  // The settings file was replaced by a restore: read it again (UI thread).
  virtual void settings_restored() = 0;
  virtual std::chrono::system_clock::time_point now() = 0;
};

struct BackupServices {
  BackupEnvironment environment;
  std::shared_ptr<FolderPicker> picker;
  std::shared_ptr<PickerGate> pickers;
  std::shared_ptr<BackupBackend> backend;  // none: no jobs start
};

// The system's part of the window side: the blocking pool, Documents, the
// clock. The window adds its opener and the settings reload.
class SystemBackupBackend : public BackupBackend {
 public:
  void post(std::function<void()> job) override;
  std::optional<stdfs::path> documents() override;
  std::chrono::system_clock::time_point now() override;
};

class BackupFeature final : public Feature {
 public:
  BackupFeature(ui::Context ctx, const WindowFacts& window, BackupServices services);
  ~BackupFeature() override;
  std::string_view name() const override { return "backups"; }
  void install(FeatureSetup& setup) override;
  void logic(ui::Context& ctx) override;
  // Waits for a job still writing; a folder dialog still open is ended by
  // the window's picker gate closing.
  void stop() override;

  BackupState& state() { return state_; }

  // The requests, as the dialogs and the page raise them.
  void open_export_dialog();
  void request_export();      // "Choose folder & export"
  void request_import_pick();  // "Restore from a backup…", "Import Data…"
  void choose_target(std::size_t row);  // a row's "Choose folder…"
  void request_import();      // "Import"

  // One frame of the Data & Backup page.
  void draw_page(ui::Context& ctx);

 private:
  enum class Asker : std::uint8_t { ExportDestination, ImportBundle, ImportTarget };
  struct PickAnswer {
    Asker asker = Asker::ImportBundle;
    std::uint64_t opening = 0;  // the import dialog's opening a target pick came from
    std::size_t row = 0;
    std::optional<stdfs::path> folder;
    std::optional<Result<brain::BackupManifest>> manifest;  // ImportBundle
    bool unavailable = false;  // no folder dialog could be shown
  };
  struct Mailbox {
    std::mutex mu;
    std::condition_variable done;
    std::optional<PickAnswer> pick;
    std::deque<Result<backup::ExportDone>> exported;
    std::deque<std::pair<stdfs::path, Result<backup::RestoreReport>>> imported;
    int jobs = 0;
  };

  bool start_pick(Asker asker, std::string title, std::size_t row);
  void take_pick(PickAnswer answer);
  void after_export_pick(const stdfs::path& parent);
  // Starts a job; on a refusal the status says why and nothing stays busy.
  bool start_job(std::function<void()> job, std::string_view failed_prefix);
  void error(std::string text) { state_.status = BackupStatus{BackupStatus::Kind::Error, std::move(text)}; }

  ui::Context ctx_;
  const WindowFacts& window_;
  BackupServices services_;
  BackupState state_;
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
  std::uint64_t import_opening_ = 0;
  int running_jobs_ = 0;
};

}  // namespace vessarin::app::backup_dialogs
