/*
 * Draws the current step of a guided tour over the whole window and turns input into moves of the
 * TourState. The step's anchor gives a target, the target a hole, and the hole decides both the
 * dimmed parts and the place of the card. Dim, ring, shadow and card are separate windows, each
 * raised to the front as it begins, so the order of the calls is the stacking order. The state
 * changes only after everything is drawn, so a frame shows one step throughout.
 */
#include "tours/tour_overlay.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "ui/color.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::app::tours {

namespace {

constexpr float kHoleGrow = 6;
constexpr float kMargin = 12;
// NoFocusOnAppearing leaves the keyboard focus where it was when a part of the overlay appears,
// and NoSavedSettings keeps these windows out of the settings file.
constexpr ImGuiWindowFlags kAreaFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                                        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollWithMouse;

ui::Rect grown(const ui::Rect& r, float d) { return ui::Rect{r.x0 - d, r.y0 - d, r.x1 + d, r.y1 + d}; }

float overlap_area(const ui::Rect& a, const ui::Rect& b) {
  const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  // Both sides must be positive before multiplying: rectangles apart in both directions, by 10 and
  // by 5, would otherwise give an area of 50.
  return w > 0 && h > 0 ? w * h : 0;
}

// Rectangles that only share an edge do not intersect.
bool intersects(const ui::Rect& a, const ui::Rect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Raises the upper bound to the lower one first, so the lower bound wins in
// a window smaller than the card.
float clamp_low(float v, float lo, float hi) { return std::clamp(v, lo, std::max(lo, hi)); }

// Keeps a card at least 12 from each edge where the window has room. In an 800 by 600 window, a
// card 340 wide and 168 high gets x from 12 to 448 and y from 12 to 420.
ImVec2 clamp_card(const ui::Rect& s, float w, ImVec2 p) {
  return ImVec2(clamp_low(p.x, s.x0 + kMargin, s.x1 - w - kMargin),
                clamp_low(p.y, s.y0 + kMargin, s.y1 - kCardHeight - kMargin));
}

ImVec2 to_im(float x, float y) { return ImVec2(x, y); }

// A fixed area of the overlay: a window without decoration at `r`, on top.
bool begin_area(const char* id, const ui::Rect& r, float padding, ImU32 fill, float rounding, float border,
                ImU32 border_colour, bool inputs) {
  ImGui::SetNextWindowPos(to_im(r.x0, r.y0));
  ImGui::SetNextWindowSize(to_im(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, to_im(padding, padding));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, border);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, to_im(1, 1));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(fill));
  ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(border_colour));
  // The caller must call End whatever this returns, as Dear ImGui requires for every Begin.
  const bool open = ImGui::Begin(id, nullptr, kAreaFlags | (inputs ? 0 : ImGuiWindowFlags_NoInputs));
  // Begin has already taken the window's styles over, so they are popped here and do not leak into
  // its contents. The numbers must match the pushes above.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
  // Done on each frame, so a window of the application that came to the front meanwhile cannot
  // cover the overlay.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  return open;
}

bool inside(const ui::Rect& r, ImVec2 p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// Whether the primary button was released this frame ending a click whose
// press and release both lay in `r` (edges included) and which never moved
// past the drag threshold.
bool completed_click_in(const ui::Rect& r) {
  // Reads the mouse state directly instead of asking an item, because the click belongs to the
  // control below the hole and the overlay has no item there.
  const ImGuiIO& io = ImGui::GetIO();
  if (!ImGui::IsMouseReleased(ImGuiMouseButton_Left)) return false;
  const ImVec2 press = io.MouseClickedPos[ImGuiMouseButton_Left];
  const ImVec2 release = io.MousePos;
  if (!inside(r, press) || !inside(r, release)) return false;
  const float dx = release.x - press.x, dy = release.y - press.y;
  // All distances are squared. The running maximum catches a drag that returned to its start, the
  // press to release distance a move in the release frame itself. With a threshold of 6, moving 5
  // across and 4 down gives 41 against 36, so it is no click.
  const float moved = std::max(io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left], dx * dx + dy * dy);
  return moved < io.MouseDragThreshold * io.MouseDragThreshold;
}

