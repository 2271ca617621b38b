/*
 * Draws memories as cards and as a popup list. The popup stacks a title, a separator and a scroll
 * area, and each memory in it gets a frame around the same card body that can also be drawn alone.
 * The list's height is fed back between frames: a frame sizes the area from the stored value,
 * measures the content, and stores the new height when it differs.
 */
#include "chat_view/transcript/in_mind.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel::transcript {

namespace {

// Works on a copy and shifts only the bytes of A to Z, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string kind_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

ui::Color32 memory_kind_color(std::string_view kind) {
  const std::string k = kind_lower(kind);
  // Matches anywhere in the word, so "open-question" hits "question" and "deferred" hits "defer".
  // The order of the tests decides when two parts occur: "skill-lesson" turns green, since
  // "lesson" is tested before "skill".
  auto has = [&](const char* part) { return k.find(part) != std::string::npos; };
  if (has("warn")) return ui::Color32::rgb(208, 87, 87);
  if (has("lesson")) return ui::Color32::rgb(63, 174, 90);
  if (has("skill")) return ui::Color32::rgb(198, 120, 221);
  if (has("question") || has("defer")) return ui::Color32::rgb(216, 162, 0);
  return ui::Color32::rgb(86, 182, 194);
}

std::string memory_kind_chip_text(std::string_view kind) {
  std::string out(kind);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void draw_in_mind_memory_card(ui::Context& ctx, const InMindMemory& memory) {
  ImGui::BeginGroup();
  // An item without height that stretches the group to the full column, however short the text is.
  ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 0));
  widgets::accent_chip(ctx, memory_kind_chip_text(memory.kind), memory_kind_color(memory.kind));
  // ImGui has already moved the cursor down by the item spacing; taking that off again leaves
  // exactly 4 points under the chip, whatever spacing the caller has set.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 4);
  widgets::card_label(memory.text, {ui::kProportionalSizes[0], ui::FontFamily::proportional(),
                                       ctx.visuals().text_color(), widgets::TextFit::Wrap});
  ImGui::EndGroup();
}

std::string in_mind_popup_title(std::size_t count) { return "In mind · " + std::to_string(count) + " memories"; }

void draw_in_mind_popup(ui::Context& ctx, std::span<const InMindMemory> memories) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(kInMindPopupWidth, 0));
  const float right = ImGui::GetCursorScreenPos().x + kInMindPopupWidth;
  ui::RightEdgeScope edge(right);
  widgets::card_label(in_mind_popup_title(memories.size()),
                         {ui::kProportionalSizes[0], ui::FontFamily::proportional(), v.text_color(),
                          widgets::TextFit::Truncate});
  ImGui::Dummy(ImVec2(0, 2));
  widgets::card_separator(v, kInMindPopupWidth);
  // The list is as high as its cards, up to the cap; the height measured on
  // the frame before sizes the area.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID height_key = ImGui::GetID("in_mind_list_height");
  // With nothing stored yet, the first frame uses the cap.
  const float last = storage->GetFloat(height_key, kInMindListMaxHeight);
  ui::ScrollAreaOptions options;
  options.width = kInMindPopupWidth;
  options.height = std::clamp(last, 1.0f, kInMindListMaxHeight);
  const ui::ScrollResponse scroll = ui::scroll_area(ctx, "in_mind_list", options, [&] {
    const float saved = ImGui::GetStyle().ItemSpacing.y;
    // Changes the live style rather than pushing a variable, so the saved value must be put back
    // before the lambda ends.
    ImGui::GetStyle().ItemSpacing.y = 6;
    for (const InMindMemory& memory : memories) {
      ui::Frame frame;
      frame.margins(ui::Margin{8, 8, 6, 6}).filled(v.faint_bg).rounded(5);
      frame.show([&] { draw_in_mind_memory_card(ctx, memory); });
    }
    ImGui::GetStyle().ItemSpacing.y = saved;
  });
  // The height is stored without the cap. For 900 points of cards the area stays at 400 while 900
  // is stored, so the next frame compares equal and asks for no further repaint; storing 400 would
  // differ on every frame.
  if (scroll.content_height != last) {
    storage->SetFloat(height_key, std::max(scroll.content_height, 1.0f));
    ctx.request_repaint("in mind list height");
  }
  ImGui::EndGroup();
}

}  // namespace vessarin::agent_panel::transcript
