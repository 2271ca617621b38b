// Framed boxes and rows: the one implementation the panels and the
// transcript draw their boxes, chips and button rows with.
//
// A Frame draws its content inside inner margins, then paints its fill,
// stroke and corner radius behind the content into a placeholder kept before
// the content was drawn, so the box fits the measured content exactly.
// A Row places items left to right, right to left (the first item ends at
// the right edge of the available region) or left to right wrapping onto new
// lines; an item whose width is not given is placed by the width it had the
// frame before (measured each frame, a change asks for a repaint).
#pragma once

#include <imgui.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"
#include "ui/painter.hpp"

namespace vessarin::ui {

struct Margin {
  float left = 0, right = 0, top = 0, bottom = 0;
  static constexpr Margin same(float m) { return {m, m, m, m}; }
  // `x` left and right, `y` above and below.
  static constexpr Margin symmetric(float x, float y) { return {x, x, y, y}; }
  float sum_x() const { return left + right; }
  float sum_y() const { return top + bottom; }
};

struct FrameResponse {
  Rect rect;     // the whole box, stroke included
  Rect content;  // the content as measured
  bool hovered = false;
};

struct Frame {
  Margin inner;                       // between the box's edge and its content
  Color32 fill = Color32::transparent();
  Stroke stroke;                      // drawn inside the box's edge
  CornerRadii radius;
  // The box's outer width; not a positive number: the content's width plus
  // the margins. With a width the content's available region ends at the
  // inner right edge (right-to-left rows inside end at the right margin).
  float width = NAN;
  float min_width = 0;
  float min_height = 0;

  static Frame none() { return {}; }
  Frame& margins(Margin m) { inner = m; return *this; }
  Frame& filled(Color32 c) { fill = c; return *this; }
  Frame& stroked(Stroke s) { stroke = s; return *this; }
  Frame& rounded(float r) { radius = CornerRadii::same(r); return *this; }
  Frame& rounded(CornerRadii r) { radius = r; return *this; }
  Frame& fixed_width(float w) { width = w; return *this; }

  // Draws `content` in the box at the cursor and takes the box's space.
  FrameResponse show(const std::function<void()>& content) const;
};

// The available region's right edge narrowed to `right` (screen x) while the
// object lives, so that widgets, wrapping and rows inside end there.
class RightEdgeScope {
 public:
  explicit RightEdgeScope(float right);
  ~RightEdgeScope();
  RightEdgeScope(const RightEdgeScope&) = delete;
  RightEdgeScope& operator=(const RightEdgeScope&) = delete;

 private:
  float content_max_x_ = 0, work_max_x_ = 0;
  bool active_ = false;
};

enum class RowLayout { LeftToRight, RightToLeft, Wrapping };

class Row {
 public:
  // `spacing` between items (and between wrapped lines); not a number: the
  // style's item spacing. The row starts at the cursor and spans the
  // available width.
  Row(Context& ctx, WidgetId id, RowLayout layout, float spacing = NAN);
  ~Row();
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;

  // One item drawn by `draw`, `width` points wide when known (a button's
  // width from measure_button); not a number: the width measured last frame.
  // Returns the item's rectangle as drawn.
  Rect item(float width, const std::function<void()>& draw);
  Rect item(const std::function<void()>& draw) { return item(NAN, draw); }
  // Ends the row: its space is taken and the cursor goes below it. Runs once
  // (the destructor calls it when the caller did not).
  Rect finish();

  // The space left on the current line (points).
  float remaining_width() const;

 private:
  Context& ctx_;
  WidgetId id_;
  RowLayout layout_;
  float spacing_x_, spacing_y_;
  ImVec2 origin_;
  float left_, right_;
  float x_;           // next item's left (LTR, wrapping) or right (RTL) edge
  float line_top_;
  float line_height_ = 0;
  float max_x_;
  float min_x_;
  std::size_t index_ = 0;
  std::vector<float> widths_;  // measured this frame
  bool finished_ = false;
  bool misplaced_ = false;  // an item's guessed width was wrong
};

// The width of ImGui::Button(label) in the current style and font.
float measure_button(const char* label);

}  // namespace vessarin::ui
