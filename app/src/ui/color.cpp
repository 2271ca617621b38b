/*
 * Converts colours between packed, channel and text form, and scales them with rounding and
 * clamping.
 */
#include "ui/color.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vessarin::ui {

Color32 Color32::from_packed(ImU32 packed) {
  return {static_cast<std::uint8_t>((packed >> IM_COL32_R_SHIFT) & 0xFF),
          static_cast<std::uint8_t>((packed >> IM_COL32_G_SHIFT) & 0xFF),
          static_cast<std::uint8_t>((packed >> IM_COL32_B_SHIFT) & 0xFF),
          static_cast<std::uint8_t>((packed >> IM_COL32_A_SHIFT) & 0xFF)};
}

namespace {

std::uint8_t scaled_channel(std::uint8_t channel, float k) {
  // In double so that 255 × k + 0.5 lands where the decimal arithmetic does
  // (0.5 × 255 + 0.5 is exactly 128).
  const double v = static_cast<double>(channel) * static_cast<double>(k) + 0.5;
  // Both range checks must come before the cast, as converting NaN or an out-of-range double to an
  // integer is undefined. For 200 × 1.5 + 0.5 = 300.5 the result is 255.
  if (!(v > 0)) return 0;  // negative and NaN
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v);  // truncation
}

}  // namespace

Color32 scale_color(Color32 color, float k) {
  return {scaled_channel(color.r, k), scaled_channel(color.g, k), scaled_channel(color.b, k),
          scaled_channel(color.a, k)};
}

// Ten characters hold the longest form: "#", eight hex digits and the terminator. The result
// points into the caller's buffer.
const char* format_color(Color32 c, char (&out)[10]) {
  if (c.a == 255) {
    std::snprintf(out, sizeof out, "#%02x%02x%02x", c.r, c.g, c.b);
  } else {
    std::snprintf(out, sizeof out, "#%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
  }
  return out;
}

}  // namespace vessarin::ui
