// Code actions at the caret (Ctrl+.): every diagnostic published for the
// document goes along as context, the offered actions are listed in the side
// panel, and a chosen one's edit goes through the workspace edit checks. A
// server's command is never run: an action that needs one is refused.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "editor/editor.hpp"
#include "editor/common/view_helpers.hpp"

namespace vessarin::editor {

namespace {

// Both numbers go out as they came in with the diagnostic, with no conversion to the document's
// own character offsets.
Json position_json(std::uint32_t line, std::uint32_t character) {
  Json p = Json::object();
  p["line"] = line;
  p["character"] = character;
  return p;
}

// A published diagnostic as the context sends it back: range, message,
// source and code (null when absent); the severity stays out.
lsp::JsonValue diagnostic_json(const lsp::LspDiagnostic& d) {
  Json out = Json::object();
  Json range = Json::object();
  range["start"] = position_json(d.range.start_line, d.range.start_character);
  range["end"] = position_json(d.range.end_line, d.range.end_character);
  out["range"] = std::move(range);
  out["message"] = d.message;
  // A default-made Json is null, so both keys are present in the object even when the server gave
  // no source or code.
  out["source"] = d.source ? Json(*d.source) : Json();
  out["code"] = d.code ? Json(*d.code) : Json();
  return std::make_shared<const Json>(std::move(out));
}

}  // namespace

// Starts a lookup for the active text tab and returns without waiting; take_code_action_results
// picks the answer up later. The record kept in `pending_code_actions` replaces that of an earlier
// request.
void Editor::request_code_actions() {
  OpenTab* tab = active_tab();
  if (tab == nullptr || tab->file.kind != TabKind::Text) return;
  std::vector<lsp::JsonValue> context;
  const std::string uri = lsp::file_uri_from_path(tab->file.path);
  for (const lsp::LspDiagnostic& d : diagnostics_for_uri(*lsp_, uri)) context.push_back(diagnostic_json(d));
  const auto [line, character] = cursor_lsp_position(tab->file.selections, tab->file.document);
  const std::int32_t version = lsp_document_version(tab->file.document.version());
  const auto [sent, token] =
      lsp_->request_code_actions(tab->view.language, tab->file.path, version, line, character, std::move(context),
                                 {"quickfix", "refactor", "refactor.extract", "refactor.inline", "source"});
  // On refusal nothing is recorded: an earlier pending request and the actions already listed stay
  // as they were.
  if (!sent) {
    set_status(StatusKind::Error, "Language server is not ready to provide code actions.");
    return;
  }
  pending_code_actions = LspPendingRequest{uri, token, version};
  set_status(StatusKind::Working, "Looking for code actions...");
}

void Editor::take_code_action_results() {
  // The queue is emptied before the loop, so each answer is handled once.
  std::vector<lsp::event::CodeActions> results = std::move(lsp_->code_action_results);
  lsp_->code_action_results.clear();
  for (lsp::event::CodeActions& result : results) {
    // Answers to organize-imports requests arrive in the same queue. One that does not match the
    // pending request, or comes when none is pending, is offered there instead.
    if (!pending_code_actions || !pending_code_actions->answered_by(result)) {
      (void)take_organize_imports_result(result);
      continue;
    }
    pending_code_actions.reset();
    // An empty answer also replaces the list, which removes the buttons of the previous one.
    code_actions = std::move(result.actions);
    if (code_actions.empty()) {
      set_status(StatusKind::Info, "No code actions are available here.");
    } else {
      // The count picks the wording: 1 gives "1 code action is available below.", 3 gives "3 code
      // actions are available below."
      const std::size_t n = code_actions.size();
      set_status(StatusKind::Info,
                 std::to_string(n) + " code action" + (n == 1 ? " is" : "s are") + " available below.");
    }
  }
}

void Editor::choose_code_action(std::size_t index) {
  if (index >= code_actions.size()) return;
  const auto verdict = lsp::classify_code_action(code_actions[index]);
  if (const auto* error = lsp::edit_error(verdict)) {
    edit_message = std::string(lsp::workspace_edit_error_name(*error));
    return;
  }
  // std::get would throw on an error verdict, so the check above has to come first. A null value
  // here means the action carries no edit.
  const lsp::JsonValue& edit = std::get<lsp::JsonValue>(verdict);
  if (!edit) {
    edit_message = "This action is a server command and will not be executed.";
    return;
  }
  edit_message.reset();
  apply_workspace_edit(*edit);
}

void Editor::draw_code_actions() {
  if (code_actions.empty()) return;
  ImGui::TextUnformatted("Code actions");
  // The click is only noted here and acted on after the loop, so applying an edit cannot change
  // the list while it is being walked.
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < code_actions.size(); ++i) {
    const lsp::LspCodeAction& a = code_actions[i];
    std::string label = a.kind && !a.kind->empty() ? a.title + " (" + *a.kind + ")" : a.title;
    const std::string key = "Code action " + std::to_string(i);
    // ImGui hides what follows "##" but counts it in the id, so two actions with the same title
    // remain separate buttons.
    label += "##" + key;
    if (ImGui::Button(label.c_str())) chosen = i;
    layout_.dialog_buttons[key] = last_item_rect();
  }
  ImGui::Separator();
  if (chosen) choose_code_action(*chosen);
}

}  // namespace vessarin::editor
