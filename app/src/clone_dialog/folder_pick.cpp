#include "clone_dialog/folder_pick.hpp"

#include <system_error>
#include <utility>

#include "util/blocking_pool.hpp"

namespace vessarin::app {

std::optional<stdfs::path> checked_folder(const std::optional<stdfs::path>& answer) {
  if (!answer || answer->empty()) return std::nullopt;
  std::string text = answer->string();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return std::nullopt;
  const stdfs::path folder(std::move(text));
  std::error_code ec;
  if (!stdfs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

bool FolderPickJob::start(std::shared_ptr<FolderPicker> picker, FolderAsk ask, const ui::Context& ctx) {
  if (!picker || !gate_->try_enter()) return false;
  ++started_;
  try {
    BlockingPool::global().post([gate = gate_, mailbox = mailbox_, picker = std::move(picker), ask = std::move(ask),
                                 ctx] {
      // The gate is held until the answer is posted, so the next dialog's
      // answer never meets this one in the mailbox.
      const PickerGate::Held held(*gate);
      FolderPicker::Outcome outcome = picker->pick_outcome(gate->closing(), {});
      FolderAnswer answer{ask, checked_folder(outcome.folder), outcome.unavailable};
      {
        std::lock_guard lock(mailbox->mu);
        mailbox->answer = std::move(answer);
      }
      ctx.request_repaint("folder picker");
    });
  } catch (...) {
    // No worker could be had: the dialog never opened.
    gate_->leave();
    return false;
  }
  return true;
}

std::optional<FolderAnswer> FolderPickJob::take() {
  std::lock_guard lock(mailbox_->mu);
  std::optional<FolderAnswer> answer;
  answer.swap(mailbox_->answer);
  return answer;
}

}  // namespace vessarin::app
