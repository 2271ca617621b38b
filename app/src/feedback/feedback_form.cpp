/*
 * Draws the report form and the row of support links in immediate mode, and turns clicks into
 * flags that the caller acts on. draw_feedback_form lays out a scroll area of cards, with the
 * status panel, hint and buttons beneath it. Text fields, the checkbox and Remove edit the shared
 * FeedbackState at once, while capture, send and close leave through FeedbackFormRequests. The
 * send button and the hint line both rest on feedback_can_send, so they agree within a frame.
 */
#include "feedback/feedback_form.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "system_open/system_open.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::app {

namespace {

constexpr float kFormMinWidth = 560;
constexpr float kFormMaxWidth = 620;

ui::Color32 form_accent(const ui::Visuals& v) { return v.selection_stroke.color; }
// Takes whole percents: 72 becomes a factor of 0.72 for scale_color.
ui::Color32 at_percent(ui::Color32 c, float percent) { return ui::scale_color(c, percent / 100.0f); }

// The dummy item gets the style's item spacing on both sides, so with a vertical spacing of 6 a
// call with 4 parts its neighbours by 16 points.
void form_space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// A one-line field as wide as its card; Enter does not send the report.
ui::TextFieldOptions single_line(const char* hint) {
  ui::TextFieldOptions o;
  o.hint = hint;
  o.submit_on_enter = false;
  return o;
}

// The small flag picks the shared small text size over 14 points. Extend is the default fit, so a
// caller that needs line breaks has to ask for Wrap.
ui::Rect form_label(std::string_view text, ui::Color32 color, bool small, widgets::TextFit fit = widgets::TextFit::Extend,
                    bool strong = false, bool mono = false) {
  widgets::CardText style;
  style.size = small ? widgets::small_text_size() : 14.0f;
  style.family = mono ? ui::FontFamily::monospace() : ui::FontFamily::proportional();
  style.color = color;
  style.fit = fit;
  style.strong = strong;
  return widgets::card_label(text, style);
}

// Wraps unless told otherwise; the callers that place it inside a row pass false to keep it on one
// line.
void small_weak(const ui::Visuals& v, std::string_view text, bool wrap = true) {
  form_label(text, v.weak_text_color(), true, wrap ? widgets::TextFit::Wrap : widgets::TextFit::Extend);
}

ui::Frame plain_card(const ui::Visuals& v, float width) {
  return ui::Frame{}
      .margins(ui::Margin::symmetric(10, 9))
      .rounded(8)
      .stroked(ui::Stroke{1, at_percent(v.noninteractive.bg_stroke.color, 72)})
      .filled(at_percent(v.faint_bg, 34))
      .fixed_width(width);
}

ui::Frame accent_card(const ui::Visuals& v, float width) {
  const ui::Color32 accent = form_accent(v);
  return ui::Frame{}
      .margins(ui::Margin::symmetric(10, 9))
      .rounded(8)
      .stroked(ui::Stroke{1, at_percent(accent, 42)})
      .filled(at_percent(accent, 8))
      .fixed_width(width);
}

// A labelled button of at least `min` points, with a hover text; true when clicked.
bool form_button(ui::Context& ctx, const std::string& label, ImVec2 min, std::string_view hover) {
  // The last argument leaves out everything from "##" on, so an id suffix such as
  // "##feedback_cancel" does not widen the button. A text 40 wide with padding 4 needs 48 points,
  // and a minimum of 84 then wins.
  const ImVec2 text = ImGui::CalcTextSize(label.c_str(), nullptr, true);
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const ImVec2 size(std::max(min.x, text.x + pad.x * 2), std::max(min.y, text.y + pad.y * 2));
  const bool clicked = ImGui::Button(label.c_str(), size);
  // Hover counts on a disabled button too, so the pointer still changes over a send button that
  // cannot be pressed yet.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::set_cursor(ui::Cursor::PointingHand);
  widgets::hover_tooltip(ctx, label + "##tip", hover);
  return clicked;
}

// Shows either the capture button with a hint or the attached picture with its file name. It
// starts no capture itself: it raises requests.capture and leaves the work to the caller.
void screenshot_section(ui::Context& ctx, FeedbackState& state, FeedbackFormRequests& requests) {
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 accent = form_accent(v);
  const bool attached = state.attachment.has_value();
  // Kept before the header row moves the cursor, because the button drawn later goes back up to
  // this height.
  const ImVec2 header_top = ImGui::GetCursorScreenPos();
  {
    ui::Row header(ctx, ui::text_id("feedback_shot_header"), ui::RowLayout::LeftToRight);
    header.item([&] {
      ImGui::PushFont(ui::proportional_font(18));
      ImGui::TextColored(accent.to_float(), "%s", ui::icon_text(ui::Icon::Camera).c_str());
      ImGui::PopFont();
    });
    header.item([&] {
      ImGui::BeginGroup();
      form_label("Screenshot", widgets::strong_text_color(v), false, widgets::TextFit::Extend, true);
      small_weak(v, attached ? "Attached to this report" : "Optional PNG attachment", false);
      ImGui::EndGroup();
    });
    header.finish();
  }
  // The button at the header's right end, over the same line.
  {
    // The button is placed by hand, so the cursor below the header is saved here and put back
    // afterwards; otherwise the content would continue from the button's position. The content
    // region is relative to the window, hence the added window position: a region end of 600 in a
    // window at 100 gives a right edge of 700, and a button 90 wide starts at 610.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    const float right = ImGui::GetContentRegionMax().x + ImGui::GetWindowPos().x;
    if (!attached) {
      const std::string label = ui::icon_label(ui::Icon::Camera, "Capture");
      const float w = ui::measure_button(label.c_str());
      ImGui::SetCursorScreenPos(ImVec2(right - w, header_top.y));
      if (form_button(ctx, label, ImVec2(0, 0), "Move this window aside, then capture the app behind it")) {
        requests.capture = true;
        // The status panel is drawn after the scroll area, so this text appears in the same frame
        // as the click.
        state.status = "Capturing screenshot...";
      }
    } else {
      const float w = ui::measure_button("Remove");
      ImGui::SetCursorScreenPos(ImVec2(right - w, header_top.y));
      if (ImGui::SmallButton("Remove")) {
        // The attachment, its texture and the open preview go together, so no preview outlives its
        // picture. The thumbnail has not been drawn yet in this frame, so the released texture is
        // not referenced by it.
        state.attachment.reset();
        state.preview.reset();
        state.preview_open = false;
      }
      if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
      widgets::hover_tooltip(ctx, "feedback_remove_tip", "Remove the screenshot from this report");
    }
    ImGui::SetCursorScreenPos(after);
  }
  // Asks the state again instead of using `attached`, which was read before a Remove click could
  // empty it. Everything below dereferences the attachment and depends on this return.
  if (!state.attachment) {
    form_space(4);
    small_weak(v, "Move this window aside before capturing so the underlying app is visible.");
    return;
  }
  form_space(5);
  // An attachment may have no preview texture; the file row below is then shown alone.
  if (state.preview) {
    const ui::TextureHandle& image = state.preview->handle();
    // One factor for both sides keeps the proportions: at 0.25, a picture of 1920 by 1080 is drawn
    // at 480 by 270.
    const float k = thumbnail_scale(static_cast<float>(image.width), static_cast<float>(image.height));
    ui::Frame{}
        .margins(ui::Margin::same(4))
        .rounded(5)
        .stroked(ui::Stroke{1, at_percent(accent, 45)})
        .filled(at_percent(v.extreme_bg, 45))
        .show([&] {
          ImGui::Image(image.id, ImVec2(image.width * k, image.height * k));
          // Screen coordinates of the drawn thumbnail. Without a preview this field keeps whatever
          // the caller put in it.
          requests.thumbnail = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                                        ImGui::GetItemRectMax().y};
          const bool hovered = ImGui::IsItemHovered();
          if (hovered) ui::set_cursor(ui::Cursor::PointingHand);
          if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
            // The feature counts the report dialog as open while this flag holds, even after the
            // form itself has closed.
            state.preview_open = true;
            ctx.request_repaint("screenshot preview");
          }
          widgets::tooltip_while(ctx, "feedback_thumb_tip", hovered, "Click to view the screenshot larger");
        });
  }
  ui::Row row(ctx, ui::text_id("feedback_shot_file"), ui::RowLayout::LeftToRight);
  row.item([&] { form_label(ui::icon_text(ui::Icon::CheckCircle), accent, true); });
  row.item([&] { form_label(attachment_file_name(*state.attachment), v.text_color(), true, widgets::TextFit::Extend, false, true); });
  row.item([&] { small_weak(v, "Click image to enlarge", false); });
  row.finish();
}

}  // namespace

