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
// The named family holding only the "matrix" font (katakana and digits of VL
// Gothic): the transcript's flicker tail draws with it.
inline constexpr const char* kMatrixFamily = "matrix";

// The sizes (points) each family is rasterised at; other sizes draw the
// nearest larger one scaled down. Text sizes (up to kTextSizeLimit) carry
// every range of kTextRanges and the icons; heading sizes carry kHeadingRanges
// only, and an icon in a heading is laid out from the icon family (the text
// layout falls back to it for private-use code points). The atlas is built
// once and holds each glyph at each size, so these lists are its cost.
inline constexpr float kProportionalSizes[] = {15, 11, 12, 13, 14, 16, 18, 22, 28};
inline constexpr float kMonospaceSizes[] = {12, 13, 14};
inline constexpr float kIconSizes[] = {16, 28};
// The transcript's text sizes (its font size setting runs from 10 to 18).
inline constexpr float kMatrixSizes[] = {10, 12, 14, 16, 18};
inline constexpr float kTextSizeLimit = 16;
// The icons are merged into the text fonts of these sizes (the toolkit's own
// widgets draw an icon in a label only from its font); at other sizes our
// text layout takes an icon from the icon family.
inline constexpr float kIconMergeSizes[] = {13, 14, 15};

// The code-point ranges (pairs, zero-ended) of text sizes, heading sizes and icons.
extern const ImWchar kTextRanges[];
extern const ImWchar kHeadingRanges[];
extern const ImWchar kIconRanges[];
// What "ui-symbols" carries (arrows, box drawing, blocks, geometric shapes,
// dingbats) and what "matrix" carries (digits and katakana).
extern const ImWchar kSymbolRanges[];
extern const ImWchar kMatrixRanges[];

// The embedded font files.
std::span<const std::uint8_t> dejavu_sans_ttf();
std::span<const std::uint8_t> dejavu_sans_mono_ttf();
std::span<const std::uint8_t> phosphor_ttf();
std::span<const std::uint8_t> ui_symbols_ttf();
std::span<const std::uint8_t> matrix_ttf();

struct StartFonts {
  std::unique_ptr<ImFontAtlas> atlas;           // built, texture data ready
  std::vector<std::pair<float, ImFont*>> sizes;  // proportional: point size -> font
};

// Builds every family into a fresh atlas. Needs no ImGui context, so it may
// run on any thread before the context exists; the first font is the
// proportional one at 15 points, the toolkit's default.
StartFonts build_start_fonts();

// Only what a splash screen draws: the proportional family at 14 and 28
// points, a fraction of the full atlas's cost, for a window whose
// application installs its own fonts before its first frame.
StartFonts build_splash_fonts();

// The application's font definitions, registered once the application state
// is built: every family of the start fonts, with the icon font directly
// after each text font (its glyphs win over the fallbacks), "ui-symbols"
// appended to the proportional and monospace families, and the named family
// "matrix" of the "matrix" font alone. Needs no ImGui context (any thread).
StartFonts build_app_fonts();

// Starts build_app_fonts on a thread of its own, once per process, so the
// fonts are ready by the time the application's construction asks for them
// (they take longer than opening the window). take_app_fonts waits for that
// build, or builds them on the calling thread when none was started.
void prebuild_app_fonts();
StartFonts take_app_fonts();

// Makes the fonts of `atlas` (built) those of the current context's atlas,
// uploading its texture when a renderer is running; UI thread, between
// frames. The context's atlas object stays with its owner; the fonts it held
// go with `atlas`. An atlas without fonts, or not built, changes nothing.
void install_font_atlas(std::unique_ptr<ImFontAtlas> atlas);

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

// The font of `code_point` when `font` lacks it: the icon family's for a
// private-use code point; else `font` (which draws its fallback glyph).
ImFont* font_with_glyph(ImFont* font, char32_t code_point, float size);

// Whether `font` has its own glyph for `code_point` (not the fallback).
bool has_glyph(const ImFont* font, char32_t code_point);

}  // namespace vessarin::ui
