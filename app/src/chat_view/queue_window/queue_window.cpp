/*
 * Draws the "Prompt queue" window, with queued prompts above and the project's drafts below, and
 * does the frame's work behind it. Card buttons don't change the lists while these are being
 * drawn: they append actions carrying an entry or draft id, which are applied once the window is
 * finished. Text edits and the Hold toggle are written straight into the chat or draft instead.
 * File dialogs, attachments and sends are collected before drawing, and due drafts are saved last;
 * both also happen while the window is closed.
 */
#include "chat_view/queue_window/queue_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "chat_view/composer/composer_files.hpp"
#include "chat_view/queue_window/queue_steer.hpp"
#include "chat_view/queue_window/queue_strip.hpp"
#include "chat_view/transcript/attachment_strips.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/modal_chrome.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::agent_panel {

namespace stdfs = std::filesystem;

namespace {

// Amber and green have the same values as the strip's accent and Resume colours, so change them
// together to keep the two views alike.
constexpr ui::Color32 kQueueAmber = ui::Color32::rgb(255, 180, 84);
constexpr ui::Color32 kQueueGreen = ui::Color32::rgb(57, 217, 138);
constexpr ui::Color32 kQueueDeleteRed = ui::Color32::rgb(255, 107, 107);
constexpr ui::Color32 kQueueChipBlue = ui::Color32::rgb(120, 170, 255);
constexpr ui::Color32 kDraftChipLavender = ui::Color32::rgb(157, 140, 255);

std::string glyph_with(char32_t glyph, std::string_view sep, std::string_view text) {
  return widgets::glyph_text(glyph) + std::string(sep) + std::string(text);
}

void queue_label(ui::Color32 c, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, c.packed());
  // Passed through "%s" so that a percent sign in the text is not read as a format.
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

// A small button whose text is in `color` (the text colour when none), with
// its hover text; true when clicked.
bool queue_button(const std::string& label, std::string_view hover, bool enabled = true,
                  std::optional<ui::Color32> color = std::nullopt) {
  if (!enabled) ImGui::BeginDisabled();
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, color->packed());
  const bool clicked = ImGui::SmallButton(label.c_str());
  if (color) ImGui::PopStyleColor();
  if (!enabled) ImGui::EndDisabled();
  // Disabled buttons still answer the hover test, so their tooltip can say why they are off, as
  // "New draft" does when no folder is open.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    if (enabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (!hover.empty()) ui::tooltip(hover);
  }
  return clicked && enabled;
}

