#include "agent_panel/composer/composer_pane.hpp"

#include <imgui.h>

#include <algorithm>
#include <utility>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "agent/run_start/run_admission.hpp"
#include "agent_panel/composer/ci_watch_strip.hpp"
#include "agent_panel/composer/composer_actions.hpp"
#include "agent_panel/composer/dispatch_card.hpp"
#include "agent_panel/composer/mention_picker.hpp"
#include "agent_panel/composer/plan_card.hpp"
#include "agent_panel/composer/run_settings_footer.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "agent_panel/view_options.hpp"
#include "chat_text/formats.hpp"
#include "ui/fonts.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

namespace rs = agent::run_start;

namespace {

constexpr float kFieldHeight = 64;
constexpr float kActionRow = 36;
constexpr ui::Color32 kAmber = ui::Color32::rgb(255, 180, 84);
constexpr ui::Color32 kStopRed = ui::Color32::rgb(192, 58, 58);

std::string glyph(char32_t cp) {
  std::string s;
  text::append_utf8(s, cp);
  return s;
}

void colored_label(ui::Color32 c, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, c.packed());
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

// A round button with a centred glyph; true when clicked.
bool round_button(ui::Context& ctx, const char* id, float size, ui::Color32 fill, std::optional<ui::Color32> stroke,
                  const std::string& label, float glyph_size, ui::Color32 label_color, bool enabled,
                  const char* hover) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(size, size));
  ImGui::EndDisabled();
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 c(p.x + size / 2, p.y + size / 2);
  dl->AddCircleFilled(c, size / 2, fill.packed());
  if (stroke) dl->AddCircle(c, size / 2, stroke->packed(), 0, 1.0f);
  if (!label.empty()) {
    const text::DecodedChar first = text::decode_char(label);
    ImFont* f = ui::font_with_glyph(ui::proportional_font(glyph_size), first.valid ? first.cp : U'?', glyph_size);
    const ImVec2 ts = f->CalcTextSizeA(glyph_size, 1e9f, 0, label.c_str());
    dl->AddText(f, glyph_size, ImVec2(c.x - ts.x / 2, c.y - ts.y / 2), label_color.packed(), label.c_str());
  }
  if (hovered) {
    if (enabled) ui::set_cursor(ui::Cursor::PointingHand);
    ImGui::SetTooltip("%s", hover);
  }
  (void)ctx;
  return clicked && enabled;
}

// The width the action row takes from the right edge of the footer row.
float action_row_width(const ChatChannel& chat) {
  float w = (30 + 6) + (30 + 6) + (34 + 6);  // chat display, queue, primary
  if (chat.running && composer_has_content(chat)) w += 30 + 6;
  return w;
}

