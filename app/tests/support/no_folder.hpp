// A start without a folder argument opens the process's current folder: with
// the current folder one that no longer exists, no workspace is chosen.
#pragma once

#include <filesystem>
#include <system_error>

namespace vessarin::app::testing {

// The process's folder is one that no longer exists while the object lives.
class NoFolder {
 public:
  explicit NoFolder(const std::filesystem::path& gone) {
    std::error_code ec;
    old_ = std::filesystem::current_path(ec);
    std::filesystem::create_directories(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
  }
  ~NoFolder() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }

 private:
  std::filesystem::path old_;
};

}  // namespace vessarin::app::testing
