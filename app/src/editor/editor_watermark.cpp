// The empty editor: the project's logo as a faint white-on-alpha mark in the
// upper part of the free area, and below it three key-cap rows that remind
// the operator how to reach the terminal, the commands and the files.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "editor/editor.hpp"
#include "ui/fonts.hpp"
#include "ui/image.hpp"
#include "ui/texture.hpp"
#include "ui/visuals.hpp"

namespace vessarin::editor {

namespace {

// The block is centred as a whole and its second column starts just past its middle: 300 / 2 + 16
// / 2 puts the key caps 158 points from the block's left edge.
constexpr float kWatermarkBlockWidth = 300;
constexpr float kWatermarkColumnGap = 16;
constexpr float kWatermarkRowGap = 10;
constexpr float kKeyGap = 5;
constexpr float kKeyFontSize = 12;

struct WatermarkShortcut {
  const char* label;
  // The drawing loop stops at the first null, so keys must fill the places from the front; a row
  // with three keys ends by the array's size.
  std::array<const char*, 3> keys;  // unused places are null
};

constexpr std::array<WatermarkShortcut, 3> kWatermarkShortcuts = {{
    {"Toggle Terminal", {"Alt", "T", nullptr}},
    {"Show All Commands", {"Ctrl", "Shift", "P"}},
    {"Go to File", {"Ctrl", "P", nullptr}},
}};

// Every pixel white with the logo's alpha; a 1 x 1 picture when the bytes do
// not decode.
ui::RgbaImage watermark_image(std::span<const std::uint8_t> png) {
  std::optional<ui::RgbaImage> decoded = png.empty() ? std::nullopt : ui::decode_image(png);
  if (!decoded || decoded->empty()) return ui::RgbaImage{1, 1, {255, 255, 255, 255}};
  // RGBA takes four bytes a pixel, and testing `i + 3` keeps a truncated last pixel from being
  // written past the end. Alpha stays as decoded, so the tint given at drawing time alone sets the
  // colour.
  for (std::size_t i = 0; i + 3 < decoded->pixels.size(); i += 4) {
    decoded->pixels[i] = decoded->pixels[i + 1] = decoded->pixels[i + 2] = 255;
  }
  return std::move(*decoded);
}

// All four channels shrink together, alpha included: 255 at 0.11 is 28.05 and becomes 28. `f` has
// to stay within 0 to 1, since a larger product would not fit the byte.
ui::Color32 scaled(ui::Color32 c, float f) {
  const auto s = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * f)); };
  return ui::Color32::rgba(s(c.r), s(c.g), s(c.b), s(c.a));
}

// One key name in a rounded cap, its fill and outline taken from `text`.
void key_cap(const char* name, ui::Color32 text, ui::Color32 label_color) {
  ImFont* mono = ui::monospace_font(kKeyFontSize);
  const ImVec2 size = mono->CalcTextSizeA(kKeyFontSize, FLT_MAX, 0, name);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The 12 and 4 are padding for both sides together; the text is drawn at half of each, 6 and 2,
  // to sit centred.
  const ImVec2 cap(size.x + 12, size.y + 4);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(at, ImVec2(at.x + cap.x, at.y + cap.y), scaled(text, 0.08f).packed(), 4);
  draw->AddRect(at, ImVec2(at.x + cap.x, at.y + cap.y), scaled(text, 0.3f).packed(), 4);
  draw->AddText(mono, kKeyFontSize, ImVec2(at.x + 6, at.y + 2), label_color.packed(), name);
  // Draw list calls do not move the layout cursor, so this item claims the cap's space and gives
  // the next SameLine something to follow.
  ImGui::Dummy(cap);
}

}  // namespace

// An 800 x 600 area gives 600 * 0.42 = 252; the limits take over when the shorter side is below
// about 333 or above about 810.
float watermark_edge(float width, float height) { return std::clamp(std::min(width, height) * 0.42f, 140.0f, 340.0f); }

// Puts the mark's centre 26% down the area, but its top no less than 12 down, rounded to 1/32.
// Height 600 with edge 252 gives 156 - 126 = 30; height 300 with edge 140 would give 8, so 12 is
// used.
float watermark_top_space(float height, float edge) {
  return std::round(std::max(12.0f, 0.26f * height - 0.5f * edge) * 32.0f) / 32.0f;
}

void Editor::draw_watermark(ui::Context& ctx) {
  // The flag is set only once a texture store exists, so earlier frames without one do not use up
  // the single attempt. After that, a failed load is not repeated each frame.
  if (!watermark_tried_ && ctx.textures() != nullptr) {
    watermark_tried_ = true;
    const auto png = services_.system ? services_.system->watermark_png() : std::span<const std::uint8_t>{};
    watermark_ = ctx.textures()->load("vessarin-watermark", watermark_image(png), ui::TextureFilter::Linear);
  }
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float edge = watermark_edge(avail.x, avail.y);
  const ui::Color32 text = ctx.visuals().text_color();
  const ui::Color32 tint = scaled(text, 0.11f);
  const ui::Color32 label_color = ctx.visuals().weak_text_color();
  const float left = ImGui::GetCursorPosX();
  ImGui::Dummy(ImVec2(0, watermark_top_space(avail.y, edge)));
  ImGui::SetCursorPosX(left + std::max(0.0f, (avail.x - edge) / 2));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (watermark_) {
    ImGui::GetWindowDrawList()->AddImage(watermark_->handle().id, at, ImVec2(at.x + edge, at.y + edge), ImVec2(0, 0),
                                         ImVec2(1, 1), tint.packed());
  }
  // Reserved with or without a texture, so the rows below and the recorded rectangle keep the same
  // place.
  ImGui::Dummy(ImVec2(edge, edge));
  layout_.watermark = ui::Rect{at.x, at.y, at.x + edge, at.y + edge};
  ImGui::Dummy(ImVec2(0, 24));
  const float block_left = left + std::max(0.0f, (avail.x - kWatermarkBlockWidth) / 2);
  const float second_column = kWatermarkBlockWidth / 2 + kWatermarkColumnGap / 2;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kKeyGap, kWatermarkRowGap));
  for (const WatermarkShortcut& row : kWatermarkShortcuts) {
    ImGui::SetCursorPosX(block_left);
    ImGui::PushStyleColor(ImGuiCol_Text, label_color.packed());
    ImGui::TextUnformatted(row.label);
    ImGui::PopStyleColor();
    // SameLine measures this offset from the window's left, as SetCursorPosX does, hence
    // `block_left` is added again.
    ImGui::SameLine(block_left + second_column);
    for (std::size_t i = 0; i < row.keys.size() && row.keys[i] != nullptr; ++i) {
      if (i > 0) {
        ImGui::SameLine(0, kKeyGap);
        ImGui::PushStyleColor(ImGuiCol_Text, label_color.packed());
        ImGui::TextUnformatted("+");
        ImGui::PopStyleColor();
        ImGui::SameLine(0, kKeyGap);
      }
      key_cap(row.keys[i], text, label_color);
    }
  }
  ImGui::PopStyleVar();
}

}  // namespace vessarin::editor
