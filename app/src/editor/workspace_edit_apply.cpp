// Workspace edits from language servers on the editor's side: the open tabs'
// texts handed to the planner, a plan applied to open tabs in memory and to
// closed files on disk, every step undone on any failure, and the window
// "editor_workspace_edit" that asks before a plan larger than one document.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "editor/editor.hpp"
#include "editor/workspace_edit_window.hpp"
#include "ui/layers.hpp"
#include "util/text.hpp"

namespace vessarin::editor {

namespace {

constexpr float kWindowMargin = 12;

// The error's name, then whatever the rollback left undone.
std::string refusal_text(lsp::WorkspaceEditError error, const std::vector<std::string>& problems) {
  std::string text(lsp::workspace_edit_error_name(error));
  for (std::size_t i = 0; i < problems.size(); ++i) text += (i == 0 ? "; not restored: " : "; ") + problems[i];
  return text;
}

}  // namespace

std::vector<lsp::OpenDocumentSnapshot> Editor::snapshot_open_documents() const {
  std::vector<lsp::OpenDocumentSnapshot> out;
  for (const OpenTab& tab : tabs_) {
    if (tab.file.kind != TabKind::Text) continue;
    out.push_back(lsp::OpenDocumentSnapshot{tab.file.path, tab.file.document.to_utf8(),
                                            lsp_document_version(tab.file.document.version())});
  }
  return out;
}

void Editor::apply_workspace_edit(Json edit) {
  if (!workspace_root_) {
    edit_message = "Open a workspace folder before applying edits.";
    return;
  }
  const std::vector<lsp::OpenDocumentSnapshot> open = snapshot_open_documents();
  auto planned = lsp::plan_workspace_edit(edit, *workspace_root_, open);
  if (const auto* error = lsp::edit_error(planned)) {
    edit_message = std::string(lsp::workspace_edit_error_name(*error));
    return;
  }
  lsp::WorkspaceEditPlan plan = std::move(std::get<lsp::WorkspaceEditPlan>(planned));
  if (plan.needs_preview()) {
    // A newer plan replaces one still waiting; the box starts off each time.
    pending_workspace_edit = std::move(plan);
    allow_file_operations = false;
    return;
  }
  if (const auto error = apply_edit_plan(std::move(plan))) {
    edit_message = refusal_text(*error, rollback_problems);
  }
}

std::optional<lsp::WorkspaceEditError> Editor::apply_edit_plan(lsp::WorkspaceEditPlan plan) {
  using lsp::WorkspaceEditError;
  rollback_problems.clear();
  if (!plan.file_operations.empty() && !allow_file_operations) return WorkspaceEditError::FileOperationOutsideWorkspace;
  // Checked again now: a tab edited, or a file opened and changed, since
  // the plan was made would take offsets computed on other text.
  const auto tab_of = [&](const stdfs::path& path) -> OpenTab* {
    for (OpenTab& tab : tabs_) {
      if (tab.file.kind == TabKind::Text && lsp::paths_refer_to_same_file(tab.file.path, path)) return &tab;
    }
    return nullptr;
  };
  std::vector<bool> in_tab(plan.document_changes.size(), false);
  for (std::size_t i = 0; i < plan.document_changes.size(); ++i) {
    const lsp::PlannedDocumentChange& change = plan.document_changes[i];
    const OpenTab* tab = tab_of(change.path);
    if (tab == nullptr) {
      if (change.was_open) return WorkspaceEditError::StaleDocumentVersion;
      continue;
    }
    // A tab still loading holds only the file's first lines: the plan was
    // made on them, not on the document the load brings.
    if (tab->file.loading || tab->file.document.to_utf8() != change.base_text) {
      return WorkspaceEditError::StaleDocumentVersion;
    }
    in_tab[i] = true;
  }
  if (const auto error = lsp::check_disk_steps(plan)) return error;

  // The open tabs, in memory: each a single undo step.
  struct Changed {
    std::uint64_t tab_id = 0;
  };
  std::vector<Changed> changed;
  for (std::size_t i = 0; i < plan.document_changes.size(); ++i) {
    if (!in_tab[i]) continue;
    const lsp::PlannedDocumentChange& change = plan.document_changes[i];
    OpenTab* tab = tab_of(change.path);
    EditorDocument& doc = tab->file.document;
    const std::uint64_t revision = doc.history_revision();
    lsp::apply_text_edits(doc, tab->file.selections.snapshot(), change.edits);
    const std::size_t caret = lsp::caret_after_edits(change.edits, doc.size());
    tab->file.selections.set_selection_ranges({SelectionRange{caret, caret}}, doc.size());
    if (doc.history_revision() != revision) changed.push_back(Changed{tab->file.id});
  }

  // The tabs a rename moves, told while their files are still where they
  // were.
  std::vector<std::pair<std::uint64_t, stdfs::path>> moved;
  for (const lsp::FileOperation& op : plan.file_operations) {
    if (op.kind != lsp::FileOperation::Kind::Rename) continue;
    for (const OpenTab& tab : tabs_) {
      if (lsp::paths_refer_to_same_file(tab.file.path, op.path)) moved.emplace_back(tab.file.id, op.new_path);
    }
  }

  std::vector<lsp::DiskUndoEntry> undo;
  if (const auto error = lsp::apply_disk_steps(plan, in_tab, undo)) {
    rollback_problems = lsp::roll_back_disk(undo);
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
      for (OpenTab& tab : tabs_) {
        if (tab.file.id != it->tab_id) continue;
        if (auto before = tab.file.document.undo()) {
          tab.file.selections.set_selection_ranges(std::move(*before), tab.file.document.size());
        }
      }
    }
    return error;
  }

  // A renamed file's tab follows it; its server forgets the old document and
  // is told the new one by the next frame.
  for (const auto& [id, new_path] : moved) {
    for (OpenTab& tab : tabs_) {
      if (tab.file.id != id) continue;
      close_on_server(tab);
      tab.file.path = new_path;
      tab.view.path = new_path;
      tab.view.language = extension_key(new_path);
      tab.view.lsp_opened = false;
    }
  }
  return std::nullopt;
}

void Editor::draw_workspace_edit_window(ui::Context& ctx) {
  if (!pending_workspace_edit) return;
  const std::vector<std::string> lines = lsp::workspace_edit_preview_lines(*pending_workspace_edit);
  const bool has_operations = !pending_workspace_edit->file_operations.empty();
  WorkspaceEditChoice choice = WorkspaceEditChoice::None;
  const ui::ModalResponse response =
      ui::Modal("editor_workspace_edit").size(kWorkspaceEditWidth + 2 * kWindowMargin, 0).show(ctx, [&] {
        choice = workspace_edit_prompt(ctx, lines, has_operations, allow_file_operations, layout_.dialog_buttons);
      });
  layout_.workspace_edit_lines = lines;
  if (choice == WorkspaceEditChoice::Apply) {
    lsp::WorkspaceEditPlan plan = std::move(*pending_workspace_edit);
    pending_workspace_edit.reset();
    if (const auto error = apply_edit_plan(std::move(plan))) {
      edit_message = refusal_text(*error, rollback_problems);
    } else {
      edit_message.reset();
      code_actions.clear();
    }
    allow_file_operations = false;
  } else if (choice == WorkspaceEditChoice::Cancel || response.close_requested) {
    pending_workspace_edit.reset();
    allow_file_operations = false;
  }
  if (choice != WorkspaceEditChoice::None || response.close_requested) ctx.request_repaint("workspace edit window");
}

}  // namespace vessarin::editor
