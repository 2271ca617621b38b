// The clone dialog and the window's folder dialog, as one feature: the clone
// dialog in its place among the dialogs (opened by cmd::OpenDialog{kCloneDialog}),
// its jobs polled by the logic step, and the folder dialog that both its
// Browse and Open Folder (cmd::PickWorkspace) ask for. A folder to open as the
// project, a finished clone or Open Folder's answer, goes to the window as
// cmd::OpenWorkspace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "clone_dialog/clone_dialog.hpp"
#include "clone_dialog/folder_pick.hpp"
#include "window_api/feature.hpp"

namespace vessarin::app {

class CloneFeature final : public Feature {
 public:
  // `home` expands "~/" in the destination; `picker` is the system's folder
  // dialog, behind `pickers`, the window's one file dialog at a time.
  CloneFeature(ui::Context ctx, CommandList& commands, const WindowFacts& window, std::shared_ptr<FolderPicker> picker,
               std::shared_ptr<PickerGate> pickers, std::filesystem::path home);
  std::string_view name() const override { return "clone dialog"; }
  void install(FeatureSetup& setup) override;
  // The clone's result (a finished clone opens), the listing's, then the
  // folder dialog's answer.
  void logic(ui::Context& ctx) override;

  clone_dialog::CloneDialog& clone_dialog() { return dialog_; }
  // Opens the folder dialog on the blocking pool; the folder it answers is
  // opened by a later logic step, unless another project became active
  // meanwhile. Nothing while a file dialog is open.
  void pick_and_open_workspace();
  // Replaces the system's folder picker (tests answer for the operator).
  void set_folder_picker(std::shared_ptr<FolderPicker> picker) { picker_ = std::move(picker); }
  // Folder dialogs started so far (tests count them).
  std::uint64_t folder_dialogs_started() const { return pick_.started(); }

 private:
  // The modal, then its browse, clone and cancel.
  void draw_dialog(ui::Context& ctx);
  // Starts the folder dialog for `asker`; false while a file dialog is open.
  bool start_folder_pick(FolderAsk::For asker);
  // The folder dialog's answer handed to the ask that is still there: the
  // clone dialog's Browse in the same opening of it, or Open Folder, both in
  // the project that was active when they asked; else it is dropped.
  void take_folder_pick();

  ui::Context ctx_;
  CommandList& commands_;
  const WindowFacts& window_;
  std::shared_ptr<FolderPicker> picker_;
  FolderPickJob pick_;
  clone_dialog::CloneDialog dialog_;
};

}  // namespace vessarin::app
