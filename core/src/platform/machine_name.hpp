// The name this computer goes by where the program shows or records it (a
// backup's manifest, the cloud account's device list).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin::platform {

// Where the name comes from; each source answers none when it has no name.
struct MachineNameSources {
  std::function<std::optional<std::string>()> host_name;                    // the computer's own name
  std::function<std::optional<std::string>(std::string_view)> environment;  // a variable's value when set
};

// The computer's name (gethostname) and the process environment.
MachineNameSources system_machine_name_sources();

// The computer's name, else the variable HOSTNAME when set and not empty,
// else "this computer".
std::string machine_name(const MachineNameSources& sources = system_machine_name_sources());

}  // namespace vessarin::platform
