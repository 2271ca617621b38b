/*
 * Draws the application's immediate-mode widgets on top of ImGui. Most follow one path: submit an
 * ImGui item for layout and input, read its hover, press and rectangle back, choose colours from
 * the context's visuals, then paint into the window's draw list. Check boxes, radio buttons and
 * text fields leave the drawing to ImGui and add cursors, hints or edit handling. Scroll areas and
 * virtual lists also keep state between frames in the context's memory, keyed by their id, and
 * request a repaint when a change shows only in the next frame.
 */
#include "ui/widgets.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "ui/ids.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"

namespace vessarin::ui {

namespace {

// Reads the item submitted last, so it has to run before another item is submitted.
Rect item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return Rect{a.x, a.y, b.x, b.y};
}

// False for NaN, infinities, zero and negatives. This is what lets the NAN defaults in the option
// structs mean "not given".
bool usable(float v) { return std::isfinite(v) && v > 0; }

void hand_when_hovered(const Context& ctx, bool hovered) {
  if (hovered) set_cursor(Cursor::PointingHand);
}

// A string_view need not end in a null character, while ImGui reads C strings; the copy supplies
// the terminator.
std::string label_id(std::string_view label) { return std::string(label); }

// The clickable item of a button drawn as its text alone: the text's size
// (hidden "##" suffix left out), the response and the text's visible end.
ButtonResponse text_item(const std::string& text, ImVec2& size, const char*& end) {
  ButtonResponse out;
  size = ImGui::CalcTextSize(text.c_str(), nullptr, true);
  // InvisibleButton does not accept a zero size, so text without a visible part still gets an item
  // of 1 by 1.
  out.clicked = ImGui::InvisibleButton(text.c_str(), ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  out.hovered = ImGui::IsItemHovered();
  out.rect = item_rect();
  // Points into the buffer of `text`, so the caller keeps that string alive and unchanged until
  // the drawing is done.
  end = ImGui::FindRenderedTextEnd(text.c_str());
  return out;
}

}  // namespace

// The item is submitted first and painted afterwards, because the fill and glyph colour depend on
// this frame's hover and press.
ButtonResponse icon_button(Context& ctx, std::string_view id, char32_t glyph, float size, std::string_view hover) {
  const Visuals& v = ctx.visuals();
  if (!usable(size)) size = 16;
  // Leaves 4 points around the glyph on each side: size 16 gives a 24 point square.
  const float side = std::round(size + 8);
  ButtonResponse out;
  // Each button submits the same "##icon" label, so the pushed id is what tells two icon buttons
  // in a window apart.
  ImGui::PushID(label_id(id).c_str());
  out.clicked = ImGui::InvisibleButton("##icon", ImVec2(side, side));
  out.hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  ImGui::PopID();
  out.rect = item_rect();
  const WidgetVisuals& w = v.state(true, out.hovered, active);
  Painter p = Painter::window();
  if (out.hovered || active) p.rect_filled(out.rect, w.rounding, w.weak_bg_fill);
  ImFont* font = font_for(FontFamily::named(kIconFamily), size);
  p.paint_icon_glyph(ImVec2((out.rect.x0 + out.rect.x1) * 0.5f, (out.rect.y0 + out.rect.y1) * 0.5f),
                     Align2::center_center(), glyph, font, size, w.fg_stroke.color);
  hand_when_hovered(ctx, out.hovered);
  if (!hover.empty() && out.hovered) tooltip(hover);
  return out;
}

// The label is also the ImGui id. Two buttons with equal text in one id scope need different "##"
// suffixes, which are not drawn.
ButtonResponse frameless_button(Context& ctx, std::string_view label) {
  const Visuals& v = ctx.visuals();
  const std::string text(label);
  ImVec2 size;
  const char* end = nullptr;
  ButtonResponse out = text_item(text, size, end);
  const WidgetVisuals& w = v.state(true, out.hovered, ImGui::IsItemActive());
  ImGui::GetWindowDrawList()->AddText(ImVec2(out.rect.x0, out.rect.y0), w.fg_stroke.color.packed(), text.c_str(), end);
  hand_when_hovered(ctx, out.hovered);
  return out;
}

ButtonResponse hyperlink(Context& ctx, std::string_view label, std::string_view hover) {
  const Visuals& v = ctx.visuals();
  const std::string text(label);
  ImVec2 size;
  const char* end = nullptr;
  ButtonResponse out = text_item(text, size, end);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddText(ImVec2(out.rect.x0, out.rect.y0), v.hyperlink.packed(), text.c_str(), end);
  if (out.hovered) {
    // Half a point above a whole coordinate is the middle of a pixel row at scale 1, which keeps
    // the line crisp: a bottom edge of 40.3 gives 39.5.
    const float y = std::floor(out.rect.y1) - 0.5f;
    list->AddLine(ImVec2(out.rect.x0, y), ImVec2(out.rect.x0 + size.x, y), v.hyperlink.packed(), 1.0f);
    if (!hover.empty()) tooltip(hover);
  }
  hand_when_hovered(ctx, out.hovered);
  return out;
}

void horizontal_rule(Context& ctx, float width) {
  // Taken before Dummy, which moves the cursor past the space it reserves.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = std::max(width, 1.0f);
  ImGui::Dummy(ImVec2(w, 1));
  Painter::window().line(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x + w, at.y + 0.5f),
                         Stroke{1, ctx.visuals().noninteractive.bg_stroke.color});
}

