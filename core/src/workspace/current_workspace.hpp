// The process-wide current workspace: the project the program works in now.
// Opening a project sets it, closing one clears it, and every operator run's
// start sets it to the run's workspace root. The MCP client and the skills
// read it (neither is built yet). One value under a mutex, any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace vessarin::workspace {

void set_current_workspace(std::optional<std::filesystem::path> folder);
std::optional<std::filesystem::path> current_workspace();

}  // namespace vessarin::workspace
