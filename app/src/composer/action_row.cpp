/*
 * Lays out and draws the composer's buttons from the right edge leftwards, and reports clicks as
 * flags in ComposerRequests. draw_composer_actions works out the composer's mode once, before any
 * button is drawn, and that mode picks the primary button's look and what its click does.
 * composer_round_button does the drawing and the hit test of the round buttons, while the isolate
 * toggle is drawn by hand. composer_actions_width repeats the same sizes and gaps, so a change to
 * the layout must be made in both.
 */
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/icons.hpp"
#include "widgets/card_text.hpp"
#include "window_api/app_command.hpp"
#include "composer/action_row.hpp"

#include <imgui.h>

#include "agent/run_start/run_admission.hpp"
#include "composer/accent_glow.hpp"
#include "dispatch/dispatches.hpp"
#include "chat_parts/run_services.hpp"
#include "composer/composer_host.hpp"
#include "ui/fonts.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace rs = agent::run_start;

namespace {

constexpr ui::Color32 kActionAmber = ui::Color32::rgb(255, 180, 84);
constexpr ui::Color32 kActionStopRed = ui::Color32::rgb(192, 58, 58);

}  // namespace

// The clickable area is an invisible square of b.size, with the circle and label painted over it:
// with size 30 at x 100 the centre is 115 and the radius 15. The square's corners react too,
// although they lie outside the circle.
bool composer_round_button(ui::Context& ctx, const RoundButton& b) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::BeginDisabled(!b.enabled);
  const bool clicked = ImGui::InvisibleButton(b.id, ImVec2(b.size, b.size));
  ImGui::EndDisabled();
  // Read with AllowWhenDisabled so that a disabled button still shows its tooltip, the place where
  // it can say what it is waiting for.
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 c(p.x + b.size / 2, p.y + b.size / 2);
  dl->AddCircleFilled(c, b.size / 2, b.fill.packed());
  if (b.stroke) dl->AddCircle(c, b.size / 2, b.stroke->packed(), 0, 1.0f);
  if (!b.label.empty()) {
    const text::DecodedChar first = text::decode_char(b.label);
    // The first character alone picks the font, and the whole label is drawn with it, so an icon
    // followed by " 3" relies on that font for the digit too. A label that does not decode looks
    // up '?' instead.
    ImFont* f = ui::font_with_glyph(ui::proportional_font(b.glyph_size), first.valid ? first.cp : U'?', b.glyph_size);
    const ImVec2 ts = f->CalcTextSizeA(b.glyph_size, 1e9f, 0, b.label.c_str());
    dl->AddText(f, b.glyph_size, ImVec2(c.x - ts.x / 2, c.y - ts.y / 2), b.label_color.packed(), b.label.c_str());
  }
  if (hovered) {
    if (b.enabled) ui::set_cursor(ui::Cursor::PointingHand);
    ImGui::SetTooltip("%s", b.hover);
  }
  if (b.glow_id != nullptr) {
    // Called on unhovered and disabled frames as well, because that call is what sets the glow
    // back to zero.
    accent_glow_on_hover(ctx, hovered && b.enabled, ui::Rect{p.x, p.y, p.x + b.size, p.y + b.size}, b.glow_colour,
                         b.glow_id);
  }
  return clicked && b.enabled;
}

bool isolate_toggle_shown(const ChatChannel& chat) { return !chat.run.running && !chat.is_lead; }

std::string isolate_toggle_label(const ChatChannel& chat) {
  return ui::icon_text(ui::Icon::GitBranch) + (chat.isolated ? " Isolated" : " Run isolated");
}

std::string_view isolate_toggle_hover(const ChatChannel& chat, bool workspace_open) {
  if (chat.isolated) return "This chat has its own worktree; finished work merges back into the primary checkout.";
  if (!workspace_open) return "Open a Git workspace before creating an isolated chat.";
  return "Run this new chat in its own git worktree so it can work beside the main chat. Finished work is committed "
         "and merged back safely.";
}

