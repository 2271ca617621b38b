// The system's folder picker as the window's features see it; tests hand in
// their own. It runs on the blocking pool (`FolderPickJob`,
// clone_dialog/folder_pick.hpp), never in a frame.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/cancel.hpp"

namespace vessarin::app {

// Said where a file or folder dialog was asked for when none could be shown.
inline constexpr std::string_view kNoFileChooserMessage = "No file chooser is available (install zenity).";

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // What the operator picked; none when cancelled, when no picker exists or
  // once `cancel` is raised (the window closing ends the dialog).
  virtual std::optional<std::filesystem::path> pick(const CancelFlag& cancel) = 0;

  // The dialog's title and the folder it opens in, where the picker can show
  // them; empty: its own.
  struct Options {
    std::string title;
    std::optional<std::filesystem::path> start;
  };
  // A picker that cannot take them picks as `pick` does.
  virtual std::optional<std::filesystem::path> pick_with(const CancelFlag& cancel, const Options& options) {
    (void)options;
    return pick(cancel);
  }

  // What a dialog came to: the folder picked, none when cancelled, and
  // whether no dialog could be shown at all (no picker program, or one that
  // crashed or was killed), which the asker says rather than act as if
  // cancelled.
  struct Outcome {
    std::optional<std::filesystem::path> folder;
    bool unavailable = false;
  };
  // A picker that always opens answers as `pick_with`.
  virtual Outcome pick_outcome(const CancelFlag& cancel, const Options& options) {
    return Outcome{pick_with(cancel, options), false};
  }
};

}  // namespace vessarin::app