void hover_text_even_disabled(const char* text) {
  // A disabled item reports no hover by default, and the disabled Next button is the one that most
  // needs its hint.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip(text);
}

struct CardChoice {
  bool skip = false;
  bool next = false;
};

// Only reports which button was pressed; the caller changes the tour. Must run between Begin and
// End of the card's window.
CardChoice draw_tour_card(const ui::Visuals& v, float width, const std::string& header, std::size_t number,
                          std::size_t count, const TourStep& step, bool anchor_missing) {
  CardChoice choice;
  // 24 is twice the window padding of 12 that draw_tour_overlay sets for the card, so the two must
  // change together. A card 340 wide leaves 316 for text.
  const float content = width - 24;
  const ImU32 t = v.text_color().packed();
  const ImU32 w = v.weak_text_color().packed();
  const float top = ImGui::GetCursorPosY();
  ImGui::PushStyleColor(ImGuiCol_Text, w);
  ImGui::PushFont(ui::font_for(ui::FontFamily::proportional(), widgets::small_text_size()));
  ImGui::TextUnformatted(header.c_str());
  ImGui::PopFont();
  const std::string counter = std::to_string(number) + " / " + std::to_string(count);
  ImFont* mono = ui::font_for(ui::FontFamily::monospace(), widgets::small_text_size());
  ImGui::PushFont(mono);
  // Measured while the monospace font is pushed, since CalcTextSize uses the current font. The
  // counter then goes back up to the header's line, flush right.
  const float counter_w = ImGui::CalcTextSize(counter.c_str()).x;
  ImGui::SetCursorPos(to_im(ImGui::GetStyle().WindowPadding.x + std::max(0.0f, content - counter_w), top));
  ImGui::TextUnformatted(counter.c_str());
  ImGui::PopFont();
  ImGui::PopStyleColor();
  ImGui::Dummy(to_im(0, 4));
  ImGui::PushStyleColor(ImGuiCol_Text, t);
  ImGui::PushFont(ui::font_for(ui::FontFamily::proportional(), 15));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + content);
  ImGui::TextUnformatted(step.title.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
  ImGui::Dummy(to_im(0, 4));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + content);
  ImGui::TextUnformatted(step.body.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  // A step without an anchor has nothing to miss and gets no such note.
  if (step.anchor && anchor_missing) {
    ImGui::Dummy(to_im(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, w);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + content);
    ImGui::TextUnformatted("That control isn't on screen right now \u2014 use Next to continue, or Skip tour.");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(to_im(0, 10));
  const float row_x = ImGui::GetCursorPosX();
  choice.skip = ImGui::Button("Skip tour");
  hover_text_even_disabled("Exit without marking complete");
  // The number counts from 1, so step 3 of 3 shows Finish.
  const bool finish = number >= count;
  const char* label = finish ? "Finish" : "Next";
  const bool by_rule = step.advance != TourAdvance::Target;
  // A step that waits for its control keeps the button disabled while that control is found. The
  // last step and a missing control enable it, or the tour could not go on.
  const bool enabled = finish || by_rule || anchor_missing;
  const float label_w = ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SameLine();
  // Right-aligns the button, but never further left than just behind Skip tour.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_x + content - label_w));
  ImGui::BeginDisabled(!enabled);
  choice.next = ImGui::Button(label) && enabled;
  ImGui::EndDisabled();
  // Tested first, because a missing control enables the button whatever the step's rule says.
  if (step.anchor && anchor_missing) {
    hover_text_even_disabled("Target not visible \u2014 continue without it");
  } else if (finish || by_rule) {
    hover_text_even_disabled("Continue");
  } else {
    hover_text_even_disabled("Click the highlighted control to continue");
  }
  return choice;
}

}  // namespace

// Also false for a rectangle turned inside out, which tour_hole returns for a target outside the
// window.
bool has_area(const ui::Rect& r) { return r.width() > 0 && r.height() > 0; }

