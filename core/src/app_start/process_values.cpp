/*
 * Settles one folder path by precedence, the environment's value before the configuration folder's
 * default, without checking that the folder exists.
 */
#include "app_start/process_values.hpp"

#include "app_start/user_folders.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::app_start {

std::optional<stdfs::path> global_brain_dir_for(const std::optional<std::string>& env_value,
                                                const std::optional<stdfs::path>& config_dir) {
  if (env_value) {
    std::string t = std::string(text::trim_ascii(*env_value));
    if (!t.empty()) return stdfs::path(t);
  }
  if (config_dir) return *config_dir / "global-brain";
  return std::nullopt;
}

std::optional<stdfs::path> operator_global_brain_dir() {
  // current_user_folders gives nullopt when the data folder cannot be named either, so the default
  // also depends on that folder.
  const auto folders = current_user_folders();
  return global_brain_dir_for(env::text("VESSARIN_GLOBAL_BRAIN"),
                              folders ? std::optional(folders->config) : std::nullopt);
}

}  // namespace vessarin::app_start
