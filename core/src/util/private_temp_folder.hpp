// A fresh folder in the temporary folder that only this user can enter
// (mkdtemp, mode 0700), removed with everything in it when the object goes.
// The temporary folder is shared by every local user: a predictable name
// there could already hold another user's file or link, a folder made here
// cannot.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin {

class PrivateTempFolder {
 public:
  PrivateTempFolder() = default;
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
  ~PrivateTempFolder();

  // Makes "<temporary folder>/<prefix>XXXXXX"; the error text when it cannot.
  std::optional<std::string> create(std::string_view prefix);
  // Empty until `create` succeeded.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vessarin