namespace {

// InvisibleButton adds no padding of its own, so the frame padding is added here for both sides.
// Measuring and drawing both call this, which keeps them in step when the label changes between
// its two texts.
float isolate_toggle_width(const ChatChannel& chat) {
  const std::string label = isolate_toggle_label(chat);
  return ImGui::CalcTextSize(label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

}  // namespace

float composer_actions_width(const ChatChannel& chat) {
  // Each button counts its width plus the gap of 6, so the row takes at least 36 + 36 + 40 = 112.
  // A running chat with content adds 36, giving 148; the toggle never joins that, as it is hidden
  // while a run works.
  float w = (30 + 6) + (30 + 6) + (34 + 6);  // chat display, queue, primary
  if (chat.run.running && composer_has_content(chat)) w += 30 + 6;
  if (isolate_toggle_shown(chat)) w += isolate_toggle_width(chat) + 6;
  return w;
}

void draw_composer_actions(ComposerHost& host, ui::Context& ctx, ComposerRequests& req, ui::Color32 accent,
                           float right) {
  PanelServices& panel = host.services();
  ProjectSession& project = host.shown();
  ChatChannel& chat = project.visible;
  const ui::Visuals& v = ctx.visuals();
  const ComposerMode mode = composer_mode(chat, panel.settings_mirror.busy_send_mode);
  const bool content = composer_has_content(chat);
  const ui::Color32 on_accent = ui::Color32::rgb(255, 255, 255);
  // Right to left: chat display, alternative, queue, primary.
  float x = right;
  // Kept for the whole row, because each button drawn moves ImGui's cursor.
  const float y = ImGui::GetCursorScreenPos().y;
  // Steps to the next slot on the left and leaves x 6 short of the button's left edge. With right
  // = 500 and no alternative button, the buttons start at 470, 434 and 394, and x ends at 388.
  auto place = [&](float w) {
    x -= w;
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    x -= 6;
  };
  place(30);
  if (composer_round_button(ctx, {.id = "chat_display",
                                  .size = 30,
                                  .fill = ui::scale_color(v.faint_bg, 0.35f),
                                  .stroke = ui::scale_color(v.noninteractive.bg_stroke.color, 0.45f),
                                  .label = ui::icon_text(ui::Icon::ListBullets),
                                  .glyph_size = 14,
                                  .label_color = v.text_color(),
                                  .hover = "Chat display \u2014 view, recap, and transcript type"})) {
    ImGui::OpenPopup("chat_display_popup");
  }
  // Tried every frame, not just on the click: the popup stays open between frames, and EndPopup
  // may only follow a BeginPopup that returned true.
  if (ImGui::BeginPopup("chat_display_popup")) {
    host.draw_view_options(ctx);
    ImGui::EndPopup();
  }
  if (chat.run.running && content) {
    place(30);
    // Offers what the primary button does not. With attachments but no text the mode is Stop, so
    // steer_alt is false and Queue is offered: steering carries text only.
    const bool steer_alt = mode == ComposerMode::Queue;
    if (composer_round_button(ctx,
                              {.id = "alt_action",
                               .size = 30,
                               .fill = v.inactive.weak_bg_fill,
                               .stroke = ui::scale_color(accent, 0.55f),
                               .label = widgets::glyph_text(steer_alt ? ui::code_point(ui::Icon::ArrowBendUpRight)
                                                                      : ui::code_point(ui::Icon::ArrowBendDownRight)),
                               .glyph_size = 16,
                               .label_color = accent,
                               .hover = steer_alt ? "Steer \u2014 nudge the running agent instead of queueing"
                                                  : "Queue \u2014 run this AFTER the current mission finishes"})) {
      (steer_alt ? req.steer : req.queue) = true;
    }
  }
  place(30);
  const std::size_t waiting = chat.prompts.operator_queue.size();
  const ui::Color32 qcol = chat.prompts.queue_paused ? kActionAmber : accent;
  std::string qlabel = widgets::glyph_text(chat.prompts.queue_paused ? ui::code_point(ui::Icon::Pause)
                                                                     : ui::code_point(ui::Icon::NotePencil));
  if (waiting > 0) qlabel += " " + std::to_string(waiting);
  if (composer_round_button(
          ctx, {.id = "queue_manager",
                .size = 30,
                .fill = ui::scale_color(v.faint_bg, 0.35f),
                .stroke = ui::scale_color(qcol, 0.65f),
                .label = qlabel,
                .glyph_size = 14,
                .label_color = qcol,
                .hover = chat.prompts.queue_paused
                             ? "Prompt queue \u2014 HELD (queued prompts won't auto-run). Click to manage / resume."
                             : "Prompt queue \u2014 draft your next prompts while the agent works, then run them "
                               "safely (idle = now, busy = queued)",
                .glow_id = "queue-mgr-hover",
                .glow_colour = qcol})) {
    host.open_queue_window();
  }
  place(34);
  // x already lies 6 left of the button, so adding 6 and half of 34 gives its centre: 388 + 6 + 17
  // = 411, the same as 394 + 17. Only the Stop square uses it.
  const ImVec2 centre(x + 6 + 17, y + 17);
  RoundButton primary{.id = "primary",
                      .size = 34,
                      .fill = accent,
                      .label = {},
                      .glyph_size = 18,
                      .label_color = on_accent,
                      .glow_id = "primary-hover",
                      .glow_colour = accent};
  // primary.hover is a bare pointer, so the text built for Send needs an owner that lives until
  // the button is drawn.
  std::string hover;
  switch (mode) {
    case ComposerMode::Send: {
      // The admission check only chooses the tooltip here; a click on a blocked Send still raises
      // its request.
      const rs::Admission a =
          rs::check_run_admission(admission_snapshot(panel, project, project.visible), rs::RunAdmissionKind::OperatorPrompt, chat.isolated);
      hover = a.blocked ? "Queued while " + std::string(rs::deferral_reason_text(a.reason)) : "Send  (Ctrl+Enter)";
      primary.label = ui::icon_text(ui::Icon::ArrowUp);
      primary.hover = hover.c_str();
      if (composer_round_button(ctx, primary)) req.send = true;
      break;
    }
    case ComposerMode::Queue:
      primary.label = ui::icon_text(ui::Icon::ArrowBendDownRight);
      primary.hover =
          "Queue  (Ctrl+Enter) \u2014 run AFTER the current mission finishes (default while busy; change in "
          "Settings)";
      if (composer_round_button(ctx, primary)) req.queue = true;
      break;
    case ComposerMode::Steer:
      primary.label = ui::icon_text(ui::Icon::ArrowBendUpRight);
      primary.hover =
          "Steer  (Ctrl+Enter) \u2014 inject a course-correction into the running agent (it picks it up at the next "
          "step; no need to stop)";
      if (composer_round_button(ctx, primary)) req.steer = true;
      break;
    case ComposerMode::Stop:
      // Stop carries no glow: its red is warning enough.
      primary.fill = kActionStopRed;
      primary.hover = "Stop the running agent";
      primary.glow_id = nullptr;
      // With glow_id null the button no longer touches the glow value, so it is reset by hand;
      // otherwise the next mode with a glow would resume from what the last hover left.
      rest_accent_glow(ctx, "primary-hover");
      if (composer_round_button(ctx, primary)) stop_running_agent(panel, project);
      // The label is left empty for Stop, and this 11 by 11 square is the icon. Drawn after the
      // button, it lies on top of the circle.
      ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(centre.x - 5.5f, centre.y - 5.5f),
                                                ImVec2(centre.x + 5.5f, centre.y + 5.5f), IM_COL32_WHITE, 2.0f);
      break;
    case ComposerMode::Empty:
      primary.fill = v.inactive.weak_bg_fill;
      primary.label = ui::icon_text(ui::Icon::ArrowUp);
      primary.label_color = v.weak_text_color();
      primary.enabled = false;
      primary.hover = "Type a prompt to send (Ctrl+Enter)";
      (void)composer_round_button(ctx, primary);
      break;
  }
  // After the primary button, leftwards: "Run isolated".
  if (isolate_toggle_shown(chat)) {
    const bool workspace_open = !project.folder.empty();
    // A click counts only before isolation has begun: not once the chat is isolated, has a
    // worktree or has an isolation pending, and not while the project has no folder.
    const bool enabled = !chat.isolated && !chat.isolation_worktree && workspace_open && !isolation_pending(panel, chat);
    const std::string label = isolate_toggle_label(chat);
    const float w = isolate_toggle_width(chat);
    const float h = ImGui::GetFrameHeight();
    x -= w;
    const ImVec2 p(x, y + (34 - h) / 2);
    ImGui::SetCursorScreenPos(p);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton("run_isolated", ImVec2(w, h));
    ImGui::EndDisabled();
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    // The toolkit's selected style: the selection fill and stroke.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ui::Color32 fill = hovered && enabled ? ui::scale_color(v.selection_bg, 1.15f) : v.selection_bg;
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), fill.packed(), 4);
    // An isolated chat keeps the full ink although its toggle is disabled, so it reads as a state
    // that is on; the other disabled cases are dimmed.
    const ui::Color32 ink = enabled || chat.isolated ? v.selection_stroke.color : v.weak_text_color();
    const ImVec2 ts = ImGui::CalcTextSize(label.c_str());
    dl->AddText(ImVec2(p.x + (w - ts.x) / 2, p.y + (h - ts.y) / 2), ink.packed(), label.c_str());
    if (hovered) {
      if (enabled) ui::set_cursor(ui::Cursor::PointingHand);
      const std::string hover(isolate_toggle_hover(chat, workspace_open));
      ImGui::SetTooltip("%s", hover.c_str());
    }
    if (clicked && enabled) req.isolate = true;
  }
}

}  // namespace vessarin::agent_panel
