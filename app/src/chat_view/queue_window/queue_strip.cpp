/*
 * Reduces a chat to the few values its queue strip shows, then draws the strip as one framed row
 * and reports what was clicked. The inputs come from the queue, the hold flag and the run. Drawing
 * works from those inputs and the theme and changes no chat state, so the caller has to act on the
 * returned clicks. The controls are placed first, from the right edge, because the summary gets
 * the width they leave.
 */
#include "chat_view/queue_window/queue_strip.hpp"

#include <imgui.h>

#include <algorithm>
#include <string_view>

#include "chat_text/text_helpers.hpp"
#include "chat_view/queue_window/queue_steer.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::agent_panel {

namespace {

constexpr float kStripMarginX = 8;
constexpr float kStripMarginY = 5;
constexpr float kStripSpacing = 6;
constexpr std::size_t kStripPreviewChars = 72;

// A button whose text is in `color`, with its hover text; true when clicked.
bool strip_button(const std::string& label, ui::Color32 color, std::string_view hover) {
  ImGui::PushStyleColor(ImGuiCol_Text, color.packed());
  const bool clicked = ImGui::SmallButton(label.c_str());
  // Popped before the hover test, so the tooltip keeps the normal text colour.
  ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (!hover.empty()) ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  }
  return clicked;
}

