// The boot splash: the logo, the product name, "Starting" with animated dots
// and a turning ring of 18 segments, on grey (30, 30, 30).
#pragma once

#include <optional>

#include "ui/texture.hpp"

#include <array>
#include <cstdint>
#include <string>

#include <imgui.h>

namespace vessarin::app {

inline constexpr int kSpinnerSegments = 18;
inline constexpr float kSpinnerRadius = 10.0f;
inline constexpr float kSpinnerTurnRate = 2.2f;  // radians per second

// "Starting" followed by 0 to 3 dots, changing every third of a second.
std::string splash_status_text(double t_seconds);

// Segment i's colour as premultiplied RGBA: green (63, 174, 90) at opacity
// k / 255 with k = floor(i / 18 * 200).
std::array<std::uint8_t, 4> spinner_segment_color(int i);

struct SpinnerSegment {
  ImVec2 from;
  ImVec2 to;
};
// Segment i of the ring around `center` at time t.
SpinnerSegment spinner_segment(ImVec2 center, int i, double t_seconds);

// Draws the splash over `rect` (min, max) into `dl` at time t.
// `logo`: the logo texture (a drawn placeholder without one).
void draw_splash(ImDrawList* dl, ImVec2 rect_min, ImVec2 rect_max, double t_seconds,
                 const std::optional<ui::TextureHandle>& logo);

}  // namespace vessarin::app
