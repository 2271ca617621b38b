#include "composer/composer_pane.hpp"
#include "chat_view/queue_window/queue_strip.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <utility>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "agent/run_start/run_admission.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_text/formats.hpp"
#include "chat_view/composer/attachments.hpp"
#include "chat_view/composer/composer_files.hpp"
#include "chat_view/transcript/attachment_strips.hpp"
#include "composer/clipboard_paste.hpp"
#include "composer/composer_actions.hpp"
#include "composer/composer_focus.hpp"
#include "composer/composer_host.hpp"
#include "composer/composer_toolbar.hpp"
#include "composer/plan_card.hpp"
#include "dispatch/dispatches.hpp"
#include "mission_views/campaigns/skill_chip.hpp"
#include "mission_views/mission_resume.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/input.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/menu_fit.hpp"

namespace vessarin::agent_panel {

namespace rs = agent::run_start;

namespace {

constexpr float kFieldHeight = 64;
constexpr float kActionRow = 36;
constexpr ui::Color32 kAmber = ui::Color32::rgb(255, 180, 84);

void colored_label(ui::Color32 c, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, c.packed());
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

constexpr const char* kChipMenuPopup = "composer_chip_menu";

// The open document chip's menu: Preview, Insert, Remove. The document to
// remove, when that was chosen.
std::optional<std::size_t> draw_chip_menu(ui::Context& ctx, ChatChannel& chat, ComposerFocus& focus) {
  std::optional<std::size_t> remove;
  if (!focus.chip_menu || !ImGui::BeginPopup(kChipMenuPopup)) return remove;
  const std::size_t index = *focus.chip_menu;
  if (index >= chat.prompts.composer_documents.size()) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return remove;
  }
  const sessions::AttachedDocument& doc = chat.prompts.composer_documents[index];
  const std::string insert = doc.text ? "Insert into message" : "Insert @mention";
  const std::array<std::string, 3> entries{"Preview", insert, "Remove"};
  const float w = widgets::set_width_to_fit(ctx, entries);
  widgets::MenuFillTint tint(ctx);
  if (ImGui::Button("Preview", ImVec2(w, 0))) {
    chat.view.document_preview = DocumentPreviewRequest{doc.name, transcript::attachment_preview_text(doc)};
    ImGui::CloseCurrentPopup();
  }
  if (ImGui::Button(insert.c_str(), ImVec2(w, 0))) {
    insert_document_into(chat.prompts.composer_text, doc);
    focus.composer_text_replaced = true;
    ImGui::CloseCurrentPopup();
  }
  if (doc.text && ImGui::IsItemHovered()) ImGui::SetTooltip("Put the text back into the composer (Show in text field)");
  if (ImGui::Button("Remove", ImVec2(w, 0))) {
    remove = index;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  return remove;
}

// The parts above the box, in their order (1-13); `started` is set when a
// held dispatch started.
void draw_above_box(ComposerHost& host, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                    float width, ui::Color32 accent, bool& started) {
  ChatChannel& chat = host.visible();
  ComposerFocus& focus = host.focus();
  PanelServices& services = host.services();
  const ui::Visuals& v = ctx.visuals();
  // 1. An empty chat's offer to resume the latest unfinished mission (2. the start-project card: the pass's).
  (void)draw_resume_card(host.mission_views(), ctx, workspace, accent, width);
  // 3. The dispatch override card.
  if (workspace && chat.pending_dispatch_confirmation) host.draw_dispatch_card(ctx, *workspace, started);
  // 4. The CI watch strip: the workspace's jobs that watch a CI run.
  host.draw_ci_watch_strip(ctx, workspace);
  // 5. The activity line, repainted twice a second so its time advances.
  if (chat.run.running) {
    const Clock& clock = services.run_services && services.run_services->clock ? *services.run_services->clock : system_clock();
    const double now = static_cast<double>(clock.monotonic_ms()) / 1000.0;
    colored_label(v.weak_text_color(), activity_line(activity_word(chat), now - chat.report.run_started_at));
    ctx.request_repaint_after(std::chrono::milliseconds(500), "composer activity");
  }
  // 6. The prompt queue strip while prompts wait: Steer next, Hold/Resume,
  // or (elsewhere on it) the "Prompt queue" window.
  if (!chat.prompts.operator_queue.empty()) {
    const QueueStripClicks clicks = draw_queue_strip(ctx, queue_strip_inputs(chat));
    if (clicks.steer_next_clicked) {
      (void)steer_next_queued_prompt(chat);
    } else if (clicks.hold_clicked) {
      chat.prompts.queue_paused = !chat.prompts.queue_paused;
      chat.record.save_requested = true;
    } else if (clicks.strip_clicked) {
      host.open_queue_window();
    }
  }
  // 7. Files dropped on the window, in drop order; then the images decoded
  // since the last frame, in the order they were asked for.
  for (const std::string& dropped : ctx.input().dropped_files) attach_file(chat, ctx, dropped, workspace);
  // The files chosen in the add menu's dialog, in the order chosen.
  if (focus.file_pick) {
    if (std::optional<ComposerFilePick::Choice> choice = focus.file_pick->take()) {
      // A dialog that could not open says so instead of passing for a cancel.
      if (choice->unavailable) chat.prompts.composer_notice = std::string(widgets::kNoFileChooserMessage);
      for (const std::filesystem::path& path : choice->paths) {
        if (choice->kind == ComposerPickKind::Images) {
          attach_image_file(chat, ctx, path);
        } else {
          attach_file(chat, ctx, path, workspace);
        }
      }
    }
  }
  if (take_composer_images(services, chat, ctx)) focus.focus_composer_requested = true;
  (void)take_composer_documents(chat);
  if (chat.prompts.send_held_for_images && !chat.prompts.pending_composer_images.empty()) {
    colored_label(v.weak_text_color(), "Sending once the images are ready\u2026");
  }
  // 8. The notice of one frame.
  if (!chat.prompts.composer_notice.empty()) {
    colored_label(ui::Color32::rgb(232, 136, 80), chat.prompts.composer_notice);
    chat.prompts.composer_notice.clear();
  }
  // 9. The mention and command completions, whose keys go before the field's.
  host.mention_completion_step(ctx, workspace, ImGui::GetCursorScreenPos());
  host.slash_completion_step(ctx, workspace, ImGui::GetCursorScreenPos());
  // 10. The selected skill chip.
  (void)campaigns::draw_skill_chip(ctx, host.visible().prompts.selected_skill, accent);
  // 11. The plan-ready card.
  draw_plan_card(services, host.visible(), ctx, accent);
  // 12. The Git changes strip over the source-control snapshot.
  host.draw_git_strip(ctx, workspace, width, accent);
}

// 13. The image and document rows, removable, and a chip for each file
// still being read.
void draw_attachment_rows(ComposerHost& host, ui::Context& ctx) {
  ChatChannel& chat = host.visible();
  ComposerFocus& focus = host.focus();
  const ui::Visuals& v = ctx.visuals();
  if (!chat.prompts.composer_images.empty()) {
    transcript::ImageStripSlots slots;
    transcript::draw_image_strip(ctx, ImGui::GetID("composer_images"), chat.prompts.composer_images, true, slots);
    if (slots.remove && *slots.remove < chat.prompts.composer_images.size()) {
      chat.prompts.composer_images.erase(chat.prompts.composer_images.begin() + static_cast<std::ptrdiff_t>(*slots.remove));
    }
    if (slots.open_larger) host.show_image(std::move(*slots.open_larger));
  }
  if (!chat.prompts.composer_documents.empty()) {
    transcript::TextStripSlots slots;
    transcript::draw_text_attachment_strip(ctx, ImGui::GetID("composer_documents"), chat.prompts.composer_documents,
                                           true, slots);
    if (slots.preview) chat.view.document_preview = DocumentPreviewRequest{slots.preview->title, slots.preview->text};
    if (slots.context_menu) {
      focus.chip_menu = slots.context_menu;
      ImGui::OpenPopup(kChipMenuPopup);
    }
    if (const std::optional<std::size_t> chosen = draw_chip_menu(ctx, chat, focus)) {
      slots.remove = chosen;
    }
    if (slots.remove && *slots.remove < chat.prompts.composer_documents.size()) {
      chat.prompts.composer_documents.erase(chat.prompts.composer_documents.begin() +
                                            static_cast<std::ptrdiff_t>(*slots.remove));
    }
  }
  // The files still being read, one chip each.
  for (const std::shared_ptr<PendingComposerDocument>& reading : chat.prompts.pending_composer_documents) {
    (void)widgets::accent_chip(ctx, reading->name + "  Reading\u2026", v.weak_text_color());
    ImGui::SameLine();
  }
  if (chat.prompts.pending_skill) {
    (void)widgets::accent_chip(ctx, chat.prompts.pending_skill->name + "  Reading\u2026", v.weak_text_color());
    ImGui::SameLine();
  }
  if (!chat.prompts.pending_composer_documents.empty() || chat.prompts.pending_skill) ImGui::NewLine();
}

// Whether Ctrl+Enter was pressed while the field had the focus; the field
// is then kept from seeing the Enter.
bool take_ctrl_enter(const ComposerFocus& focus) {
  const ImGuiIO& io = ImGui::GetIO();
  bool ctrl_enter = false;
  if (focus.composer_focused && io.KeyCtrl &&
      (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))) {
    ctrl_enter = true;
    // The field is not to see the Enter: it would leave its edit on
    // Ctrl+Enter and take it back only frames later, missing the keys that
    // follow at once. It hands its text over and stays in edit instead.
    ui::hide_key_press_from_toolkit(ui::Key::Enter);
    const int keypad_enter = ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter);
    ImGuiIO& keys = ImGui::GetIO();
    if (keypad_enter >= 0 && keypad_enter < IM_ARRAYSIZE(keys.KeysDown) && keys.KeysDownDuration[keypad_enter] == 0.0f) {
      keys.KeysDownDuration[keypad_enter] = 1e-6f;  // held a moment: no press
    }
  }
  return ctrl_enter;
}

