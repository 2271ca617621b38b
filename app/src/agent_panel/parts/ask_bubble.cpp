/*
 * Shows the question a run waits on and turns the operator's clicks and typing into one answer. On
 * each frame draw_ask_bubble advances the opening animation and has draw_ask_user_content draw the
 * inside, which keeps ticks and typed text in the PendingQuestion itself and reports through
 * `answer` or `dismissed`. Once one of them is set, apply_ask_outcome fills the approval slot,
 * writes the note and clears the question. This happens after the drawing, because the content
 * works on a reference to the question. The height of the question block is carried from frame to
 * frame in the context's memory.
 */
#include "agent_panel/parts/ask_bubble.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "codec_bubbles/bubbles.hpp"
#include "codec/codec_palette.hpp"
#include "codec/panel_side.hpp"
#include "ui/fonts.hpp"
#include "ui/ids.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

// The edit gate's first-edit card (tool_phase/approval_gates.cpp): its
// question id prefix, its opening sentence and its options.
constexpr std::string_view kAskFirstEditIdPrefix = "review-";
// Compared as a beginning, so further text may follow it in the question.
constexpr std::string_view kAskFirstEditOpening = "This is the first file edit of the run. Apply it?";
// Both options are compared letter by letter in approves_first_edit. If the gate's wording changes
// and these do not, the answer still reaches the run but edits_approved stays unset.
constexpr std::string_view kAskApplyEdit = "Apply edit";
constexpr std::string_view kAskAlwaysAllowEdits = "Always allow edits this run";

constexpr float kAskTitleFactor = 0.85f;
constexpr float kAskQuestionSize = 14.5f;

// The suffix is for display only; answers are built from the option's plain text.
std::string ask_recommended_caption(std::string_view text) { return std::string(text) + "  (recommended)"; }

ui::Color32 ask_text_color() {
  const ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  return ui::Color32::from_packed(ImGui::ColorConvertFloat4ToU32(c));
}

// The question block's height the frame before, so the scroll area is only
// as high as its content (at most the maximum).
float& ask_question_block_height(ui::Context& ctx) {
  // 0 means not measured yet. The key is fixed, so all questions drawn with this context share one
  // height, and a new question may use the previous one's for a frame.
  return ctx.memory().get_or_insert(ui::text_id("ask_user_question_height"), 0.0f);
}

// Wrapped text in pieces: the toolkit reserves room for every character of
// one wrapped text at once, which a very long question would overflow, while
// pieces out of view are skipped before anything is reserved.
void ask_draw_long_text(std::string_view text_in) {
  constexpr std::size_t kPieceBytes = 2048;
  std::size_t start = 0;
  while (start < text_in.size()) {
    const std::size_t nl = text_in.find('\n', start);
    const std::size_t line_end = nl == std::string_view::npos ? text_in.size() : nl;
    std::size_t end = line_end;
    // The cut moves back to a character boundary, so no UTF-8 character is split. 5000 ASCII bytes
    // without a line break become pieces of 2048, 2048 and 904, each starting on a new line.
    if (end - start > kPieceBytes) end = start + text::floor_char_boundary(text_in.substr(start), kPieceBytes);
    ImGui::TextUnformatted(text_in.data() + start, text_in.data() + end);
    // The newline is skipped only when the piece reached the line's end. For "a\n\nb" the second
    // round draws an empty piece, which keeps the blank line.
    start = end == line_end && nl != std::string_view::npos ? end + 1 : end;
  }
  if (text_in.empty()) ImGui::TextUnformatted("");
}

}  // namespace

std::string ask_option_caption(const PendingQuestion& q, std::size_t i) {
  if (i >= q.options.size()) return {};
  if (q.recommended && *q.recommended == i) return ask_recommended_caption(q.options[i]);
  return q.options[i];
}

// With A and C ticked out of A, B, C and " later " typed, the list is A, C, later.
std::vector<std::string> ask_answer_list(const PendingQuestion& q) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < q.options.size(); ++i) {
    // The ticks may be fewer than the options until the content has been drawn once; an option
    // without one counts as not ticked.
    if (i < q.selected.size() && q.selected[i]) out.push_back(q.options[i]);
  }
  const std::string_view custom = text::trim(q.answer);
  if (!custom.empty()) out.emplace_back(custom);
  return out;
}