float small_button_width(const std::string& label) {
  return ImGui::CalcTextSize(label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

}  // namespace

// The control names what a click will do, not the present state: a held queue offers Resume,
// otherwise it offers Hold.
HoldControl hold_control(bool held) {
  if (held)
    return {ui::code_point(ui::Icon::Play), "Resume", kQueueResumeGreen, "Let queued prompts run again, one per turn"};
  return {ui::code_point(ui::Icon::Pause), "Hold", kQueueStripAccent,
          "Stop auto-run when the agent finishes \u2014 items stay here so you can edit them"};
}

QueueStripInputs queue_strip_inputs(const ChatChannel& chat) {
  QueueStripInputs in;
  const OperatorQueue& queue = chat.prompts.operator_queue;
  in.held = chat.prompts.queue_paused;
  in.count = queue.size();
  // Each entry adds the larger of its two lists: one with 2 URLs and 2 images, then one with 0 and
  // 1, total 3.
  for (const OperatorQueueEntry& e : queue) in.image_count += std::max(e.image_data_urls.size(), e.images.size());
  if (!queue.empty()) {
    const OperatorQueueEntry& front = queue.front();
    in.preview = chat_text::ellipsize_middle(front.display.empty() ? front.prompt : front.display, kStripPreviewChars);
    // Steering hands the front prompt to the live run: only while it runs,
    // never a prompt another project sent, and only one with something to say.
    in.can_steer = chat.run.running && !front.cross_project_origin && queued_prompt_steer_text(front).has_value();
  }
  in.hold = hold_control(in.held);
  return in;
}

// With a frame height of 20 and an item spacing of 4 this is 20 + 10 + 2 + 4 = 36. It has to
// follow the margins and row height used in the drawing below, or the reserved space no longer
// fits the strip.
float queue_strip_height() { return ImGui::GetFrameHeight() + 2 * kStripMarginY + 2 + ImGui::GetStyle().ItemSpacing.y; }

QueueStripClicks draw_queue_strip(ui::Context& ctx, const QueueStripInputs& in) {
  QueueStripClicks clicks;
  const ui::Visuals& v = ctx.visuals();
  const float width = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGui::PushID("composer_queue_strip");
  ui::Frame frame;
  frame.margins(ui::Margin::symmetric(kStripMarginX, kStripMarginY))
      .filled(widgets::to_straight_alpha(ui::scale_color(in.accent, v.dark ? 0.1f : 0.08f)))
      .stroked(ui::Stroke{1, widgets::to_straight_alpha(ui::scale_color(in.accent, 0.55f))})
      .rounded(6)
      .fixed_width(width);
  // The controls from the right edge leftwards; the summary fills what is left.
  const std::string details = ui::icon_text(ui::Icon::CaretRight) + " Details";
  const std::string hold = widgets::glyph_text(in.hold.glyph) + " " + in.hold.label;
  const std::string steer = ui::icon_text(ui::Icon::ArrowBendUpRight) + " Steer next";
  bool any_button_hovered = false;
  const ui::FrameResponse box = frame.show([&] {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kStripSpacing, ImGui::GetStyle().ItemSpacing.y));
    const float left = ImGui::GetCursorScreenPos().x;
    const float right = left + width - 2 * kStripMarginX;
    const float top = ImGui::GetCursorScreenPos().y;
    // `x` walks left as each control is placed. With `right` at 500, a 60 wide "Details" starts at
    // 440, a 50 wide Hold at 440 - 6 - 50 = 384, and a 90 wide "Steer next" at 288, so the summary
    // ends at 282. "Details" is plain text, so a click on it counts as one on the strip.
    float x = right - ImGui::CalcTextSize(details.c_str()).x;
    float controls_left = x;
    ImGui::SetCursorScreenPos(ImVec2(x, top + ImGui::GetStyle().FramePadding.y));
    ImGui::PushStyleColor(ImGuiCol_Text, in.accent.packed());
    ImGui::TextUnformatted(details.c_str());
    ImGui::PopStyleColor();
    x -= kStripSpacing + small_button_width(hold);
    ImGui::SetCursorScreenPos(ImVec2(x, top));
    if (strip_button(hold, in.hold.color, in.hold.hover)) clicks.hold_clicked = true;
    // Asks about the last item submitted, so it must directly follow its button.
    any_button_hovered |= ImGui::IsItemHovered();
    controls_left = x;
    if (in.can_steer) {
      x -= kStripSpacing + small_button_width(steer);
      ImGui::SetCursorScreenPos(ImVec2(x, top));
      if (strip_button(steer, kQueueSteerCyan,
                       "Inject the next queued prompt into the live run now \u2014 later items stay waiting")) {
        clicks.steer_next_clicked = true;
      }
      any_button_hovered |= ImGui::IsItemHovered();
      controls_left = x;
    }
    // The summary: the state word, the count chip, the images chip, the preview.
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    const float summary_right = controls_left - kStripSpacing;
    // The max keeps the rectangle from turning inside out when the controls need more than the
    // whole row.
    ImGui::PushClipRect(ImVec2(left, top - 2), ImVec2(std::max(left, summary_right), top + ImGui::GetFrameHeight() + 2),
                        true);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, in.accent.packed());
    const std::string state =
        ui::icon_text(in.held ? ui::Icon::Pause : ui::Icon::Clock) + " " +
        (in.held ? "HELD" : "QUEUE");
    ImGui::TextUnformatted(state.c_str());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    (void)widgets::accent_chip(ctx, std::to_string(in.count) + (in.held ? " held" : " waiting"), in.accent);
    if (in.image_count > 0) {
      ImGui::SameLine();
      (void)widgets::accent_chip(ctx, std::to_string(in.image_count) + " images", in.accent);
    }
    ImGui::SameLine();
    const float room = summary_right - ImGui::GetCursorScreenPos().x;
    if (room > 8 && !in.preview.empty()) {
      std::string shown = in.preview;
      // Cut where the space ends, with an ellipsis.
      if (ImGui::CalcTextSize(shown.c_str()).x > room) {
        // Drops text from the end until it fits together with the ellipsis. UTF-8 continuation
        // bytes (10xxxxxx) go first, then their lead byte, so a character is never left half cut:
        // "ab" plus a three-byte character becomes "ab". The loop may empty the string, which
        // leaves just the ellipsis.
        while (!shown.empty() && ImGui::CalcTextSize((shown + "\u2026").c_str()).x > room) {
          do {
            shown.pop_back();
          } while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80);
          if (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0x80) != 0) shown.pop_back();
        }
        shown += "\u2026";
      }
      ImGui::TextUnformatted(shown.c_str());
    } else {
      // Gives the SameLine above an item to act on when there is no preview.
      ImGui::Dummy(ImVec2(0, 0));
    }
    ImGui::PopClipRect();
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    // Spans the full row as one item, so the frame's measured height doesn't depend on which chips
    // or buttons were drawn.
    ImGui::Dummy(ImVec2(right - left, ImGui::GetFrameHeight()));
    ImGui::PopStyleVar();
  });
  // The flag keeps the strip hovered while a pressed button is the active item.
  const bool hovered = ImGui::IsMouseHoveringRect(ImVec2(box.rect.x0, box.rect.y0), ImVec2(box.rect.x1, box.rect.y1)) &&
                       ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  if (hovered) {
    dl->AddRectFilled(ImVec2(box.rect.x0, box.rect.y0), ImVec2(box.rect.x1, box.rect.y1),
                      widgets::to_straight_alpha(ui::scale_color(widgets::strong_text_color(v), 0.12f)).packed(), 6);
    // Without this test a click on Hold or "Steer next" would count as a click on the strip as
    // well.
    if (!any_button_hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) clicks.strip_clicked = true;
    }
  }
  ImGui::PopID();
  return clicks;
}

}  // namespace vessarin::agent_panel
