/*
 * Hashes a name's bytes to one of 360 hues, converts that hue to linear RGB at fixed saturation
 * and value, then encodes each channel to sRGB.
 */
#include "widgets/name_colour.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vessarin::widgets {

namespace {

std::uint8_t encode_srgb(float x) {
  // Written as a negation so that NaN also returns 0.
  if (!(x > 0.0f)) return 0;
  if (x > 1.0f) return 255;
  const float s = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::clamp(std::lround(s * 255.0f), 0L, 255L));
}

}  // namespace

ui::Color32 name_hue_color(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    // The cast keeps bytes from 0x80 up from being sign-extended into the hash's high bits.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  const std::uint64_t hue = text.empty() ? 77 : hash % 360;
  const float h = static_cast<float>(hue) / 360.0f;
  const float v = 0.85f;
  const float s = 0.58f;
  const float scaled = 6.0f * h;
  const float fl = std::floor(scaled);
  // Hue 77 scales to 1.283: sector 1 with f = 0.283, giving linear r 0.71, g 0.85, b 0.357.
  const int sector = static_cast<int>(fl) % 6;
  const float f = scaled - fl;
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * f);
  const float t = v * (1.0f - s * (1.0f - f));
  float r = v, g = t, b = p;
  switch (sector) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
  }
  return ui::Color32::rgba(encode_srgb(r), encode_srgb(g), encode_srgb(b), 255);
}

}  // namespace vessarin::widgets