// The whole row is one item spanning the available width, so a click beside the text counts too.
// The label doubles as its id, so rows with equal text in one scope need distinct "##" suffixes.
ButtonResponse selectable_row(Context& ctx, std::string_view label, bool selected, float height) {
  const Visuals& v = ctx.visuals();
  if (!usable(height)) height = 24;
  ButtonResponse out;
  const std::string text(label);
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  out.clicked = ImGui::InvisibleButton(text.c_str(), ImVec2(width, height));
  out.hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  out.rect = item_rect();
  const WidgetVisuals& w = v.state(true, out.hovered, active);
  Painter p = Painter::window();
  // Selection beats hover: a selected row keeps its fill and text colour under the mouse.
  if (selected) {
    p.rect_filled(out.rect, w.rounding, v.selection_bg);
  } else if (out.hovered || active) {
    p.rect_filled(out.rect, w.rounding, w.weak_bg_fill);
  }
  const char* end = ImGui::FindRenderedTextEnd(text.c_str());
  const float text_h = ImGui::GetFontSize();
  const Color32 colour = selected ? v.selection_stroke.color : w.fg_stroke.color;
  // Centres the text by font height: a 24 point row at y 100 with a 15 point font gives
  // floor(104.5) = 104. The floor keeps glyphs on whole coordinates.
  ImGui::GetWindowDrawList()->AddText(
      ImVec2(out.rect.x0 + v.button_padding.x * 0.5f, std::floor(out.rect.y0 + (height - text_h) * 0.5f)),
      colour.packed(), text.c_str(), end);
  hand_when_hovered(ctx, out.hovered);
  return out;
}

bool checkbox(Context& ctx, std::string_view label, bool& value) {
  const bool changed = ImGui::Checkbox(label_id(label).c_str(), &value);
  hand_when_hovered(ctx, ImGui::IsItemHovered());
  return changed;
}

// Reports the click and stores nothing; the caller changes its own choice and passes the new
// `active` next frame.
bool radio(Context& ctx, std::string_view label, bool active) {
  const bool clicked = ImGui::RadioButton(label_id(label).c_str(), active);
  hand_when_hovered(ctx, ImGui::IsItemHovered());
  return clicked;
}

namespace {
int caret_to_end_callback(ImGuiInputTextCallbackData* data) {
  // Moving both selection ends along with the caret drops any selection, so the next key typed
  // does not replace selected text.
  data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
  return 0;
}
// Copies the field's text to UserData (a std::optional<std::string>) and
// empties the field.
int take_text_callback(ImGuiInputTextCallbackData* data) {
  // The copy has to come before DeleteChars, which changes the same buffer and BufTextLen.
  static_cast<std::optional<std::string>*>(data->UserData)
      ->emplace(data->Buf, static_cast<std::size_t>(data->BufTextLen));
  data->DeleteChars(0, data->BufTextLen);
  return 0;
}
}  // namespace

