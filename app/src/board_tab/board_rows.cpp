/*
 * Draws a section heading and a plain button with ImGui. The button copies its text because ImGui
 * wants a null-terminated label, which a string_view does not promise.
 */
#include "board_tab/board_rows.hpp"

#include <imgui.h>

#include <string>

namespace vessarin::board_tab {

void section_heading(ui::Context& ctx, std::string_view text) {
  (void)ctx;
  ImGui::Dummy(ImVec2(0, 2));
  ImGui::PushStyleColor(ImGuiCol_Text, kSectionHeadingColor.to_float());
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 1));
}

bool button_clicked(ui::Context& ctx, std::string_view text) {
  (void)ctx;
  return ImGui::Button(std::string(text).c_str());
}

}  // namespace vessarin::board_tab
