// The backup feature's window side for its tests: jobs run in place (the
// `refuse_posts`th post from now throws, as a closed pool does), opened
// folders and settings reloads are counted, and the clock and Documents are
// the test's.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup_dialogs/backup_feature.hpp"

namespace vessarin::app::testing {

class FakeBackupBackend final : public backup_dialogs::BackupBackend {
 public:
  explicit FakeBackupBackend(std::filesystem::path documents) : documents_(std::move(documents)) {}

  void post(std::function<void()> job) override {
    if (refuse_posts > 0 && --refuse_posts == 0) throw std::runtime_error("the pool is closed");
    job();
  }
  std::optional<std::string> open_folder(const std::filesystem::path& folder) override {
    opened.push_back(folder);
    return std::nullopt;
  }
  std::optional<std::filesystem::path> documents() override { return documents_; }
  void settings_restored() override { ++settings_reloads; }
  std::chrono::system_clock::time_point now() override { return clock_now; }

  std::chrono::system_clock::time_point clock_now = std::chrono::system_clock::now();
  int refuse_posts = 0;
  int settings_reloads = 0;
  std::vector<std::filesystem::path> opened;

 private:
  std::filesystem::path documents_;
};

}  // namespace vessarin::app::testing
