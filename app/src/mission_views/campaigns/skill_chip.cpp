/*
 * Draws the chip for the skill attached to the next prompt in a frame tinted from the accent
 * colour, and detaches the skill when its "×" is pressed. The caller owns the optional, which is
 * both the input and the place where clearing shows.
 */
#include "mission_views/campaigns/skill_chip.hpp"

#include <imgui.h>

#include "chat_text/text_helpers.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"

namespace vessarin::agent_panel::campaigns {

std::string skill_chip_label(const SelectedSkill& skill) { return "/" + skill.name; }

float skill_chip_height(const std::optional<SelectedSkill>& skill) {
  return skill ? ImGui::GetFrameHeight() + 8 + 6 : 0.0f;
}

bool draw_skill_chip(ui::Context& ctx, std::optional<SelectedSkill>& skill, ui::Color32 accent) {
  if (!skill) return false;
  // The click is only noted inside the frame; the optional is reset after drawing, since the
  // drawing code dereferences it.
  bool cleared = false;
  ui::Frame frame;
  frame.margins(ui::Margin{8, 8, 4, 4})
      .filled(ui::scale_color(accent, 0.12f))
      .stroked(ui::Stroke{1, ui::scale_color(accent, 0.45f)})
      .rounded(4);
  frame.show([&] {
    ImGui::PushID("skill_chip");
    ImGui::AlignTextToFramePadding();
    const std::string label = chat_text::replace_unsupported_glyphs(skill_chip_label(*skill));
    ImGui::TextColored(accent.to_float(), "%s", label.c_str());
    ImGui::SameLine();
    const std::string hint = chat_text::replace_unsupported_glyphs(kSkillChipHint);
    ImGui::TextColored(ui::scale_color(accent, 0.7f).to_float(), "%s", hint.c_str());
    ImGui::SameLine();
    // A transparent button background leaves just the "×" in the accent colour. Both pushed
    // colours are popped together below.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, accent.to_float());
    if (ImGui::SmallButton("\u00d7")) cleared = true;
    ImGui::PopStyleColor(2);
    ImGui::PopID();
  });
  ImGui::Dummy(ImVec2(0, 2));
  (void)ctx;
  if (cleared) skill.reset();
  return cleared;
}

}  // namespace vessarin::agent_panel::campaigns