float queue_button_width(const std::string& label) {
  // ImGui uses the text from "##" on for the item's id but doesn't draw it. Measuring the whole
  // label would leave a gap as wide as that hidden part.
  const std::size_t hidden = label.find("##");
  const std::string shown = hidden == std::string::npos ? label : label.substr(0, hidden);
  return ImGui::CalcTextSize(shown.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// The window keeps its width; a window that fits its content reports no
// room to the right of what it drew so far.
float queue_body_width() {
  // With a window 560 wide and a padding of 8 on each side this gives 544, and 530 once a scroll
  // bar of 14 shows.
  float width = ImGui::GetWindowWidth() - 2 * ImGui::GetStyle().WindowPadding.x;
  // A body taller than the window shows a scroll bar inside its width.
  if (ImGui::GetScrollMaxY() > 0) width -= ImGui::GetStyle().ScrollbarSize;
  return std::max(width, 100.0f);
}

// Buttons laid out from `right` leftwards on the row that starts at `top`:
// the first added is the rightmost.
class RightButtons {
 public:
  RightButtons(float right, float top) : x_(right), top_(top) {}
  bool add(const std::string& label, std::string_view hover, bool enabled = true,
           std::optional<ui::Color32> color = std::nullopt) {
    // The width is taken off before drawing and the spacing after it, so `x_` is always the right
    // edge for the next button. From 500, with a spacing of 8, a button 30 wide starts at 470 and
    // the next one ends at 462. The order of the add calls is therefore the order on screen, read
    // from the right.
    x_ -= queue_button_width(label);
    ImGui::SetCursorScreenPos(ImVec2(x_, top_));
    const bool clicked = queue_button(label, hover, enabled, color);
    x_ -= ImGui::GetStyle().ItemSpacing.x;
    return clicked;
  }

 private:
  float x_;
  float top_;
};

// The framed card every queued prompt and draft is drawn in.
void queue_card(ui::Context& ctx, float width, const std::function<void()>& body) {
  const ui::Visuals& v = ctx.visuals();
  ui::Frame card;
  // The cards work out their inner right edge as `width - 16`, which is these two side margins of
  // 8. Change both together.
  card.margins(ui::Margin{8, 8, 7, 7})
      .filled(v.faint_bg)
      .stroked(v.window_stroke)
      .rounded(v.window_rounding)
      .fixed_width(width);
  (void)card.show(body);
}

// The status banner: held wins over running.
void draw_queue_banner(ui::Context& ctx, bool held, bool running, float width) {
  // Starts from the idle case and overrides it. A queue that is held while the agent runs gets the
  // held sentence, since the running one would promise that a queued draft goes next.
  ui::Color32 color = kQueueGreen;
  char32_t glyph = ui::code_point(ui::Icon::CheckCircle);
  std::string_view sentence = "Agent is idle \u2014 Run starts a draft now.";
  if (held) {
    color = kQueueAmber;
    glyph = ui::code_point(ui::Icon::Pause);
    sentence = "Queue is held \u2014 items stay here so you can edit them. Resume when you want them to run.";
  } else if (running) {
    color = kQueueAmber;
    glyph = ui::code_point(ui::Icon::CircleNotch);
    sentence = "Agent is working \u2014 Run queues a draft to go next. It won't interrupt.";
  }
  // The channels are scaled along with the alpha: amber (255, 180, 84) gives a fill of (25, 18, 8)
  // at alpha 26 and a stroke of (127, 90, 42) at alpha 128.
  const ui::Color32 fill = ui::Color32::rgba(static_cast<std::uint8_t>(color.r * 0.1f), static_cast<std::uint8_t>(color.g * 0.1f),
                                             static_cast<std::uint8_t>(color.b * 0.1f), 26);
  const ui::Color32 stroke = ui::Color32::rgba(static_cast<std::uint8_t>(color.r * 0.5f), static_cast<std::uint8_t>(color.g * 0.5f),
                                               static_cast<std::uint8_t>(color.b * 0.5f), 128);
  ui::Frame box;
  box.margins(ui::Margin::symmetric(8, 6))
      .filled(fill)
      .stroked(ui::Stroke{1, stroke})
      .rounded(ctx.visuals().window_rounding)
      .fixed_width(width);
  (void)box.show([&] { queue_label(color, glyph_with(glyph, "  ", sentence)); });
}

// Draws one queued prompt: number and state on the left, buttons on the right, then the editor and
// the pictures. `position` decides which buttons appear; with a single entry no move button does.
// `out` gathers what was clicked, and `preview` is filled at most once per frame across the cards.
void draw_queued_card(ui::Context& ctx, OperatorQueueEntry& e, std::size_t position, std::size_t count, bool held,
                      bool running, bool first_has_origin, float width, std::vector<QueueModalAction>& out,
                      std::optional<ImageAttachment>& preview) {
  queue_card(ctx, width, [&] {
    const float left = ImGui::GetCursorScreenPos().x;
    const float top = ImGui::GetCursorScreenPos().y;
    const float right = left + width - 16;
    (void)widgets::accent_chip(ctx, "#" + std::to_string(position + 1), kQueueChipBlue);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    const std::string state =
        ui::icon_text(held ? ui::Icon::Pause : ui::Icon::Clock) + " " +
        (held ? "held" : "next fresh turn");
    ImGui::TextDisabled("%s", state.c_str());
    const float below = ImGui::GetCursorScreenPos().y;
    RightButtons buttons(right, top);
    if (buttons.add(ui::icon_text(ui::Icon::Trash) + "##delete", "Delete queued prompt", true, kQueueDeleteRed)) {
      out.push_back({QueueModalActionKind::DeleteQueued, e.sequence_id});
    }
    if (position != 0) {
      if (buttons.add(ui::icon_text(ui::Icon::ArrowLineUp) + "##next", "Run this prompt next")) {
        out.push_back({QueueModalActionKind::RunQueuedNext, e.sequence_id});
      }
    } else if (running && !first_has_origin) {
      if (buttons.add(glyph_with(ui::code_point(ui::Icon::ArrowBendUpRight), " ", "Steer"),
                      "Inject this prompt into the live run now \u2014 later items stay waiting", true,
                      kQueueSteerCyan)) {
        out.push_back({QueueModalActionKind::SteerFirst, e.sequence_id});
      }
    }
    if (position + 1 < count && buttons.add(ui::icon_text(ui::Icon::ArrowDown) + "##down", "Move prompt down")) {
      out.push_back({QueueModalActionKind::MoveQueuedDown, e.sequence_id});
    }
    if (position != 0 && buttons.add(ui::icon_text(ui::Icon::ArrowUp) + "##up", "Move prompt up")) {
      out.push_back({QueueModalActionKind::MoveQueuedUp, e.sequence_id});
    }
    // The buttons were placed by moving the cursor, so it has to be set back to the left edge. The
    // max clears whichever is lower, the chip row or the button row; without it the editor could
    // overlap one of them.
    ImGui::SetCursorScreenPos(ImVec2(left, std::max(below, top + ImGui::GetFrameHeight()) + 4));
    ui::TextFieldOptions opts;
    opts.multiline = true;
    opts.width = right - left;
    opts.hint = "Edit this prompt before it runs\u2026";
    // The set-aside note a prompt queued during a run goes with is the
    // program's word to the agent, not the operator's: the field shows and
    // edits only what was typed, and the note stays after it.
    const std::size_t mark = e.prompt.find(kQueuedTaskMark);
    // Splits the prompt at the mark and leaves the blank space before it with the note. For "fix
    // bug", two newlines and the note, `typed_end` is 7, so the field shows "fix bug". Without a
    // mark the split lies at the end of the prompt, and trailing spaces the operator typed stay in
    // the field.
    std::size_t typed_end = mark == std::string::npos ? e.prompt.size() : mark;
    while (mark != std::string::npos && typed_end > 0 && (e.prompt[typed_end - 1] == '\n' || e.prompt[typed_end - 1] == ' ')) {
      --typed_end;
    }
    std::string typed = e.prompt.substr(0, typed_end);
    if (ui::text_field(ctx, "queued_prompt_" + std::to_string(e.sequence_id), typed, opts).changed) {
      // `typed_end` still measures the old text here, and the tail is read from the old prompt
      // before the assignment replaces it. The two newlines and the note thus follow the new text
      // unchanged, whatever its length.
      e.prompt = typed + e.prompt.substr(typed_end);
      // The label follows the text, as the queue shows and runs it.
      e.display = typed;
      // The entry already holds the new text; this action only reports that an edit took place.
      out.push_back({QueueModalActionKind::QueuedEdited, e.sequence_id});
    }
    if (!e.images.empty()) {
      ImGui::Dummy(ImVec2(0, 6));
      transcript::ImageStripSlots slots;
      transcript::draw_image_strip(ctx, ImGui::GetID("queued_images"), e.images, false, slots);
      // An earlier card's request this frame stays.
      if (slots.open_larger && !preview) preview = std::move(slots.open_larger);
    }
  });
}

void draw_queue_entries(ui::Context& ctx, ChatChannel& chat, bool held, bool running, float width,
                        std::vector<QueueModalAction>& out, std::optional<ImageAttachment>& preview) {
  OperatorQueue& queue = chat.prompts.operator_queue;
  // Read once before the loop, with a guard because front() on an empty queue is undefined.
  const bool first_has_origin = !queue.empty() && queue.front().cross_project_origin.has_value();
  for (std::size_t i = 0; i < queue.size(); ++i) {
    OperatorQueueEntry& e = queue[i];
    // Keyed by the entry, not its place: a moved entry keeps its editor.
    ImGui::PushID("queued_prompt");
    // Both levels are needed: the word keeps these ids apart from other lists, the number keeps
    // equal button labels such as "##delete" apart between cards.
    ImGui::PushID(static_cast<int>(e.sequence_id));
    draw_queued_card(ctx, e, i, queue.size(), held, running, first_has_origin, width, out, preview);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 6));
  }
}

