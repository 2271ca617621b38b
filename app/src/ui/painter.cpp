#include "ui/painter.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/fonts.hpp"
#include "util/text.hpp"

namespace vessarin::ui {

namespace {

float sane_radius(float r, float limit) {
  if (!(r > 0)) return 0;  // negative and NaN
  return std::min(r, limit);
}

CornerRadii limited_radii(const Rect& r, const CornerRadii& radii) {
  const float limit = std::max(0.0f, std::min(r.width(), r.height()) * 0.5f);
  return {sane_radius(radii.nw, limit), sane_radius(radii.ne, limit), sane_radius(radii.sw, limit),
          sane_radius(radii.se, limit)};
}

bool usable_rect(const Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1) && r.x1 > r.x0 &&
         r.y1 > r.y0;
}

// Splits the command holding index `at` so that a command starts exactly
// there; returns the index of that command (CmdBuffer.Size when `at` is the end).
int split_draw_cmd_at(ImDrawList* dl, unsigned int at) {
  for (int i = 0; i < dl->CmdBuffer.Size; ++i) {
    ImDrawCmd& c = dl->CmdBuffer[i];
    if (c.IdxOffset == at) return i;
    if (c.IdxOffset < at && at < c.IdxOffset + c.ElemCount) {
      ImDrawCmd tail = c;
      tail.IdxOffset = at;
      tail.ElemCount = c.IdxOffset + c.ElemCount - at;
      c.ElemCount = at - c.IdxOffset;
      dl->CmdBuffer.insert(dl->CmdBuffer.Data + i + 1, tail);
      return i + 1;
    }
  }
  return dl->CmdBuffer.Size;
}

}  // namespace

Rect Align2::place(ImVec2 pos, ImVec2 size) const {
  const float x0 = pos.x - size.x * x;
  const float y0 = pos.y - size.y * y;
  return Rect{x0, y0, x0 + size.x, y0 + size.y};
}

Painter Painter::window() { return Painter(ImGui::GetWindowDrawList()); }

void Painter::path_rounded_rect(const Rect& r, const CornerRadii& radii) const {
  const CornerRadii c = limited_radii(r, radii);
  // Clockwise on screen from the top-left corner, as the smooth fill wants.
  auto corner = [&](float radius, float cx, float cy, int a_min, int a_max, ImVec2 sharp) {
    if (radius > 0) {
      dl_->PathArcToFast(ImVec2(cx, cy), radius, a_min, a_max);
    } else {
      dl_->PathLineTo(sharp);
    }
  };
  corner(c.nw, r.x0 + c.nw, r.y0 + c.nw, 6, 9, ImVec2(r.x0, r.y0));
  corner(c.ne, r.x1 - c.ne, r.y0 + c.ne, 9, 12, ImVec2(r.x1, r.y0));
  corner(c.se, r.x1 - c.se, r.y1 - c.se, 0, 3, ImVec2(r.x1, r.y1));
  corner(c.sw, r.x0 + c.sw, r.y1 - c.sw, 3, 6, ImVec2(r.x0, r.y1));
}

void Painter::rect_filled(const Rect& r, const CornerRadii& radii, Color32 fill) const {
  if (!usable_rect(r) || fill.is_transparent()) return;
  if (radii == CornerRadii{}) {
    dl_->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), fill.packed());
    return;
  }
  path_rounded_rect(r, radii);
  dl_->PathFillConvex(fill.packed());
}

void Painter::rect_stroke(const Rect& r, const CornerRadii& radii, const Stroke& stroke) const {
  if (!usable_rect(r) || !stroke.visible() || !std::isfinite(stroke.width)) return;
  const float h = stroke.width * 0.5f;
  const Rect inner{r.x0 + h, r.y0 + h, r.x1 - h, r.y1 - h};
  if (!usable_rect(inner)) {
    rect_filled(r, radii, stroke.color);
    return;
  }
  const CornerRadii shrunk{std::max(0.0f, radii.nw - h), std::max(0.0f, radii.ne - h), std::max(0.0f, radii.sw - h),
                           std::max(0.0f, radii.se - h)};
  path_rounded_rect(inner, shrunk);
  dl_->PathStroke(stroke.color.packed(), ImDrawFlags_Closed, stroke.width);
}

void Painter::line(ImVec2 a, ImVec2 b, const Stroke& stroke) const {
  if (!stroke.visible()) return;
  dl_->AddLine(a, b, stroke.color.packed(), stroke.width);
}

