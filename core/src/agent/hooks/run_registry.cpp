// The run's hook list between its stages. The turn loop calls the set-up and
// Stop stages and the tool phase the tool stages, each through its own seam;
// the list loaded (and trusted) at run start is found again through the run's
// current-call cell, which every copy of one run's context shares and no
// other run has.
#include <mutex>
#include <utility>
#include <vector>

#include "agent/hooks/hooks.hpp"

namespace vessarin::hooks {

namespace {

struct Entry {
  std::weak_ptr<void> key;
  const void* address = nullptr;
  std::shared_ptr<RunHooks> hooks;
};

std::mutex& registry_mutex() {
  static std::mutex mu;
  return mu;
}
std::vector<Entry>& registry() {
  static std::vector<Entry> entries;
  return entries;
}

}  // namespace

std::shared_ptr<RunHooks> keep_run_hooks(const agent::RunContext& ctx, RunHooks run) {
  auto kept = std::make_shared<RunHooks>(std::move(run));
  if (!ctx.running_call) return kept;
  std::lock_guard<std::mutex> lock(registry_mutex());
  auto& entries = registry();
  std::erase_if(entries, [&](const Entry& e) { return e.key.expired() || e.address == ctx.running_call.get(); });
  entries.push_back(Entry{std::weak_ptr<void>(ctx.running_call), ctx.running_call.get(), kept});
  return kept;
}

std::shared_ptr<RunHooks> run_hooks_of(const agent::RunContext& ctx) {
  if (!ctx.running_call) return nullptr;
  std::lock_guard<std::mutex> lock(registry_mutex());
  for (const Entry& e : registry()) {
    if (e.address == ctx.running_call.get() && !e.key.expired()) return e.hooks;
  }
  return nullptr;
}

}  // namespace vessarin::hooks