// Draws one draft: number and buttons, the editor, the attach buttons with their counts, then
// pictures and documents. It follows the queued card's layout, but the text field edits `d.text`
// directly, since a draft is shown whole, with no note to hide.
void draw_draft_card(PanelServices& services, ui::Context& ctx, files::PromptDraft& d, std::size_t position,
                     std::size_t count, bool running, float width, std::vector<QueueModalAction>& out,
                     std::optional<ImageAttachment>& preview) {
  queue_card(ctx, width, [&] {
    const float left = ImGui::GetCursorScreenPos().x;
    const float top = ImGui::GetCursorScreenPos().y;
    const float right = left + width - 16;
    (void)widgets::accent_chip(ctx, "#" + std::to_string(position + 1), kDraftChipLavender);
    const float below = ImGui::GetCursorScreenPos().y;
    RightButtons buttons(right, top);
    // Only one of the two buttons is drawn, and either one sends the same action. The label and
    // tooltip alone depend on whether a run is going.
    const bool run = running ? buttons.add(glyph_with(ui::code_point(ui::Icon::PaperPlaneTilt), "  ", "Queue"),
                                           "Queue this to run after the current turn", true, kQueueGreen)
                             : buttons.add(glyph_with(ui::code_point(ui::Icon::Play), "  ", "Run"), "Run this now",
                                           true, kQueueGreen);
    if (run) out.push_back({QueueModalActionKind::SendDraft, d.id});
    if (buttons.add(ui::icon_text(ui::Icon::Trash) + "##delete", "Delete draft", true, kQueueDeleteRed)) {
      out.push_back({QueueModalActionKind::DeleteDraft, d.id});
    }
    if (position + 1 < count && buttons.add(ui::icon_text(ui::Icon::ArrowDown) + "##down", "Move down")) {
      out.push_back({QueueModalActionKind::MoveDraftDown, d.id});
    }
    if (position != 0 && buttons.add(ui::icon_text(ui::Icon::ArrowUp) + "##up", "Move up")) {
      out.push_back({QueueModalActionKind::MoveDraftUp, d.id});
    }
    ImGui::SetCursorScreenPos(ImVec2(left, std::max(below, top + ImGui::GetFrameHeight()) + 4));
    ui::TextFieldOptions opts;
    opts.multiline = true;
    opts.width = right - left;
    opts.hint = "Write a prompt to run later\u2026";
    if (ui::text_field(ctx, "draft_" + std::to_string(d.id), d.text, opts).changed) {
      out.push_back({QueueModalActionKind::DraftEdited, d.id});
    }
    ImGui::Dummy(ImVec2(0, 4));
    if (queue_button(glyph_with(ui::code_point(ui::Icon::Image), "  ", "Image"), "Attach image(s) to this draft")) {
      out.push_back({QueueModalActionKind::AttachImagesToDraft, d.id});
    }
    ImGui::SameLine();
    if (queue_button(glyph_with(ui::code_point(ui::Icon::FileText), "  ", "File"),
                     "Attach text file(s) to this draft")) {
      out.push_back({QueueModalActionKind::AttachFilesToDraft, d.id});
    }
    if (!d.images.empty() || !d.documents.empty()) {
      ImGui::SameLine();
      ImGui::AlignTextToFramePadding();
      ImGui::TextDisabled("%zu img \u00B7 %zu file", d.images.size(), d.documents.size());
    }
    if (!d.images.empty()) {
      // Each picture is decoded once: the textures are kept by data URL.
      const std::vector<ImageAttachment> thumbs = draft_images_to_attachments(services, ctx, d.images);
      if (!thumbs.empty()) {
        ImGui::Dummy(ImVec2(0, 4));
        transcript::ImageStripSlots slots;
        transcript::draw_image_strip(ctx, ImGui::GetID("draft_images"), thumbs, true, slots);
        if (slots.remove && *slots.remove < thumbs.size()) {
          // The strip counts the pictures that decoded; the draft counts all.
          for (std::size_t k = 0; k < d.images.size(); ++k) {
            // Maps the strip's index back by data URL. With pictures A, B and C where A did not
            // decode, the strip shows B and C; removing its index 1 finds C at `k` = 2 in the
            // draft. If the same picture is attached twice, the first match is taken.
            if (d.images[k] == thumbs[*slots.remove].data_url) {
              out.push_back({QueueModalActionKind::RemoveDraftImage, d.id, k});
              break;
            }
          }
        }
        if (slots.open_larger && !preview) preview = std::move(slots.open_larger);
      }
    }
    if (!d.documents.empty()) {
      ImGui::Dummy(ImVec2(0, 2));
      const ui::Visuals& v = ctx.visuals();
      for (std::size_t k = 0; k < d.documents.size(); ++k) {
        const files::PromptDraftDoc& doc = d.documents[k];
        // The remove buttons share one label, so the index is what tells their ids apart.
        ImGui::PushID(static_cast<int>(k));
        // A workspace document is labelled with its path; for others the source text itself is
        // shown.
        const std::string origin = doc.source == "workspace" ? doc.context_path : doc.source;
        const std::string name = glyph_with(ui::code_point(ui::Icon::FileText), " ", doc.name);
        // Wrapped: a chip that does not fit the line starts the next one.
        const float chip_w = ImGui::CalcTextSize((name + "  " + origin).c_str()).x + 12 +
                             queue_button_width(ui::icon_text(ui::Icon::X)) + 2 * ImGui::GetStyle().ItemSpacing.x;
        if (k > 0) {
          ImGui::SameLine();
          // SameLine has moved the cursor to where this chip would start. If its estimated right
          // edge passes the card's, NewLine sends it to the next row. With `right` at 500, a chip
          // 120 wide stays on the line at 380 but wraps at 390. The 12 in the estimate is the
          // chip's own margin of 6 on both sides.
          if (ImGui::GetCursorScreenPos().x + chip_w > right) ImGui::NewLine();
        }
        ui::Frame chip;
        chip.margins(ui::Margin::same(6)).filled(v.faint_bg).stroked(v.window_stroke).rounded(v.window_rounding);
        (void)chip.show([&] {
          ImGui::AlignTextToFramePadding();
          ImGui::TextUnformatted(name.c_str());
          ImGui::SameLine();
          ImGui::TextDisabled("%s", origin.c_str());
          ImGui::SameLine();
          if (queue_button(ui::icon_text(ui::Icon::X) + "##remove", "Remove file")) {
            out.push_back({QueueModalActionKind::RemoveDraftDocument, d.id, k});
          }
        });
        ImGui::PopID();
      }
    }
  });
}

