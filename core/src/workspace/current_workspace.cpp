/*
 * Holds one optional path behind a mutex; readers get a copy made under the lock, so no reference
 * to the shared value escapes.
 */
#include "workspace/current_workspace.hpp"

#include <mutex>
#include <utility>

namespace vessarin::workspace {

namespace {

struct Current {
  std::mutex mu;
  std::optional<std::filesystem::path> folder;
};

Current& current() {
  // Built on first use, which C++ makes thread-safe.
  static Current value;
  return value;
}

}  // namespace

void set_current_workspace(std::optional<std::filesystem::path> folder) {
  Current& c = current();
  std::lock_guard lock(c.mu);
  c.folder = std::move(folder);
}

std::optional<std::filesystem::path> current_workspace() {
  Current& c = current();
  std::lock_guard lock(c.mu);
  return c.folder;
}

}  // namespace vessarin::workspace