TextFieldResponse text_field(Context& ctx, std::string_view id, std::string& text, const TextFieldOptions& o) {
  const Visuals& v = ctx.visuals();
  TextFieldResponse out;
  // The toolkit edits valid UTF-8 only: outside bytes arrive as U+FFFD.
  if (!text::is_valid_utf8(text)) text = text::lossy_utf8(text);
  const float width = usable(o.width) ? o.width : std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // The "##" prefix keeps ImGui from drawing the id as a label. The active-field checks below hash
  // this same string, so they must run in the same id scope as the field.
  const std::string name = "##" + std::string(id);
  // The toolkit keeps its own copy of the text while the field is edited and
  // writes it back every frame; ending the edit makes it read `text` again.
  if (o.text_replaced && ImGui::GetActiveID() == ImGui::GetID(name.c_str())) ImGui::ClearActiveID();
  // Applies to the next item submitted, so it has to come before the input call.
  if (o.request_focus) ImGui::SetKeyboardFocusHere();
  if (o.multiline) {
    const float height = usable(o.height) ? o.height
                                          : ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2;
    // The toolkit runs the callback only while the field is edited, after
    // the frame's keys.
    const bool take = o.empty_after && ImGui::GetActiveID() == ImGui::GetID(name.c_str());
    const ImGuiInputTextFlags flags = o.caret_to_end || take ? ImGuiInputTextFlags_CallbackAlways : 0;
    // The one callback slot goes to taking the text when both options are set. The flag above and
    // the UserData below depend on the same `take`, so the three must change together.
    ImGuiInputTextCallback callback = take ? take_text_callback : o.caret_to_end ? caret_to_end_callback : nullptr;
    out.changed = ImGui::InputTextMultiline(name.c_str(), &text, ImVec2(width, height), flags, callback,
                                            take ? &out.taken : nullptr);
  } else {
    ImGui::SetNextItemWidth(width);
    const ImGuiInputTextFlags flags = o.submit_on_enter ? ImGuiInputTextFlags_EnterReturnsTrue : 0;
    // With EnterReturnsTrue the return value reports Enter and not edits, so edits are found by
    // comparing with a copy. It is made after the UTF-8 repair, which therefore does not count as
    // a change.
    const std::string before = o.submit_on_enter ? text : std::string();
    const bool entered = ImGui::InputText(name.c_str(), &text, flags);
    if (o.submit_on_enter) {
      out.submitted = entered;
      out.changed = text != before;
    } else {
      out.changed = entered;
    }
  }
  out.rect = item_rect();
  out.focused = ImGui::IsItemActive();
  if (ImGui::IsItemHovered()) set_cursor(Cursor::Text);
  // The hint goes away as soon as the field is being edited, even while it is still empty.
  if (text.empty() && !out.focused && !o.hint.empty()) {
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Cuts a long hint off at the field's edge; `true` also keeps it inside the clip already in
    // force.
    dl->PushClipRect(ImVec2(out.rect.x0, out.rect.y0), ImVec2(out.rect.x1, out.rect.y1), true);
    dl->AddText(ImVec2(out.rect.x0 + pad.x, out.rect.y0 + pad.y), v.weak_text_color().packed(), o.hint.c_str());
    dl->PopClipRect();
  }
  return out;
}