void draw_draft_rows(PanelServices& services, ui::Context& ctx, ProjectSession& project, bool running, float width,
                     std::vector<QueueModalAction>& out, std::optional<ImageAttachment>& preview) {
  std::vector<files::PromptDraft>& drafts = project.prompt_drafts;
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    ImGui::PushID("draft");
    // Keyed by the draft's id, so a draft that moves up or down keeps its editor state.
    ImGui::PushID(static_cast<int>(drafts[i].id));
    draw_draft_card(services, ctx, drafts[i], i, drafts.size(), running, width, out, preview);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 6));
  }
}

// Opens the system's file dialog for a draft and remembers which draft asked. The call returns
// without waiting for the answer, which the window's frame function picks up in a later frame.
void start_draft_dialog(ChatViewHost& host, QueueWindowState& state, const DraftFileRequest& request,
                        const ui::Context& ctx) {
  // One dialog at a time: a request made while another is pending is dropped, not put in line.
  if (state.dialog && state.dialog->pending()) return;
  widgets::FileChoiceRequest choice = composer_file_request(request.images_only ? ComposerPickKind::Images
                                                                                : ComposerPickKind::Files);
  if (!request.images_only) {
    // The drafts' document dialog offers the shorter list of source files.
    std::vector<std::string>& patterns = choice.filters.front().patterns;
    patterns.resize(24);
  }
  // The host's own chooser comes first, and the system one is used when the host gives none.
  std::shared_ptr<widgets::FileChooser> chooser = host.file_chooser();
  if (!chooser) chooser = widgets::system_file_chooser();
  auto job = std::make_unique<widgets::FileChoiceJob>(host.pickers());
  // The state is replaced only after a successful start. If the start fails, the new job is
  // discarded and `dialog_for` keeps its former value.
  if (!job->start(std::move(chooser), std::move(choice), request.draft_id, ctx)) return;
  state.dialog = std::move(job);
  state.dialog_for = request;
}

}  // namespace

