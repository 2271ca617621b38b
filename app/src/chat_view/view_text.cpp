/*
 * Draws text straight into the window's draw list, so each function handles the layout itself: the
 * empty-state block reserves the room its lines take, while the cut line leaves the cursor alone
 * and hands its size back.
 */
#include "chat_view/view_text.hpp"

#include <algorithm>
#include <cfloat>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/fonts.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::agent_panel {

namespace {

// Text wider than the room starts at the left edge and runs on unwrapped. With 300 points
// available, a 100-point text starts 100 in; a 400-point one starts at 0.
void empty_state_centred_text(ImFont* font, float size, ui::Color32 color, std::string_view text) {
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  const float avail = ImGui::GetContentRegionAvail().x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float x = at.x + std::max(0.0f, (avail - extent.x) * 0.5f);
  ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(x, at.y), color.packed(), text.data(),
                                      text.data() + text.size());
  // AddText moves no cursor, so this item makes the next line start below; its width stays at
  // least 1 even for empty text.
  ImGui::Dummy(ImVec2(std::max(1.0f, std::min(avail, extent.x)), extent.y));
}

}  // namespace

void draw_empty_state(ui::Context& ctx, char32_t glyph, std::string_view title, std::string_view hint) {
  const ui::Visuals& v = ctx.visuals();
  // A transparent stroke would leave the glyph invisible, so the selection background stands in.
  const ui::Color32 accent = v.selection_stroke.color.is_transparent() ? v.selection_bg : v.selection_stroke.color;
  // Its own id scope, so the block's items never meet the host's ids.
  ImGui::PushID("empty_state");
  ImGui::PushID(title.data(), title.data() + title.size());
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 24));
  empty_state_centred_text(ui::font_with_glyph(ui::proportional_font(22), glyph, 22), 22, accent,
                           widgets::glyph_text(glyph));
  ImGui::Dummy(ImVec2(0, 8));
  empty_state_centred_text(ui::proportional_font(15), 15, v.text_color(), title);
  ImGui::Dummy(ImVec2(0, 4));
  empty_state_centred_text(ui::proportional_font(11.5f), 11.5f, v.weak_text_color(), hint);
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::EndGroup();
  ImGui::PopID();
  ImGui::PopID();
}

ImVec2 draw_cut_text(ImVec2 pos, float right, const std::string& text, ui::Color32 color) {
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  // RenderTextEllipsis takes its colour from the style, not from an argument.
  ImGui::PushStyleColor(ImGuiCol_Text, color.packed());
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, ImVec2(right, pos.y + size.y), right, right,
                            text.c_str(), text.c_str() + text.size(), &size);
  ImGui::PopStyleColor();
  // Uncut size: a width above `right - pos.x` tells the caller the text was shortened.
  return size;
}

}  // namespace vessarin::agent_panel
