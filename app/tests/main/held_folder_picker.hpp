// A folder dialog for tests that stays open until the test lets it go with
// an answer, and counts the dialogs asked of it (it runs on the blocking
// pool, as the system's does).
#pragma once

#include <atomic>
#include <condition_variable>
#include <stop_token>
#include <filesystem>
#include <mutex>
#include <optional>

#include "main/projects/workspace_open.hpp"

namespace vessarin::app::testing {

class HeldFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> pick(const CancelFlag& cancel) override {
    ++asked;
    std::unique_lock lock(mu_);
    // The window closing ends the wait as it ends the system's dialog.
    if (!cv_.wait(lock, cancel.token(), [&] { return released_; })) return std::nullopt;
    released_ = false;
    return answer_;
  }
  // Closes the open dialog (or the next one) with `answer`.
  void release(std::optional<std::filesystem::path> answer) {
    std::lock_guard lock(mu_);
    answer_ = std::move(answer);
    released_ = true;
    cv_.notify_all();
  }
  ~HeldFolderPicker() override { release(std::nullopt); }

  std::atomic<int> asked{0};

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool released_ = false;
  std::optional<std::filesystem::path> answer_;
};

}  // namespace vessarin::app::testing
