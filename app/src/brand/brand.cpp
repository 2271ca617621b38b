/*
 * Turns embedded bytes into what the window shows: the changelog text, the icon image, a cached
 * texture and the title bar's row. A slot fetches, decodes and uploads in one go on the first get
 * that finds uploads possible, and answers later calls from its state. The title bar takes the
 * handle a slot gave and paints its own mark when there is none, so a failed decode still leaves a
 * mark in the bar.
 */
#include "brand/brand.hpp"

#include <imgui.h>

#include "ui/fonts.hpp"

namespace vessarin::app {

// Embedded from assets/CHANGELOG.md with the brand images.
std::span<const std::uint8_t> changelog_md();

std::string_view embedded_changelog() {
  const auto bytes = changelog_md();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

ui::RgbaImage window_icon_from_png(std::span<const std::uint8_t> png) {
  auto decoded = ui::decode_image(png);
  if (!decoded) return {};
  return ui::resize_lanczos3(*decoded, 256, 256);
}

BrandTextureSlot::BrandTextureSlot(std::string texture_name, Source source, Upload upload,
                                   std::function<bool()> upload_ready)
    : name_(std::move(texture_name)),
      source_(std::move(source)),
      upload_(std::move(upload)),
      upload_ready_(std::move(upload_ready)) {}

BrandTextureSlot BrandTextureSlot::for_window(std::string texture_name, Source source, const ui::Context& ctx) {
  // Both lambdas hold their own copy of ctx, so the slot does not depend on the caller's reference
  // staying alive.
  return BrandTextureSlot(
      std::move(texture_name), std::move(source),
      [ctx](std::string_view name, const ui::RgbaImage& image) -> std::optional<ui::Texture> {
        auto* textures = ctx.textures();
        if (!textures) return std::nullopt;
        return textures->load(name, image, ui::TextureFilter::Linear);
      },
      [ctx] { return ctx.textures() != nullptr; });
}

std::optional<ui::TextureHandle> BrandTextureSlot::get() {
  if (state_ == State::Ready) return texture_.handle();
  if (state_ == State::Unavailable) return std::nullopt;
  // Without a GL context there is nothing to upload to yet; try again later.
  if (!upload_ready_()) return std::nullopt;
  // Counted before decoding, so a failed decode counts too. Both ways out below leave NotTried,
  // which keeps later calls from getting here.
  ++attempts_;
  auto decoded = ui::decode_image(source_());
  std::optional<ui::Texture> tex;
  if (decoded) tex = upload_(name_, *decoded);
  if (!tex) {
    state_ = State::Unavailable;
    return std::nullopt;
  }
  texture_ = std::move(*tex);
  state_ = State::Ready;
  return texture_.handle();
}

std::array<std::uint8_t, 3> title_mark_letter_color(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const double luminance = 0.299 * r + 0.587 * g + 0.114 * b;
  // For example (200, 100, 50) gives 59.8 + 58.7 + 5.7 = 124.2 and a white letter; (255, 255, 0)
  // gives about 225.9 and the dark one.
  if (luminance <= 145.0) return {255, 255, 255};
  return {29, 32, 33};
}

void draw_title_bar(const std::optional<ui::TextureHandle>& mark, const std::function<void()>& next) {
  // With horizontal spacing at 0 the widths below add up exactly: the name starts 8 + 24 + 6 = 38
  // px into the row. The style is still pushed while next runs.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
  ImGui::Dummy(ImVec2(8.0f, 24.0f));
  ImGui::SameLine();
  if (mark) {
    ImGui::Image(mark->id, ImVec2(24.0f, 24.0f));
  } else {
    // Read before the Dummy moves the cursor on; the draw list calls reserve no room themselves.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(24.0f, 24.0f));
    const ImVec4 accent = ImGui::GetStyle().Colors[ImGuiCol_CheckMark];
    // Adding 0.5 rounds to nearest: 0.25 gives 63.75 + 0.5 = 64.25, so 64 rather than 63.
    const auto r = static_cast<std::uint8_t>(accent.x * 255.0f + 0.5f);
    const auto g = static_cast<std::uint8_t>(accent.y * 255.0f + 0.5f);
    const auto b = static_cast<std::uint8_t>(accent.z * 255.0f + 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + 24.0f, p.y + 24.0f), IM_COL32(r, g, b, 255), 6.0f);
    const auto letter = title_mark_letter_color(r, g, b);
    ImFont* font = ui::proportional_font(15.0f);
    const char* text = "V";
    const ImVec2 size = font->CalcTextSizeA(15.0f, FLT_MAX, 0.0f, text);
    dl->AddText(font, 15.0f, ImVec2(p.x + 12.0f - size.x * 0.5f, p.y + 12.0f - size.y * 0.5f),
                IM_COL32(letter[0], letter[1], letter[2], 255), text);
  }
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(6.0f, 24.0f));
  ImGui::SameLine();
  {
    ImFont* font = ui::proportional_font(15.0f);
    const ImVec2 size = font->CalcTextSizeA(15.0f, FLT_MAX, 0.0f, kProductName);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size.x, 24.0f));
    ImGui::GetWindowDrawList()->AddText(font, 15.0f, ImVec2(p.x, p.y + 12.0f - size.y * 0.5f),
                                        ImGui::GetColorU32(ImGuiCol_Text), kProductName);
  }
  if (next) {
    ImGui::SameLine();
    next();
  }
  ImGui::PopStyleVar();
}

}  // namespace vessarin::app
