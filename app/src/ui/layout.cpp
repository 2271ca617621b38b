/*
 * Lays out boxes and rows around content whose size is known only once it has been drawn. Both
 * wrap the content in an ImGui group, read its rectangle back, then return the cursor to their
 * origin and submit one Dummy for the space used. A box settles its size within the frame; a row
 * carries measured widths to the next frame in the context's memory, matched by item index, so its
 * items should keep their order between frames.
 */
#include "ui/layout.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace vessarin::ui {

namespace {

bool positive_finite(float v) { return std::isfinite(v) && v > 0; }

Rect last_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return Rect{a.x, a.y, b.x, b.y};
}

// Shifts the vertices drawn since `vtx_start` by (dx, 0).
void shift_vertices_x(ImDrawList* dl, int vtx_start, float dx) {
  if (dx == 0 || !std::isfinite(dx)) return;
  for (int i = vtx_start; i < dl->VtxBuffer.Size; ++i) dl->VtxBuffer[i].pos.x += dx;
}

}  // namespace

// Edits the current window's rectangles in place, and the destructor looks the window up again, so
// the scope must end inside the window it began in.
RightEdgeScope::RightEdgeScope(float right) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  if (!w || !std::isfinite(right)) return;
  active_ = true;
  content_max_x_ = w->ContentRegionRect.Max.x;
  work_max_x_ = w->WorkRect.Max.x;
  // Never past the window's own edge, never left of the region's start.
  const float r = std::clamp(right, std::min(w->ContentRegionRect.Min.x, content_max_x_), content_max_x_);
  w->ContentRegionRect.Max.x = r;
  w->WorkRect.Max.x = std::min(work_max_x_, r);
}

RightEdgeScope::~RightEdgeScope() {
  if (!active_) return;
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->ContentRegionRect.Max.x = content_max_x_;
  w->WorkRect.Max.x = work_max_x_;
}

FrameResponse Frame::show(const std::function<void()>& content) const {
  const Painter painter = Painter::window();
  const Placeholder background = painter.placeholder();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const Margin m{std::max(0.0f, std::isfinite(inner.left) ? inner.left : 0.0f),
                 std::max(0.0f, std::isfinite(inner.right) ? inner.right : 0.0f),
                 std::max(0.0f, std::isfinite(inner.top) ? inner.top : 0.0f),
                 std::max(0.0f, std::isfinite(inner.bottom) ? inner.bottom : 0.0f)};
  const bool fixed = positive_finite(width);
  ImGui::SetCursorScreenPos(ImVec2(origin.x + m.left, origin.y + m.top));
  Rect measured;
  {
    // Destroyed at the closing brace, which puts the old right edge back before the box submits
    // its own Dummy.
    std::optional<RightEdgeScope> edge;
    if (fixed) edge.emplace(origin.x + width - m.right);
    ImGui::BeginGroup();
    if (content) content();
    ImGui::EndGroup();
    measured = last_item_rect();
  }
  // An empty content measures from the inner corner.
  const float content_w = std::max(0.0f, measured.x1 - (origin.x + m.left));
  const float content_h = std::max(0.0f, measured.y1 - (origin.y + m.top));
  // A fixed width does not grow with wider content, but min_width still applies to it. Content 80
  // wide with side margins of 10 gives 100, which a min_width of 120 raises to 120.
  float w = fixed ? width : content_w + m.sum_x();
  float h = content_h + m.sum_y();
  if (positive_finite(min_width)) w = std::max(w, min_width);
  if (positive_finite(min_height)) h = std::max(h, min_height);
  FrameResponse out;
  out.rect = Rect{origin.x, origin.y, origin.x + w, origin.y + h};
  out.content = Rect{origin.x + m.left, origin.y + m.top, origin.x + m.left + content_w, origin.y + m.top + content_h};
  painter.fill_placeholder(background, [&] {
    painter.rect_filled(out.rect, radius, fill);
    painter.rect_stroke(out.rect, radius, stroke);
  });
  // The group left the cursor below the content. Going back lets the Dummy cover the whole box, so
  // the hover test includes the margins.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(w, h));
  out.hovered = ImGui::IsItemHovered();
  return out;
}