void Painter::polyline(std::span<const ImVec2> points, const Stroke& stroke, bool closed) const {
  if (!stroke.visible() || points.size() < 2) return;
  dl_->AddPolyline(points.data(), static_cast<int>(points.size()), stroke.color.packed(),
                   closed ? ImDrawFlags_Closed : ImDrawFlags_None, stroke.width);
}

void Painter::circle_filled(ImVec2 centre, float radius, Color32 fill) const {
  if (!(radius > 0) || fill.is_transparent()) return;
  dl_->AddCircleFilled(centre, radius, fill.packed());
}

void Painter::circle_stroke(ImVec2 centre, float radius, const Stroke& stroke) const {
  if (!(radius > 0) || !stroke.visible()) return;
  dl_->AddCircle(centre, radius, stroke.color.packed(), 0, stroke.width);
}

void Painter::convex_polygon(std::span<const ImVec2> points, Color32 fill, const Stroke& stroke) const {
  if (points.size() < 3) return;
  if (!fill.is_transparent()) dl_->AddConvexPolyFilled(points.data(), static_cast<int>(points.size()), fill.packed());
  polyline(points, stroke, true);
}

void Painter::image(ImTextureID texture, const Rect& r, const Rect& uv, Color32 tint, const CornerRadii& radii) const {
  if (!usable_rect(r)) return;
  const ImVec2 a(r.x0, r.y0), b(r.x1, r.y1), uva(uv.x0, uv.y0), uvb(uv.x1, uv.y1);
  if (radii == CornerRadii{}) {
    dl_->AddImage(texture, a, b, uva, uvb, tint.packed());
    return;
  }
  // The rounded outline filled with the texture mapped linearly over the rectangle.
  const bool push = texture != dl_->_CmdHeader.TextureId;
  if (push) dl_->PushTextureID(texture);
  const int vtx_start = dl_->VtxBuffer.Size;
  path_rounded_rect(r, radii);
  dl_->PathFillConvex(tint.packed());
  ImGui::ShadeVertsLinearUV(dl_, vtx_start, dl_->VtxBuffer.Size, a, b, uva, uvb, true);
  if (push) dl_->PopTextureID();
}

void Painter::shadow(const Rect& r, const CornerRadii& radii, const Shadow& s) const {
  if (!usable_rect(r) || s.color.is_transparent()) return;
  const float blur = std::isfinite(s.blur) ? std::max(0.0f, s.blur) : 0.0f;
  const float spread = std::isfinite(s.spread) ? s.spread : 0.0f;
  const Rect base{r.x0 + s.offset.x - spread, r.y0 + s.offset.y - spread, r.x1 + s.offset.x + spread,
                  r.y1 + s.offset.y + spread};
  if (!usable_rect(base)) return;
  if (blur <= 0) {
    rect_filled(base, radii, s.color);
    return;
  }
  // One mesh: the colour's alpha inside the base shrunk by half the blur,
  // falling to none at the base grown by half the blur. Each pixel is
  // blended once, so a faint shadow still darkens a nearly black
  // background (thin layers added up would each round away there).
  const float half = blur * 0.5f;
  const float cx = (base.x0 + base.x1) * 0.5f, cy = (base.y0 + base.y1) * 0.5f;
  const Rect inner{std::min(base.x0 + half, cx), std::min(base.y0 + half, cy), std::max(base.x1 - half, cx),
                   std::max(base.y1 - half, cy)};
  const Rect outer{base.x0 - half, base.y0 - half, base.x1 + half, base.y1 + half};
  const CornerRadii limited = limited_radii(base, radii);
  constexpr int kArc = 8;  // segments per corner
  constexpr int kRing = 4 * (kArc + 1);
  std::vector<ImVec2> in, out;
  in.reserve(kRing);
  out.reserve(kRing);
  // Corners clockwise on screen from the top left; each arc's angles in
  // quarter turns, with y pointing down.
  struct Corner {
    float radius;
    bool right, bottom;
    float from;
  };
  const Corner corners[4] = {{limited.nw, false, false, 2.0f},
                             {limited.ne, true, false, 3.0f},
                             {limited.se, true, true, 0.0f},
                             {limited.sw, false, true, 1.0f}};
  const auto arc = [](std::vector<ImVec2>& ring, const Rect& box, const Corner& c, float radius) {
    radius = std::max(0.0f, std::min(radius, std::min(box.width(), box.height()) * 0.5f));
    const float ox = c.right ? box.x1 - radius : box.x0 + radius;
    const float oy = c.bottom ? box.y1 - radius : box.y0 + radius;
    for (int j = 0; j <= kArc; ++j) {
      const float a = (c.from + static_cast<float>(j) / kArc) * IM_PI * 0.5f;
      ring.emplace_back(ox + std::cos(a) * radius, oy + std::sin(a) * radius);
    }
  };
  for (const Corner& c : corners) {
    arc(in, inner, c, c.radius - half);
    arc(out, outer, c, c.radius + half);
  }
  const ImU32 full = s.color.packed();
  Color32 none = s.color;
  none.a = 0;
  const ImU32 clear = none.packed();
  const ImVec2 uv = dl_->_Data->TexUvWhitePixel;
  dl_->PrimReserve(3 * (kRing - 2) + 6 * kRing, 2 * kRing);
  const unsigned int first = dl_->_VtxCurrentIdx;
  for (const ImVec2& p : in) dl_->PrimWriteVtx(p, uv, full);
  for (const ImVec2& p : out) dl_->PrimWriteVtx(p, uv, clear);
  const auto idx = [&](int i) { dl_->PrimWriteIdx(static_cast<ImDrawIdx>(first + static_cast<unsigned int>(i))); };
  for (int i = 1; i + 1 < kRing; ++i) {
    idx(0);
    idx(i);
    idx(i + 1);
  }
  for (int i = 0; i < kRing; ++i) {
    const int next = (i + 1) % kRing;
    idx(i);
    idx(kRing + i);
    idx(kRing + next);
    idx(i);
    idx(kRing + next);
    idx(next);
  }
}

