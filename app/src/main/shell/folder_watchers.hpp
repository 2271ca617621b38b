// The folders watched from start-up so that edits made outside the program
// reach the window without a restart (the themes folder, the global
// extensions folder): a debounced watcher per folder that raises the folder's
// changed flag and wakes the window; the logic pass reloads what changed.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "git/base/debounced_watch.hpp"
#include "ui/context.hpp"

namespace vessarin::app {

// Starts a watcher on `root`'s tree; none when the watcher cannot be created.
// `trace`: print the idle-trace line of each relevant batch.
std::unique_ptr<git::DebouncedWatcher> start_folder_watcher(const std::filesystem::path& root,
                                                            std::shared_ptr<std::atomic<bool>> changed,
                                                            ui::Context ctx, bool trace);

}  // namespace vessarin::app
