// The add menu's file dialogs: "Attach image" and "Attach file" ask the
// window's one file chooser for several files (on the blocking pool, one
// dialog of the window at a time); the frame that finds the choice attaches
// every file in the order chosen. A cancelled dialog adds nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "ui/context.hpp"
#include "widgets/file_chooser.hpp"
#include "window_api/picker_gate.hpp"

namespace vessarin::agent_panel {

// What the chosen files become: images only, or any attachable file.
enum class ComposerPickKind : std::uint8_t { Images = 1, Files = 2 };

// The request of each dialog: several files, with the "Images" or the
// "Documents" filter.
widgets::FileChoiceRequest composer_file_request(ComposerPickKind kind);

// The add menu's dialog while it is open or its answer not yet taken.
class ComposerFilePick {
 public:
  // Asks `chooser` (the system's when none) unless a dialog of the window
  // is open; false, and nothing asked, then.
  bool start(ComposerPickKind kind, std::shared_ptr<widgets::FileChooser> chooser,
             std::shared_ptr<app::PickerGate> gate, const ui::Context& ctx);
  struct Choice {
    ComposerPickKind kind = ComposerPickKind::Files;
    std::vector<std::filesystem::path> paths;  // empty: cancelled, or no dialog could be shown
    bool unavailable = false;                  // no dialog could be shown at all
  };
  // The choice once the dialog closed, once.
  std::optional<Choice> take();
  bool pending() const { return job_ && job_->pending(); }

 private:
  std::unique_ptr<widgets::FileChoiceJob> job_;
};

}  // namespace vessarin::agent_panel
