/*
 * Paints the boot splash purely from the time passed in: no state is kept between frames, so the
 * dots and the ring move only when the caller draws again. draw_splash lays everything out around
 * the rectangle's centre and asks the helpers for the status text and each segment's ends and
 * colour. Segment colours come premultiplied and are converted just before ImGui gets them.
 */
#include "main/splash.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "brand/brand.hpp"
#include "ui/fonts.hpp"

namespace vessarin::app {

std::string splash_status_text(double t_seconds) {
  // Negative times count as 0. At t = 1.5 the floor is 4 and 4 % 4 = 0, so the dots start over.
  const auto n = static_cast<long long>(std::floor(3.0 * std::max(0.0, t_seconds))) % 4;
  return "Starting" + std::string(static_cast<std::size_t>(n), '.');
}

std::array<std::uint8_t, 4> spinner_segment_color(int i) {
  // Opacity rises along the ring: segment 0 gets 0 (invisible), segment 9 gets 100 and segment 17
  // gets 188.
  const int k = static_cast<int>(static_cast<double>(i) / kSpinnerSegments * 200.0);
  auto channel = [k](int c) {
    const double v = c * k / 255.0 + 0.5;
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
  };
  return {channel(63), channel(174), channel(90), channel(255)};
}

SpinnerSegment spinner_segment(ImVec2 center, int i, double t_seconds) {
  const double step = 2.0 * std::numbers::pi / kSpinnerSegments;
  const double a = i * step + kSpinnerTurnRate * t_seconds;
  // Ending at 0.7 of the 20 degree step leaves a 6 degree gap before the next segment.
  const double b = (i + 0.7) * step + kSpinnerTurnRate * t_seconds;
  auto at = [&](double angle) {
    return ImVec2(center.x + kSpinnerRadius * static_cast<float>(std::cos(angle)),
                  center.y + kSpinnerRadius * static_cast<float>(std::sin(angle)));
  };
  return {at(a), at(b)};
}

namespace {

void centered_text(ImDrawList* dl, ImVec2 anchor, float size, ImU32 color, const char* text) {
  ImFont* font = ui::proportional_font(size);
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
  dl->AddText(font, size, ImVec2(std::round(anchor.x - extent.x * 0.5f), std::round(anchor.y - extent.y * 0.5f)),
              color, text);
}

// ImGui blends straight (not premultiplied) alpha: undo the premultiplication.
ImU32 straight(const std::array<std::uint8_t, 4>& c) {
  // Segment 0 has alpha 0, which would divide by zero below.
  if (c[3] == 0) return IM_COL32(0, 0, 0, 0);
  // Rounding to 8 bits can cost a step: green 174 at alpha 100 is stored as 68 and comes back as
  // 173.
  auto un = [&](std::uint8_t v) { return static_cast<int>(std::min(255.0, v * 255.0 / c[3] + 0.5)); };
  return IM_COL32(un(c[0]), un(c[1]), un(c[2]), c[3]);
}

}  // namespace

void draw_splash(ImDrawList* dl, ImVec2 rect_min, ImVec2 rect_max, double t,
                 const std::optional<ui::TextureHandle>& logo) {
  const float cx = (rect_min.x + rect_max.x) * 0.5f;
  const float cy = (rect_min.y + rect_max.y) * 0.5f;

  dl->AddRectFilled(rect_min, rect_max, IM_COL32(30, 30, 30, 255), 0.0f);

  if (logo) {
    dl->AddImage(logo->id, ImVec2(cx - 48, cy - 84), ImVec2(cx + 48, cy + 12), ImVec2(0, 0), ImVec2(1, 1),
                 IM_COL32_WHITE);
  } else {
    dl->AddRectFilled(ImVec2(cx - 36, cy - 72), ImVec2(cx + 36, cy), IM_COL32(63, 174, 90, 255), 16.0f);
    // The text call reads up to a terminating zero, hence the second element.
    const char initial[2] = {kProductName[0], 0};
    centered_text(dl, ImVec2(cx, cy - 36), 36.0f, IM_COL32_WHITE, initial);
  }

  centered_text(dl, ImVec2(cx, cy + 40), 28.0f, IM_COL32(230, 230, 230, 255), kProductName);
  const std::string status = splash_status_text(t);
  centered_text(dl, ImVec2(cx, cy + 72), 14.0f, IM_COL32(154, 154, 154, 255), status.c_str());

  const ImVec2 center(cx, cy + 108);
  for (int i = 0; i < kSpinnerSegments; ++i) {
    const auto seg = spinner_segment(center, i, t);
    dl->AddLine(seg.from, seg.to, straight(spinner_segment_color(i)), 2.0f);
  }
}

}  // namespace vessarin::app
