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

void Editor::apply_workspace_edit(Json edit, std::function<void()> then) {
  if (!workspace_root_) {
    edit_message = "Open a workspace folder before applying edits.";
    if (then) then();
    return;
  }
  // A plan still being made is dropped; whoever waited on it goes on.
  if (std::function<void()> dropped = std::exchange(edit_plan_then_, std::move(then))) dropped();
  // The open tabs as rope snapshots: their text is made on the pool.
  struct Open {
    stdfs::path path;
    Rope text;
    std::int32_t version = 0;
  };
  std::vector<Open> open;
  std::vector<TabSeen> seen;
  for (const OpenTab& tab : tabs_) {
    if (tab.file.kind != TabKind::Text) continue;
    open.push_back(Open{tab.file.path, tab.file.document.text(), lsp_document_version(tab.file.document.version())});
    seen.push_back(TabSeen{tab.file.id, tab.file.document.version()});
  }
  auto job = std::make_shared<EditPlanJob>();
  edit_plan_job_ = job;
  edit_plan_seen_ = std::move(seen);
  services_.pool->post([job, edit = std::move(edit), root = *workspace_root_, open = std::move(open),
                        wake = services_.wake] {
    std::vector<lsp::OpenDocumentSnapshot> documents;
    documents.reserve(open.size());
    for (const Open& o : open) documents.push_back(lsp::OpenDocumentSnapshot{o.path, o.text.to_utf8(), o.version});
    auto planned = lsp::plan_workspace_edit(edit, root, documents);
    {
      std::lock_guard lock(job->mutex);
      job->done.emplace(std::move(planned));
    }
    if (wake) wake();
  });
}

std::optional<lsp::WorkspaceEditError> Editor::apply_edit_plan(lsp::WorkspaceEditPlan plan) {
  return start_edit_plan(std::move(plan), {}, false);
}

std::optional<lsp::WorkspaceEditError> Editor::start_edit_plan(lsp::WorkspaceEditPlan plan,
                                                               const std::vector<TabSeen>& seen, bool from_window) {
  using lsp::WorkspaceEditError;
  rollback_problems.clear();
  if (edit_apply_) return WorkspaceEditError::Io;
  if (!plan.file_operations.empty() && !allow_file_operations) return WorkspaceEditError::FileOperationOutsideWorkspace;
  // Checked again now: a tab edited, or a file opened and changed, since
  // the plan was made would take offsets computed on other text.
  const auto tab_of = [&](const stdfs::path& path) -> OpenTab* {
    for (OpenTab& tab : tabs_) {
      if (tab.file.kind == TabKind::Text && lsp::paths_refer_to_same_file(tab.file.path, path)) return &tab;
    }
    return nullptr;
  };
  EditApply apply;
  apply.from_window = from_window;
  apply.tab_ids.assign(plan.document_changes.size(), 0);
  apply.versions.assign(plan.document_changes.size(), 0);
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
    if (tab->file.loading) return WorkspaceEditError::StaleDocumentVersion;
    const auto read = std::find_if(seen.begin(), seen.end(), [&](const TabSeen& t) { return t.tab_id == tab->file.id; });
    if (read != seen.end()) {
      if (read->version != tab->file.document.version()) return WorkspaceEditError::StaleDocumentVersion;
    } else if (tab->file.document.to_utf8() != change.base_text) {
      // Opened after the plan read the file from the disk.
      return WorkspaceEditError::StaleDocumentVersion;
    }
    in_tab[i] = true;
    apply.tab_ids[i] = tab->file.id;
    apply.versions[i] = tab->file.document.version();
  }
  for (OpenTab& tab : tabs_) {
    if (std::find(apply.tab_ids.begin(), apply.tab_ids.end(), tab.file.id) != apply.tab_ids.end()) {
      tab.file.edit_held = true;
    }
  }
  // The tabs a rename moves, found while their files are still where they
  // were.
  for (const lsp::FileOperation& op : plan.file_operations) {
    if (op.kind != lsp::FileOperation::Kind::Rename) continue;
    for (const OpenTab& tab : tabs_) {
      if (lsp::paths_refer_to_same_file(tab.file.path, op.path)) apply.moved.emplace_back(tab.file.id, op.new_path);
    }
  }
  auto shared = std::make_shared<const lsp::WorkspaceEditPlan>(std::move(plan));
  apply.plan = shared;
  apply.job = std::make_shared<DiskStepsJob>();
  services_.pool->post([job = apply.job, shared, in_tab = std::move(in_tab), wake = services_.wake] {
    std::optional<WorkspaceEditError> error = lsp::check_disk_steps(*shared);
    std::vector<lsp::DiskUndoEntry> undo;
    std::vector<std::string> problems;
    if (!error) {
      error = lsp::apply_disk_steps(*shared, in_tab, undo);
      if (error) problems = lsp::roll_back_disk(undo);
    }
    {
      std::lock_guard lock(job->mutex);
      job->finished = true;
      job->error = error;
      job->rollback_problems = std::move(problems);
      if (!error) job->undo = std::move(undo);
    }
    if (wake) wake();
  });
  edit_apply_ = std::move(apply);
  return std::nullopt;
}