// Grows the target by 6 on each side and cuts it to the window. In a window 800 wide, a target
// from 900 to 950 gives a left edge of 894 and a right edge of 800, which has_area rejects.
ui::Rect tour_hole(const ui::Rect& s, const ui::Rect& t) {
  return ui::Rect{std::max(s.x0, t.x0 - kHoleGrow), std::max(s.y0, t.y0 - kHoleGrow), std::min(s.x1, t.x1 + kHoleGrow),
                  std::min(s.y1, t.y1 + kHoleGrow)};
}

std::vector<ui::Rect> tour_dim_parts(const ui::Rect& s, const std::optional<ui::Rect>& hole) {
  if (!hole || !has_area(*hole)) return {s};
  const ui::Rect& h = *hole;
  // Top and bottom span the full width, left and right only the hole's height, so no two parts
  // overlap and darken a strip twice. In an 800 by 600 window, a hole from (100, 50) to (212, 92)
  // leaves 800 by 50, 800 by 508, 100 by 42 and 588 by 42.
  const std::array<ui::Rect, 4> parts = {
      ui::Rect{s.x0, s.y0, s.x1, h.y0},
      ui::Rect{s.x0, h.y1, s.x1, s.y1},
      ui::Rect{s.x0, h.y0, h.x0, h.y1},
      ui::Rect{h.x1, h.y0, s.x1, h.y1},
  };
  std::vector<ui::Rect> out;
  for (const ui::Rect& p : parts) {
    // A hole at the window's edge leaves a part of no width or height, which gets no window.
    if (p.width() >= 0.5f && p.height() >= 0.5f) out.push_back(p);
  }
  return out;
}

// A window 1000 wide gives 340 and one 300 wide gives 276. Below 264 the minimum of 240 applies,
// even if the margins are lost.
float tour_card_width(const ui::Rect& s) { return std::max(std::min(s.width() - 24, 340.0f), 240.0f); }

ui::Rect tour_card_rect(const ui::Rect& s, const std::optional<ui::Rect>& hole) {
  const float w = tour_card_width(s);
  const auto rect_at = [&](ImVec2 p) { return ui::Rect{p.x, p.y, p.x + w, p.y + kCardHeight}; };
  // With nothing to point at, the card sits centred near the bottom.
  if (!hole || !has_area(*hole)) {
    return rect_at(clamp_card(s, w, to_im((s.x0 + s.x1) * 0.5f - w / 2, s.y1 - kCardHeight - 24)));
  }
  const ui::Rect& h = *hole;
  const float cx = (h.x0 + h.x1) * 0.5f, cy = (h.y0 + h.y1) * 0.5f;
  // The order is the preference: right, left, below, above. Each starts 14 away from the hole and
  // is then clamped into the window, which may push it back over the hole.
  const std::array<ImVec2, 4> candidates = {
      clamp_card(s, w, to_im(h.x1 + 14, cy - kCardHeight / 2)),
      clamp_card(s, w, to_im(h.x0 - 14 - w, cy - kCardHeight / 2)),
      clamp_card(s, w, to_im(cx - w / 2, h.y1 + 14)),
      clamp_card(s, w, to_im(cx - w / 2, h.y0 - 14 - kCardHeight)),
  };
  // The card must stay 8 clear of the hole, less than the 14 it starts with, so a candidate that
  // clamping did not move passes.
  const ui::Rect keep_clear = grown(h, 8);
  constexpr float kTolerance = 0.5f;
  for (const ImVec2& p : candidates) {
    const ui::Rect r = rect_at(p);
    // In a window too small for the card, clamping holds the top left corner and lets the other
    // side overrun, so this test still fails there. The tolerance absorbs rounding in the floats.
    const bool inside = r.x0 >= s.x0 + kMargin - kTolerance && r.y0 >= s.y0 + kMargin - kTolerance &&
                        r.x1 <= s.x1 - kMargin + kTolerance && r.y1 <= s.y1 - kMargin + kTolerance;
    if (inside && !intersects(r, keep_clear)) return r;
  }
  // Reached when no candidate fits, for instance with a hole that fills most of the window. The
  // least covered area wins, and near ties go to the card whose centre is closer to the hole's.
  std::optional<ui::Rect> best;
  float best_area = 0, best_distance = 0;
  for (const ImVec2& p : candidates) {
    const ui::Rect r = rect_at(p);
    const float area = overlap_area(r, keep_clear);
    const float distance = std::hypot((r.x0 + r.x1) * 0.5f - cx, (r.y0 + r.y1) * 0.5f - cy);
    // A candidate within 1 of the best area replaces it only when nearer.
    const bool better = !best || area < best_area - 1 || (std::abs(area - best_area) <= 1 && distance < best_distance);
    if (better) {
      best = r;
      best_area = area;
      best_distance = distance;
    }
  }
  // The first candidate is taken unconditionally, so there is a value here.
  return *best;
}

