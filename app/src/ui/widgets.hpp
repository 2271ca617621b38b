// Our widgets, drawn from the visuals: icon and frameless buttons, links, selectable
// rows, check boxes and radio buttons, single- and multi-line text fields
// with a hint and a focus request, scroll areas that stick to the bottom or
// open at an offset and report their geometry, and virtual lists of
// fixed-height rows capped at 500 rows until "Show {} more" is pressed.
// Clickable widgets show the pointing hand while hovered.
#pragma once

#include <imgui.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/context.hpp"
#include "ui/fonts.hpp"

namespace vessarin::ui {

struct ButtonResponse {
  bool clicked = false;
  bool hovered = false;
  Rect rect;
};

// A square frameless button showing the icon `glyph` (a code point of the
// icon font) at `size` points; hovered, it gets the hovered weak fill.
ButtonResponse icon_button(Context& ctx, std::string_view id, char32_t glyph, float size = 16,
                           std::string_view hover = {});

// A text-only button: the text in the widget's foreground, no fill.
ButtonResponse frameless_button(Context& ctx, std::string_view label);

// A link: the text in the hyperlink colour, underlined while hovered, the
// pointing hand over it; `hover` (when given) as its tooltip. Clicked: true
// once; the caller opens the target.
ButtonResponse hyperlink(Context& ctx, std::string_view label, std::string_view hover = {});

// A 1-point line `width` points long at the cursor, in the separator colour
// (the non-interactive widget stroke), taking one point of height.
void horizontal_rule(Context& ctx, float width);

// A full-width row of `height` points: the selection fill when `selected`,
// the hovered fill while hovered. Clicked: true once.
ButtonResponse selectable_row(Context& ctx, std::string_view label, bool selected, float height = 24);

bool checkbox(Context& ctx, std::string_view label, bool& value);
// A radio button, filled when `active`; true when clicked.
bool radio(Context& ctx, std::string_view label, bool active);

struct TextFieldOptions {
  std::string hint;         // shown in the weak text colour while empty
  float width = NAN;        // not a positive number: the available width
  bool multiline = false;
  float height = NAN;       // multi-line: not a positive number: four lines
  bool request_focus = false;  // take the keyboard focus this frame
  bool submit_on_enter = true;  // single-line: Enter submits
  // `text` was replaced from outside: a field being edited drops its own
  // copy of the text and shows the new one.
  bool text_replaced = false;
  // While the field is edited its caret goes to the end of the text.
  bool caret_to_end = false;
  // Multi-line, being edited: after this frame's keys the field hands its
  // text over (`taken`) and is left empty, still in edit, so keys that
  // follow at once (the next prompt typed after a send) land in it.
  bool empty_after = false;
};

struct TextFieldResponse {
  bool changed = false;
  bool submitted = false;  // single-line: Enter pressed in it
  bool focused = false;
  Rect rect;
  std::optional<std::string> taken;  // the text an `empty_after` field handed over
};

TextFieldResponse text_field(Context& ctx, std::string_view id, std::string& text, const TextFieldOptions& options = {});

struct ScrollAreaOptions {
  float height = NAN;  // not a positive number: the available height
  float width = NAN;   // not a positive number: the available width
  // Follows the end of the content while it is scrolled to the end (new
  // content keeps the end in view); scrolling up releases it.
  bool stick_to_bottom = false;
  // The offset the area opens at (once, the first frame it is shown).
  std::optional<float> initial_offset;
};

struct ScrollResponse {
  float offset = 0;           // points scrolled from the top
  float content_height = 0;   // the content's full height
  float viewport_height = 0;  // the visible height
  Rect rect;
};

ScrollResponse scroll_area(Context& ctx, std::string_view id, const ScrollAreaOptions& options,
                           const std::function<void()>& content);

// The rows a virtual list shows before its "Show {} more" button.
inline constexpr std::size_t kVirtualListCap = 500;

struct VirtualListResponse {
  std::size_t shown = 0;       // rows in the list now (the cap or all)
  std::size_t hidden = 0;      // rows behind "Show {} more"
  std::size_t first_drawn = 0;  // the rows drawn this frame: [first_drawn, end_drawn)
  std::size_t end_drawn = 0;
  bool show_more_clicked = false;
  Rect show_more_rect;  // the button, when there is one
};

// Rows 0..count-1 of `row_height` points, only those in view drawn by
// `row(index)`. Past the cap a button "Show {} more" ({} = the rows it
// reveals, at most 500) raises the cap by 500.
VirtualListResponse virtual_list(Context& ctx, std::string_view id, std::size_t count, float row_height,
                                 const std::function<void(std::size_t)>& row);

// "Show {} more" for `n` rows.
std::string show_more_label(std::size_t n);

}  // namespace vessarin::ui
