/*
 * Draws one transcript entry, choosing its form by the entry's role. Summaries and reasoning go to
 * their own row functions, a prompt becomes a bubble pushed to the right, and the remaining roles
 * share a layout of avatar square and text column. Clicks are found while drawing and written into
 * optionals passed down by reference; a clicked image travels up as the return value, while a
 * clicked document is left in the context's pending preview. The rows keep no state here, so
 * widget ids are built from the row key.
 */
#include "chat_view/transcript/message_row.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "chat_view/transcript/attachment_strips.hpp"
#include "chat_view/transcript/run_outcome_row.hpp"
#include "markdown/show_markdown.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel::transcript {

namespace {

constexpr float kMessageAvatarSide = 22;

// Moves the cursor so that the next item starts `gap` points below the last.
void message_row_gap(float gap) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + gap); }

// The window test keeps a click on a popup or window lying above from reaching the chip beneath.
// The flag lets the test succeed even while another item is held active.
bool message_mouse_in(const ui::Rect& r) {
  const ImVec2 m = ImGui::GetIO().MousePos;
  return ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && r.contains(m.x, m.y);
}

void message_wrapped_label(std::string_view text, ui::Color32 colour, float size = ui::kProportionalSizes[0]) {
  widgets::card_label(text, {size, ui::FontFamily::proportional(), colour, widgets::TextFit::Wrap});
}

// The document chips of a prompt: a small framed chip per document.
void draw_message_document_chips(ui::Context& ctx, std::span<const sessions::AttachedDocument> documents,
                         std::optional<sessions::AttachedDocument>& clicked) {
  const ui::Visuals& v = ctx.visuals();
  // The wrapping row starts a new line when the chips no longer fit, with 6 points between them.
  ui::Row row(ctx, ImGui::GetID("document_chips"), ui::RowLayout::Wrapping, 6);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    row.item([&] {
      ui::Frame frame;
      frame.margins(ui::Margin{6, 6, 2, 2})
          .filled(v.faint_bg)
          .stroked(ui::Stroke{1, v.noninteractive.bg_stroke.color})
          .rounded(4);
      const ui::FrameResponse r = frame.show([&] {
        widgets::card_label(ui::icon_text(ui::Icon::FileText) + " " + documents[i].name,
                               {widgets::small_text_size(), ui::FontFamily::proportional(), v.text_color(),
                                widgets::TextFit::Extend});
      });
      // The chip's rectangle is known only once its frame has been drawn, so the hover test comes
      // after it.
      const bool hovered = message_mouse_in(r.rect);
      if (hovered) {
        ui::set_cursor(ui::Cursor::PointingHand);
        // Written only on a click, so a frame without one leaves the caller's value as it was.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) clicked = documents[i];
      }
      // The chips all pass the same id string, so their index goes on the id stack to tell them
      // apart, even when two documents have the same name.
      ImGui::PushID(static_cast<int>(i));
      widgets::tooltip_while(ctx, "document_chip", hovered, "Preview " + documents[i].name);
      ImGui::PopID();
    });
  }
  row.finish();
}

void paint_message_avatar(ui::Context&, sessions::EntryRole role, const ui::TextureHandle* portrait) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The square is reserved for every role, also for those that paint nothing in it, so that the
  // text columns of all these rows start at the same x.
  ImGui::Dummy(ImVec2(kMessageAvatarSide, kMessageAvatarSide));
  const ui::Rect sq{at.x, at.y, at.x + kMessageAvatarSide, at.y + kMessageAvatarSide};
  const ImVec2 centre(at.x + kMessageAvatarSide / 2, at.y + kMessageAvatarSide / 2);
  const ui::Painter p = ui::Painter::window();
  if (role == sessions::EntryRole::Assistant) {
    // A portrait whose texture has no id counts as missing, and the assistant then gets a green
    // dot instead.
    if (portrait != nullptr && portrait->id != nullptr) {
      p.rect_filled(sq, ui::CornerRadii::same(3), widgets::to_straight_alpha(ui::Color32::rgba(0, 0, 0, 64)));
      // Inset by one point on each side, which leaves room for the border drawn after it.
      p.image(portrait->id, ui::Rect{sq.x0 + 1, sq.y0 + 1, sq.x1 - 1, sq.y1 - 1});
      p.rect_stroke(sq, ui::CornerRadii::same(3), ui::Stroke{1, widgets::to_straight_alpha(ui::Color32::rgba(15, 114, 59, 204))});
    } else {
      p.circle_filled(centre, 5, ui::Color32::rgb(63, 174, 90));
    }
  } else if (role == sessions::EntryRole::Error) {
    p.circle_filled(centre, 7, ui::Color32::rgb(208, 87, 87));
  }
}

}  // namespace