// What the box's field did this frame.
struct BoxField {
  bool taken = false;
  bool focused = false;
};

// 14. The box: the prompt field and the toolbar row, raising the frame's
// requests in `req`.
BoxField draw_box(ComposerHost& host, ui::Context& ctx, float width, ui::Color32 accent, bool ctrl_enter,
                  ComposerRequests& req) {
  ChatChannel& chat = host.visible();
  ComposerFocus& focus = host.focus();
  PanelServices& services = host.services();
  const ui::Visuals& v = ctx.visuals();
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
  opts.request_focus = focus.focus_composer_requested;
  opts.text_replaced = std::exchange(focus.composer_text_replaced, false);
  opts.caret_to_end = focus.composer_caret_to_end;
  opts.empty_after = ctrl_enter;
  focus.focus_composer_requested = false;
  const ui::TextFieldResponse field = ui::text_field(ctx, "agent_prompt_input", chat.prompts.composer_text, opts);
  if (field.taken) chat.prompts.composer_text = *field.taken;
  const bool focused_now = field.focused;
  // Ctrl+V (either Ctrl) also pastes an image, which the toolkit's text paste
  // does not bring; seen from the key state while the window has the focus,
  // once per press, and quiet since the same key pastes text. Before the long
  // pastes: the paste clears the notice, and theirs is to stay.
  {
    const ImGuiIO& keys = ImGui::GetIO();
    const int v = ui::native_key_code(ui::Key::V);
    const bool v_down = v >= 0 && v < IM_ARRAYSIZE(keys.KeysDown) && keys.KeysDown[v];
    const bool chord = ctx.viewport().focused.value_or(true) && keys.KeyCtrl && v_down;
    if (chord && !focus.paste_chord_down && focused_now) paste_clipboard_image(chat, ctx, true);
    focus.paste_chord_down = chord;
  }
  // A long paste becomes a document, cut from the field, which keeps the focus.
  if (focused_now) {
    for (const std::string& paste : ctx.input().pastes) {
      if (attach_long_paste(chat, chat.prompts.composer_text, paste)) {
        focus.composer_text_replaced = true;
        focus.focus_composer_requested = true;
      }
    }
  }
  if (focused_now && !opts.text_replaced) focus.composer_caret_to_end = false;
  ImGui::Dummy(ImVec2(inner, 4));
  const float row_y = ImGui::GetCursorScreenPos().y;
  ImGui::SetCursorScreenPos(ImVec2(box_min.x + 10, row_y));
  // The toolbar row: the add menu, the run-settings chip and the run's
  // facts on the left, the action row laid out from the right edge. The
  // Grok model text and the mode are the panel's copies of the operator's
  // settings.
  draw_composer_toolbar(ctx, host, services.agent_model_setting, services.agent_mode, accent, req, kActionRow,
                        box_min.x + 10 + inner);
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
  return BoxField{field.taken.has_value(), focused_now};
}

