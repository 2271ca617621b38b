// The start-up hook of the installer and update framework. It runs before
// anything else because it may end the process: to let an installer finish,
// or to hand over to the updater when a downloaded update is waiting. Here
// only the second applies: in an installed copy, a verified pending package
// newer than this build goes to vessarin-update and the process ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vessarin::app {

// nullopt: go on starting; a value: end the process with that exit code.
std::optional<int> run_update_framework_hook(const std::vector<std::string>& args);

}  // namespace vessarin::app
