// Values that start-up fixes once for the whole process, before any window,
// engine or worker exists: the global brain folder and the team-brain switch.
// Each is a once-set cell: the first setter wins, later setters are ignored,
// reads need no lock. Also the interface of what the DescribeApp tool answers
// (the engine is given one at construction).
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

// Sets the process-wide global brain folder; false when it was set already.
bool set_global_brain_dir(stdfs::path dir);
// The process-wide global brain folder, or nullopt when start-up set none.
std::optional<stdfs::path> global_brain_dir();

// The team-brain switch: turned on at start-up, never off. The lookup of a
// workspace's team brain folder answers only once it is on.
void enable_team_brain();
bool team_brain_enabled();

// What the DescribeApp tool returns: the section of the program's capabilities
// reference for a topic, or the whole reference without one.
class AppDescriptionProvider {
 public:
  virtual ~AppDescriptionProvider() = default;
  virtual std::string describe(std::optional<std::string_view> topic) const = 0;
};


}  // namespace vessarin::app_start
