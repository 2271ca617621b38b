// The process's folder made one that no longer exists while the object
// lives, so the window chooses no workspace at start-up.
#pragma once

#include <filesystem>
#include <system_error>

namespace vessarin::testing {

class GoneCurrentFolder {
 public:
  explicit GoneCurrentFolder(const std::filesystem::path& gone) {
    std::error_code ec;
    old_ = std::filesystem::current_path(ec);
    std::filesystem::create_directories(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
  }
  ~GoneCurrentFolder() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  GoneCurrentFolder(const GoneCurrentFolder&) = delete;
  GoneCurrentFolder& operator=(const GoneCurrentFolder&) = delete;

 private:
  std::filesystem::path old_;
};

}  // namespace vessarin::testing
