/*
 * Makes a folder with mkdtemp and ties its removal to the object's lifetime; path_ is set once
 * mkdtemp has succeeded, and the destructor does nothing while it is empty.
 */
#include "util/private_temp_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace vessarin {

PrivateTempFolder::~PrivateTempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::optional<std::string> PrivateTempFolder::create(std::string_view prefix) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::temp_directory_path(ec);
  if (ec) return ec.message();
  std::filesystem::create_directories(parent, ec);
  if (ec) return ec.message();
  std::string name = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so name then holds the real path.
  if (::mkdtemp(name.data()) == nullptr) return std::error_code(errno, std::generic_category()).message();
  path_ = name;
  return std::nullopt;
}

}  // namespace vessarin
