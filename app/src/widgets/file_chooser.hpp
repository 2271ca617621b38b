// The window's one file dialog, for every area: pick a folder, open one file
// or several, or name a file to save. The system's chooser runs as a process
// (zenity's file selection), so it is only ever asked on the blocking pool,
// behind the window's `PickerGate`: `FileChoiceJob` starts it there and keeps
// the answer until the logic pass takes it. Tests hand in their own chooser.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "ui/context.hpp"
#include "util/cancel.hpp"
#include "window_api/folder_picker.hpp"
#include "window_api/picker_gate.hpp"

namespace vessarin::widgets {

namespace stdfs = std::filesystem;

enum class ChooseMode : std::uint8_t { Folder, OpenFile, OpenFiles, SaveFile };

// A named group of file patterns ("Vessarin extension" with "*.zip").
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
};

struct FileChoiceRequest {
  ChooseMode mode = ChooseMode::OpenFile;
  std::string title;
  std::optional<stdfs::path> start;  // the folder the dialog opens in
  std::vector<FileFilter> filters;
  std::string proposed_name;  // SaveFile: the file name offered
};

using app::kNoFileChooserMessage;

// What a dialog came to: the paths chosen (none: cancelled), and whether no
// dialog could be shown at all (no chooser program, or one that crashed or
// was killed), which the asker says rather than act as if cancelled.
struct FileChoiceOutcome {
  std::vector<stdfs::path> paths;
  bool unavailable = false;
};

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The paths the operator chose (one, or several for OpenFiles); empty when
  // cancelled, when no chooser exists, or once `cancel` is raised.
  virtual std::vector<stdfs::path> choose(const FileChoiceRequest& request, const CancelFlag& cancel) = 0;
  // The same, telling a chooser that could not be shown from a cancel; one
  // that always shows answers as `choose`.
  virtual FileChoiceOutcome choose_outcome(const FileChoiceRequest& request, const CancelFlag& cancel) {
    return FileChoiceOutcome{choose(request, cancel), false};
  }
};

// zenity's arguments for a request.
std::vector<std::string> zenity_file_selection_argv(const FileChoiceRequest& request);
// zenity's answer (paths split on its separator, line ends dropped).
std::vector<stdfs::path> parse_zenity_answer(std::string_view out, ChooseMode mode);
// zenity's run read as a dialog's outcome: an answer on success, a cancel
// on its own cancel code or once the window closed it, unavailable when it
// could not start, died by a signal or ended with any other code.
FileChoiceOutcome zenity_outcome(const Result<platform::ProcessResult>& run, ChooseMode mode);
// The system's chooser (zenity). `choose` reads a missing zenity as a cancel;
// `choose_outcome` tells it apart.
std::shared_ptr<FileChooser> system_file_chooser();

// The answer of one dialog, with the tag its asker gave it.
struct FileChoiceAnswer {
  std::uint64_t tag = 0;
  std::vector<stdfs::path> paths;  // empty: cancelled, or no chooser
  bool unavailable = false;        // no chooser could be shown (kNoFileChooserMessage)
};

class FileChoiceJob {
 public:
  explicit FileChoiceJob(std::shared_ptr<app::PickerGate> gate) : gate_(std::move(gate)) {}
  // Starts the chooser on the blocking pool; false, and nothing started,
  // while any file dialog of the window is open. A frame is asked of `ctx`
  // once the answer is in.
  bool start(std::shared_ptr<FileChooser> chooser, FileChoiceRequest request, std::uint64_t tag,
             const ui::Context& ctx);
  // The answer of the dialog that closed, once.
  std::optional<FileChoiceAnswer> take();
  bool pending() const;

 private:
  struct Mailbox {
    mutable std::mutex mu;
    std::optional<FileChoiceAnswer> answer;
    bool running = false;
  };
  std::shared_ptr<app::PickerGate> gate_;
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
};

}  // namespace vessarin::widgets