// Fields are trimmed first, so a summary of spaces counts as empty. Steps, desired outcome and
// reply address are not needed, and a running send blocks a second one.
bool feedback_can_send(const FeedbackState& state) {
  return !state.sending && !text::trim(state.form.summary).empty() && !text::trim(state.form.details).empty();
}

std::string feedback_hint_line(const FeedbackState& state, std::string_view support_address) {
  // Tested first because feedback_can_send is also false during a send, and the last line would
  // then ask for fields that are already filled.
  if (state.sending) return "Sending securely to Vessarin support...";
  if (feedback_can_send(state)) return "Ready to send to " + std::string(support_address);
  return "Add a summary and description to enable sending";
}

// The row's id is made from the title, so headers within one id scope need different titles.
void draw_form_section_header(ui::Context& ctx, char32_t icon, std::string_view title, std::string_view subtitle) {
  const ui::Visuals& v = ctx.visuals();
  ui::Row row(ctx, ui::text_id(title), ui::RowLayout::LeftToRight);
  row.item([&] {
    ImGui::PushFont(ui::proportional_font(16));
    ImGui::TextColored(form_accent(v).to_float(), "%s", widgets::glyph_text(icon).c_str());
    ImGui::PopFont();
  });
  row.item([&] {
    ImGui::BeginGroup();
    form_label(title, widgets::strong_text_color(v), false, widgets::TextFit::Extend, true);
    small_weak(v, subtitle, false);
    ImGui::EndGroup();
  });
  row.finish();
}