void draw_action_row(AgentPanel& panel, ui::Context& ctx, ComposerRequests& req, ui::Color32 accent, float right) {
  ChatChannel& chat = panel.visible();
  const ui::Visuals& v = ctx.visuals();
  const ComposerMode mode = composer_mode(chat, panel.settings_mirror.busy_send_mode);
  const bool content = composer_has_content(chat);
  const ui::Color32 on_accent = ui::Color32::rgb(255, 255, 255);
  // Right to left: chat display, alternative, queue, primary.
  float x = right;
  const float y = ImGui::GetCursorScreenPos().y;
  auto place = [&](float w) {
    x -= w;
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    x -= 6;
  };
  place(30);
  if (round_button(ctx, "chat_display", 30, ui::scale_color(v.faint_bg, 0.35f),
                   ui::scale_color(v.noninteractive.bg_stroke.color, 0.45f), glyph(0xE2F2), 14, v.text_color(), true,
                   "Chat display \u2014 view, recap, and transcript type")) {
    ImGui::OpenPopup("chat_display_popup");
  }
  if (ImGui::BeginPopup("chat_display_popup")) {
    draw_view_options_popup(ctx, panel);
    ImGui::EndPopup();
  }
  if (chat.running && content) {
    place(30);
    const bool steer_alt = mode == ComposerMode::Queue;
    if (round_button(ctx, "alt_action", 30, v.inactive.weak_bg_fill, ui::scale_color(accent, 0.55f),
                     glyph(steer_alt ? 0xE026 : 0xE01A), 16, accent, true,
                     steer_alt ? "Steer \u2014 nudge the running agent instead of queueing"
                               : "Queue \u2014 run this AFTER the current mission finishes")) {
      (steer_alt ? req.steer : req.queue) = true;
    }
  }
  place(30);
  const std::size_t waiting = chat.operator_queue.size();
  const ui::Color32 qcol = chat.queue_paused ? kAmber : accent;
  std::string qlabel = glyph(chat.queue_paused ? 0xE39E : 0xE34C);
  if (waiting > 0) qlabel += " " + std::to_string(waiting);
  if (round_button(ctx, "queue_manager", 30, ui::scale_color(v.faint_bg, 0.35f), ui::scale_color(qcol, 0.65f), qlabel,
                   14, qcol, true,
                   chat.queue_paused ? "Prompt queue \u2014 HELD (queued prompts won't auto-run). Click to manage / resume."
                                     : "Prompt queue \u2014 draft your next prompts while the agent works, then run them "
                                       "safely (idle = now, busy = queued)")) {
    panel.queued_modal_open = true;
  }
  place(34);
  const ImVec2 centre(x + 6 + 17, y + 17);
  std::string hover;
  switch (mode) {
    case ComposerMode::Send: {
      const rs::Admission a =
          rs::check_run_admission(admission_snapshot(panel), rs::RunAdmissionKind::OperatorPrompt, chat.isolated);
      hover = a.blocked ? "Queued while " + std::string(rs::deferral_reason_text(a.reason)) : "Send  (Ctrl+Enter)";
      if (round_button(ctx, "primary", 34, accent, std::nullopt, glyph(0xE08E), 18, on_accent, true, hover.c_str())) {
        req.send = true;
      }
      break;
    }
    case ComposerMode::Queue:
      if (round_button(ctx, "primary", 34, accent, std::nullopt, glyph(0xE01A), 18, on_accent, true,
                       "Queue  (Ctrl+Enter) \u2014 run AFTER the current mission finishes (default while busy; change "
                       "in Settings)")) {
        req.queue = true;
      }
      break;
    case ComposerMode::Steer:
      if (round_button(ctx, "primary", 34, accent, std::nullopt, glyph(0xE026), 18, on_accent, true,
                       "Steer  (Ctrl+Enter) \u2014 inject a course-correction into the running agent (it picks it up "
                       "at the next step; no need to stop)")) {
        req.steer = true;
      }
      break;
    case ComposerMode::Stop:
      if (round_button(ctx, "primary", 34, kStopRed, std::nullopt, {}, 18, on_accent, true,
                       "Stop the running agent")) {
        stop_running_agent(panel);
      }
      ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(centre.x - 5.5f, centre.y - 5.5f),
                                                ImVec2(centre.x + 5.5f, centre.y + 5.5f), IM_COL32_WHITE, 2.0f);
      break;
    case ComposerMode::Empty:
      (void)round_button(ctx, "primary", 34, v.inactive.weak_bg_fill, std::nullopt, glyph(0xE08E), 18,
                         v.weak_text_color(), false, "Type a prompt to send (Ctrl+Enter)");
      break;
  }
}

}  // namespace

float composer_region_height(AgentPanel& panel, const std::optional<std::filesystem::path>& workspace) {
  const ChatChannel& chat = panel.visible();
  float h = 8 + kFieldHeight + 4 + kActionRow + 16 + 8;
  const float line = ImGui::GetTextLineHeightWithSpacing();
  if (chat.running) h += line;
  if (!chat.composer_notice.empty()) h += line;
  if (!chat.running && workspace) h += line;  // room for the admission notice
  if (workspace && chat.pending_dispatch_confirmation) {
    h += dispatch_card_height(panel, ImGui::GetContentRegionAvail().x - 16);
  }
  h += ci_watch_strip_room(panel);
  h += plan_card_height(chat);
  return h;
}