Rect Painter::paint_icon_glyph(ImVec2 pos, Align2 align, char32_t code_point, ImFont* font, float size,
                               Color32 color) const {
  if (!font) font = ImGui::GetFont();
  if (!(size > 0)) size = font->FontSize;
  font = font_with_glyph(font, code_point, size);
  std::string utf8;
  text::append_utf8(utf8, code_point);
  const ImVec2 box = font->CalcTextSizeA(size, FLT_MAX, 0.0f, utf8.data(), utf8.data() + utf8.size());
  if (utf8.empty() || !(box.x > 0) || !(box.y > 0)) return Rect{};
  const Rect placed = align.place(pos, box);
  dl_->AddText(font, size, ImVec2(placed.x0, placed.y0), color.packed(), utf8.data(), utf8.data() + utf8.size());
  return placed;
}

Placeholder Painter::placeholder() const {
  return Placeholder{dl_, static_cast<unsigned int>(dl_->IdxBuffer.Size)};
}

void Painter::move_to_placeholder(const Placeholder& p, unsigned int shapes_start) const {
  const auto end = static_cast<unsigned int>(dl_->IdxBuffer.Size);
  if (p.list != dl_ || p.index_start > shapes_start || shapes_start > end) return;
  if (shapes_start == end || p.index_start == shapes_start) return;  // nothing painted, or nothing to go behind
  // Commands boundaries at the kept place and where the shapes start; then
  // the shapes' indices and commands move in front of the content's. Each
  // command keeps its clip, texture and vertex offset, so moving whole
  // commands keeps every triangle as it was, only earlier in the order.
  const int cmd_content = split_draw_cmd_at(dl_, p.index_start);
  const int cmd_shapes = split_draw_cmd_at(dl_, shapes_start);
  if (cmd_content >= cmd_shapes || cmd_shapes >= dl_->CmdBuffer.Size) return;
  auto* idx = dl_->IdxBuffer.Data;
  std::rotate(idx + p.index_start, idx + shapes_start, idx + end);
  auto* cmds = dl_->CmdBuffer.Data;
  std::rotate(cmds + cmd_content, cmds + cmd_shapes, cmds + dl_->CmdBuffer.Size);
  unsigned int offset = p.index_start;
  for (int i = cmd_content; i < dl_->CmdBuffer.Size; ++i) {
    dl_->CmdBuffer[i].IdxOffset = offset;
    offset += dl_->CmdBuffer[i].ElemCount;
  }
  // What is drawn next goes into a fresh command made from the list's
  // current header (the last command now belongs to the content).
  dl_->AddDrawCmd();
}

}  // namespace vessarin::ui
