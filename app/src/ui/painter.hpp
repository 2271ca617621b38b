// Painter helpers over a toolkit draw list: rounded rectangles with a radius
// per corner, strokes, lines, circles, convex polygons, images with a UV
// crop, soft shadows, icon glyphs placed by an alignment, and placeholders:
// a place in the draw order kept before some content is drawn and filled once
// the content is measured (a frame's background behind content whose size is
// known only afterwards).
#pragma once

#include <imgui.h>

#include <cstddef>
#include <span>

#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::ui {

// Corner radii in points: top-left, top-right, bottom-left, bottom-right.
struct CornerRadii {
  float nw = 0, ne = 0, sw = 0, se = 0;
  static constexpr CornerRadii same(float r) { return {r, r, r, r}; }
  bool operator==(const CornerRadii&) const = default;
};

struct Stroke {
  float width = 0;
  Color32 color = Color32::transparent();
  bool visible() const { return width > 0 && !color.is_transparent(); }
  bool operator==(const Stroke&) const = default;
};

// Where a box goes relative to a point: each axis 0 (start), 0.5 (centre) or 1 (end).
struct Align2 {
  float x = 0, y = 0;
  static constexpr Align2 left_top() { return {0, 0}; }
  static constexpr Align2 left_center() { return {0, 0.5f}; }
  static constexpr Align2 center_center() { return {0.5f, 0.5f}; }
  static constexpr Align2 right_center() { return {1, 0.5f}; }
  static constexpr Align2 right_top() { return {1, 0}; }
  static constexpr Align2 left_bottom() { return {0, 1}; }
  static constexpr Align2 right_bottom() { return {1, 1}; }
  // The rectangle of `size` placed at `pos` by this alignment.
  Rect place(ImVec2 pos, ImVec2 size) const;
};

// A soft shadow: the rectangle grown by `spread`, blurred over `blur` points.
struct Shadow {
  ImVec2 offset{0, 0};
  float blur = 0;
  float spread = 0;
  Color32 color = Color32::transparent();
};

// A kept place in a draw list's order (see Painter::placeholder).
struct Placeholder {
  ImDrawList* list = nullptr;
  unsigned int index_start = 0;  // the draw list's index count when it was kept
};

class Painter {
 public:
  explicit Painter(ImDrawList* list) : dl_(list) {}
  // The current toolkit window's draw list.
  static Painter window();
  ImDrawList* list() const { return dl_; }

  void rect_filled(const Rect& r, const CornerRadii& radii, Color32 fill) const;
  // The stroke lies inside the rectangle: its outer edge is the rectangle's.
  void rect_stroke(const Rect& r, const CornerRadii& radii, const Stroke& stroke) const;
  void line(ImVec2 a, ImVec2 b, const Stroke& stroke) const;
  void polyline(std::span<const ImVec2> points, const Stroke& stroke, bool closed = false) const;
  void circle_filled(ImVec2 centre, float radius, Color32 fill) const;
  void circle_stroke(ImVec2 centre, float radius, const Stroke& stroke) const;
  // Points in clockwise order on screen (y down) for a smooth edge.
  void convex_polygon(std::span<const ImVec2> points, Color32 fill, const Stroke& stroke = {}) const;
  // `uv` is the crop of the texture in 0..1 texture coordinates.
  void image(ImTextureID texture, const Rect& r, const Rect& uv = Rect{0, 0, 1, 1}, Color32 tint = Color32::rgb(255, 255, 255),
             const CornerRadii& radii = {}) const;
  void shadow(const Rect& r, const CornerRadii& radii, const Shadow& shadow) const;
  // Encodes `code_point` as UTF-8, lays it out in `font` at `size` points,
  // places its box by `align` at `pos` and paints it in `color`; an empty
  // layout paints nothing. Returns the painted box (empty when nothing was painted).
  Rect paint_icon_glyph(ImVec2 pos, Align2 align, char32_t code_point, ImFont* font, float size, Color32 color) const;

  // Keeps the current place in the draw order: shapes painted later by
  // fill_placeholder land there, behind what was drawn between the two calls.
  Placeholder placeholder() const;
  // Runs `paint` (which paints with this painter) and moves what it painted
  // to the kept place. A placeholder of another draw list, or one whose
  // place is gone (the list was reset), paints on top instead.
  template <class Paint>
  void fill_placeholder(const Placeholder& p, Paint&& paint) const {
    const unsigned int shapes_start = static_cast<unsigned int>(dl_->IdxBuffer.Size);
    paint();
    move_to_placeholder(p, shapes_start);
  }

 private:
  void path_rounded_rect(const Rect& r, const CornerRadii& radii) const;
  void move_to_placeholder(const Placeholder& p, unsigned int shapes_start) const;
  ImDrawList* dl_;
};

}  // namespace vessarin::ui
