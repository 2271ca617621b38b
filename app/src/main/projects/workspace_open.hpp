// Opening a folder as the workspace: the project record of an open project,
// the warm projects kept for instant switching back, the project listing the
// views show, and the folder picker. The open itself is the project host's
// (main/projects/project_host.hpp), as it changes most of the window's state.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// Opening a workspace: every caller goes through `ProjectHost::open_workspace` (at start-up, before the first
// frame) or `ProjectHost::request_open_workspace` (from a frame: the `OpenProject` app request, the folder dialog's
// `cmd::OpenWorkspace` behind a `FolderPicker`, the switcher, the Projects home, a past conversation; its disk half,
// `ProjectHost::prepare_open`, runs on the blocking pool and `take_workspace_opens` finishes it at a frame's end)
// (`app/src/main/projects/project_host.cpp`):
// the project record (`ProjectRecord`, `app/src/main/projects/workspace_open.hpp`: folder, `SessionLock`, the
// local-state watcher, the file index (`app/src/main/projects/file_index.hpp`), the editor's restore list), at most
// two warm records (`park_warm_project`), the chat switch (`ProjectChats::follow_project`, on the panel's `parked_projects`),
// recents and the settings save, `cached_listing`. The fresh-open steps that wait for their subsystems are named in
// `ProjectHost::init_project_record` and `ProjectHost::announce_workspace`. The two warnings it raises are drawn by
// `ProjectHost::draw_modals` (`app/src/main/projects/project_views.cpp`).
#pragma once

#include <atomic>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "editor/editor.hpp"
#include "file_tree/file_tree.hpp"
#include "git/base/debounced_watch.hpp"
#include "main/projects/file_index.hpp"
#include "util/cancel.hpp"
#include "window_api/folder_picker.hpp"
#include "window_api/retained_state.hpp"
#include "workspace/local_state.hpp"
#include "workspace/session_lock.hpp"

namespace vessarin::app {

namespace stdfs = std::filesystem;

// Everything the window holds for one open project. Dropping a record
// releases its session lock, stops its watcher and makes its index jobs
// stale. The file tree and the editor are the record's own (a warm project
// keeps its open folders and its tabs); the source-control state
// is its feature's (one for every open, reset by the host's announcement),
// not a record's.
struct ProjectRecord {
  std::optional<stdfs::path> workspace;
  std::optional<workspace::SessionLock> session_lock;
  // The lock, handed on to be let go of off the window's thread.
  std::optional<workspace::SessionLock> take_session_lock() { return std::exchange(session_lock, std::nullopt); }
  // The local-state watcher on `.vessarin`: raises `state_changed` and wakes
  // the window (none when it could not be created).
  std::shared_ptr<std::atomic<bool>> state_changed = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<git::DebouncedWatcher> state_watcher;
  // The files git tracks in the workspace, bound at a fresh open.
  FileIndex file_index;
  // The Explorer's tree of the workspace, bound at a fresh open.
  file_tree::FileTree file_tree;
  // What workspace-ui.json asked the editor to reopen; the editor takes it
  // (its tabs are the editor's) once it exists.
  std::optional<workspace::WorkspaceUiRestore> editor_restore;
  // The saved layout, once: the editor takes it on its first frame (or when
  // the project is left before one).
  std::optional<workspace::WorkspaceUiRestore> take_editor_restore() { return std::exchange(editor_restore, std::nullopt); }
  // The project's editor: its tabs stay with the project while it is warm.
  std::unique_ptr<editor::Editor> editor;
};

// The recently left projects, oldest first, at most two.
using WarmProjects = std::vector<ProjectRecord>;
inline constexpr std::size_t kMaxWarmProjects = 2;

// Parks `record` as the newest warm project (replacing a warm record of the
// same folder); when that makes three, the oldest is evicted with the line
// "[project-cache] evicted warm background project {path}" on `err` and
// dropped, and its folder is returned.
std::optional<stdfs::path> park_warm_project(WarmProjects& warm, ProjectRecord record, std::ostream& err);

struct ProjectListEntry {
  std::string name;
  std::string path;
  bool active = false;
  // None when the agent panel holds nothing for the project; else whether a
  // chat of it runs.
  std::optional<bool> busy;
  bool operator==(const ProjectListEntry&) const = default;
};

// "zenity --file-selection --directory" when zenity is installed. The
// desktop portal's file chooser is the other road once the window talks to
// the portal over D-Bus; until then a desktop without zenity picks nothing.
std::unique_ptr<FolderPicker> system_folder_picker();

}  // namespace vessarin::app
