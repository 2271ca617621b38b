/*
 * Animates, draws and closes the prompt and delegate bubbles each frame. Both follow the same
 * path: build the list, advance the animation, read the shape, draw the frame around a content
 * callback, then act on Escape or an outside press. The open switches live on the panel side,
 * while animation values, the last frame and the measured row height live in the toolkit's memory
 * under ids. Closing only clears a switch; the bubble goes on being drawn until its animation
 * value runs down. Widget requests from the prompt list are collected during drawing and applied
 * afterwards.
 */
#include "codec_bubbles/bubbles.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>

#include "codec_bubbles/prompt_history.hpp"
#include "codec/codec_painters.hpp"
#include "codec/codec_palette.hpp"
#include "codec/panel_side.hpp"
#include "ui/ids.hpp"
#include "ui/input.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"

namespace vessarin::agent_panel::codec_bubbles {

namespace {

// Kept in the toolkit's memory per bubble. The direction is stored beside the value because
// opening and closing follow different curves at the same t.
struct BubbleAnimState {
  float t = 0;
  bool opening = true;
};

bool bb_contains(const ui::Rect& r, float x, float y) { return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1; }

// Reads the entry animate_bubble writes under the same id and word, so it must run after it to get
// this frame's value. Both must be given the same suppressed flag, or speed and shape would not
// match.
BubbleShape bb_shape_of(ui::Context& ctx, ui::WidgetId id, bool suppressed) {
  const BubbleAnimState& st = ctx.memory().get_or_insert(ui::with_word(id, "state"), BubbleAnimState{});
  return bubble_shape(st.t, st.opening, suppressed);
}

}  // namespace

// The value moves linearly and bubble_shape adds the easing. A 16 ms frame is a step of about
// 0.067, so opening takes about 15 frames. Switching direction halfway goes on from the current
// value.
float animate_bubble(ui::Context& ctx, ui::WidgetId id, bool open, bool suppressed) {
  BubbleAnimState& st = ctx.memory().get_or_insert(ui::with_word(id, "state"), BubbleAnimState{});
  // A negative frame time counts as zero, so the value never moves against its direction.
  const float step = static_cast<float>(std::max(0.0, ctx.frame_delta()) / bubble_seconds(suppressed));
  st.opening = open;
  // Without this floor the value could stay at 0, where the draw functions return early and no
  // repaint is requested below. 0.002 lies just above their 0.001 limit.
  st.t = open ? std::min(1.0f, st.t + step) : std::max(0.0f, st.t - step);
  // The first frame of an opening (no time passed yet) already shows it.
  if (open && st.t <= 0.001f) st.t = 0.002f;
  // Repaints are asked for only while the value is moving; a fully open or closed bubble costs no
  // extra frames.
  if (st.t > 0.001f && st.t < 1) ctx.request_repaint_after(std::chrono::milliseconds(16), "codec bubble");
  return st.t;
}

// A press of any of the first three buttons counts. The edges belong to the rectangles, and
// without a pointer position the answer is false.
bool pressed_outside(const ui::Context& ctx, const ui::Rect& frame, const std::optional<ui::Rect>& also) {
  const ui::Pointer& p = ctx.input().pointer;
  const bool any = p.pressed[0] || p.pressed[1] || p.pressed[2];
  if (!any || !p.position) return false;
  const float x = (*p.position)[0], y = (*p.position)[1];
  if (bb_contains(frame, x, y)) return false;
  return !(also && bb_contains(*also, x, y));
}

// The key list is only read, not consumed, so one Escape is seen by every caller in the same
// frame.
bool escape_pressed(const ui::Context& ctx) {
  const auto& keys = ctx.input().keys;
  return std::any_of(keys.begin(), keys.end(), [](const ui::KeyPress& k) { return k.key == ui::Key::Escape; });
}

// The height is known only once the content is laid out, so the background is reserved as a
// placeholder and filled in afterwards. The callback runs during this call, and not at all when
// ImGui reports the window as collapsed or clipped.
ui::Rect draw_bubble_frame(ui::Context& ctx, const BubbleFrameIn& in, const std::function<void(float)>& content) {
  const BubblePlacement place = place_bubble(in.kind, in.shape, in.panel, in.anchor);
  const float a = in.shape.a;
  const codec::CodecPalette palette;
  // The fill never fades below 0.15 of its factor, while the border below follows alpha down to
  // nothing.
  const ui::Color32 fill = ui::scale_color(palette.ink, std::max(a, 0.15f) * in.fill_factor);
  const ui::Color32 border = ui::scale_color(in.border_accent, in.border_factor * a);
  ImGui::SetNextWindowPos(ImVec2(place.left, place.top));
  // A height of 0 leaves the height to ImGui, which fits it to the content.
  ImGui::SetNextWindowSize(ImVec2(place.width, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  // ImGui's own background is made transparent and its border removed, because the rounded frame
  // is painted by hand.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, std::clamp(a, 0.05f, 1.0f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
  // This 20-point height stands when the content is not drawn, so callers still get a usable
  // rectangle.
  ui::Rect frame{place.left, place.top, place.left + place.width, place.top + 20};
  if (ImGui::Begin(in.overlay_id, nullptr, flags)) {
    // The window does not take focus when it appears, so it is raised explicitly each frame. Of
    // two bubbles drawn in one frame, the later one ends on top.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const ui::Painter painter = ui::Painter::window();
    const ui::Placeholder behind = painter.placeholder();
    ImGui::BeginGroup();
    // 20 is the window padding of 10 on both sides; the frame's bottom edge below adds the same 10
    // under the content.
    content(std::max(1.0f, place.width - 20));
    ImGui::EndGroup();
    const ImVec2 gmin = ImGui::GetItemRectMin();
    const ImVec2 gmax = ImGui::GetItemRectMax();
    frame.y1 = std::max(gmax.y + 10, gmin.y + 10);
    const ui::CornerRadii radii{11, 11, 9, 9};
    // The order matters: shadow, then fill over it, then the border on top.
    painter.fill_placeholder(behind, [&] {
      painter.shadow(frame, radii, ui::Shadow{ImVec2(0, 4), 12, 0, ui::Color32::rgba(0, 0, 0, 90)});
      painter.rect_filled(frame, radii, fill);
      painter.rect_stroke(frame, radii, ui::Stroke{1, border});
    });
    // A small or faint bubble has no tail. On opening it appears at about t 0.17; on closing it is
    // gone below about t 0.75, since the size falls with the cube of t.
    if (in.shape.s > 0.42f && a > 0.2f) {
      const float cx = in.tail_x.value_or((place.anchor.x0 + place.anchor.x1) / 2);
      // Keeps the tail 14 points from both sides, clear of the 11-point rounded corners.
      const float tail_x = std::clamp(cx, frame.x0 + 14, std::max(frame.x0 + 14, frame.x1 - 14));
      codec::draw_bubble_tail(painter, ImVec2(tail_x, frame.y0), fill, ui::Stroke{1, border});
    }
  }
  // ImGui wants End after every Begin, even one that returned false. The pops below must match the
  // three style variables and the one colour pushed above.
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  ctx.memory().insert(ui::with_word(ui::text_id(in.overlay_id), "frame"), frame);
  return frame;
}

// Closing a bubble does not remove the stored frame, so a result does not mean that the bubble is
// on screen now.
std::optional<ui::Rect> last_bubble_frame(ui::Context& ctx, const char* overlay_id) {
  if (const ui::Rect* r = ctx.memory().get<ui::Rect>(ui::with_word(ui::text_id(overlay_id), "frame"))) return *r;
  return std::nullopt;
}

PromptBubbleOut draw_prompt_bubble(ui::Context& ctx, const std::shared_ptr<codec::CodecPanelSide>& codec_side,
                                   ChatChannel& chat, ChatImageTextures* images_in, const ui::Rect& panel_rect,
                                   bool suppressed) {
  PromptBubbleOut result;
  if (!codec_side) return result;
  codec::CodecPanelSide& side = *codec_side;
  // Rebuilt every frame, because the refs are plain indices and the transcripts may have changed
  // since the last one.
  const std::vector<PromptRef> prompts = prompt_list(chat.transcript.entries, chat.view.earlier_transcript);
  const ui::WidgetId anim = ui::text_id("last_prompt_bubble_anim");
  // With nothing to list the switch is turned off and the stored value runs down at the faster
  // rate, so a later opening does not start from fully open.
  if (prompts.empty()) {
    side.prompt_bubble_open = false;
    animate_bubble(ctx, anim, false, true);
    return result;
  }
  // The list can shrink between frames: index 5 with 3 prompts left goes back to 0, the newest.
  if (side.prompt_index >= prompts.size()) side.prompt_index = 0;
  const float t = animate_bubble(ctx, anim, side.prompt_bubble_open, suppressed);
  if (t <= 0.001f) return result;
  const BubbleShape shape = bb_shape_of(ctx, anim, suppressed);
  const codec::CodecPalette palette;
  BubbleFrameIn in;
  in.overlay_id = "last_prompt_bubble_overlay";
  in.kind = BubbleKind::Prompt;
  in.shape = shape;
  in.panel = panel_rect;
  in.anchor = side.operator_anchor;
  in.border_accent = palette.phosphor;
  in.fill_factor = 0.92f;
  const PromptRef shown = prompts[side.prompt_index];
  std::vector<ImageAttachment> images;
  if (const sessions::TranscriptEntry* e = prompt_entry(shown, chat.transcript.entries, chat.view.earlier_transcript);
      e && !e->images.empty() && images_in) {
    images = images_in->entry_images(e->images);
  }
  ComposerHistoryOut out;
  // The callback only records requests in out. The prompt list and index therefore stay the same
  // for the whole drawing and change afterwards.
  const ui::Rect frame = draw_bubble_frame(ctx, in, [&](float width) {
    ComposerHistoryIn h;
    h.width = width;
    h.accent = palette.phosphor;
    h.titles = prompt_bubble_titles(prompts.size(), side.prompt_index);
    h.prompts = prompts;
    h.index = side.prompt_index;
    h.live = chat.transcript.entries;
    h.earlier = chat.view.earlier_transcript;
    h.images = images;
    h.fade = shape.a;
    draw_composer_history(ctx, h, out);
  });
  result.previews = std::move(out.previews);
  // A jump wins over a step made in the same frame. As the list runs newest first, a positive step
  // goes to an older prompt.
  if (out.jump) {
    side.prompt_index = std::min(*out.jump, prompts.size() - 1);
  } else if (out.step != 0) {
    side.prompt_index = step_prompt_index(side.prompt_index, out.step, prompts.size());
  }
  if (out.jump || out.step != 0) ctx.request_repaint("prompt bubble moved");
  // Revealing closes the bubble and returns before the press checks, so the request reaches the
  // panel along with any previews.
  if (out.reveal) {
    result.reveal = out.reveal;
    side.prompt_bubble_open = false;
    ctx.request_repaint("prompt revealed");
    return result;
  }
  // A bubble that is already closing is still drawn, but Escape and outside presses no longer
  // matter to it.
  if (!side.prompt_bubble_open) return result;
  // The prompt button's own square: a click there goes through the button.
  const BubblePlacement place = place_bubble(BubbleKind::Prompt, shape, panel_rect, side.operator_anchor);
  const float bx = place.anchor.x1 - 10.08f, by = place.anchor.y1 - 10.08f;
  ui::Rect button{bx - 12, by - 12, bx + 12, by + 12};
  // Joined with the rectangle really drawn, so the button area covers both the computed and the
  // drawn one.
  if (const auto& drawn = side.layout.prompt_button) {
    button = ui::Rect{std::min(button.x0, drawn->x0), std::min(button.y0, drawn->y0), std::max(button.x1, drawn->x1),
                      std::max(button.y1, drawn->y1)};
  }
  // Outside presses count only above t 0.92, about 0.22 s into a normal opening, so a press during
  // the opening does not close the bubble. Escape works at any point.
  const bool outside = t > 0.92f && pressed_outside(ctx, frame, button);
  if (out.close || escape_pressed(ctx) || outside) {
    side.prompt_bubble_open = false;
    ctx.request_repaint("prompt bubble closes");
  }
  return result;
}

void draw_delegate_bubble(ui::Context& ctx, std::shared_ptr<codec::CodecPanelSide>& codec_side, const ui::Rect& panel_rect, bool suppressed) {
  if (!codec_side) return;
  codec::CodecPanelSide& side = *codec_side;
  const std::vector<DelegateRow> rows = delegate_rows(side.delegates);
  const ui::WidgetId anim = ui::text_id("delegate_work_bubble_anim");
  // Same handling as for an empty prompt list: switch off, let the value run down, draw nothing.
  if (rows.empty()) {
    side.delegate_bubble_open = false;
    animate_bubble(ctx, anim, false, true);
    return;
  }
  const float t = animate_bubble(ctx, anim, side.delegate_bubble_open, suppressed);
  if (t <= 0.001f) return;
  const BubbleShape shape = bb_shape_of(ctx, anim, suppressed);
  const codec::CodecPalette palette;
  const ui::Color32 accent = palette.amber;
  BubbleFrameIn in;
  in.overlay_id = "delegate_work_bubble_overlay";
  in.kind = BubbleKind::Delegate;
  in.shape = shape;
  in.panel = panel_rect;
  in.anchor = side.agent_anchor;
  // The bubble hangs from the agent's portrait but its tail points at the middle of the delegate
  // tiles; without them it falls back to the portrait's centre.
  if (side.delegate_anchor) in.tail_x = (side.delegate_anchor->x0 + side.delegate_anchor->x1) / 2;
  in.border_accent = accent;
  in.border_factor = 0.78f;
  const ui::Rect frame = draw_bubble_frame(ctx, in, [&](float width) {
    const std::string_view title = delegate_bubble_title(rows);
    ImGui::PushStyleColor(ImGuiCol_Text, accent.to_float());
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    // The child needs its height before the rows are laid out, so it uses the one measured last
    // frame, or 220 the first time. Taller lists scroll within 220. The minimum of 1 matters
    // because ImGui reads a child height of 0 as all the space left.
    const float* last_h = ctx.memory().get<float>(ui::text_id("delegate_work_rows_height"));
    const float area = std::clamp(last_h ? *last_h : 220.0f, 1.0f, 220.0f);
    ImGui::BeginChild("delegate_work_rows", ImVec2(width, area), false);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.0f, ImGui::GetContentRegionAvail().x));
    const ImVec4 weak = ctx.visuals().weak_text_color().to_float();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) ImGui::Dummy(ImVec2(0, 8));
      const DelegateRow& r = rows[i];
      // Agents still working get the full accent, the others a dimmed one.
      ImGui::PushStyleColor(ImGuiCol_Text, (r.working ? accent : ui::scale_color(accent, 0.6f)).to_float());
      ImGui::TextUnformatted(r.name.c_str());
      ImGui::PopStyleColor();
      ImGui::PushStyleColor(ImGuiCol_Text, weak);
      ImGui::TextUnformatted(r.detail.c_str());
      ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    // Must be read before EndChild, while the cursor still belongs to the child.
    const float measured = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    float& stored = ctx.memory().get_or_insert(ui::text_id("delegate_work_rows_height"), 220.0f);
    // The half-point tolerance keeps tiny rounding differences from requesting repaints without
    // end. A real change, such as a new row, is stored and shown at the right height in the next
    // frame.
    if (std::abs(stored - measured) > 0.5f) {
      stored = measured;
      ctx.request_repaint("delegate rows measured");
    }
  });
  if (!side.delegate_bubble_open) return;
  // The tiles count as inside, so a press on them does not close the bubble from here.
  const bool outside = t > 0.92f && pressed_outside(ctx, frame, side.delegate_anchor);
  if (escape_pressed(ctx) || outside) {
    side.delegate_bubble_open = false;
    ctx.request_repaint("delegate bubble closes");
  }
}

}  // namespace vessarin::agent_panel::codec_bubbles