bool approves_first_edit(const PendingQuestion& q, std::string_view answer) {
  if (!q.id.starts_with(kAskFirstEditIdPrefix) || !q.question.starts_with(kAskFirstEditOpening)) return false;
  const std::vector<std::string> card{"Reject", std::string(kAskApplyEdit), std::string(kAskAlwaysAllowEdits)};
  // Vector equality covers the number and the order of the options too, so a card with one more
  // option does not count.
  if (q.options != card) return false;
  // The whole answer must match: "Apply edit" counts, while "Apply edit; thanks", as joined from a
  // tick and typed text, does not.
  return answer == kAskApplyEdit || answer == kAskAlwaysAllowEdits;
}

void apply_ask_outcome(ChatChannel& chat, const std::optional<std::string>& answer, bool dismissed) {
  if (!chat.run.pending_question) return;
  // Refers into the optional, so the note has to be built before the question is reset at the end.
  const PendingQuestion& q = *chat.run.pending_question;
  if (q.question.empty()) {
    chat.run.pending_question.reset();
    return;
  }
  if (!answer && !dismissed) return;
  sessions::TranscriptEntry note;
  note.role = sessions::EntryRole::Note;
  // If both outcomes are set in one frame, the answer wins over the dismissal.
  if (answer) {
    // Set before the slot is filled, so the flag already stands when the answer can be picked up.
    if (approves_first_edit(q, *answer)) chat.run.edits_approved = true;
    if (chat.approval_slot) chat.approval_slot->put(*answer);
    note.text = "Asked: " + q.question + "\nYou answered: " + *answer;
  } else {
    // A dismissal fills the slot as well; otherwise the polling run would find nothing there and
    // go on waiting.
    if (chat.approval_slot) chat.approval_slot->put(std::string(kDismissedAnswer));
    note.text = "Asked: " + q.question + "\n(dismissed without answering)";
  }
  chat.transcript.entries.push_back(std::move(note));
  chat.run.pending_question.reset();
  chat.record.save_requested = true;
}

bool draw_choice_row(ui::Context& ctx, std::string_view caption, bool selected, ui::Color32 accent, bool multi) {
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  // Taken off are 6 points on each side, 16 for the indicator and 6 between it and the caption: a
  // row 300 wide leaves 266 for text. The lower limit keeps the wrap width positive.
  const float text_width = std::max(1.0f, width - 12 - 16 - 6);
  const ImVec2 text_size = ImGui::CalcTextSize(caption.data(), caption.data() + caption.size(), false, text_width);
  const float height = std::max(16.0f, text_size.y) + 10;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The id is the same for every row, so the caller must push its own id around each one. The
  // button reserves the room, and everything below is painted over it without adding items.
  const bool clicked = ImGui::InvisibleButton("##choice_row", ImVec2(width, height));
  const bool hovered = ImGui::IsItemHovered() || ImGui::IsItemActive();
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  (void)ctx;
  const ui::Painter painter = ui::Painter::window();
  const ui::Rect r{pos.x, pos.y, pos.x + width, pos.y + height};
  if (selected) {
    painter.rect_filled(r, ui::CornerRadii::same(4), ui::scale_color(accent, 0.14f));
  } else if (hovered) {
    painter.rect_filled(r, ui::CornerRadii::same(4), ui::scale_color(accent, 0.08f));
  }
  const float k = selected ? 0.95f : 0.45f;
  // The middle of the 16-point indicator column that starts 6 points from the left.
  const ImVec2 centre(pos.x + 6 + 8, pos.y + height / 2);
  if (multi) {
    const ui::Rect box{centre.x - 6, centre.y - 6, centre.x + 6, centre.y + 6};
    painter.rect_stroke(box, ui::CornerRadii::same(2), ui::Stroke{1.5f, ui::scale_color(accent, k)});
    if (selected) {
      painter.rect_filled(ui::Rect{centre.x - 4, centre.y - 4, centre.x + 4, centre.y + 4}, ui::CornerRadii::same(2),
                          ui::scale_color(accent, 0.95f));
    }
  } else {
    painter.circle_stroke(centre, 6, ui::Stroke{1.5f, ui::scale_color(accent, k)});
    if (selected) painter.circle_filled(centre, 3.2f, ui::scale_color(accent, 0.95f));
  }
  // Drawn at x + 28 with the same wrap width that was measured, so the lines break as the height
  // expects and end 6 points before the right edge.
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                                      ImVec2(pos.x + 6 + 16 + 6, pos.y + (height - text_size.y) / 2),
                                      ask_text_color().packed(), caption.data(), caption.data() + caption.size(),
                                      text_width);
  if (selected) {
    painter.rect_filled(ui::Rect{pos.x, pos.y + 3, pos.x + 2.5f, pos.y + height - 3}, ui::CornerRadii::same(1),
                        accent);
  }
  return clicked;
}

