// What start-up decides for a program before its engine exists: where the
// global brain folder is (the engine is given it as an option, nothing keeps
// it for the process). Also the interface of what the DescribeApp tool
// answers (the engine is given one at construction).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin::app_start {

namespace stdfs = std::filesystem;

// The global brain folder for a VESSARIN_GLOBAL_BRAIN value (trimmed; blank
// counts as unset) and the configuration folder (its "global-brain" folder is
// the default). nullopt when neither gives a folder.
std::optional<stdfs::path> global_brain_dir_for(const std::optional<std::string>& env_value,
                                                const std::optional<stdfs::path>& config_dir);

// The operator's global brain folder: global_brain_dir_for the environment's
// VESSARIN_GLOBAL_BRAIN and the per-user configuration folder.
std::optional<stdfs::path> operator_global_brain_dir();

// What the DescribeApp tool returns: the section of the program's capabilities
// reference for a topic, or the whole reference without one.
class AppDescriptionProvider {
 public:
  virtual ~AppDescriptionProvider() = default;
  virtual std::string describe(std::optional<std::string_view> topic) const = 0;
};


}  // namespace vessarin::app_start
