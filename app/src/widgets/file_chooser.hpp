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
#include <vector>

#include "ui/context.hpp"
#include "util/cancel.hpp"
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

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The paths the operator chose (one, or several for OpenFiles); empty when
  // cancelled, when no chooser exists, or once `cancel` is raised.
  virtual std::vector<stdfs::path> choose(const FileChoiceRequest& request, const CancelFlag& cancel) = 0;
};

// zenity's arguments for a request.
std::vector<std::string> zenity_file_selection_argv(const FileChoiceRequest& request);
// zenity's answer (paths split on its separator, line ends dropped).
std::vector<stdfs::path> parse_zenity_answer(std::string_view out, ChooseMode mode);
// The system's chooser; a missing zenity chooses nothing, as a cancel does.
std::shared_ptr<FileChooser> system_file_chooser();

// The answer of one dialog, with the tag its asker gave it.
struct FileChoiceAnswer {
  std::uint64_t tag = 0;
  std::vector<stdfs::path> paths;  // empty: cancelled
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