// The label text doubles as the row's id, so it has to be unique among its neighbours. The
// required mark is display only; feedback_can_send holds the actual rule.
void draw_form_field_label(ui::Context& ctx, std::string_view label, bool required) {
  const ui::Visuals& v = ctx.visuals();
  ui::Row row(ctx, ui::text_id(label), ui::RowLayout::LeftToRight, 4);
  row.item([&] { form_label(label, widgets::strong_text_color(v), false, widgets::TextFit::Extend, true); });
  if (required) row.item([&] { form_label("Required", form_accent(v), true); });
  row.finish();
}

// Request flags are only ever raised here, never cleared, so the caller has to pass a fresh object
// for each frame. The style variable pushed near the top is popped on the last line, which an
// early return would skip.
void draw_feedback_form(ui::Context& ctx, FeedbackState& state, float max_height, std::string_view support_address,
                        FeedbackFormRequests& requests) {
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 accent = form_accent(v);
  // Room for 500 points gives 560, 600 stays 600 and 900 gives 620, so in a narrow window the form
  // is wider than the space it has.
  const float width = std::clamp(ImGui::GetContentRegionAvail().x, kFormMinWidth, kFormMaxWidth);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
  ui::ScrollAreaOptions scroll;
  scroll.width = width;
  // Limits the scrolling part only; the status panel, hint and buttons come below it and add to
  // the total height.
  scroll.height = max_height;
  (void)ui::scroll_area(ctx, "bug_report_form_scroll", scroll, [&] {
    // Measured inside the scroll area, and kept at 1 or more so that the cards never get a zero or
    // negative width.
    const float inner = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    small_weak(v,
               "Tell us about a bug, share an idea, or suggest an improvement. Add details and optionally attach a "
               "screenshot.");
    form_space(10);
    plain_card(v, inner).show([&] {
      draw_form_section_header(ctx, ui::code_point(ui::Icon::NotePencil), "Feedback details",
                               "Describe the problem, idea, or improvement.");
      form_space(9);
      draw_form_field_label(ctx, "Summary", true);
      (void)ui::text_field(ctx, "feedback_summary", state.form.summary,
                           single_line("e.g. Add a keyboard shortcut for opening the terminal"));
      // Multiline heights are text rows plus the padding above and below: with a line of 14 and a
      // vertical padding of 4, four rows give 64.
      const float line = ImGui::GetTextLineHeight();
      const float frame = ImGui::GetStyle().FramePadding.y * 2;
      auto multi = [&](const char* hint, int rows) {
        ui::TextFieldOptions o;
        o.hint = hint;
        o.multiline = true;
        o.height = line * rows + frame;
        return o;
      };
      form_space(4);
      draw_form_field_label(ctx, "Details", true);
      (void)ui::text_field(ctx, "feedback_details", state.form.details,
                           multi("Describe the problem, idea, or improvement in more detail\xE2\x80\xA6", 4));
      form_space(4);
      draw_form_field_label(ctx, "Steps to reproduce (if applicable)", false);
      (void)ui::text_field(ctx, "feedback_steps", state.form.steps,
                           multi("1. Open\xE2\x80\xA6  2. Click\xE2\x80\xA6  3. Notice\xE2\x80\xA6", 3));
      form_space(4);
      draw_form_field_label(ctx, "Desired outcome", false);
      (void)ui::text_field(ctx, "feedback_outcome", state.form.desired_outcome,
                           multi("What would you like to see happen instead?", 2));
      form_space(4);
    });
    plain_card(v, inner).show([&] {
      draw_form_section_header(ctx, ui::code_point(ui::Icon::Info), "Context & privacy",
                               "Optional details that help us follow up safely.");
      form_space(9);
      draw_form_field_label(ctx, "Reply-to email", false);
      (void)ui::text_field(ctx, "feedback_reply_to", state.form.reply_to, single_line("Only if you would like a reply"));
      form_space(7);
      (void)ui::checkbox(ctx, "Include app diagnostics (version, build, OS, and Git information)",
                         state.include_diagnostics);
      small_weak(v, "No source code, API keys, license keys, or project files are attached.");
      small_weak(v, "Screenshots may contain private information visible in the app. Review the image before sending it.");
    });
    form_space(8);
    accent_card(v, inner).show([&] { screenshot_section(ctx, state, requests); });
  });
  // Outside the scroll area, so the message stays in view wherever the form is scrolled.
  if (state.status) {
    form_space(8);
    ui::Frame{}
        .margins(ui::Margin::symmetric(9, 6))
        .rounded(6)
        .stroked(ui::Stroke{1, at_percent(accent, 38)})
        .filled(at_percent(accent, 10))
        .fixed_width(width)
        .show([&] {
          ui::Row row(ctx, ui::text_id("feedback_status_row"), ui::RowLayout::LeftToRight);
          row.item([&] {
            form_label(ui::icon_text(state.sending ? ui::Icon::ArrowsClockwise : ui::Icon::Info),
                       accent, true);
          });
          row.item([&] { form_label(*state.status, accent, true, widgets::TextFit::Wrap); });
          row.finish();
        });
  }
  form_space(10);
  ui::horizontal_rule(ctx, width);
  form_space(8);
  small_weak(v, feedback_hint_line(state, support_address), false);
  form_space(6);
  // Worked out after the fields have been drawn, so text typed in this frame already counts.
  const bool can_send = feedback_can_send(state);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  {
    // Ties the row to the form's own right edge rather than the window's. The row fills from the
    // right, so Send, added first, is outermost and Cancel sits to its left.
    const ui::RightEdgeScope edge(origin.x + width);
    ui::Row row(ctx, ui::text_id("feedback_buttons"), ui::RowLayout::RightToLeft);
    const std::string send_label = ui::icon_label(ui::Icon::Envelope, state.sending ? "Sending..." : "Send to support");
    const std::string hover = "Send this report to " + std::string(support_address);
    row.item([&] {
      ImGui::PushStyleColor(ImGuiCol_Button, at_percent(accent, 78).to_float());
      ImGui::PushStyleColor(ImGuiCol_Border, accent.to_float());
      ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
      // A disabled button reports no click, which is what keeps requests.send from being raised
      // for an incomplete form or during a send.
      ImGui::BeginDisabled(!can_send);
      if (form_button(ctx, send_label + "##feedback_send", ImVec2(150, 32), hover)) requests.send = true;
      requests.send_button = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                                      ImGui::GetItemRectMax().y};
      ImGui::EndDisabled();
      // Undoes the one style variable and two colours pushed for this button, so Cancel keeps the
      // normal look.
      ImGui::PopStyleVar();
      ImGui::PopStyleColor(2);
    });
    row.item([&] {
      if (form_button(ctx, "Cancel##feedback_cancel", ImVec2(84, 32), "Close this report without sending it")) {
        requests.close = true;
      }
    });
    row.finish();
  }
  ImGui::PopStyleVar();
}

