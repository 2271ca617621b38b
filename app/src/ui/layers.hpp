// Layers above the regions: modal windows over a dimmed backdrop (a backdrop
// click or Escape asks to close the topmost one only), popups that close on a
// click outside them, tooltips, and floating areas anchored to a corner of
// the window (the in-window form of a secondary window). Later calls in a
// frame are drawn above earlier ones.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"

namespace vessarin::ui {

struct ModalResponse {
  Rect rect;                    // the modal window
  bool close_requested = false;  // a backdrop click, or Escape on the topmost modal
  bool backdrop_clicked = false;
  bool escape = false;
  bool topmost = false;         // it was the topmost modal the frame before
};

class Modal {
 public:
  explicit Modal(std::string id) : id_(std::move(id)) {}
  // The window's size; not positive numbers: fitted to the content.
  Modal& size(float width, float height) {
    width_ = width;
    height_ = height;
    return *this;
  }
  // The window's top-left corner; default: centred in the window.
  Modal& position(ImVec2 top_left) {
    pos_ = top_left;
    return *this;
  }
  Modal& backdrop(Color32 dim) {
    backdrop_ = dim;
    return *this;
  }
  Modal& margin(Margin m) {
    margin_ = m;
    return *this;
  }
  // Draws the backdrop and the window with `content`; call every frame the modal is open.
  ModalResponse show(Context& ctx, const std::function<void()>& content) const;

 private:
  std::string id_;
  float width_ = 0, height_ = 0;
  std::optional<ImVec2> pos_;
  Color32 backdrop_ = Color32::rgba(0, 0, 0, 120);
  Margin margin_ = Margin::same(12);
};

struct PopupResponse {
  Rect rect;
  bool closed = false;  // closed this frame by a click outside it
};

// A popup at `anchor` (its top-left) while `open`; a pointer press outside
// the popup's rectangle closes it (clears `open`) before it is drawn.
PopupResponse popup(Context& ctx, std::string_view id, bool& open, ImVec2 anchor,
                    const std::function<void()>& content);

// A tooltip with `text` at the pointer this frame.
void tooltip(std::string_view text);
// The tooltip when the last item is hovered.
void hover_text(std::string_view text);

enum class Corner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };

// A floating area whose `corner` sits `offset` points inside the same corner
// of the window, fitted to its content, drawn above the regions. Returns its
// rectangle (as last measured).
Rect anchored_area(Context& ctx, std::string_view id, Corner corner, ImVec2 offset,
                   const std::function<void()>& content, bool framed = true);

}  // namespace vessarin::ui
