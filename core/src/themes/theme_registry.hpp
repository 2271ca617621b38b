// The themes the operator can choose from: the five built-ins and the theme
// files of the per-user themes folder ("<slug>.toml"; the file name decides
// the slug, so a user file named like a built-in takes its place). Also the
// start-up seeding of that folder and the creation of a new theme file.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Theme files (`ThemeSpec`: 21 keys, TOML read with toml++ and written key by key, colours kept as text and checked
// by `parse_theme_color` / `first_invalid_color`), the five built-ins, the theme list of the per-user themes folder
// (`load_theme_registry`, `resolve_theme_by_slug`, `theme_file_path`), its start-up seeding and the creation of a
// theme file; no UI types (the window's `app/src/theme` maps a theme onto `ui::Visuals`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "themes/theme_spec.hpp"
#include "util/result.hpp"

namespace vessarin::themes {

// hacker, atelier, win95, vim, cyberpunk; hacker is the fallback theme.
std::vector<ThemeSpec> builtin_themes();
bool is_builtin_slug(std::string_view slug);

struct ThemeRegistry {
  // Built-ins first (in their order), then the files' themes by label.
  std::vector<ThemeSpec> themes;
  // The themes folder; absent: built-ins only and nothing is written.
  std::optional<stdfs::path> dir;
};

// Rebuilds `themes` from the built-ins and the folder's "*.toml" files (exact
// lower-case extension, not recursive). Returns the error texts in the order
// they occurred; a folder that cannot be listed gives none.
std::vector<std::string> load_theme_registry(ThemeRegistry& registry);

// The theme with exactly `slug`, else the first whose lower-cased slug
// matches, else the first of the list, else the first built-in. A copy.
ThemeSpec resolve_theme_by_slug(const std::vector<ThemeSpec>& themes, std::string_view slug);

// `dir` / "<slug>.toml" (the slug unchanged); none without a folder.
std::optional<stdfs::path> theme_file_path(const ThemeRegistry& registry, std::string_view slug);

// Start-up: creates the folder, writes each built-in whose file is missing,
// and replaces an untouched hacker file of an earlier version with the
// current built-in. Every failure is ignored: built-ins work without files.
void seed_theme_folder(const ThemeRegistry& registry);

// The slug stem of a theme name: lower-cased ASCII letters and digits, every
// run of other characters after a kept one turned into one "-", no "-" at
// either end; "my-theme" when nothing is left.
std::string theme_slug_stem(std::string_view name);
// `stem`, or stem-2, stem-3, ... : the first whose "<slug>.toml" entry does
// not exist in `dir`.
std::string free_theme_slug(const stdfs::path& dir, std::string_view stem);

struct CreatedTheme {
  std::string slug;
  std::string label;
};
// Writes a copy of `base` named `name` (trimmed; blank: "My theme") under a
// free slug. Fails with "no themes directory" without a folder, else with the
// file system's error.
Result<CreatedTheme> create_theme_file(const ThemeRegistry& registry, const ThemeSpec& base, std::string_view name);

}  // namespace vessarin::themes
