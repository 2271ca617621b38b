// The name this desk gives itself when it signs in to the cloud account, as
// the account's device list shows it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin::cloud {

// Where the name comes from; each source answers none when it has no name.
struct DeviceNameSources {
  std::function<std::optional<std::string>()> host_name;                    // the computer's own name
  std::function<std::optional<std::string>(std::string_view)> environment;  // a variable's value when set
};

// The computer's name (gethostname) and the process environment.
DeviceNameSources system_device_name_sources();

// The computer's name, else the variable HOSTNAME when set, else "this
// computer".
std::string cloud_device_name(const DeviceNameSources& sources = system_device_name_sources());

}  // namespace vessarin::cloud