void draw_ask_user_content(ui::Context& ctx, float width, PendingQuestion& q, float max_scroll_height,
                           ui::Color32 accent, std::optional<std::string>& answer, bool& dismissed) {
  // Brings ticks and options to the same length before the loop indexes them; ticks already set
  // are kept.
  if (q.selected.size() != q.options.size()) q.selected.resize(q.options.size(), false);
  ImGui::PushID("ask_user_content");
  // The content's own spaces only, between every two items.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  float& last_height = ask_question_block_height(ctx);
  // The first frame uses the maximum. Later, with a maximum of 300, a content of 140 gives 140,
  // and one of 500 gives 300 and scrolls.
  const float area_height = std::clamp(last_height > 0 ? last_height : max_scroll_height, 1.0f, max_scroll_height);
  ImGui::BeginChild("ask_user_question", ImVec2(width, area_height), false);
  const float inner = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
  ImGui::TextColored(ui::scale_color(accent, kAskTitleFactor).to_float(), "The agent has a question");
  ImGui::Dummy(ImVec2(0, 3));
  ImGui::PushFont(ui::proportional_font(kAskQuestionSize));
  ask_draw_long_text(q.question);
  ImGui::PopFont();
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 8));
  for (std::size_t i = 0; i < q.options.size(); ++i) {
    // Separates the rows, which share one button id.
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = draw_choice_row(ctx, ask_option_caption(q, i), q.selected[i], accent, q.multi);
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 2));
    if (!clicked) continue;
    if (q.multi) {
      q.selected[i] = !q.selected[i];
    } else {
      // Radio behaviour: the other ticks go first, and the click is already the answer. Typed text
      // is not added to it.
      std::fill(q.selected.begin(), q.selected.end(), false);
      q.selected[i] = true;
      answer = q.options[i];
    }
  }
  // The cursor position is relative to the content and includes the scroll offset, so the result
  // does not change while scrolling. It must be read before EndChild.
  const float measured = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
  ImGui::EndChild();
  // The tolerance of half a point keeps rounding differences from asking for a repaint on every
  // frame.
  if (std::fabs(measured - last_height) > 0.5f) {
    last_height = measured;
    ctx.request_repaint("ask bubble measured");
  }

  if (!q.options.empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextUnformatted("Or type your own answer:");
    ImGui::Dummy(ImVec2(0, 3));
  }
  // Invalid bytes are replaced before the field edits the string and before it can be sent as an
  // answer.
  if (!text::is_valid_utf8(q.answer)) q.answer = text::lossy_utf8(q.answer);
  const float field_height = ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().FramePadding.y * 2;
  // ImGui edits the string's own buffer; the extra byte is its terminating zero. When the text
  // outgrows the capacity, the callback below enlarges the string.
  ImGui::InputTextMultiline("##ask_custom_answer", q.answer.data(), q.answer.capacity() + 1, ImVec2(width, field_height),
                            ImGuiInputTextFlags_CallbackResize,
                            [](ImGuiInputTextCallbackData* data) -> int {
                              if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
                                auto* s = static_cast<std::string*>(data->UserData);
                                s->resize(static_cast<std::size_t>(data->BufTextLen));
                                // The resize may have moved the characters, so ImGui must be given
                                // the new address or it would write into freed memory.
                                data->Buf = s->data();
                              }
                              return 0;
                            },
                            &q.answer);
  // The hint is only painted and never becomes part of the answer; it goes away as soon as the
  // field is being edited.
  if (q.answer.empty() && !ImGui::IsItemActive()) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    ImGui::GetWindowDrawList()->AddText(ImVec2(min.x + pad.x, min.y + pad.y),
                                        ImGui::GetColorU32(ImGuiCol_TextDisabled), "Type a custom answer...");
  }
  ImGui::Dummy(ImVec2(0, 8));
  // Built after the rows and the field, so this frame's ticks and typing already count.
  const std::vector<std::string> answers = ask_answer_list(q);
  // Kept in a variable so that BeginDisabled and EndDisabled are called as a pair.
  const bool can_send = !answers.empty();
  if (!can_send) ImGui::BeginDisabled();
  // Several parts become one string, such as "A; C; later".
  if (ImGui::Button("Send answer") && can_send) answer = text::join(answers, "; ");
  if (!can_send) ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Dismiss")) dismissed = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Close without choosing \u2014 the agent is told you didn't answer.");
  ImGui::PopStyleVar();
  ImGui::PopID();
}

