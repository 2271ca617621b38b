/*
 * Builds one key from two ids, parted so that "ab"+"c" differs from "a"+"bc".
 */
#include "window_api/dockables.hpp"

namespace vessarin::app {

std::string extension_dock_key(std::string_view extension_id, std::string_view view_id) {
  std::string key(extension_id);
  key.push_back('\0');
  key.append(view_id);
  return key;
}

}  // namespace vessarin::app
