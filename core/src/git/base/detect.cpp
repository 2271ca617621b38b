/*
 * Caches the answer of a git version probe behind a shared lock. detect() reads the stored answer,
 * or else goes through probe_and_store(), which probes unlocked and then takes the write lock in
 * store().
 */
#include "git/base/detect.hpp"

#include <mutex>

#include "git/base/git_runner.hpp"
#include "util/text.hpp"

namespace vessarin::git {

std::optional<std::string> probe_git_version() {
  auto run = platform::run_process(git_command(stdfs::path(), {"--version"}));
  if (!run || !run->success()) return std::nullopt;
  std::string version(text::trim(run->stdout_text));
  if (version.empty()) return std::nullopt;
  return version;
}

GitDetection::GitDetection(Probe probe) : probe_(std::move(probe)) {}

std::optional<std::string> GitDetection::detect() {
  {
    std::shared_lock read(lock_);
    // The read lock must end with this block: store() locks the same mutex exclusively and would
    // deadlock.
    if (probed_) return version_;
  }
  return probe_and_store();
}

void GitDetection::store(std::optional<std::string> answer) {
  std::unique_lock write(lock_);
  version_ = std::move(answer);
  probed_ = true;
}

std::optional<std::string> GitDetection::probe_and_store() {
  std::optional<std::string> answer = probe_();
  store(answer);
  return answer;
}

}  // namespace vessarin::git
