// The two advisory modals a workspace open may raise: another instance seems
// to use the same project brain, and the folder lies inside another project.
// Neither blocks anything (the workspace is open already): closing one only
// removes the notice; the lock file and the settings stay untouched.
#include <imgui.h>

#include "main/app.hpp"
#include "ui/fonts.hpp"
#include "ui/layers.hpp"
#include "util/text.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::app {

namespace {

constexpr float kLockWidth = 470.0f;
constexpr float kNestedWidth = 420.0f;
constexpr char32_t kNestedGlyph = 0xE4E0;

void strong_label(const char* text, float size = 0) {
  ImFont* font = ui::proportional_font(size > 0 ? size : ImGui::GetFontSize());
  ImGui::PushFont(font);
  ImGui::TextUnformatted(text);
  ImGui::PopFont();
}

void weak_wrapped(const std::string& text, ImFont* font = nullptr) {
  if (font) ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
  if (font) ImGui::PopFont();
}


}  // namespace

// Two buttons; a click on either lowers `open`. "Dismiss" is not drawn in the
// frame "Continue anyway" was clicked.
void draw_continue_anyway(bool& open) {
  if (ImGui::Button("Continue anyway")) {
    open = false;
    return;
  }
  ImGui::SameLine();
  if (ImGui::Button("Dismiss")) open = false;
}

void App::show_workspace_lock_warning(ui::Context& ctx) {
  if (!workspace_lock_warning_) return;
  bool open = true;
  const ui::ModalResponse response = ui::Modal("workspace-lock-warning").size(kLockWidth + 24.0f, 0).show(ctx, [&] {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kLockWidth);
    strong_label("Workspace already open", ImGui::GetFontSize() * 1.3f);
    ImGui::Dummy(ImVec2(0, 6));
    strong_label("Another Vessarin instance appears to be using this workspace's brain.");
    ImGui::Dummy(ImVec2(0, 6));
    weak_wrapped(
        "Concurrent access to `.vessarin` can corrupt recall or stall shared brain caches. This warning is "
        "advisory only; the workspace will stay open if you continue.");
    if (active_project_.workspace) {
      ImGui::Dummy(ImVec2(0, 6));
      weak_wrapped(workspace::display_path(*active_project_.workspace), ui::monospace_font(ImGui::GetFontSize()));
    }
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(kLockWidth, 12));
    ImGui::Separator();
    draw_continue_anyway(open);
  });
  if (!open || response.close_requested) {
    workspace_lock_warning_ = false;
    // The frame loop idles without input: the frame without the modal is
    // drawn now, not at the next pointer move.
    ctx.request_repaint("warning closed");
  }
}

void App::show_nested_project_warning(ui::Context& ctx) {
  if (!nested_project_notice_) return;
  const std::string notice = *nested_project_notice_;
  bool got_it = false;
  const ui::ModalResponse response = ui::Modal("nested_project_warning").size(kNestedWidth + 24.0f, 0).show(ctx, [&] {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kNestedWidth);
    std::string heading;
    text::append_utf8(heading, kNestedGlyph);
    heading += "  Nested project";
    strong_label(heading.c_str(), 15.0f);
    ImGui::Dummy(ImVec2(0, 6));
    weak_wrapped(notice);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(kNestedWidth, 12));
    got_it = ImGui::Button("Got it");
  });
  if (got_it || response.close_requested) {
    nested_project_notice_.reset();
    ctx.request_repaint("warning closed");
  }
}

}  // namespace vessarin::app