// Draws the window's content from top to bottom and returns the frame's requests in the order they
// were made. The caller has to apply them. A larger picture asked for by a card comes back through
// `preview`.
std::vector<QueueModalAction> draw_prompt_queue_body(PanelServices& services, ui::Context& ctx, ChatChannel& chat,
                                                     ProjectSession& project, bool has_workspace,
                                                     std::optional<ImageAttachment>& preview) {
  std::vector<QueueModalAction> out;
  // The whole frame is drawn from the state read here; a Hold flipped in it
  // shows from the next frame on.
  const bool held = chat.prompts.queue_paused;
  const bool running = chat.run.running;
  const float width = queue_body_width();
  draw_queue_banner(ctx, held, running, width);
  ImGui::Dummy(ImVec2(0, 8));
  const OperatorQueue& queue = chat.prompts.operator_queue;
  {
    // "Up next", its chips, and Hold/Resume at the row's right end.
    const float left = ImGui::GetCursorScreenPos().x;
    const float top = ImGui::GetCursorScreenPos().y;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Up next");
    ImGui::SameLine();
    (void)widgets::accent_chip(ctx, std::to_string(queue.size()) + " queued", kQueueChipBlue);
    if (held) {
      ImGui::SameLine();
      (void)widgets::accent_chip(ctx, "held", kQueueChipBlue);
    }
    const float below = ImGui::GetCursorScreenPos().y;
    const HoldControl hold = hold_control(held);
    RightButtons buttons(left + width, top);
    if (buttons.add(glyph_with(hold.glyph, "  ", hold.label), hold.hover, true, hold.color)) {
      // Written at once instead of through an action, because it changes no list that is being
      // walked. The banner, cards and hints below still use the `held` read at the top, so one
      // frame never mixes the two states.
      chat.prompts.queue_paused = !held;
      chat.record.save_requested = true;
    }
    ImGui::SetCursorScreenPos(ImVec2(left, std::max(below, top + ImGui::GetFrameHeight())));
  }
  // Four cases from two flags, held or not and empty or not. A held queue takes the chip colour so
  // that its hint stands out from the weak text of the others.
  const ui::Color32 hint = held ? kQueueChipBlue : ctx.visuals().weak_text_color();
  if (!held && !queue.empty()) {
    queue_label(hint, "These run one at a time after the current turn. Edit, reorder, or delete anytime.");
  } else if (!held) {
    queue_label(hint, "Nothing committed yet. Queue a draft while the agent works and it lands here.");
  } else if (!queue.empty()) {
    queue_label(hint, "Held \u2014 these will not auto-run. Edit, reorder, or delete them now; Resume when you want them to go.");
  } else {
    queue_label(hint, "Queue is held \u2014 nothing will auto-run. Resume to re-enable, or run a draft below.");
  }
  if (!queue.empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    ui::ScrollAreaOptions area;
    area.width = width;
    // One entry gets 150 and two or more get the limit of 280, so a long queue scrolls in its own
    // area and leaves the drafts in view.
    area.height = std::min(280.0f, 150.0f * static_cast<float>(queue.size()));
    // Room for the scroll bar is set aside even when none shows, so the cards don't change width
    // when the list starts to scroll.
    const float card_width = width - ImGui::GetStyle().ScrollbarSize - 4;
    ui::scroll_area(ctx, "prompt_queue_scroll", area,
                    [&] { draw_queue_entries(ctx, chat, held, running, card_width, out, preview); });
  }
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 4));
  {
    const float left = ImGui::GetCursorScreenPos().x;
    const float top = ImGui::GetCursorScreenPos().y;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Drafts");
    ImGui::SameLine();
    (void)widgets::accent_chip(ctx, std::to_string(project.prompt_drafts.size()), kDraftChipLavender);
    const float below = ImGui::GetCursorScreenPos().y;
    RightButtons buttons(left + width, top);
    // Until the drafts are read a new one could take the id of one on disk.
    const bool can_add = has_workspace && project.drafts_store.ready();
    if (buttons.add(glyph_with(ui::code_point(ui::Icon::Plus), "  ", "New draft"),
                    has_workspace ? "Add a prompt to run later" : "Open a folder first", can_add)) {
      out.push_back({QueueModalActionKind::NewDraft, 0});
    }
    ImGui::SetCursorScreenPos(ImVec2(left, std::max(below, top + ImGui::GetFrameHeight())));
  }
  const ui::Color32 weak = ctx.visuals().weak_text_color();
  queue_label(weak, "Jot the next things to do while the agent works \u2014 nothing runs until you press Run.");
  ImGui::Dummy(ImVec2(0, 6));
  ui::ScrollAreaOptions area;
  area.width = width;
  area.height = project.prompt_drafts.empty() ? 36.0f : 200.0f;
  const float card_width = width - ImGui::GetStyle().ScrollbarSize - 4;
  ui::scroll_area(ctx, "prompt_drafts_scroll", area, [&] {
    // Tested before the empty case: until the store is ready the list may be empty just because
    // nothing has been read, and "No drafts yet" would be misleading.
    if (has_workspace && !project.drafts_store.ready()) {
      ImGui::Dummy(ImVec2(0, 2));
      queue_label(weak, "Loading\u2026");
    } else if (project.prompt_drafts.empty()) {
      ImGui::Dummy(ImVec2(0, 2));
      queue_label(weak, "No drafts yet \u2014 add one to start a to-do list of prompts.");
    } else {
      draw_draft_rows(services, ctx, project, running, card_width, out, preview);
    }
  });
  return out;
}