TourOverlayResult draw_tour_overlay(ui::Context& ctx, TourState& state, const ui::Rect& s) {
  TourOverlayResult out;
  const TourStep* found_step = state.active() ? state.current_step() : nullptr;
  if (found_step == nullptr || !has_area(s)) return out;
  // The step is copied: advancing below may drop the guide's steps.
  const TourStep step = *found_step;
  const std::string header = state.title.empty() ? std::string("Tour") : state.title;
  const std::size_t number = state.step_index + 1;
  // Keeps the counter from reading "1 / 0".
  const std::size_t count = std::max<std::size_t>(1, state.step_count());
  std::optional<ui::Rect> target;
  if (step.anchor) {
    target = state.find_anchor(*step.anchor);
    const bool in_profile_menu =
        *step.anchor == TourAnchor::ProfileAccountManager || *step.anchor == TourAnchor::AccountManagerModal;
    // Both of these controls are reached through the profile menu. While the wanted one has no
    // rectangle, the profile button is highlighted in its place, and the step does not count as
    // missing its control.
    if (!target && in_profile_menu) {
      target = state.find_anchor(TourAnchor::ProfileButton);
    }
  }
  const bool anchor_missing = step.anchor && !target;
  std::optional<ui::Rect> hole;
  if (target) {
    const ui::Rect h = tour_hole(s, *target);
    // A target without a visible part gives no hole: the whole window is dimmed and the card goes
    // to the bottom.
    if (has_area(h)) hole = h;
  }
  // 1. The dim: each part takes the clicks over it.
  const std::vector<ui::Rect> parts = tour_dim_parts(s, hole);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string id = "##vessarin_tour_dim_" + std::to_string(i);
    if (begin_area(id.c_str(), parts[i], 0, IM_COL32(0, 0, 0, 170), 0, 0, 0, true)) {
      ImGui::SetCursorScreenPos(to_im(parts[i].x0, parts[i].y0));
      // Fills the part, so presses on the dim end here. No window lies over the hole, so the
      // control there receives the mouse as usual.
      ImGui::InvisibleButton("##dim", to_im(std::max(parts[i].width(), 1.0f), std::max(parts[i].height(), 1.0f)));
    }
    ImGui::End();
  }
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 accent = v.dark ? v.selection_stroke.color : v.selection_bg;
  // 2. The ring, on an area of its own above the dim.
  if (hole) {
    // 5 around the hole leaves room for the outer line, drawn 3 outside it. The area takes no
    // input, otherwise it would block the control it surrounds.
    const ui::Rect ring_area = grown(*hole, 5);
    if (begin_area("##vessarin_tour_ring", ring_area, 0, 0, 0, 0, 0, false)) {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      dl->PushClipRectFullScreen();
      dl->AddRect(to_im(hole->x0, hole->y0), to_im(hole->x1, hole->y1), accent.packed(), 6, 0, 2);
      const ui::Rect outer = grown(*hole, 3);
      dl->AddRect(to_im(outer.x0, outer.y0), to_im(outer.x1, outer.y1), ui::scale_color(accent, 0.45f).packed(), 8, 0,
                  1);
      dl->PopClipRect();
    }
    ImGui::End();
  }
  // 3. The card.
  ui::Rect card = tour_card_rect(s, hole);
  // The placement takes the card as 168 high; a card whose texts made it
  // taller (as last drawn) is lifted so its buttons stay on screen.
  const ImGuiWindow* drawn = ImGui::FindWindowByName("##vessarin_tour_card");
  const float height_before = drawn != nullptr ? drawn->Size.y : 0;
  if (drawn != nullptr) {
    // In a window 600 high, a card at 420 that was drawn 210 high ends at 630, 42 below the limit
    // of 588, and moves up to 378. A very tall card stops at the upper margin, so its header stays
    // visible.
    const float over = card.y0 + drawn->Size.y - (s.y1 - kMargin);
    if (over > 0) card.y0 = std::max(s.y0 + kMargin, card.y0 - over);
  }
  // The shadow, on an input-less area between the ring and the card, over
  // the card as it was last drawn (its height is known only after drawing).
  const ui::Rect shadowed{card.x0, card.y0, card.x1, card.y0 + (drawn != nullptr ? drawn->Size.y : kCardHeight)};
  const ui::Shadow& shadow = v.window_shadow;
  const float reach = std::max(0.0f, shadow.blur) + std::max(0.0f, shadow.spread);
  // The offset widens only the side it points to. A blur of 16 with an offset of 8 downwards
  // reaches 16 to the left, right and top, and 24 at the bottom.
  const ui::Rect under{shadowed.x0 - reach + std::min(0.0f, shadow.offset.x),
                       shadowed.y0 - reach + std::min(0.0f, shadow.offset.y),
                       shadowed.x1 + reach + std::max(0.0f, shadow.offset.x),
                       shadowed.y1 + reach + std::max(0.0f, shadow.offset.y)};
  if (begin_area("##vessarin_tour_card_shadow", under, 0, 0, 0, 0, 0, false)) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRectFullScreen();
    ui::Painter(dl).shadow(shadowed, ui::CornerRadii::same(8), shadow);
    dl->PopClipRect();
  }
  ImGui::End();
  CardChoice choice;
  ImGui::SetNextWindowPos(to_im(card.x0, card.y0));
  // Equal minimum and maximum fix the width, so the automatic resize changes only the height, up
  // to that of the window.
  ImGui::SetNextWindowSizeConstraints(to_im(card.width(), 0), to_im(card.width(), s.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, to_im(12, 12));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, v.window_fill.to_float());
  ImGui::PushStyleColor(ImGuiCol_Border, ui::scale_color(accent, 0.85f).to_float());
  const bool card_open = ImGui::Begin("##vessarin_tour_card", nullptr,
                                      (kAreaFlags & ~ImGuiWindowFlags_NoScrollWithMouse) |
                                          ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  if (card_open) choice = draw_tour_card(v, card.width(), header, number, count, step, anchor_missing);
  // A card that fitted itself to new texts is placed again on the next frame.
  if (ImGui::GetCurrentWindow()->Size.y != height_before) ctx.request_repaint("tour card size");
  ImGui::End();
  out.drawn = true;
  // 4. The hole's click: the control under it took it already. Only a
  // completed click counts: pressed and released inside the hole without
  // dragging past the toolkit's threshold. A press on the dim dragged into
  // the hole, or a drag that began in it, is no click.
  const bool hole_clicked = hole && completed_click_in(*hole);
  // 5. Input.
  // Any Escape of the frame, also one a window below took.
  const std::vector<ui::KeyPress>& keys = ctx.input().keys;
  const bool escape =
      std::any_of(keys.begin(), keys.end(), [](const ui::KeyPress& k) { return k.key == ui::Key::Escape; });
  // At most one branch runs, so a frame moves the tour by one step at most. Leaving comes first:
  // Escape wins over a click in the same frame.
  if (escape || choice.skip) {
    state.exit();
    out.changed = true;
  } else if (hole_clicked) {
    // In a step that moves on only with Next, the click still works the control but leaves the
    // tour where it is.
    if (step.advance != TourAdvance::Next) {
      state.advance();
      out.changed = true;
    }
  } else if (choice.next) {
    // Finish takes this path too, so advance is also called on the last step.
    state.advance();
    out.changed = true;
  }
  return out;
}

}  // namespace vessarin::app::tours
