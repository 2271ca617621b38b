// The toolbar above a text tab, in a frame with 6-point margins: the outline
// toggle (with "Code Navigation" after it while the panel is shown), Back
// and Forward through the navigation history, the "Code Navigation" menu,
// the refactor group (disabled while the language features are not ready);
// on the second line "Format Document" (also offered for Prettier), the
// editor's status in its colour and the Problems counts. The panel beside
// the text offers the same commands with their results.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "editor/editor.hpp"
#include "editor/common/view_helpers.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

namespace vessarin::editor {

namespace {

constexpr float kToolbarMargin = 6;

}  // namespace

void Editor::draw_editor_toolbar(ui::Context& ctx, const settings::EditorSettings& settings) {
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  // The buttons, then the status and the Problems counts on a line of
  // their own, so that a narrow editor still shows them.
  const float height =
      ImGui::GetFrameHeight() + ImGui::GetFrameHeightWithSpacing() + 2 * kToolbarMargin;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kToolbarMargin, kToolbarMargin));
  const bool shown = ImGui::BeginChild("vessarin_editor_toolbar", ImVec2(width, height), true,
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  if (!shown) {
    ImGui::EndChild();
    return;
  }
  auto keep = [&](const std::string& key) { layout_.nav_buttons[key] = last_item_rect(); };
  const bool ready = !language_header_message(settings);
  // The outline toggle.
  const ui::ButtonResponse toggle =
      ui::icon_button(ctx, "editor_outline_toggle", ui::code_point(ui::Icon::ListBullets), 16,
                      side_panel_open ? "Hide outline and Problems" : "Show outline and Problems");
  layout_.nav_buttons["Outline toggle"] = toggle.rect;
  if (toggle.clicked) side_panel_open = !side_panel_open;
  if (side_panel_open) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Code Navigation");
  }
  // Back and Forward.
  ImGui::SameLine();
  ImGui::BeginDisabled(!navigation_.can_go_back());
  if (ImGui::Button("Back (Alt+Left)##toolbar")) navigate_back();
  keep("Toolbar Back");
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(!navigation_.can_go_forward());
  if (ImGui::Button("Forward (Alt+Right)##toolbar")) navigate_forward();
  keep("Toolbar Forward");
  ImGui::EndDisabled();
  // The menu of the four navigation commands.
  ImGui::SameLine();
  if (ImGui::Button("Code Navigation##toolbar_menu")) ImGui::OpenPopup("vessarin_code_navigation_menu");
  keep("Toolbar Code Navigation");
  if (ImGui::BeginPopup("vessarin_code_navigation_menu")) {
    struct Entry {
      const char* label;
      lsp::NavigationKind kind;
    };
    static constexpr Entry kEntries[] = {
        {"Go to Definition (F12)", lsp::NavigationKind::Definition},
        {"Find References (Shift+F12)", lsp::NavigationKind::References},
        {"Go to Type Definition", lsp::NavigationKind::TypeDefinition},
        {"Go to Implementations", lsp::NavigationKind::Implementation},
    };
    for (const Entry& e : kEntries) {
      if (ImGui::MenuItem(e.label, nullptr, false, ready)) request_navigation(e.kind);
      keep(std::string("Menu ") + e.label);
    }
    ImGui::EndPopup();
  }
  // The refactor group.
  ImGui::SameLine();
  ImGui::BeginDisabled(!ready);
  if (ImGui::Button("Rename Symbol (F2)##toolbar")) open_rename_prompt();
  keep("Toolbar Rename");
  ImGui::SameLine();
  if (ImGui::Button("Quick Fix... (Ctrl+.)##toolbar")) request_code_actions();
  keep("Toolbar Quick Fix");
  ImGui::SameLine();
  if (ImGui::Button("Organize Imports (Shift+Alt+O)##toolbar")) request_organize_imports(false);
  keep("Toolbar Organize Imports");
  ImGui::EndDisabled();
  // Formatting opens the second line, in sight however narrow the editor;
  // Prettier needs no language server.
  ImGui::BeginDisabled(!ready && settings.formatter != settings::EditorFormatter::Prettier);
  if (ImGui::Button("Format Document (Shift+Alt+F)##toolbar")) {
    if (OpenTab* tab = active_tab(); tab != nullptr && tab->file.kind == TabKind::Text) {
      format_document(first_selection_range(tab->file.selections), false, settings);
    }
  }
  keep("Toolbar Format Document");
  ImGui::EndDisabled();
  // The status, then the Problems counts.
  if (!status_text_.empty()) {
    const std::array<int, 3> c = status_rgb(status_kind_);
    ImGui::SameLine(0, 16);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1));
    ImGui::TextUnformatted(status_text_.c_str());
    ImGui::PopStyleColor();
    layout_.toolbar_status = status_text_;
  }
  const auto [errors, warnings] = problem_counts(collect_problems(*lsp_));
  ImGui::SameLine(0, 16);
  ImGui::AlignTextToFramePadding();
  const std::string summary = std::to_string(errors) + " errors, " + std::to_string(warnings) + " warnings";
  ImGui::TextUnformatted(summary.c_str());
  ImGui::EndChild();
}

}  // namespace vessarin::editor