void Editor::take_workspace_edit_answers() {
  if (edit_apply_) {
    std::optional<lsp::WorkspaceEditError> error;
    std::vector<std::string> problems;
    std::vector<lsp::DiskUndoEntry> undo;
    {
      std::lock_guard lock(edit_apply_->job->mutex);
      if (!edit_apply_->job->finished) return;
      error = edit_apply_->job->error;
      problems = std::move(edit_apply_->job->rollback_problems);
      undo = std::move(edit_apply_->job->undo);
    }
    EditApply apply = std::move(*edit_apply_);
    edit_apply_.reset();
    finish_edit_apply(std::move(apply), error, std::move(problems), std::move(undo));
  }
  // A plan's answer waits while a disk half runs: it is checked against the
  // tabs that one leaves.
  if (!edit_plan_job_) return;
  std::optional<lsp::EditOutcome<lsp::WorkspaceEditPlan>> done;
  {
    std::lock_guard lock(edit_plan_job_->mutex);
    done.swap(edit_plan_job_->done);
  }
  if (!done) return;
  edit_plan_job_.reset();
  std::vector<TabSeen> seen = std::move(edit_plan_seen_);
  edit_plan_seen_.clear();
  std::function<void()> then = std::exchange(edit_plan_then_, nullptr);
  if (const auto* error = lsp::edit_error(*done)) {
    edit_message = std::string(lsp::workspace_edit_error_name(*error));
  } else if (lsp::WorkspaceEditPlan& plan = std::get<lsp::WorkspaceEditPlan>(*done); plan.needs_preview()) {
    // A newer plan replaces one still waiting; the box starts off each time.
    pending_workspace_edit = std::move(plan);
    pending_edit_seen_ = std::move(seen);
    allow_file_operations = false;
  } else if (const auto refused = start_edit_plan(std::move(plan), seen, false)) {
    last_workspace_edit_error = refused;
    edit_message = refusal_text(*refused, rollback_problems);
  } else {
    edit_apply_->then = std::move(then);
    return;
  }
  if (then) then();
}

void Editor::finish_edit_apply(EditApply apply, std::optional<lsp::WorkspaceEditError> error,
                               std::vector<std::string> problems, std::vector<lsp::DiskUndoEntry> undo) {
  const auto tab_by_id = [&](std::uint64_t id) -> OpenTab* {
    for (OpenTab& tab : tabs_) {
      if (tab.file.id == id) return &tab;
    }
    return nullptr;
  };
  for (const std::uint64_t id : apply.tab_ids) {
    if (OpenTab* tab = id == 0 ? nullptr : tab_by_id(id)) tab->file.edit_held = false;
  }
  const lsp::WorkspaceEditPlan& plan = *apply.plan;
  // Today's check again: a tab closed (or changed) while the disk half ran
  // cannot take its part, so the disk steps are undone too.
  if (!error) {
    for (std::size_t i = 0; i < apply.tab_ids.size(); ++i) {
      if (apply.tab_ids[i] == 0) continue;
      const OpenTab* tab = tab_by_id(apply.tab_ids[i]);
      if (tab == nullptr || tab->file.document.version() != apply.versions[i]) {
        error = lsp::WorkspaceEditError::StaleDocumentVersion;
        break;
      }
    }
    if (error) {
      services_.pool->post([undo = std::move(undo)] { (void)lsp::roll_back_disk(undo); });
    }
  }
  last_workspace_edit_error = error;
  if (error) {
    rollback_problems = std::move(problems);
    edit_message = refusal_text(*error, rollback_problems);
    if (apply.then) apply.then();
    return;
  }
  // The open tabs, in memory: each a single undo step.
  for (std::size_t i = 0; i < plan.document_changes.size(); ++i) {
    if (apply.tab_ids[i] == 0) continue;
    const lsp::PlannedDocumentChange& change = plan.document_changes[i];
    OpenTab* tab = tab_by_id(apply.tab_ids[i]);
    EditorDocument& doc = tab->file.document;
    lsp::apply_text_edits(doc, tab->file.selections.snapshot(), change.edits);
    const std::size_t caret = lsp::caret_after_edits(change.edits, doc.size());
    tab->file.selections.set_selection_ranges({SelectionRange{caret, caret}}, doc.size());
  }
  // A renamed file's tab follows it; its server forgets the old document and
  // is told the new one by the next frame.
  for (const auto& [id, new_path] : apply.moved) {
    OpenTab* tab = tab_by_id(id);
    if (tab == nullptr) continue;
    close_on_server(*tab);
    tab->file.path = new_path;
    tab->view.path = new_path;
    tab->view.language = extension_key(new_path);
    tab->view.language_state.opened = false;
  }
  if (apply.from_window) {
    edit_message.reset();
    code_actions.clear();
  }
  if (apply.then) apply.then();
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
  // While another plan's disk half runs, Apply waits for it.
  if (choice == WorkspaceEditChoice::Apply && !edit_apply_) {
    lsp::WorkspaceEditPlan plan = std::move(*pending_workspace_edit);
    pending_workspace_edit.reset();
    const std::vector<TabSeen> seen = std::move(pending_edit_seen_);
    pending_edit_seen_.clear();
    if (const auto error = start_edit_plan(std::move(plan), seen, true)) {
      last_workspace_edit_error = error;
      edit_message = refusal_text(*error, rollback_problems);
    }
    allow_file_operations = false;
  } else if (choice == WorkspaceEditChoice::Cancel || response.close_requested) {
    pending_workspace_edit.reset();
    pending_edit_seen_.clear();
    allow_file_operations = false;
  }
  if (choice != WorkspaceEditChoice::None || response.close_requested) ctx.request_repaint("workspace edit window");
}

}  // namespace vessarin::editor
