// The editor's side of workspace-ui.json: the record built from the tabs and
// the preview windows, and a saved record reopened as tabs.
#include <algorithm>
#include <ostream>

#include "editor/editor.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::editor {

workspace::WorkspaceUiRecord Editor::workspace_ui_record() const {
  workspace::WorkspaceUiRecord record;
  // Without a workspace there is no root to be relative to, so the record stays empty.
  if (!workspace_root_) return record;
  const stdfs::path& root = *workspace_root_;
  for (const OpenTab& tab : tabs_) {
    const auto rel = workspace::workspace_ui_relative(root, tab.file.path);
    // A tab whose path has no form relative to the root is left out, of the pinned list as well.
    if (!rel) continue;
    record.files.push_back(*rel);
    if (tab.pinned) record.pinned.push_back(*rel);
  }
  // active_ is 0 when no tab is open, so the index is checked before use.
  if (active_ < tabs_.size()) record.active = workspace::workspace_ui_relative(root, tabs_[active_].file.path);
  for (const stdfs::path& p : preview_windows_) {
    if (auto rel = workspace::workspace_ui_relative(root, p)) record.preview_windows.push_back(std::move(*rel));
  }
  return record;
}

void Editor::save_workspace_ui_state(std::ostream& err) const {
  if (!workspace_root_) return;
  workspace::write_workspace_ui(*workspace_root_, workspace_ui_record(), err);
}

void Editor::restore_workspace_ui(const workspace::WorkspaceUiRestore& state) {
  // The server is told about the old tabs while they still exist; clearing first would leave
  // nothing to report.
  for (const OpenTab& tab : tabs_) close_on_server(tab);
  tabs_.clear();
  active_ = 0;
  pending_close_.reset();
  dragging_tab_.reset();
  close_all_previews();
  const auto find = [&](const stdfs::path& p) {
    // Paths are compared with paths_equal, so the duplicate check and the lookups below agree on
    // what counts as the same file.
    return std::find_if(tabs_.begin(), tabs_.end(), [&](const OpenTab& t) { return workspace::paths_equal(t.file.path, p); });
  };
  // The reader kept only regular files inside the workspace, once each.
  for (const stdfs::path& p : state.files) {
    if (find(p) != tabs_.end()) continue;
    tabs_.push_back(load_open_tab(p));
    // Leaves the last opened tab active, which stands when the saved active file is absent or was
    // not opened.
    active_ = tabs_.size() - 1;
  }
  for (const stdfs::path& p : state.pinned) {
    if (auto it = find(p); it != tabs_.end()) {
      it->pinned = true;
      // A pinned tab is no longer a preview tab.
      it->preview = false;
    }
  }
  if (state.active) {
    if (auto it = find(*state.active); it != tabs_.end()) active_ = static_cast<std::size_t>(it - tabs_.begin());
  }
  preview_windows_ = state.preview_windows;
  // The last window of the list takes the focus.
  if (!preview_windows_.empty()) focused_preview_ = preview_windows_.back();
}

}  // namespace vessarin::editor
