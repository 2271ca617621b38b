// Colours of the toolkit: four 8-bit channels (red, green, blue, alpha) and
// the products every panel uses (a colour × k).
#pragma once

#include <imgui.h>

#include <cstdint>

namespace vessarin::ui {

struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;

  static constexpr Color32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
  static constexpr Color32 rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return {r, g, b, a}; }
  static constexpr Color32 transparent() { return {0, 0, 0, 0}; }
  // From the toolkit's packed form.
  static Color32 from_packed(ImU32 packed);

  // The toolkit's packed form.
  ImU32 packed() const { return IM_COL32(r, g, b, a); }
  ImVec4 to_float() const { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
  bool is_transparent() const { return a == 0; }
  bool operator==(const Color32&) const = default;
};

// Each of the four channels (alpha included) becomes channel × k + 0.5,
// clamped to 0..255 and truncated. A factor that is not a number gives
// transparent black.
Color32 scale_color(Color32 color, float k);

// The colour as "#rrggbb" ("#rrggbbaa" when not opaque), for logs and probe lines.
const char* format_color(Color32 color, char (&out)[10]);

}  // namespace vessarin::ui
