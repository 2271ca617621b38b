// The add menu's file dialogs: "Attach image" and "Attach file" open the
// system's multi-file chooser on the blocking pool (the window's one file
// dialog at a time); the frame that finds the choice attaches every file in
// the order chosen. A cancelled dialog adds nothing.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.hpp"
#include "window_api/picker_gate.hpp"

namespace vessarin::agent_panel {

struct ComposerFilePick {
  bool images = false;  // the image dialog: every file goes in as an image
  std::mutex mu;
  bool done = false;
  std::vector<std::filesystem::path> paths;
};

// The chooser's command line: several files, filtered to "Images" or to
// "Documents".
std::vector<std::string> composer_file_dialog_argv(bool images);
// The chosen paths of the chooser's output (one a line).
std::vector<std::filesystem::path> picked_file_paths(std::string_view output);

// Opens the dialog on the pool unless another file dialog is open; the
// pick to look at in later frames, or none.
std::shared_ptr<ComposerFilePick> start_composer_file_dialog(bool images, std::shared_ptr<app::PickerGate> gate,
                                                             const ui::Context& ctx);

}  // namespace vessarin::agent_panel