// 15. After the box: the admission notice (also without a workspace, whose
// absence is itself a reason), then the requests; true when a prompt's run
// started.
bool carry_out_requests(ComposerHost& host, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                        ComposerRequests& req, bool field_taken) {
  ChatChannel& chat = host.visible();
  ComposerFocus& focus = host.focus();
  PanelServices& services = host.services();
  if (!chat.run.running) {
    const rs::Admission a =
        rs::check_run_admission(admission_snapshot(services, host.shown(), host.visible()), rs::RunAdmissionKind::OperatorPrompt, chat.isolated);
    if (a.blocked) {
      colored_label(kAmber, ui::icon_text(ui::Icon::WarningCircle) + " Queued while " +
                                std::string(rs::deferral_reason_text(a.reason)) +
                                ". It will start automatically, or choose Run isolated to work now.");
    }
  }
  bool rewind_open = false;
  apply_add_menu_requests(host.commands(), rewind_open, host.visible().plan, req.add_menu);
  if (rewind_open) host.open_rewind_dialog();
  if (req.add_menu.paste_screenshot) paste_clipboard_image(chat, ctx, false);
  if (req.add_menu.attach_image || req.add_menu.attach_file) {
    if (!focus.file_pick) focus.file_pick = std::make_shared<ComposerFilePick>();
    (void)focus.file_pick->start(
        req.add_menu.attach_image ? ComposerPickKind::Images : ComposerPickKind::Files, focus.file_chooser,
        focus.pickers, ctx);
  }
  // A held Send goes once its pictures are in: as a send when idle, queued
  // when a run started meanwhile.
  if (chat.prompts.send_held_for_images && !chat.prompts.attachments_pending()) {
    chat.prompts.send_held_for_images = false;
    (chat.run.running ? req.queue : req.send) = true;
  }
  // 5. Run isolated: the chat's worktree is made off the frame; the drain
  // takes the answer (its notice or error entry).
  if (req.isolate && workspace) request_isolated_worktree(services, chat, *workspace);
  // Sending step 1: a slash command is carried out here, not sent (no model
  // or content check).
  if (req.send && !chat.run.running && host.run_slash_command(workspace)) req.send = false;
  // A sent prompt's run starts once the router picked its agent, which can
  // be a later frame (the operator queue's step then counts the start).
  const bool was_running = chat.run.running;
  const bool sent = apply_composer_requests(host, ctx, req, workspace);
  const bool started = sent && !was_running && host.visible().run.running;
  // Text the send left (no model yet, say) goes back into the emptied field.
  if (field_taken && !chat.prompts.composer_text.empty()) focus.composer_text_replaced = true;
  return started;
}

}  // namespace

