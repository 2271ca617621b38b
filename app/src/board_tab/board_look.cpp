/*
 * Passes a board column's number to tool_cards::mission_column for its colour and name, and prints
 * text in a given or the weak colour. The enum's order must therefore match that function's
 * numbering. Each label pushes one style colour and pops it, so later widgets keep theirs.
 */
#include "board_tab/board_look.hpp"

#include <imgui.h>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/mission_column.hpp"

namespace vessarin::board_tab {

ui::Color32 column_color(board::BoardColumn column) {
  return tool_cards::mission_column(static_cast<std::size_t>(column)).color;
}

std::string_view column_label(board::BoardColumn column) {
  return tool_cards::mission_column(static_cast<std::size_t>(column)).name;
}

std::string shown(std::string_view text) { return chat_text::replace_unsupported_glyphs(std::string(text)); }

void colored_text(ui::Color32 color, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, color.to_float());
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void weak_text(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

}  // namespace vessarin::board_tab
