/*
 * Draws document cards and image thumbnails in wrapping rows and turns mouse input into requests
 * in the caller's slots. Neither strip changes the attachments: a removal is reported as an index
 * into the span passed in, for the caller to apply. A slot is written when the operator acts and
 * is not cleared here, so an old value stays until the caller takes it. In both strips one surface
 * handles the main click, and the hover state of the remove control decides whether that click
 * means remove or open.
 */
#include "chat_view/transcript/attachment_strips.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel::transcript {

namespace {

constexpr float kStripSpacing = 8;
constexpr float kStripCardMinContent = 140;

// Tests the mouse against a plain rectangle, so it works for areas that are not ImGui items. The
// flag keeps the window hovered while one of its items is held down; a popup that blocks the
// window still makes the result false.
bool strip_mouse_in(const ui::Rect& r) {
  const ImVec2 m = ImGui::GetIO().MousePos;
  return ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && r.contains(m.x, m.y);
}

}  // namespace

std::string attachment_size_text(const sessions::AttachedDocument& d) {
  // A count of 0 names the source instead of a size, so a paste with no count reads "document".
  if (d.char_count == 0) return d.source == sessions::DocumentSource::Workspace ? "workspace file" : "document";
  char buf[64];
  // Rounded to a tenth of a thousand: 1234 characters give "1.2k chars", and 40 give "0.0k chars".
  std::snprintf(buf, sizeof buf, "%.1fk chars", static_cast<double>(d.char_count) / 1000.0);
  std::string out = buf;
  // A line count of 0 or 1 is left out.
  if (d.line_count >= 2) out += " · " + std::to_string(d.line_count) + " lines";
  return out;
}

std::string_view attachment_kind_text(const sessions::AttachedDocument& d) {
  return d.source == sessions::DocumentSource::Paste ? "paste" : "file";
}

std::string attachment_preview_text(const sessions::AttachedDocument& d) {
  // Tests whether there is text, not whether it is empty: a loaded empty document previews as
  // empty, without the placeholder.
  if (d.text) return *d.text;
  return "(workspace file @" + d.context_path + " — contents load when you send)";
}

void draw_text_attachment_strip(ui::Context& ctx, ui::WidgetId id,
                                std::span<const sessions::AttachedDocument> attachments, bool removable,
                                TextStripSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 weak = v.weak_text_color();
  const ui::Color32 strong = widgets::strong_text_color(v);
  ui::IdScope scope(id);
  ui::Row row(ctx, id, ui::RowLayout::Wrapping, kStripSpacing);
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    const sessions::AttachedDocument& doc = attachments[i];
    row.item([&] {
      // The index separates the ids of the cards, which all use the same "card" and "remove"
      // names.
      ImGui::PushID(static_cast<int>(i));
      // Lives outside the frame's lambda because the card's own click test, made after the frame
      // is drawn, needs it.
      bool remove_hovered = false;
      ui::Frame frame;
      frame.margins(ui::Margin{8, 8, 6, 6})
          .filled(v.faint_bg)
          .stroked(ui::Stroke{1, v.noninteractive.bg_stroke.color})
          .rounded(6);
      // 140 of content plus 16 for the side margins, so a card with a short name is still 156
      // wide.
      frame.min_width = kStripCardMinContent + 16;
      const ui::FrameResponse r = frame.show([&] {
        ui::Row inner(ctx, ImGui::GetID("card"), ui::RowLayout::LeftToRight, 6);
        inner.item([&] {
          const ImVec2 at = ImGui::GetCursorScreenPos();
          // Reserves the 18 by 18 cell in the layout; the painter then centres the glyph in it, 9
          // from each edge, without moving the cursor.
          ImGui::Dummy(ImVec2(18, 18));
          ui::Painter::window().paint_icon_glyph(
              ImVec2(at.x + 9, at.y + 9), ui::Align2::center_center(), ui::code_point(ui::Icon::FileText),
              ui::font_for(ui::FontFamily::named(ui::kIconFamily), 16), 16, v.selection_stroke.color);
        });
        inner.item([&] {
          ImGui::BeginGroup();
          widgets::card_label(doc.name, {widgets::small_text_size(), ui::FontFamily::proportional(), strong,
                                            widgets::TextFit::Extend});
          widgets::card_label(std::string(attachment_kind_text(doc)) + " · " + attachment_size_text(doc),
                                 {widgets::small_text_size(), ui::FontFamily::proportional(), weak, widgets::TextFit::Extend});
          ImGui::EndGroup();
        });
        if (removable) {
          inner.item([&] {
            ImGui::Dummy(ImVec2(4, 0));
            ImGui::SameLine(0, 0);
            const ui::ButtonResponse b =
                ui::icon_button(ctx, "remove", ui::code_point(ui::Icon::X), 12, "Remove " + doc.name);
            remove_hovered = b.hovered;
            // Only the index is recorded, since the loop is still reading the span.
            if (b.clicked) slots.remove = i;
          });
        }
        inner.finish();
      });
      // The whole card previews on a click and opens the actions on a secondary click.
      const bool hovered = strip_mouse_in(r.rect) && !remove_hovered;
      // Uses the rectangle known once the frame has been drawn. Hovering the remove button
      // switches all of this off, so pressing it does not also open the preview.
      if (hovered) {
        ui::set_cursor(ui::Cursor::PointingHand);
        // Reacts to the press, not the release. If both buttons go down in one frame, the left one
        // wins.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
          slots.preview = PreviewRequest{doc.name, attachment_preview_text(doc)};
        } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
          slots.context_menu = i;
        }
      }
      widgets::tooltip_while(ctx, "attachment_card", hovered, "Click to preview · right-click for actions");
      ImGui::PopID();
    });
  }
  row.finish();
}