float composer_region_height(ComposerHost& host, const std::optional<std::filesystem::path>& workspace) {
  ChatChannel& chat = host.visible();
  float h = 8 + kFieldHeight + 4 + kActionRow + 16 + 8;
  const float line = ImGui::GetTextLineHeightWithSpacing();
  if (chat.run.running) h += line;
  if (!chat.prompts.operator_queue.empty()) h += queue_strip_height();
  if (!chat.prompts.composer_notice.empty()) h += line;
  if (!chat.run.running && workspace) h += line;  // room for the admission notice
  if (workspace && chat.pending_dispatch_confirmation) {
    h += host.dispatch_card_height(ImGui::GetContentRegionAvail().x - 16);
  }
  // The attachment rows: one row of thumbnails, one of document cards.
  if (!chat.prompts.composer_images.empty()) h += transcript::kThumbnailSide + 8 + 8;
  if (!chat.prompts.composer_documents.empty()) h += 2 * line + 12 + 8;
  if (!chat.prompts.pending_composer_documents.empty() || chat.prompts.pending_skill) h += line + 8;
  h += host.ci_watch_strip_room();
  h += plan_card_height(chat);
  h += host.git_strip_room();
  h += campaigns::skill_chip_height(chat.prompts.selected_skill);
  return h;
}

bool draw_composer(ComposerHost& host, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                   float width, ui::Color32 accent) {
  bool started = false;
  draw_above_box(host, ctx, workspace, width, accent, started);
  draw_attachment_rows(host, ctx);
  // 14. The box: Ctrl+Enter counts only while the field had focus.
  ComposerRequests req;
  ComposerFocus& focus = host.focus();
  ChatChannel& chat = host.visible();
  const bool ctrl_enter = take_ctrl_enter(focus);
  const BoxField field = draw_box(host, ctx, width, accent, ctrl_enter, req);
  // A Ctrl+Enter ends the field's editing; the focus returns to it so the
  // operator can write the next prompt at once.
  focus.composer_focused = field.focused || (ctrl_enter && focus.composer_focused);
  if (ctrl_enter) {
    focus.focus_composer_requested = true;
    if (!chat.run.running) {
      req.send |= composer_has_content(chat);
    } else if (!text::is_blank(chat.prompts.composer_text)) {
      (host.services().settings_mirror.busy_send_mode == settings::BusySendMode::Steer ? req.steer : req.queue) = true;
    }
  }
  started |= carry_out_requests(host, ctx, workspace, req, field.taken);
  return started;
}

}  // namespace vessarin::agent_panel
