/*
 * Builds the modals, popups and anchored areas as ImGui windows raised to the front as they are
 * drawn, so call order decides stacking. What must last between frames sits in the Context's
 * memory: the lists of modals and each popup's rectangle. Both are consulted as an earlier frame
 * left them, because the layers still to come and a popup's new size are not known when the
 * decision is made. The layer style is pushed before Begin and popped before the content runs.
 */
#include "ui/layers.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "ui/ids.hpp"
#include "ui/visuals.hpp"

namespace vessarin::ui {

namespace {

// The modals shown this frame and the frame before, bottom to top.
struct ModalStack {
  std::uint64_t frame = 0;
  std::vector<WidgetId> this_frame;
  std::vector<WidgetId> last_frame;
};

ModalStack& modal_stack(Context& ctx) {
  auto& s = ctx.memory().get_or_insert(text_id("vessarin.modal_stack"), ModalStack{});
  // The first call in a new frame turns the gathered list into last_frame; later calls in that
  // frame leave both alone. The clear is needed because a moved-from vector has no guaranteed
  // content.
  if (s.frame != ctx.frame_number()) {
    s.last_frame = std::move(s.this_frame);
    s.this_frame.clear();
    s.frame = ctx.frame_number();
  }
  return s;
}

Rect viewport_rect() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return Rect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
}

// Measures the current ImGui window, so it has to run before End.
Rect window_rect() {
  const ImVec2 p = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
  return Rect{p.x, p.y, p.x + s.x, p.y + s.y};
}

// ImGui raises windows by itself when they are clicked; doing this on each draw restores the call
// order.
void bring_current_to_front() { ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow()); }

// ImGui keeps one padding per axis, taken here from the left and top margins. The 1 x 1 minimum
// lets a layer be smaller than ImGui's default allows.
void push_layer_style(const Visuals& v, const Margin& m) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.left, m.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, v.window_rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, v.window_stroke.width);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, v.window_fill.to_float());
  ImGui::PushStyleColor(ImGuiCol_Border, v.window_stroke.color.to_float());
}

// The counts must equal the pushes in push_layer_style. Begin has read the values by the time this
// runs, and popping now keeps the content from inheriting them.
void pop_layer_style() {
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
}

}  // namespace