float ask_bubble_width(float w) { return codec_bubbles::bubble_final_width(codec_bubbles::BubbleKind::Ask, w); }

void draw_ask_bubble(ui::Context& ctx, ChatChannel& chat, float& bubble_t, std::shared_ptr<codec::CodecPanelSide>& codec_side, const ui::Rect& panel_rect, bool suppress_fx) {
  if (!chat.run.pending_question) {
    // Back to the start, so the next question opens with the animation again.
    bubble_t = 0;
    return;
  }
  if (chat.run.pending_question->question.empty()) {
    apply_ask_outcome(chat, std::nullopt, false);
    bubble_t = 0;
    return;
  }
  const double seconds = codec_bubbles::bubble_seconds(suppress_fx);
  const float dt = static_cast<float>(std::max(0.0, ctx.frame_delta()));
  // The progress runs from 0 to 1 and depends on time, not on the number of frames: at a duration
  // of 0.2 s, a frame of 0.02 s adds 0.1.
  bubble_t = std::min(1.0f, bubble_t + static_cast<float>(dt / seconds));
  // A first frame (no delta yet) still shows the bubble beginning to open.
  if (bubble_t <= 0.001f) bubble_t = 0.01f;
  const float t = bubble_t;
  // Without this the animation would stop whenever no input causes a frame. It ends at 1, so an
  // open bubble asks for no further repaints here.
  if (t < 1) ctx.request_repaint_after(std::chrono::milliseconds(16), "ask bubble opens");
  const codec::CodecPalette palette;
  codec_bubbles::BubbleFrameIn in;
  in.overlay_id = "ask_user_bubble_overlay";
  in.kind = codec_bubbles::BubbleKind::Ask;
  in.shape = codec_bubbles::bubble_shape(t, true, suppress_fx);
  in.panel = panel_rect;
  // The codec's agent portrait; until it is drawn the shared fallback square.
  if (codec_side) in.anchor = codec_side->agent_anchor;
  in.border_accent = palette.phosphor;
  // 42 percent of the display's height within limits: 600 gives 252, 1080 is cut to 300, and 200
  // is raised to 110.
  const float max_h = std::clamp(0.42f * ImGui::GetIO().DisplaySize.y, 110.0f, 300.0f);
  std::optional<std::string> answer;
  bool dismissed = false;
  codec_bubbles::draw_bubble_frame(ctx, in, [&](float width) {
    draw_ask_user_content(ctx, width, *chat.run.pending_question, max_h, palette.phosphor, answer, dismissed);
  });
  // Applied only now that the frame is drawn; clearing the question inside the lambda would leave
  // the content with a dead reference.
  if (answer || dismissed) {
    apply_ask_outcome(chat, answer, dismissed);
    // Reset here too, since another question may be pending by the next frame and the check at the
    // top would then not see a gap.
    bubble_t = 0;
    ctx.request_repaint("question answered");
  }
}

}  // namespace vessarin::agent_panel
