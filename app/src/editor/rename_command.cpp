/*
 * Takes a rename from the caret to a workspace edit. The prompt puts the identifier found in the
 * text into `rename_input`, which also means that the box is open; the row lets it be edited and
 * submits it. Sending records the request in `pending_rename`, and the per-frame drain accepts
 * only a reply that answers that record. The box stays open while the reply is awaited and closes
 * on a matching reply or on cancel.
 */
#include "editor/rename_command.hpp"

#include <imgui.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "editor/editor.hpp"
#include "editor/common/view_helpers.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"

namespace vessarin::editor {

namespace {

// Other letters end an identifier: at the start of "naïve" the name found is "na".
bool identifier_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

constexpr float kBoxMargin = 8;

}  // namespace

// In "foo(bar)" offset 3 is on "(", so the search steps back to 2 and widens to "foo". Only one
// step back is made; with no identifier character there either, the result is empty.
std::string identifier_at(const Rope& text, std::size_t offset) {
  const std::size_t size = text.size();
  // Needed before the next line, where `size - 1` would wrap around for an empty text.
  if (size == 0) return {};
  std::size_t at = std::min(offset, size - 1);
  if (at != 0 && !identifier_char(text.char_at(at))) --at;
  if (!identifier_char(text.char_at(at))) return {};
  std::size_t start = at;
  while (start > 0 && identifier_char(text.char_at(start - 1))) --start;
  std::size_t end = at + 1;
  while (end < size && identifier_char(text.char_at(end))) ++end;
  return text.slice_utf8(start, end);
}

void Editor::open_rename_prompt() {
  OpenTab* tab = active_tab();
  if (tab == nullptr || tab->file.kind != TabKind::Text) return;
  const std::size_t caret = tab->file.selections.selections.front().head;
  std::string name = identifier_at(tab->file.document.text(), caret);
  if (name.empty()) {
    set_status(StatusKind::Error, "Place the caret on a symbol before renaming.");
    return;
  }
  rename_input = std::move(name);
  rename_focus_ = true;
  // The row draws code actions above the rename box, so the old ones are cleared when it opens.
  code_actions.clear();
  set_status(StatusKind::Info, "Enter a new name, then apply the validated rename.");
}

void Editor::request_rename() {
  OpenTab* tab = active_tab();
  if (!rename_input || rename_input->empty() || tab == nullptr || tab->file.kind != TabKind::Text) return;
  const auto [line, character] = cursor_lsp_position(tab->file.selections, tab->file.document);
  // The same version goes into the request and the pending record, which the reply is later
  // checked against.
  const std::int32_t version = lsp_document_version(tab->file.document.version());
  const auto [sent, token] =
      lsp_->request_rename(tab->view.language, tab->file.path, version, line, character, *rename_input);
  // Nothing is recorded on failure and the typed name stays in the box, so it can be submitted
  // again.
  if (!sent) {
    set_status(StatusKind::Error, "Language server is not ready to rename this symbol.");
    return;
  }
  pending_rename = LspPendingRequest{lsp::file_uri_from_path(tab->file.path), token, version};
  set_status(StatusKind::Working, "Renaming symbol...");
}

void Editor::drain_language_results() {
  // In a fixed order every frame: navigation, rename, code actions,
  // formatting.
  take_navigation_results();
  std::vector<lsp::event::Rename> results = std::move(lsp_->rename_results);
  // A moved-from vector has no promised content, so it is emptied explicitly.
  lsp_->rename_results.clear();
  for (lsp::event::Rename& result : results) {
    // Cancelling resets `pending_rename`, so a reply that comes later is dropped here.
    if (!pending_rename || !pending_rename->answered_by(result)) continue;
    pending_rename.reset();
    rename_input.reset();
    if (result.result && !result.result->is_null()) {
      // The callback takes a set `edit_message` as a refusal, so one left from an earlier edit has
      // to go first.
      edit_message.reset();
      // A refused edit must not read as a rename on its way: the status
      // follows the plan's answer.
      apply_workspace_edit(*result.result, [this] {
        if (edit_message) {
          set_status(StatusKind::Error, *edit_message);
        } else {
          set_status(StatusKind::Info, "Rename edits are ready to apply.");
        }
      });
    } else {
      set_status(StatusKind::Info, "Rename returned no edits; the symbol is unchanged.");
    }
  }
  take_code_action_results();
  take_format_results();
}

void Editor::draw_rename_row(ui::Context& ctx, float width) {
  {
    if (edit_message) {
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.82f, 0.34f, 0.34f, 1));
      // The message is passed as an argument, so a "%" in it is not read as a format.
      ImGui::TextWrapped("%s", edit_message->c_str());
      ImGui::PopStyleColor();
      if (ImGui::Button("Dismiss")) edit_message.reset();
      layout_.dialog_buttons["Edit message Dismiss"] = last_item_rect();
      ImGui::Dummy(ImVec2(0, kBoxMargin));
    }
    draw_code_actions();
    if (!rename_input) return;
    ImGui::TextUnformatted("Rename");
    ui::TextFieldOptions field;
    field.width = std::max(1.0f, width);
    field.request_focus = rename_focus_;
    // Focus is asked for in one frame only; asking each time would keep pulling it back from other
    // widgets.
    rename_focus_ = false;
    const ui::TextFieldResponse typed = ui::text_field(ctx, "editor_rename_input", *rename_input, field);
    bool submit = typed.submitted;
    layout_.dialog_buttons["Rename field"] = typed.rect;
    if (ImGui::Button("Apply")) submit = true;
    layout_.dialog_buttons["Rename Apply"] = last_item_rect();
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel");
    layout_.dialog_buttons["Rename Cancel"] = last_item_rect();
    // Cancel wins over a submit in the same frame. It forgets the request on this side only;
    // nothing is sent to the server.
    if (cancel) {
      rename_input.reset();
      pending_rename.reset();
      set_status(StatusKind::Info, "Rename cancelled.");
      ctx.request_repaint("rename cancelled");
    } else if (submit) {
      request_rename();
      ctx.request_repaint("rename sent");
    }
  }
}

}  // namespace vessarin::editor