ModalResponse Modal::show(Context& ctx, const std::function<void()>& content) const {
  ModalStack& stack = modal_stack(ctx);
  const WidgetId key = text_id(id_);
  ModalResponse out;
  // Judged by the earlier list, since modals above this one have not been shown yet this frame.
  // With A then B in that list, only B is topmost. A modal absent from it gets false and takes no
  // Escape in this call.
  out.topmost = !stack.last_frame.empty() && stack.last_frame.back() == key;
  // Pushed before the content runs, so a modal shown from inside the content lands above this one.
  stack.this_frame.push_back(key);
  const Visuals& v = ctx.visuals();
  const Rect screen = viewport_rect();

  // The backdrop: its own window over the whole screen, right under the modal.
  ImGui::SetNextWindowPos(ImVec2(screen.x0, screen.y0));
  ImGui::SetNextWindowSize(ImVec2(std::max(screen.width(), 1.0f), std::max(screen.height(), 1.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  const std::string backdrop_name = "##backdrop." + id_;
  ImGui::Begin(backdrop_name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleVar(3);
  bring_current_to_front();
  Painter::window().rect_filled(screen, {}, backdrop_);
  ImGui::SetCursorScreenPos(ImVec2(screen.x0, screen.y0));
  // Spans the whole screen to catch clicks meant for what lies beneath. ImGui asserts on a
  // zero-sized button, hence the minimum of 1.
  out.backdrop_clicked =
      ImGui::InvisibleButton("##backdrop", ImVec2(std::max(screen.width(), 1.0f), std::max(screen.height(), 1.0f)));
  ImGui::End();

  // Both numbers must be positive for a fixed size: 400 x 0 is fitted to the content.
  const bool fitted = !(width_ > 0 && height_ > 0);
  if (!fitted) ImGui::SetNextWindowSize(ImVec2(width_, height_));
  if (pos_) {
    ImGui::SetNextWindowPos(*pos_);
  } else {
    ImGui::SetNextWindowPos(ImVec2((screen.x0 + screen.x1) * 0.5f, (screen.y0 + screen.y1) * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
  }
  push_layer_style(v, margin_);
  const std::string name = "##modal." + id_;
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize |
                   (fitted ? ImGuiWindowFlags_AlwaysAutoResize : ImGuiWindowFlags_None));
  pop_layer_style();
  bring_current_to_front();
  // Only when the window appears; focusing it on every frame would take the keyboard away from a
  // layer opened above it.
  if (ImGui::IsWindowAppearing()) ImGui::FocusWindow(ImGui::GetCurrentWindow());
  if (content) content();
  out.rect = window_rect();
  ImGui::End();

  // Escape belongs to the topmost modal: the others leave the press alone.
  if (out.topmost && ctx.consume_key(Key::Escape)) out.escape = true;
  out.close_requested = out.backdrop_clicked || out.escape;
  return out;
}

// Call this while `open` is false too: that call forgets the rectangle, so a popup reopened
// elsewhere is not tested against its old place.
PopupResponse popup(Context& ctx, std::string_view id, bool& open, ImVec2 anchor,
                    const std::function<void()>& content) {
  PopupResponse out;
  const WidgetId key = with_word(text_id(id), "popup_rect");
  if (!open) {
    ctx.memory().remove(key);
    return out;
  }
  const ImGuiIO& io = ImGui::GetIO();
  // No rectangle is stored yet on the first open frame, so the click that opened the popup does
  // not close it at once.
  if (const Rect* last = ctx.memory().get<Rect>(key)) {
    for (int b = 0; b < 3; ++b) {
      if (io.MouseClicked[b] && !last->contains(io.MousePos.x, io.MousePos.y)) {
        open = false;
        out.closed = true;
        ctx.memory().remove(key);
        return out;
      }
    }
  }
  const Visuals& v = ctx.visuals();
  ImGui::SetNextWindowPos(anchor);
  push_layer_style(v, Margin::same(6));
  const std::string name = "##popup." + std::string(id);
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
  pop_layer_style();
  bring_current_to_front();
  if (content) content();
  out.rect = window_rect();
  ImGui::End();
  ctx.memory().insert(key, out.rect);
  return out;
}

void tooltip(std::string_view text) {
  ImGui::BeginTooltip();
  // Wraps at 30 times the font size: 390 for a 13-pixel font.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
  // Draws the text as it is, percent signs included; the end pointer means it need not be
  // zero-terminated.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Refers to the item submitted last, so call it right after that widget.
void hover_text(std::string_view text) {
  if (ImGui::IsItemHovered()) tooltip(text);
}

Rect anchored_area(Context& ctx, std::string_view id, Corner corner, ImVec2 offset,
                   const std::function<void()>& content, bool framed) {
  const Rect screen = viewport_rect();
  // `pivot` is the point of the area that lands on `pos`, so growing content extends inwards. With
  // the right edge of the screen at 800, TopRight and an offset of 10 put the area's right edge at
  // 790.
  ImVec2 pos, pivot;
  switch (corner) {
    case Corner::TopLeft:
      pos = ImVec2(screen.x0 + offset.x, screen.y0 + offset.y);
      pivot = ImVec2(0, 0);
      break;
    case Corner::TopRight:
      pos = ImVec2(screen.x1 - offset.x, screen.y0 + offset.y);
      pivot = ImVec2(1, 0);
      break;
    case Corner::BottomLeft:
      pos = ImVec2(screen.x0 + offset.x, screen.y1 - offset.y);
      pivot = ImVec2(0, 1);
      break;
    case Corner::BottomRight:
      pos = ImVec2(screen.x1 - offset.x, screen.y1 - offset.y);
      pivot = ImVec2(1, 1);
      break;
  }
  ImGui::SetNextWindowPos(pos, ImGuiCond_Always, pivot);
  const Visuals& v = ctx.visuals();
  push_layer_style(v, framed ? Margin::same(8) : Margin::same(0));
  const std::string name = "##area." + std::string(id);
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                   (framed ? ImGuiWindowFlags_None : ImGuiWindowFlags_NoBackground));
  pop_layer_style();
  bring_current_to_front();
  if (content) content();
  const Rect r = window_rect();
  ImGui::End();
  return r;
}

}  // namespace vessarin::ui
