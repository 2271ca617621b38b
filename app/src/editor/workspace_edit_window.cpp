/*
 * Draws the prompt's content in immediate mode and reports the click made in this frame.
 * workspace_edit_prompt lays out heading, list, optional check box and buttons from top to bottom,
 * and hands the list to workspace_edit_file_list. Nothing is kept between frames: the choice is
 * the return value, and the check box writes straight into the caller's flag.
 */
#include "editor/workspace_edit_window.hpp"

#include <imgui.h>

#include <algorithm>

#include "editor/common/view_helpers.hpp"
#include "ui/fonts.hpp"
#include "ui/visuals.hpp"

namespace vessarin::editor {

namespace {

constexpr float kHeadingSize = 17;

}  // namespace

void workspace_edit_file_list(const std::vector<std::string>& lines) {
  // Pushed before measuring, because the line height below is that of the current font.
  ImGui::PushFont(ui::monospace_font(ImGui::GetFontSize()));
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // An empty list still gets the height of one line. With a line of 20 and padding of 8, three
  // lines want 76 and get it, while twenty want 416 and are cut to 180 and scroll.
  const float wanted = static_cast<float>(std::max<std::size_t>(lines.size(), 1)) * line +
                       ImGui::GetStyle().WindowPadding.y * 2;
  if (ImGui::BeginChild("workspace_edit_file_list", ImVec2(kWorkspaceEditWidth, std::min(kWorkspaceEditListHeight, wanted)),
                        true, ImGuiWindowFlags_HorizontalScrollbar)) {
    // Drawn as raw text, so a percent sign in a path is not read as a format.
    for (const std::string& text : lines) ImGui::TextUnformatted(text.data(), text.data() + text.size());
  }
  // ImGui wants EndChild even when BeginChild returned false, so it stays outside the if.
  ImGui::EndChild();
  ImGui::PopFont();
}

WorkspaceEditChoice workspace_edit_prompt(ui::Context& ctx, const std::vector<std::string>& lines,
                                          bool has_file_operations, bool& allow, DialogButtons& buttons) {
  WorkspaceEditChoice choice = WorkspaceEditChoice::None;
  // The wrap position is an x within the window, not a width, hence the cursor's x is added.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWorkspaceEditWidth);
  ImGui::PushFont(ui::proportional_font(kHeadingSize));
  ImGui::TextUnformatted("Apply workspace edit?");
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  ImGui::TextUnformatted("Preview of files the language server wants to change.");
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(kWorkspaceEditWidth, 6));
  workspace_edit_file_list(lines);
  if (has_file_operations) {
    ImGui::Dummy(ImVec2(0, 6));
    const char* label = "Allow create/rename/delete inside this workspace";
    ImGui::Checkbox(label, &allow);
    // Must directly follow its widget, since it records the rectangle of the last item drawn; the
    // same holds for both buttons below.
    buttons[label] = last_item_rect();
    ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
    ImGui::TextUnformatted("File operations outside the workspace are always refused.");
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(0, 8));
  // None stays the answer in a frame without a click.
  if (ImGui::Button("Apply")) choice = WorkspaceEditChoice::Apply;
  buttons["Apply"] = last_item_rect();
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) choice = WorkspaceEditChoice::Cancel;
  buttons["Cancel"] = last_item_rect();
  return choice;
}

}  // namespace vessarin::editor