// Runs one frame of the queue window. The order matters: answers and finished attachments come in
// first so that this frame draws them, actions are applied after drawing, and the save check comes
// last so that it sees the changes of the whole frame.
void show_queued_messages(ChatViewHost& host, ui::Context& ctx, const std::optional<stdfs::path>& workspace) {
  QueueWindowState& state = host.queue_window();
  ProjectSession& project = host.shown();
  PanelServices& services = host.services();
  BlockingPool& pool = drafts_pool(services);
  // The answer of a draft's file dialog, also when the window was closed
  // meanwhile: the files are read and staged on the pool.
  if (state.dialog) {
    if (std::optional<widgets::FileChoiceAnswer> answer = state.dialog->take()) {
      // Dropped as soon as the answer is taken, which frees the slot for a new dialog.
      // `dialog_for` is separate state and still names the draft when the files are attached
      // below.
      state.dialog.reset();
      // A dialog that could not open says so instead of passing for a cancel.
      if (answer->unavailable) host.commands().push(app::cmd::ShowNotice{std::string(widgets::kNoFileChooserMessage)});
      // No paths means the operator cancelled, and then nothing is attached.
      if (workspace && !answer->paths.empty()) {
        start_draft_attach(project, *workspace, state.dialog_for, std::move(answer->paths), state.attached, pool,
                           services.ctx);
      }
    }
  }
  bool changed = take_draft_attachments(host.open_sessions(), state.attached, pool);
  (void)take_draft_sends(host.visible());
  if (host.queue_window_open()) {
    // Asked for each frame the window is open. The pool does the reading, and the body shows the
    // loading text until the store reports ready.
    if (workspace) ensure_prompt_drafts(project, *workspace, system_clock(), pool, repaint_on(services.ctx));
    std::vector<QueueModalAction> actions;
    std::optional<ImageAttachment> preview;
    bool open = true;
    ui::FloatingWindowOptions options;
    options.default_width = 560;
    options.min_width = 560;
    options.max_width = 560;
    options.max_height = 640;
    ui::floating_window(ctx, "agent_queued_messages", "Prompt queue", open, options, [&] {
      actions = draw_prompt_queue_body(services, ctx, host.visible(), project, workspace.has_value(), preview);
    });
    std::vector<DraftFileRequest> requests;
    // The lists may change here because no card is being drawn any more. `|=` doesn't
    // short-circuit, so the actions are applied even when `changed` is already true.
    changed |= apply_queue_modal_actions(services, project, host.visible(), workspace, ctx, actions, requests);
    // When one frame brings several requests, those that come after a started dialog are dropped
    // while it is pending.
    for (const DraftFileRequest& r : requests) start_draft_dialog(host, state, r, ctx);
    if (preview) host.show_image(std::move(*preview));
    // Comes after the actions, so a click made in the closing frame still takes effect.
    if (!open) host.close_queue_window();
  }
  if (workspace && changed) {
    prompt_drafts_changed(project);
    // A frame comes when the pause is over, also in a window left idle.
    ctx.request_repaint_after(kDraftSavePause, "drafts save");
  }
  // Outside the window check on purpose: an edit made just before closing must still be written
  // once its pause has passed. Without a workspace there is no place to save to.
  if (workspace) (void)save_due_prompt_drafts(project, *workspace, pool);
}

}  // namespace vessarin::agent_panel