// Width and lead add up to the pane's width. A pane 500 wide gives a bubble of 420 after a lead of
// 80; at 150 the share would be 126, so the minimum of 140 holds and the lead is 10; below 140 the
// bubble fills the pane. A width that is not finite counts as 1.
PromptBubbleLayout prompt_bubble_layout(float available) {
  const float a = std::isfinite(available) ? std::max(available, 1.0f) : 1.0f;
  const float w = a < 140 ? a : std::min(a, std::max(140.0f, 0.84f * a));
  return {w, a - w};
}

void draw_you_label(ui::Context& ctx) {
  widgets::card_label("you", {widgets::small_text_size(), ui::FontFamily::proportional(),
                                 widgets::strong_text_color(ctx.visuals()), widgets::TextFit::Extend});
}

void draw_error_details_body(ui::Context& ctx, std::string_view text) {
  widgets::card_label(text, {widgets::small_text_size(), ui::FontFamily::monospace(), ctx.visuals().weak_text_color(),
                                widgets::TextFit::Wrap});
}

void draw_prompt_bubble_body(ui::Context& ctx, const sessions::TranscriptEntry& entry,
                             std::span<const ImageAttachment> images, std::optional<ImageAttachment>& image_clicked,
                             std::optional<sessions::AttachedDocument>& document_clicked) {
  draw_you_label(ctx);
  // An entry without text, such as a prompt of attachments alone, gets no empty label line.
  if (!entry.text.empty()) message_wrapped_label(entry.text, ctx.visuals().text_color());
  if (!images.empty()) {
    message_row_gap(6);
    ImageStripSlots slots;
    draw_image_strip(ctx, ImGui::GetID("prompt_images"), images, false, slots);
    // Moved out only when a click filled the slot. The slots live for this call alone, so a click
    // not taken here would be lost.
    if (slots.open_larger) image_clicked = std::move(slots.open_larger);
  }
  if (!entry.documents.empty()) {
    message_row_gap(6);
    draw_message_document_chips(ctx, entry.documents, document_clicked);
  }
}

void draw_reply_bubble(ui::Context& ctx, float width, const MarkdownContext& markdown, std::string_view text,
                       ui::WidgetId id) {
  const ui::Visuals& v = ctx.visuals();
  // Guards the frame and the clip rectangle below against a zero, negative or non-finite width.
  const float x = std::isfinite(width) ? std::max(width, 1.0f) : 1.0f;
  ui::Frame frame;
  frame.margins(ui::Margin{10, 10, 8, 8})
      .filled(widgets::to_straight_alpha(ui::scale_color(v.faint_bg, 0.55f)))
      .stroked(ui::Stroke{1, widgets::to_straight_alpha(ui::scale_color(v.noninteractive.bg_stroke.color, 0.55f))})
      .rounded(6)
      .fixed_width(x);
  // The reply draws within its column (and 4 points past it, for the frame's
  // stroke and italic overhang), at most 10000 points down.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::PushClipRect(at, ImVec2(at.x + x + 4, at.y + 10000), true);
  frame.show([&] {
    // Sets the vertical spacing between the reply's blocks to 5 points and keeps the horizontal
    // one. It is pushed and popped inside the frame's callback, so the two stay balanced and rows
    // outside keep their spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 5));
    if (markdown.cache != nullptr) {
      markdown::show_markdown(ctx, *markdown.cache, text, id, markdown.path_index, markdown.index_generation);
    } else {
      // A host without the panel's render cache shows the reply as plain text.
      message_wrapped_label(text, v.text_color());
    }
    ImGui::PopStyleVar();
  });
  ImGui::PopClipRect();
}

