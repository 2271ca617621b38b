/*
 * Keeps the short list of recently left projects and provides the dialog for choosing a folder.
 * Parking takes over a whole record, and pushing out the oldest one destroys it together with the
 * lock and watcher it owns. The picker's three entry points all end in pick_outcome, which looks
 * for zenity on the PATH before it asks the shared file chooser.
 */
#include "main/projects/workspace_open.hpp"

#include <unistd.h>

#include <cstdlib>
#include <ostream>

#include "platform/process.hpp"
#include "util/env.hpp"
#include "util/text.hpp"
#include "widgets/file_chooser.hpp"

namespace vessarin::app {

std::optional<stdfs::path> park_warm_project(WarmProjects& warm, ProjectRecord record, std::ostream& err) {
  // The older record of the folder goes first, so parking it again takes no extra slot and evicts
  // nobody.
  if (record.workspace) {
    for (auto it = warm.begin(); it != warm.end(); ++it) {
      if (it->workspace && workspace::paths_equal(*it->workspace, *record.workspace)) {
        warm.erase(it);
        break;
      }
    }
  }
  // Tested before the push: with two records held, the new one makes three and the front one
  // leaves.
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
    // Empty PATH entries are skipped rather than read as the current directory.
    if (!dir.empty() && ::access((stdfs::path(dir) / name).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// The window's one file dialog in its folder mode.
class ZenityFolderPicker final : public FolderPicker {
 public:
  std::optional<stdfs::path> pick(const CancelFlag& cancel) override { return pick_with(cancel, {}); }
  std::optional<stdfs::path> pick_with(const CancelFlag& cancel, const Options& options) override {
    return pick_outcome(cancel, options).folder;
  }
  Outcome pick_outcome(const CancelFlag& cancel, const Options& options) override {
    // The second field tells "no dialog available" apart from a cancelled choice, which also has
    // no folder.
    if (!on_path("zenity")) return Outcome{std::nullopt, true};
    widgets::FileChoiceRequest request;
    request.mode = widgets::ChooseMode::Folder;
    request.title = options.title;
    if (options.start && !options.start->empty()) request.start = *options.start;
    widgets::FileChoiceOutcome chosen = widgets::system_file_chooser()->choose_outcome(request, cancel);
    if (chosen.paths.empty()) return Outcome{std::nullopt, chosen.unavailable};  // cancelled, or no dialog
    return Outcome{std::move(chosen.paths.front()), false};
  }
};

}  // namespace

std::unique_ptr<FolderPicker> system_folder_picker() { return std::make_unique<ZenityFolderPicker>(); }

}  // namespace vessarin::app
