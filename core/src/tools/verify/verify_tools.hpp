// Verify and CiWatch: the tools an agent proves its work with.
//
// Verify runs checks now (a supplied command, or the resolved mission's gate
// commands) and reports PASS or FAIL per command, or, in register mode,
// replaces the resolved mission's gate without running anything. Only
// register mode writes the gate: a run with a command is a diagnostic and
// leaves the mission's plan as it is, so it can never replace the real gate.
//
// CiWatch finds the GitHub Actions run of a commit through `gh` and, while
// it runs, hands the watching to a background job whose finish notice
// carries `gh run watch`'s exit code. Every git and `gh` call is an argument
// vector with a time limit on the Clock and the run's stop flag.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell_runner.hpp"
#include "tools/base/execute_tool.hpp"
#include "util/time.hpp"

namespace vessarin::jobs {
class JobTable;
}
namespace vessarin::relaunch {
class MissionBoard;
}

namespace vessarin::tools::verify {

inline constexpr std::int64_t kCiListLimitMs = 20000;
inline constexpr std::int64_t kCiRetryPauseMs = 3000;
inline constexpr int kCiListAttempts = 3;
// How many recent runs are searched when `gh run list` cannot filter by commit.
inline constexpr int kCiFallbackRunCount = 100;

// What this `gh` can do, asked once per owner (the registered handler).
class GhRunListSupport {
 public:
  // Whether `gh run list` has `--commit`; asked from `gh run list --help` the
  // first time a run list is made. Nothing is remembered when `gh` could not
  // answer.
  bool has_commit_filter(const std::function<std::optional<bool>()>& probe);

 private:
  std::mutex mu_;
  std::optional<bool> commit_filter_;
};

struct VerifyServices {
  jobs::JobTable& jobs;
  shell::SandboxWrapper os_sandbox;
  // Null: no mission board (no mission resolves; register mode is refused).
  std::shared_ptr<relaunch::MissionBoard> board;
  const Clock& clock = system_clock();
  std::shared_ptr<GhRunListSupport> gh_support = std::make_shared<GhRunListSupport>();
};

ToolOutput verify_tool(const Json& args, const ToolCallContext& call, const VerifyServices& services);
ToolOutput ci_watch_tool(const Json& args, const ToolCallContext& call, const VerifyServices& services);

// The `gh run list` arguments for a commit, with or without `--commit`.
std::vector<std::string> run_list_args(std::string_view commit, bool commit_filter);
// Whether `gh run list --help` text offers `--commit`.
bool help_offers_flag(std::string_view help_text, std::string_view flag);
// The commit as shown: its first 7 bytes when it is at least 8 bytes long and
// the 8th byte begins a character, else the whole commit.
std::string short_commit(std::string_view commit);

// Verify and CiWatch, bound to the services (which must outlive the registry's handlers).
void register_verify_tools(ToolRegistry& registry, VerifyServices services);

}  // namespace vessarin::tools::verify
