// The fixed highlight names of the editor's syntax colouring, with their
// colours for dark and light themes, and how a query's capture name finds
// its colour.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vessarin::editor::highlight {

// A highlighting colour: red, green, blue and alpha bytes.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
  // An opaque colour from 0xRRGGBB.
  static constexpr Rgba rgb(std::uint32_t value) {
    return Rgba{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value), 255};
  }
};

inline constexpr std::size_t kHighlightNameCount = 27;
extern const std::array<std::string_view, kHighlightNameCount> HIGHLIGHT_NAMES;

// Text without a highlight name, where a list needs a colour for every name.
inline constexpr Rgba kDefaultTextDark = Rgba::rgb(0xD4D4D4);
inline constexpr Rgba kDefaultTextLight = Rgba::rgb(0x3C3C3C);

// The colour of exactly this highlight name; none for any other name.
std::optional<Rgba> highlight_color(std::string_view name, bool dark);

// One colour per HIGHLIGHT_NAMES entry, in order.
std::array<Rgba, kHighlightNameCount> highlight_colors(bool dark);

// The colour of the longest dot-separated prefix of a capture name that has
// one: function.method takes `function`'s, string.special.key
// `string.special`'s; variable or punctuation.delimiter none.
std::optional<Rgba> capture_color(std::string_view capture_name, bool dark);

}  // namespace vessarin::editor::highlight
