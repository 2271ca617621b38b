#include "main/projects/workspace_open.hpp"

#include <unistd.h>

#include <cstdlib>
#include <ostream>

#include "platform/process.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::app {

std::optional<stdfs::path> park_warm_project(WarmProjects& warm, ProjectRecord record, std::ostream& err) {
  if (record.workspace) {
    for (auto it = warm.begin(); it != warm.end(); ++it) {
      if (it->workspace && workspace::paths_equal(*it->workspace, *record.workspace)) {
        warm.erase(it);
        break;
      }
    }
  }
  const bool full = warm.size() >= kMaxWarmProjects;
  warm.push_back(std::move(record));
  if (!full) return std::nullopt;
  ProjectRecord evicted = std::move(warm.front());
  warm.erase(warm.begin());
  err << "[project-cache] evicted warm background project "
      << (evicted.workspace ? evicted.workspace->string() : std::string("<no workspace>")) << '\n';
  return evicted.workspace;  // `evicted` drops here: its lock is released, its watcher stops
}

namespace {

bool on_path(const std::string& name) {
  const std::optional<std::string> path = env::text("PATH");
  if (!path) return false;
  std::string_view rest(*path);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && ::access((stdfs::path(dir) / name).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

class ZenityFolderPicker final : public FolderPicker {
 public:
  std::optional<stdfs::path> pick(const CancelFlag& cancel) override { return pick_with(cancel, {}); }
  std::optional<stdfs::path> pick_with(const CancelFlag& cancel, const Options& options) override {
    if (!on_path("zenity")) return std::nullopt;
    platform::ProcessSpec spec;
    spec.argv = {"zenity", "--file-selection", "--directory"};
    if (!options.title.empty()) spec.argv.push_back("--title=" + options.title);
    // A trailing separator opens the dialog inside the folder.
    if (options.start && !options.start->empty()) spec.argv.push_back("--filename=" + (*options.start / "").string());
    spec.cancel = cancel;
    // A folder's name is bytes, not text: it is handed back as zenity wrote it.
    spec.raw_stdout = true;
    auto result = platform::run_process(spec);
    if (!result || !result->success()) return std::nullopt;  // cancelled
    std::string_view chosen = result->stdout_text;
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.remove_suffix(1);
    if (chosen.empty()) return std::nullopt;
    return stdfs::path(std::string(chosen));
  }
};

}  // namespace

std::unique_ptr<FolderPicker> system_folder_picker() { return std::make_unique<ZenityFolderPicker>(); }

}  // namespace vessarin::app
