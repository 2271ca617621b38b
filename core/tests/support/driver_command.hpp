// Runs one headless-driver command (`vessarin-agent ARGS...`) as a real
// process with its own per-user folders and collects what it prints.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vessarin::testing {

struct DriverCommandOutput {
  std::string out;
  std::string err;
  std::optional<int> code;  // none when the process could not start or did not end
};

// XDG_CONFIG_HOME = `config`, XDG_DATA_HOME = `config`/data; standard input
// closed at once; waits up to 60 s.
DriverCommandOutput run_driver_command(const std::filesystem::path& config, const std::vector<std::string>& args);

}  // namespace vessarin::testing
