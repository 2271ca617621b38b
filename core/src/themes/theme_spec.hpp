// A theme: a named set of colours and style switches that restyles the whole
// window, and its file form (one TOML document per theme). Colours are kept
// as the text that stood in the file and are parsed only when the look is
// built, so a bad colour never stops a theme from loading; the colour check
// names the first bad one for the operator.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace vessarin::themes {

namespace stdfs = std::filesystem;

// An opaque colour of a theme file.
struct ThemeColor {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const ThemeColor&) const = default;
};

// Where a colour is needed and its text is not a colour.
inline constexpr ThemeColor kFallbackThemeColor{255, 0, 200};

// The 21 keys, in declaration order, which is also the order of a written file.
struct ThemeSpec {
  std::string slug = "custom";
  std::string label = "Custom";
  bool dark = true;
  bool square_corners = false;
  bool scanlines = false;
  bool bevels = false;
  bool override_text = true;
  std::string background = "#1e1e1e";
  std::string extreme_bg = "#141414";
  std::string faint_bg = "#262626";
  std::string text = "#d7d7d7";
  std::string hyperlink = "#5ad1e6";
  std::string selection_bg = "#2a3a44";
  std::string selection_stroke = "#5ad1e6";
  std::string accent = "#5ad1e6";
  std::string widget_bg = "#2a2a2a";
  std::string widget_weak_bg = "#1e1e1e";
  std::string widget_stroke = "#3a3a3a";
  std::string widget_text = "#d7d7d7";
  std::string status_bar = "#2a3a44";
  std::string status_bar_text = "#ffffff";

  bool operator==(const ThemeSpec&) const = default;

  // The record every key a file leaves out takes its value from.
  static ThemeSpec defaults() { return {}; }

  // Reads a theme file's text: missing keys take the defaults, unknown keys
  // are ignored; a value of the wrong type, a key given twice or text that is
  // not TOML fails with the TOML reader's message (line, column and cause).
  static Result<ThemeSpec> from_toml(std::string_view text);
  // The file form: all 21 keys, one line each, in declaration order. Fails
  // ("serialize theme: ...") only for a text that TOML cannot hold.
  Result<std::string> to_toml() const;
  // Creates the folder of `path` with its missing parents and replaces the
  // file with to_toml().
  Status save(const stdfs::path& path) const;
};

// The 14 colour keys in the fixed order of the colour check.
inline constexpr std::array<std::string_view, 14> kThemeColorKeys = {
    "background", "extreme_bg",       "faint_bg", "text",      "hyperlink",     "selection_bg", "selection_stroke",
    "accent",     "widget_bg",        "widget_weak_bg", "widget_stroke", "widget_text", "status_bar", "status_bar_text",
};

// The stored text of colour key `key` (one of kThemeColorKeys); empty for another key.
const std::string& theme_color_text(const ThemeSpec& theme, std::string_view key);

// "#rrggbb": white space trimmed at both ends, every leading '#' dropped, then
// exactly six hexadecimal digits. No short or alpha forms, no names.
std::optional<ThemeColor> parse_theme_color(std::string_view text);
// The colour of `text`, or kFallbackThemeColor.
ThemeColor theme_color_or_fallback(std::string_view text);

// The first colour key (in kThemeColorKeys order) whose text is not a colour,
// with that text exactly as stored; nothing when all 14 are colours.
std::optional<std::pair<std::string, std::string>> first_invalid_color(const ThemeSpec& theme);
// "Theme color `{key}` = "{value}" isn't a valid #rrggbb — using a fallback."
std::string invalid_color_warning(std::string_view key, std::string_view value);
// The warning of first_invalid_color, or nothing.
std::optional<std::string> theme_color_warning(const ThemeSpec& theme);

}  // namespace vessarin::themes
