// The window's fonts: families (proportional, monospace, named) built into
// one atlas from fonts embedded in the program: DejaVu Sans, DejaVu Sans Mono
// and the Phosphor icon font, whose glyphs are merged into every text font so
// that a label can carry an icon. The toolkit builds its atlas once, so the
// atlas holds every code-point range the window draws (kTextRanges); a
// character outside them draws the fallback glyph (U+FFFD). The atlas is
// built off the UI thread while the window opens; the fonts are found again
// by the names they carry in the atlas, so no state lives outside it.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vessarin::ui {

enum class FontKind : std::uint8_t { Proportional, Monospace, Named };

struct FontFamily {
  FontKind kind = FontKind::Proportional;
  std::string name;  // Named only

  static FontFamily proportional() { return {}; }
  static FontFamily monospace() { return {FontKind::Monospace, {}}; }
  static FontFamily named(std::string name) { return {FontKind::Named, std::move(name)}; }
  bool operator==(const FontFamily&) const = default;
};

// The name of the family of the Phosphor icon font alone (large icons).
inline constexpr const char* kIconFamily = "icons";

// The sizes (points) each family is rasterised at; other sizes draw the
// nearest larger one scaled down.
inline constexpr float kProportionalSizes[] = {15, 11, 12, 13, 14, 16, 18, 22, 28};
inline constexpr float kMonospaceSizes[] = {12, 11, 13, 14};
inline constexpr float kIconSizes[] = {16, 20, 28};

// The code-point ranges of the text fonts (pairs, zero-ended) and of the icons.
extern const ImWchar kTextRanges[];
extern const ImWchar kIconRanges[];

// The embedded font files.
std::span<const std::uint8_t> dejavu_sans_ttf();
std::span<const std::uint8_t> dejavu_sans_mono_ttf();
std::span<const std::uint8_t> phosphor_ttf();

struct StartFonts {
  std::unique_ptr<ImFontAtlas> atlas;           // built, texture data ready
  std::vector<std::pair<float, ImFont*>> sizes;  // proportional: point size -> font
};

// Builds every family into a fresh atlas. Needs no ImGui context, so it may
// run on any thread before the context exists; the first font is the
// proportional one at 15 points, the toolkit's default.
StartFonts build_start_fonts();

// Kept for the frame loop's start and end; the fonts are found in the
// current context's atlas, so there is nothing to install.
void install_start_fonts(const StartFonts& fonts);

// The loaded font of `family` best suited to draw at `size` points (the
// smallest at least that size, else the largest); draw with it at `size`.
// A named family that is not loaded gives the proportional one; no loaded
// font at all (an atlas without ours) gives the context's current font.
ImFont* font_for(const FontFamily& family, float size);
ImFont* proportional_font(float size);
ImFont* monospace_font(float size);

// Whether `font` has its own glyph for `code_point` (not the fallback).
bool has_glyph(const ImFont* font, char32_t code_point);

}  // namespace vessarin::ui
