// Runs one headless-driver command (`vessarin-agent ARGS...`) as a real
// process with its own per-user folders and collects what it prints.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/test_env.hpp"

namespace vessarin::testing {

struct DriverCommandOutput {
  std::string out;
  std::string err;
  std::optional<int> code;  // none when the process could not start or did not end
};

// XDG_CONFIG_HOME = `config`, XDG_DATA_HOME = `config`/data, then `env`'s
// changes; standard input closed at once; waits up to 60 s. Inline: the
// program's folder is a compile-time default of the test targets
// (support/test_env.hpp).
inline DriverCommandOutput run_driver_command(const std::filesystem::path& config,
                                              const std::vector<std::string>& args,
                                              const platform::EnvChanges& env = {}) {
  struct Collected {
    std::mutex mu;
    std::string out;
    std::string err;
  };
  auto collected = std::make_shared<Collected>();
  platform::ChildProcess::Options options;
  options.argv = {(bin_dir() / "vessarin-agent").string()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env.set["XDG_CONFIG_HOME"] = config.string();
  options.env.set["XDG_DATA_HOME"] = (config / "data").string();
  for (const auto& [name, value] : env.set) options.env.set[name] = value;
  options.env.remove.insert(options.env.remove.end(), env.remove.begin(), env.remove.end());
  options.on_stdout = [collected](std::string_view bytes) {
    std::lock_guard lock(collected->mu);
    collected->out.append(bytes);
  };
  options.on_stderr = [collected](std::string_view bytes) {
    std::lock_guard lock(collected->mu);
    collected->err.append(bytes);
  };
  DriverCommandOutput result;
  auto child = platform::ChildProcess::spawn(std::move(options));
  if (!child) return result;
  (void)(*child)->close_stdin();
  EXPECT_TRUE((*child)->wait(std::chrono::seconds(60)));
  result.code = (*child)->exit_code();
  std::lock_guard lock(collected->mu);
  result.out = collected->out;
  result.err = collected->err;
  return result;
}


}  // namespace vessarin::testing
