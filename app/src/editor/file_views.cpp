/*
 * Draws the parts of a tab that shows a picture or an unsupported file, using ImGui items laid out
 * from the current cursor. The functions keep no state between frames: they take the path, size or
 * picture from the caller and hand back clicks and rectangles. Acting on a click is left to the
 * caller. Item rectangles are read straight after the item they belong to, because the next item
 * replaces them.
 */
#include "editor/file_views.hpp"

#include <imgui.h>

#include <algorithm>

#include "editor/common/view_helpers.hpp"
#include "shell/build_isolation.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"

namespace vessarin::editor {

namespace {

void weak_text(const ui::Context& ctx, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  // The end pointer is passed because a string_view need not be null-terminated.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

}  // namespace

void draw_notice(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui::Color32::rgb(kNoticeRgb[0], kNoticeRgb[1], kNoticeRgb[2]).packed());
  // Position 0 wraps at the right edge of the window's content, so a long error message breaks
  // into lines instead of running out of view.
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

ImageHeaderActions show_image_header(ui::Context& ctx, const stdfs::path& path, std::string_view /*uri*/,
                                     std::optional<std::uint64_t> size) {
  ImageHeaderActions out;
  weak_text(ctx, text::lossy_utf8(path.native()));
  out.reload = ImGui::Button("Reload");
  // Has to follow the button directly, before anything else is submitted, or the rectangle would
  // describe another item.
  out.reload_rect = last_item_rect();
  ui::hover_text("Re-read this image from disk");
  ImGui::SameLine();
  out.open = ImGui::Button("Open");
  out.open_rect = last_item_rect();
  ui::hover_text("Open in your default image app");
  if (size) {
    ImGui::SameLine();
    weak_text(ctx, shell::format_bytes(*size));
  }
  return out;
}

void show_image_too_large_notice(ui::Context& ctx, std::optional<std::uint64_t> size) {
  // An unknown size is written as that of 0 bytes, unlike in the headers, which leave it out.
  const std::string line = "This image is " + shell::format_bytes(size.value_or(0)) + " \u2014 too large to preview.";
  ImGui::TextUnformatted(line.c_str());
  weak_text(ctx, "Open it in an external viewer instead.");
}

std::optional<ui::Rect> image_document_body(ui::Context& ctx, const ShownImage& picture) {
  std::optional<ui::Rect> drawn;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // ImGui reads a child size of zero or below as "fill what is left" or an inset from the edge, so
  // a collapsed area is raised to 1 point.
  if (ImGui::BeginChild("image_document_body", ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)), false,
                        ImGuiWindowFlags_HorizontalScrollbar)) {
    ImGui::Dummy(ImVec2(0, 8));
    switch (picture.state) {
      case ShownImage::State::Loading:
        weak_text(ctx, "Loading the picture\u2026");
        break;
      case ShownImage::State::Failed:
        draw_notice("Could not show this image: " + picture.error);
        break;
      case ShownImage::State::TooLarge:
        break;  // the container shows the too-large notice instead
      case ShownImage::State::Ready: {
        // One point per pixel with no fitting to the area: a 2000 x 1500 picture takes 2000 x 1500
        // points and is reached by scrolling.
        const ImVec2 size(static_cast<float>(picture.width), static_cast<float>(picture.height));
        if (picture.texture) {
          ImGui::Image(picture.texture->handle().id, size);
        } else {
          // No window to upload to (headless frames): the picture's place.
          ImGui::Dummy(size);
        }
        // Both branches above submit an item of the same size, so the rectangle is right with or
        // without a texture. It is taken before the closing spacer, which would become the last
        // item.
        drawn = last_item_rect();
        break;
      }
    }
    ImGui::Dummy(ImVec2(0, 8));
  }
  // ImGui requires EndChild even when BeginChild returned false; in that case the body was skipped
  // and the result is empty.
  ImGui::EndChild();
  return drawn;
}

void binary_document_header(ui::Context& ctx, const stdfs::path& path, std::optional<std::uint64_t> size) {
  weak_text(ctx, text::lossy_utf8(path.native()));
  if (size) {
    ImGui::SameLine();
    weak_text(ctx, shell::format_bytes(*size));
  }
}

bool unsupported_file_view(ui::Context& ctx, const stdfs::path& path) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::Dummy(ImVec2(0, 4));
  {
    // The position is saved first because Dummy moves the cursor on; the glyph is then painted
    // into the reserved 28 x 28 square.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(28, 28));
    ImFont* font = ui::font_for(ui::FontFamily::named(ui::kIconFamily), 28);
    ui::Painter::window().paint_icon_glyph(at, ui::Align2::left_top(), ui::code_point(ui::Icon::File), font, 28,
                                           v.weak_text_color());
  }
  ImGui::Dummy(ImVec2(0, 8));
  // A path ending in a separator has no file name, and a name that is not valid UTF-8 could not be
  // drawn properly; both fall back to the generic words.
  const std::string name = path.has_filename() && text::is_valid_utf8(path.filename().native())
                               ? path.filename().string()
                               : std::string("This file");
  ImGui::TextUnformatted(name.c_str());
  weak_text(ctx, "Vessarin doesn't preview this file type.");
  ImGui::Dummy(ImVec2(0, 10));
  const std::string label = ui::icon_text(ui::Icon::ArrowSquareOut) + "  Open in default app";
  const bool clicked = ImGui::Button(label.c_str());
  ui::hover_text("Open with the app your OS uses for this file");
  return clicked;
}

}  // namespace vessarin::editor
