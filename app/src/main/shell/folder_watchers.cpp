/*
 * Wraps the debounced watcher so that a relevant batch sets a shared flag and wakes the window.
 */
#include "main/shell/folder_watchers.hpp"

#include <iostream>

namespace vessarin::app {

std::unique_ptr<git::DebouncedWatcher> start_folder_watcher(const std::filesystem::path& root,
                                                            std::shared_ptr<std::atomic<bool>> changed,
                                                            ui::Context ctx, bool trace) {
  // The handler outlives this call, so it owns copies of everything it uses.
  auto handler = [root, changed = std::move(changed), ctx = std::move(ctx), trace](const git::WatchBatch& batch) {
    git::handle_watch_batch(root, trace, batch, [&](bool) {
      // The flag goes up before the repaint request, so the woken frame finds it set.
      changed->store(true);
      ctx.request_repaint("folder watcher");
    }, std::cerr);
  };
  auto watcher = git::DebouncedWatcher::start(root, std::move(handler));
  if (!watcher) return nullptr;
  return std::move(*watcher);
}

}  // namespace vessarin::app
