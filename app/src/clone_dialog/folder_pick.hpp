// The window's folder dialog as a job: the picker runs on the blocking pool
// behind the window's `PickerGate` (one file dialog at a time), and its
// answer waits here until the logic pass takes it and hands it to whoever
// asked (`CloneFeature::take_folder_pick`, clone_dialog/clone_feature.hpp).
// The ask says who that was, so an answer whose asker has gone (the clone
// dialog closed, or opened again; another project active) can be dropped
// instead of landing somewhere else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "ui/context.hpp"
#include "window_api/folder_picker.hpp"
#include "window_api/picker_gate.hpp"

namespace vessarin::app {

namespace stdfs = std::filesystem;

// Who asked for a folder.
struct FolderAsk {
  enum class For : std::uint8_t { CloneBrowse, OpenWorkspace };
  For asker = For::OpenWorkspace;
  // The active project when the ask was made.
  std::optional<stdfs::path> project;
  // The clone dialog's opening the Browse came from (CloneBrowse).
  std::uint64_t dialog_opening = 0;
};

struct FolderAnswer {
  FolderAsk ask;
  // None when the dialog was cancelled, failed, or answered something that
  // is not a folder.
  std::optional<stdfs::path> folder;
  bool unavailable = false;  // no dialog could be shown (kNoFileChooserMessage)
};

class FolderPickJob {
 public:
  explicit FolderPickJob(std::shared_ptr<PickerGate> gate) : gate_(std::move(gate)) {}
  // Starts `picker` on the blocking pool; false, and nothing started, while
  // any file dialog of the window is open. The answer is checked there too
  // (a trailing line end dropped, a folder that exists), and a frame is
  // asked of `ctx` once it is in.
  bool start(std::shared_ptr<FolderPicker> picker, FolderAsk ask, const ui::Context& ctx);
  // The answer of the dialog that closed, once.
  std::optional<FolderAnswer> take();
  // Dialogs started so far (tests count them).
  std::uint64_t started() const { return started_; }

 private:
  struct Mailbox {
    std::mutex mu;
    std::optional<FolderAnswer> answer;
  };
  std::shared_ptr<PickerGate> gate_;
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
  std::uint64_t started_ = 0;
};

// What a folder dialog answered, made sound: none unless it names a folder
// that exists (a link to one counts).
std::optional<stdfs::path> checked_folder(const std::optional<stdfs::path>& answer);

}  // namespace vessarin::app