bool draw_composer(AgentPanel& panel, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                   float width, ui::Color32 accent) {
  ChatChannel& chat = panel.visible();
  const ui::Visuals& v = ctx.visuals();
  bool started = false;
  // 1. The resume card joins here with the mission board (claimed missions
  // and their next actions); 2. the start-project card with project start
  // and initialise. Neither is part of this build.
  // 3. The dispatch override card.
  if (workspace && chat.pending_dispatch_confirmation) draw_dispatch_card(panel, ctx, *workspace, started);
  // 4. The CI watch strip: the workspace's jobs that watch a CI run.
  draw_ci_watch_strip(panel, ctx, ci_watched_runs_of(panel, ctx, workspace));
  // 5. The activity line, repainted twice a second so its time advances.
  if (chat.running) {
    const Clock& clock = panel.run_services && panel.run_services->clock ? *panel.run_services->clock : system_clock();
    const double now = static_cast<double>(clock.monotonic_ms()) / 1000.0;
    colored_label(v.weak_text_color(), activity_line(activity_word(chat), now - chat.run_started_at));
    ctx.request_repaint_after(std::chrono::milliseconds(500), "composer activity");
  }
  // 6. The prompt queue strip (its Hold/Resume and "Steer next" controls)
  // joins here with the prompt queue views; until then the queue is managed
  // from the action row's queue button. 7. Files dropped on the window join
  // here with composer attachments. Neither is part of this build.
  // 8. The notice of one frame.
  if (!chat.composer_notice.empty()) {
    colored_label(ui::Color32::rgb(232, 136, 80), chat.composer_notice);
    chat.composer_notice.clear();
  }
  // 9. The mention completion, whose keys go before the field's (the slash
  // command completion joins here with the slash commands). Not part of
  // this build: 10. the selected skill chip (composer skills).
  mention_completion_step(panel, ctx, workspace, ImGui::GetCursorScreenPos());
  // 11. The plan-ready card.
  draw_plan_card(panel, ctx, accent);
  // Not part of this build either: 12. the Git changes drawer (source
  // control's Git changes strip); 13. the image and document rows (composer
  // attachments).
  // 14. The box: Ctrl+Enter counts only while the field had focus.
  ComposerRequests req;
  const ImGuiIO& io = ImGui::GetIO();
  bool ctrl_enter = false;
  if (panel.composer_focused && io.KeyCtrl &&
      (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))) {
    ctrl_enter = true;
  }
  const ImVec2 box_min = ImGui::GetCursorScreenPos();
  const float inner = std::max(1.0f, width - 20);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(box_min.x + 10, box_min.y + 8));
  ImGui::BeginGroup();
  ui::TextFieldOptions opts;
  opts.multiline = true;
  opts.width = inner;
  opts.height = kFieldHeight;
  opts.hint = "Ask, plan, or @mention files...  (/ for commands)";
  opts.request_focus = panel.focus_composer_requested;
  opts.text_replaced = std::exchange(panel.composer_text_replaced, false);
  opts.caret_to_end = panel.composer_caret_to_end;
  panel.focus_composer_requested = false;
  const ui::TextFieldResponse field = ui::text_field(ctx, "agent_prompt_input", chat.composer_text, opts);
  const bool focused_now = field.focused;
  if (focused_now && !opts.text_replaced) panel.composer_caret_to_end = false;
  ImGui::Dummy(ImVec2(inner, 4));
  const float row_y = ImGui::GetCursorScreenPos().y;
  ImGui::SetCursorScreenPos(ImVec2(box_min.x + 10, row_y));
  // The footer row: the run-settings chip on the left, the action row laid
  // out from the right edge. The Grok model text and the mode are the
  // panel's copies of the operator's settings.
  const float right = box_min.x + 10 + inner;
  draw_run_settings_footer(ctx, panel, panel.agent_model_setting, panel.agent_mode, accent, kActionRow,
                           right - action_row_width(chat) - 8);
  ImGui::SetCursorScreenPos(ImVec2(box_min.x + 10, row_y));
  draw_action_row(panel, ctx, req, accent, right);
  ImGui::SetCursorScreenPos(ImVec2(box_min.x + 10, row_y + kActionRow));
  ImGui::EndGroup();
  const ImVec2 box_max(box_min.x + width, ImGui::GetItemRectMax().y + 8);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(box_min, box_max, v.inactive.weak_bg_fill.packed(), 10);
  if (focused_now) {
    dl->AddRect(box_min, box_max, v.selection_stroke.color.packed(), 10, 0, 1.5f);
  } else {
    dl->AddRect(box_min, box_max, v.inactive.bg_stroke.color.packed(), 10, 0, v.inactive.bg_stroke.width);
  }
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(box_min.x, box_max.y + 4));
  // A Ctrl+Enter ends the field's editing; the focus returns to it so the
  // operator can write the next prompt at once.
  panel.composer_focused = focused_now || (ctrl_enter && panel.composer_focused);
  if (ctrl_enter) {
    panel.focus_composer_requested = true;
    if (!chat.running) {
      req.send |= composer_has_content(chat);
    } else if (!text::is_blank(chat.composer_text)) {
      (panel.settings_mirror.busy_send_mode == settings::BusySendMode::Steer ? req.steer : req.queue) = true;
    }
  }
  // 15. After the box: the admission notice (also without a workspace, whose
  // absence is itself a reason), then the requests.
  if (!chat.running) {
    const rs::Admission a =
        rs::check_run_admission(admission_snapshot(panel), rs::RunAdmissionKind::OperatorPrompt, chat.isolated);
    if (a.blocked) {
      colored_label(kAmber, glyph(0xE4E2) + " Queued while " + std::string(rs::deferral_reason_text(a.reason)) +
                                ". It will start automatically, or choose Run isolated to work now.");
    }
  }
  started |= apply_composer_requests(panel, ctx, req, workspace);
  return started;
}

}  // namespace vessarin::agent_panel