Row::Row(Context& ctx, WidgetId id, RowLayout layout, float spacing) : ctx_(ctx), id_(id), layout_(layout) {
  const ImGuiStyle& style = ImGui::GetStyle();
  spacing_x_ = std::isfinite(spacing) && spacing >= 0 ? spacing : style.ItemSpacing.x;
  spacing_y_ = std::isfinite(spacing) && spacing >= 0 ? spacing : style.ItemSpacing.y;
  origin_ = ImGui::GetCursorScreenPos();
  left_ = origin_.x;
  right_ = left_ + std::max(0.0f, ImGui::GetContentRegionAvail().x);
  x_ = layout_ == RowLayout::RightToLeft ? right_ : left_;
  line_top_ = origin_.y;
  max_x_ = left_;
  min_x_ = right_;
}

Row::~Row() { finish(); }

float Row::remaining_width() const {
  if (layout_ == RowLayout::RightToLeft) return std::max(0.0f, x_ - left_);
  return std::max(0.0f, right_ - x_);
}

Rect Row::item(float width, const std::function<void()>& draw) {
  if (finished_) return Rect{};
  const auto* remembered = ctx_.memory().get<std::vector<float>>(with_word(id_, "row_widths"));
  float guess = width;
  if (!(std::isfinite(guess) && guess >= 0)) {
    guess = remembered && index_ < remembered->size() ? (*remembered)[index_] : 0.0f;
  }
  // Told from the position, not the index, so after an item that measured no width the next one
  // still counts as first and adds no spacing.
  const bool first_on_line = layout_ == RowLayout::RightToLeft ? x_ >= right_ : x_ <= left_;
  if (!first_on_line) x_ += layout_ == RowLayout::RightToLeft ? -spacing_x_ : spacing_x_;
  // The first item of a line never wraps, however wide, so no empty line arises. With right_ 200,
  // x_ 128 after spacing and a guess of 80, the item would end at 208 and moves down.
  if (layout_ == RowLayout::Wrapping && !first_on_line && x_ + guess > right_) {
    line_top_ += line_height_ + spacing_y_;
    line_height_ = 0;
    x_ = left_;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const int vtx_start = dl->VtxBuffer.Size;
  const float x0 = layout_ == RowLayout::RightToLeft ? x_ - guess : x_;
  ImGui::SetCursorScreenPos(ImVec2(x0, line_top_));
  ImGui::BeginGroup();
  if (draw) draw();
  ImGui::EndGroup();
  Rect r = last_item_rect();
  const float actual = std::max(0.0f, r.width());
  if (layout_ == RowLayout::RightToLeft && actual != guess) {
    // Painted where the guess said; moved so it still ends at the row's edge.
    // Its hit area follows on the next frame, which the repaint below brings.
    const float dx = guess - actual;
    // With a guess of 60 and a measured 70, dx is -10: an item drawn from 440 to 510 moves to 430
    // to 500.
    shift_vertices_x(dl, vtx_start, dx);
    r.x0 += dx;
    r.x1 += dx;
  }
  // Left to right needs no second frame, since each item starts from the measured end of the one
  // before it.
  if (layout_ != RowLayout::LeftToRight && actual != guess) misplaced_ = true;
  widths_.push_back(actual);
  if (layout_ == RowLayout::RightToLeft) {
    x_ = r.x0;
  } else {
    x_ = r.x1;
  }
  max_x_ = std::max(max_x_, r.x1);
  min_x_ = std::min(min_x_, r.x0);
  line_height_ = std::max(line_height_, r.y1 - line_top_);
  ++index_;
  return r;
}

Rect Row::finish() {
  // Computed ahead of the finished_ test, so a second call returns the same rectangle and takes no
  // more space. A right-to-left row reports at least its full available width, even when empty.
  const Rect bounds{layout_ == RowLayout::RightToLeft ? std::min(left_, min_x_) : left_, origin_.y,
                    layout_ == RowLayout::RightToLeft ? right_ : max_x_, line_top_ + line_height_};
  if (finished_) return bounds;
  finished_ = true;
  auto& memory = ctx_.memory();
  const WidgetId key = with_word(id_, "row_widths");
  const auto* before = memory.get<std::vector<float>>(key);
  if (!before || *before != widths_) memory.insert(key, std::move(widths_));
  if (misplaced_) ctx_.request_repaint("row item widths changed");
  ImGui::SetCursorScreenPos(origin_);
  ImGui::Dummy(ImVec2(std::max(0.0f, bounds.x1 - origin_.x), std::max(0.0f, bounds.height())));
  return bounds;
}

// The true argument leaves out text from ## on, which ImGui does not show in a label either. Text
// 50 wide with a FramePadding.x of 4 gives 58.
float measure_button(const char* label) {
  const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
  return text.x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

}  // namespace vessarin::ui