std::optional<ImageAttachment> draw_message_row(ui::Context& ctx, const MessageRowInputs& in) {
  // Without an entry nothing is drawn and the cursor does not move, not even by the gap below the
  // row.
  if (in.entry == nullptr) return std::nullopt;
  const sessions::TranscriptEntry& entry = *in.entry;
  const ui::Visuals& v = ctx.visuals();
  std::optional<ImageAttachment> result;
  // Built from the row key rather than a position in the list, so that the ids inside a row stay
  // with its entry when older rows are removed.
  const ui::WidgetId row_id = ui::pair_id("msg", in.row_key);
  {
    ui::IdScope scope(row_id);
    // The group makes the whole row a single item to the layout around it, whatever its branch
    // draws.
    ImGui::BeginGroup();
    switch (entry.role) {
      case sessions::EntryRole::Summary:
        // Both parts are optional in the entry; an absent one is passed as null.
        draw_run_outcome_row(ctx, entry.text, entry.context_breakdown ? &*entry.context_breakdown : nullptr,
                             entry.run_record ? &*entry.run_record : nullptr);
        break;
      case sessions::EntryRole::Reasoning:
        draw_thinking_row(ctx, ThinkingRowInputs{in.row_key, in.thinking_live, in.thinking_start_seconds}, entry);
        break;
      case sessions::EntryRole::User: {
        const PromptBubbleLayout layout = prompt_bubble_layout(ImGui::GetContentRegionAvail().x);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The lead snaps to steps of 1/32 point, so 24.01 becomes 24, which keeps tiny changes in
        // the pane's width from shifting the bubble. A lead of half a point or less is dropped.
        const float lead = layout.lead > 0.5f ? std::round(layout.lead * 32.0f) / 32.0f : 0.0f;
        ImGui::SetCursorScreenPos(ImVec2(at.x + lead, at.y));
        std::optional<sessions::AttachedDocument> document;
        ui::Frame frame;
        frame.margins(ui::Margin{12, 10, 7, 7}).filled(v.faint_bg).rounded(8).fixed_width(layout.width);
        // A clicked image goes straight into the row's result, while a clicked document lands in
        // the local and is handed on after the frame has closed.
        frame.show([&] { draw_prompt_bubble_body(ctx, entry, in.images, result, document); });
        if (document) set_pending_document_preview(ctx, *document);
        break;
      }
      default: {
        paint_message_avatar(ctx, entry.role, in.portrait);
        ImGui::SameLine(0, 6);
        // Measured after the avatar and its gap, so it is what remains of the row: a pane 300 wide
        // leaves 300 - 22 - 6 = 272.
        const float body_w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
        const float left = ImGui::GetCursorScreenPos().x;
        ImGui::BeginGroup();
        // Takes a screen position, hence the column's left edge plus its width. The scope lasts
        // until the end of this case, so it covers every branch below.
        ui::RightEdgeScope edge(left + body_w);
        if (entry.role == sessions::EntryRole::Assistant) {
          // The markdown gets an id of its own, made from the same row key under another name, so
          // it does not clash with the row's id.
          draw_reply_bubble(ctx, body_w, in.markdown, entry.text, ui::pair_id("msg_md", in.row_key));
        } else if (entry.role == sessions::EntryRole::Note) {
          if (!entry.images.empty()) {
            if (!entry.text.empty()) message_wrapped_label(entry.text, v.weak_text_color());
            message_row_gap(4);
            // A note's images are shown only; clicks in its strip are not acted on.
            ImageStripSlots ignored;
            draw_image_strip(ctx, ImGui::GetID("note_images"), in.images, false, ignored);
          } else {
            ImGui::Dummy(ImVec2(0, 0));
          }
        } else if (entry.role == sessions::EntryRole::Error) {
          message_wrapped_label(entry.text, ui::Color32::rgb(208, 87, 87));
        } else {
          // Roles without a branch of their own are shown as plain wrapping text in the normal
          // colour.
          message_wrapped_label(entry.text, v.text_color());
        }
        ImGui::EndGroup();
        break;
      }
    }
    ImGui::EndGroup();
  }
  // Comes after the group has closed, so it applies to the row as a whole: the next row starts 8
  // points below this one for every role.
  message_row_gap(8);
  return result;
}

}  // namespace vessarin::agent_panel::transcript