ScrollResponse scroll_area(Context& ctx, std::string_view id, const ScrollAreaOptions& o,
                           const std::function<void()>& content) {
  ScrollResponse out;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 size(usable(o.width) ? o.width : std::max(avail.x, 1.0f), usable(o.height) ? o.height : std::max(avail.y, 1.0f));
  // The extra word keeps this state apart from other state stored under the same id, such as a
  // list's cap.
  const WidgetId key = with_word(text_id(id), "scroll_area");
  struct State {
    bool opened = false;
    // Starts true, so a new area with stick_to_bottom follows its end from the beginning.
    bool at_bottom = true;  // stuck to the end
    float last_max = 0;     // the largest offset the frame before
  };
  State& st = ctx.memory().get_or_insert(key, State{});
  const std::string name = std::string(id) + "##scroll";
  ImGui::BeginChild(name.c_str(), size, false, ImGuiWindowFlags_None);
  if (content) content();
  // The opening offset is asked once the content was measured (the toolkit
  // clamps a scroll to the size it knew last frame): it applies next frame.
  if (!st.opened && o.initial_offset && std::isfinite(*o.initial_offset)) {
    ImGui::SetScrollY(std::max(0.0f, *o.initial_offset));
    ctx.request_repaint("scroll area opens at an offset");
  }
  const float max_y = ImGui::GetScrollMaxY();
  const float y = ImGui::GetScrollY();
  // Stuck: the area was at the end of the content the frame before and the
  // operator did not scroll up since, so it follows the end as content grows.
  const bool wheel_up = ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel > 0;
  // Compares with the previous frame's maximum, since growth has already moved the current one.
  // With last_max 400 and y 400, a new max_y of 460 still counts as stuck and scrolls to 460;
  // after a drag to 350 the test against 399 fails and the area is released. The 1 point slack
  // absorbs rounding.
  const bool stuck = o.stick_to_bottom && !(o.initial_offset && !st.opened) && st.at_bottom && y >= st.last_max - 1.0f && !wheel_up;
  // Skipping the call once the end is reached stops the area from asking for repaints forever.
  if (stuck && y < max_y) {
    ImGui::SetScrollY(max_y);
    ctx.request_repaint("scroll area follows its end");
  }
  out.offset = y;
  out.viewport_height = ImGui::GetWindowHeight();
  const ImGuiWindow* w = ImGui::GetCurrentWindow();
  // Spans from where the content began to its furthest point, and has to be read before EndChild
  // makes the parent the current window again.
  out.content_height = std::max(0.0f, w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y);
  ImGui::EndChild();
  out.rect = item_rect();
  State& after = *ctx.memory().get<State>(key);
  after.opened = true;
  // While following, y still lags behind the end this frame, so `stuck` has to count as being
  // there. Content that fits has a maximum of 0 and counts as well.
  after.at_bottom = stuck || y >= max_y - 1.0f;
  after.last_max = max_y;
  return out;
}

std::string show_more_label(std::size_t n) { return "Show " + std::to_string(n) + " more"; }

VirtualListResponse virtual_list(Context& ctx, std::string_view id, std::size_t count, float row_height,
                                 const std::function<void(std::size_t)>& row) {
  VirtualListResponse out;
  if (!usable(row_height)) row_height = 18;
  const WidgetId key = with_word(text_id(id), "list_cap");
  std::size_t& cap = ctx.memory().get_or_insert(key, kVirtualListCap);
  // With 1200 rows and a cap of 500, 700 are hidden and the button offers 500; after a click the
  // cap is 1000 and it offers the last 200. As shown never exceeds count, the subtraction below
  // cannot wrap.
  out.shown = std::min(count, cap);
  out.hidden = count - out.shown;
  // Stays pushed until after the button, so two lists in one window can both have a "Show 500
  // more".
  ImGui::PushID(std::string(id).c_str());
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(out.shown, INT32_MAX)), row_height);
  bool first = true;
  while (clipper.Step()) {
    if (first) out.first_drawn = static_cast<std::size_t>(clipper.DisplayStart);
    first = false;
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const float y = ImGui::GetCursorPosY();
      // Lets rows use the same widget labels without their ids clashing.
      ImGui::PushID(i);
      if (row) row(static_cast<std::size_t>(i));
      ImGui::PopID();
      // Every row takes exactly its height, whatever it drew.
      ImGui::SetCursorPosY(y);
      // Vertical spacing would be added to each row and break the clipper's positions, which
      // assume index times row_height. With 18 point rows, one starting at 100 is followed by one
      // at 118.
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
      ImGui::Dummy(ImVec2(0, row_height));
      ImGui::PopStyleVar();
      out.end_drawn = static_cast<std::size_t>(i) + 1;
    }
  }
  clipper.End();
  if (out.hidden > 0) {
    const std::size_t reveal = std::min(out.hidden, kVirtualListCap);
    if (ImGui::Button(show_more_label(reveal).c_str())) {
      out.show_more_clicked = true;
      // `shown` was settled earlier in this call, so the added rows appear in the next frame,
      // hence the repaint request.
      cap += kVirtualListCap;
      ctx.request_repaint("list shows more");
    }
    out.show_more_rect = item_rect();
    if (ImGui::IsItemHovered()) set_cursor(Cursor::PointingHand);
  }
  ImGui::PopID();
  return out;
}

}  // namespace vessarin::ui
