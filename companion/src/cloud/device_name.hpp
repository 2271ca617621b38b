// The name this desk gives itself when it signs in to the cloud account, as
// the account's device list shows it: the computer's name as the platform
// reads it (platform/machine_name.hpp).
#pragma once

#include <string>

#include "platform/machine_name.hpp"

namespace vessarin::cloud {

using DeviceNameSources = platform::MachineNameSources;

inline DeviceNameSources system_device_name_sources() { return platform::system_machine_name_sources(); }

// The computer's name, else the variable HOSTNAME when set, else "this
// computer".
inline std::string cloud_device_name(const DeviceNameSources& sources = system_device_name_sources()) {
  return platform::machine_name(sources);
}

}  // namespace vessarin::cloud