// Three of the four buttons are only reported back for the caller to carry out; the website button
// acts at once through the opener and leaves no trace in the result.
SupportLinkRequests draw_support_links(ui::Context& ctx, std::string_view support_address, std::string_view website,
                                       const SystemOpener& opener) {
  SupportLinkRequests out;
  ui::Row row(ctx, ui::text_id("support_links"), ui::RowLayout::Wrapping);
  row.item([&] {
    out.open_feedback = form_button(ctx, ui::icon_label(ui::Icon::Bug, "Report & feedback"), ImVec2(0, 0),
                                    "Send a bug report, suggestion, or general feedback");
  });
  row.item([&] {
    out.copy_diagnostics = form_button(ctx, ui::icon_label(ui::Icon::Copy, "Copy diagnostics"), ImVec2(0, 0),
                                       "Copies version, build, OS, and Git availability");
  });
  row.item([&] {
    out.email_support = form_button(ctx, ui::icon_label(ui::Icon::Envelope, "Email support"), ImVec2(0, 0),
                                    "Opens your email app for " + std::string(support_address));
  });
  row.item([&] {
    if (form_button(ctx, ui::icon_label(ui::Icon::Globe, "Vessarin website"), ImVec2(0, 0),
                    "Opens " + std::string(website))) {
      opener.open_external_link_reporting(website);
    }
  });
  row.finish();
  return out;
}

}  // namespace vessarin::app