void draw_image_strip(ui::Context& ctx, ui::WidgetId id, std::span<const ImageAttachment> images, bool removable,
                      ImageStripSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  ui::IdScope scope(id);
  ui::Row row(ctx, id, ui::RowLayout::Wrapping, kStripSpacing);
  for (std::size_t i = 0; i < images.size(); ++i) {
    const ImageAttachment& image = images[i];
    row.item([&] {
      ImGui::PushID(static_cast<int>(i));
      ui::Frame frame;
      frame.margins(ui::Margin::same(4))
          .filled(v.faint_bg)
          .stroked(ui::Stroke{1, v.noninteractive.bg_stroke.color})
          .rounded(4);
      frame.show([&] {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ui::Rect area{at.x, at.y, at.x + kThumbnailSide, at.y + kThumbnailSide};
        // With the area's corner at (0, 0) the close square spans x 44 to 62 and y 4 to 22.
        const ui::Rect close{area.x1 - 2 - kCloseButtonSide, area.y0 + 4, area.x1 - 2, area.y0 + 4 + kCloseButtonSide};
        // On the frame of the release the thumbnail button is still the active item; the hover
        // flag in strip_mouse_in keeps this true there, or a click on the cross would open the
        // picture instead. It stays false when the strip is not removable.
        const bool over_close = removable && strip_mouse_in(close);
        const bool over_area = strip_mouse_in(area);
        const ui::Painter painter = ui::Painter::window();
        if (over_area) {
          painter.rect_filled(area, ui::CornerRadii::same(3), widgets::to_straight_alpha(ui::scale_color(v.selection_bg, 0.18f)));
        }
        // One button covers the whole thumbnail, the close square included; the click is split
        // further down.
        const bool clicked = ImGui::InvisibleButton("thumb", ImVec2(kThumbnailSide, kThumbnailSide));
        // The picture scaled to fit 56 × 56 inside the area, keeping its shape.
        const ui::TextureHandle& t = image.texture;
        // Without a texture, or with a zero side that would divide by zero below, no picture is
        // drawn, but the thumbnail can still be clicked.
        if (t.id != nullptr && t.width > 0 && t.height > 0) {
          const float box = kThumbnailSide - 8;
          // The smaller ratio fits both sides: 1120 × 560 gives k = 0.05 and a 56 × 28 picture.
          // Small pictures are enlarged: 28 × 14 gives k = 2 and the same size.
          const float k = std::min(box / static_cast<float>(t.width), box / static_cast<float>(t.height));
          const float w = static_cast<float>(t.width) * k, h = static_cast<float>(t.height) * k;
          const float cx = (area.x0 + area.x1) / 2, cy = (area.y0 + area.y1) / 2;
          painter.image(t.id, ui::Rect{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2});
        }
        if (over_area) ui::set_cursor(ui::Cursor::PointingHand);
        if (removable) {
          const ui::Color32 fill =
              over_close ? ui::Color32::rgb(208, 87, 87) : widgets::to_straight_alpha(ui::scale_color(v.extreme_bg, 0.92f));
          // Painted after the picture so that the square and its cross lie on top of it.
          painter.rect_filled(close, ui::CornerRadii::same(3), fill);
          painter.rect_stroke(close, ui::CornerRadii::same(3), ui::Stroke{1, v.noninteractive.bg_stroke.color});
          ImFont* font = widgets::small_font(false);
          const ImVec2 size = font->CalcTextSizeA(widgets::small_text_size(), 1e9f, 0, "x");
          painter.list()->AddText(font, widgets::small_text_size(),
                                  ImVec2((close.x0 + close.x1 - size.x) / 2, (close.y0 + close.y1 - size.y) / 2),
                                  widgets::strong_text_color(v).packed(), "x");
        }
        if (clicked) {
          if (over_close) {
            slots.remove = i;
          } else {
            // Stores a copy of the attachment, so the request does not depend on the span after
            // the call.
            slots.open_larger = image;
          }
        }
        if (over_close) {
          widgets::tooltip_while(ctx, "image_remove", true, "Remove " + image.name);
        } else {
          widgets::tooltip_while(ctx, "image_open", over_area, "Open " + image.name + " larger");
        }
      });
      ImGui::PopID();
    });
  }
  row.finish();
}

}  // namespace vessarin::agent_panel::transcript
