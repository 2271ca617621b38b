#include "themes/theme_registry.hpp"

#include <algorithm>
#include <system_error>

#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"

namespace vessarin::themes {

namespace {

ThemeSpec builtin(std::string slug, std::string label, bool dark, bool square, bool bevels, bool override_text,
                  std::array<const char*, 14> colors) {
  ThemeSpec t;
  t.slug = std::move(slug);
  t.label = std::move(label);
  t.dark = dark;
  t.square_corners = square;
  t.scanlines = false;
  t.bevels = bevels;
  t.override_text = override_text;
  std::string* fields[] = {&t.background,   &t.extreme_bg,  &t.faint_bg,       &t.text,          &t.hyperlink,
                           &t.selection_bg, &t.selection_stroke, &t.accent,    &t.widget_bg,     &t.widget_weak_bg,
                           &t.widget_stroke, &t.widget_text, &t.status_bar,    &t.status_bar_text};
  for (std::size_t i = 0; i < colors.size(); ++i) *fields[i] = colors[i];
  return t;
}

constexpr std::string_view kBuiltinSlugs[] = {"hacker", "atelier", "win95", "vim", "cyberpunk"};

// Position among the built-ins, or the count for any other slug.
std::size_t builtin_rank(std::string_view slug) {
  for (std::size_t i = 0; i < std::size(kBuiltinSlugs); ++i) {
    if (kBuiltinSlugs[i] == slug) return i;
  }
  return std::size(kBuiltinSlugs);
}

// Whether `spec` is the hacker file as an earlier version wrote it.
bool is_untouched_old_hacker(const ThemeSpec& spec) {
  return spec.slug == "hacker" && spec.label == "80s Hacker" && spec.background == "#0a140a" &&
         spec.accent == "#00ff41" && spec.text == "#00ff41";
}

bool entry_exists(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::exists(stdfs::symlink_status(path, ec));
}

}  // namespace

std::vector<ThemeSpec> builtin_themes() {
  return {
      builtin("hacker", "Vessarin Dark", true, false, false, true,
              {"#07131d", "#040b12", "#0d2029", "#d7eef0", "#8cc9c7", "#123746", "#8cc9c7", "#6db7b8", "#102631",
               "#0b1c26", "#2b5360", "#d7eef0", "#0b2832", "#e8fbfb"}),
      builtin("atelier", "Atelier", true, false, false, true,
              {"#161412", "#0e0d0c", "#1f1c1a", "#e8e2d6", "#c4a574", "#2a241c", "#d4b483", "#c9a46c", "#221e1b",
               "#161412", "#3a342c", "#e8e2d6", "#1a1816", "#cfc6b8"}),
      builtin("win95", "Windows 95", false, true, true, false,
              {"#c0c0c0", "#ffffff", "#d4d0c8", "#000000", "#000080", "#000080", "#ffffff", "#000080", "#c0c0c0",
               "#c0c0c0", "#808080", "#000000", "#000080", "#ffffff"}),
      builtin("vim", "Vim (gruvbox)", true, false, false, true,
              {"#282828", "#1d2021", "#32302f", "#ebdbb2", "#83a598", "#45403d", "#fe8019", "#fe8019", "#3c3836",
               "#282828", "#504945", "#ebdbb2", "#458588", "#1d2021"}),
      builtin("cyberpunk", "Cyberpunk", true, false, false, true,
              {"#0a0014", "#05000a", "#180028", "#e0d0ff", "#00e5ff", "#3a002a", "#ff00c8", "#ff00c8", "#180028",
               "#0a0014", "#ff00c8", "#e0d0ff", "#0078d4", "#ffffff"}),
  };
}

bool is_builtin_slug(std::string_view slug) { return builtin_rank(slug) < std::size(kBuiltinSlugs); }

std::vector<std::string> load_theme_registry(ThemeRegistry& registry) {
  std::vector<ThemeSpec> list = builtin_themes();
  std::vector<std::string> errors;
  if (registry.dir) {
    std::error_code ec;
    stdfs::directory_iterator it(*registry.dir, ec);
    for (const stdfs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      const stdfs::path& path = it->path();
      if (path.extension() != ".toml") continue;
      const std::string display =
          path.has_filename() ? text::lossy_utf8(path.filename().string()) : text::lossy_utf8(path.string());
      auto bytes = fs::read_file(path);
      if (!bytes) {
        errors.push_back("Theme file `" + display + "` could not be read: " + bytes.error().message);
        continue;
      }
      if (!text::is_valid_utf8(*bytes)) {
        errors.push_back("Theme file `" + display + "` could not be read: stream did not contain valid UTF-8");
        continue;
      }
      auto spec = ThemeSpec::from_toml(*bytes);
      if (!spec) {
        errors.push_back("Theme `" + display + "` failed to parse: " + spec.error().message);
        continue;
      }
      const std::string stem = path.stem().string();
      if (text::is_valid_utf8(stem)) spec->slug = stem;
      if (text::is_blank(spec->label)) spec->label = spec->slug;
      auto same = std::find_if(list.begin(), list.end(), [&](const ThemeSpec& t) { return t.slug == spec->slug; });
      if (same != list.end()) {
        *same = std::move(*spec);
      } else {
        list.push_back(std::move(*spec));
      }
    }
  }
  std::vector<std::pair<std::string, ThemeSpec>> keyed;
  keyed.reserve(list.size());
  for (ThemeSpec& t : list) keyed.emplace_back(text::to_lower_unicode(t.label), std::move(t));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const std::size_t ra = builtin_rank(a.second.slug);
    const std::size_t rb = builtin_rank(b.second.slug);
    if (ra != rb) return ra < rb;
    if (ra < std::size(kBuiltinSlugs)) return false;
    return a.first < b.first;  // byte order; a prefix sorts first
  });
  registry.themes.clear();
  for (auto& [key, t] : keyed) registry.themes.push_back(std::move(t));
  return errors;
}

ThemeSpec resolve_theme_by_slug(const std::vector<ThemeSpec>& themes, std::string_view slug) {
  for (const ThemeSpec& t : themes) {
    if (t.slug == slug) return t;
  }
  const std::string lowered = text::to_lower_unicode(slug);
  for (const ThemeSpec& t : themes) {
    if (text::to_lower_unicode(t.slug) == lowered) return t;
  }
  if (!themes.empty()) return themes.front();
  return builtin_themes().front();
}

std::optional<stdfs::path> theme_file_path(const ThemeRegistry& registry, std::string_view slug) {
  if (!registry.dir) return std::nullopt;
  return *registry.dir / (std::string(slug) + ".toml");
}

void seed_theme_folder(const ThemeRegistry& registry) {
  if (!registry.dir) return;
  std::error_code ec;
  stdfs::create_directories(*registry.dir, ec);
  for (const ThemeSpec& t : builtin_themes()) {
    const stdfs::path path = *theme_file_path(registry, t.slug);
    if (!entry_exists(path)) {
      (void)t.save(path);
      continue;
    }
    if (t.slug != "hacker") continue;
    auto bytes = fs::read_file(path);
    if (!bytes || !text::is_valid_utf8(*bytes)) continue;
    auto old = ThemeSpec::from_toml(*bytes);
    if (old && is_untouched_old_hacker(*old)) (void)t.save(path);
  }
}

std::string theme_slug_stem(std::string_view name) {
  std::string out;
  bool gap = false;
  for (const char ch : text::to_lower_unicode(name)) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) {
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back('-');
    gap = false;
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));  // a locale without case tables
  }
  return out.empty() ? std::string("my-theme") : out;
}

std::string free_theme_slug(const stdfs::path& dir, std::string_view stem) {
  std::string slug(stem);
  for (unsigned n = 2; entry_exists(dir / (slug + ".toml")); ++n) slug = std::string(stem) + "-" + std::to_string(n);
  return slug;
}

Result<CreatedTheme> create_theme_file(const ThemeRegistry& registry, const ThemeSpec& base, std::string_view name) {
  std::string label(text::trim(name));
  if (label.empty()) label = "My theme";
  if (!registry.dir) return Error(ErrorKind::NotFound, "no themes directory");
  const std::string slug = free_theme_slug(*registry.dir, theme_slug_stem(label));
  ThemeSpec theme = base;
  theme.slug = slug;
  theme.label = label;
  if (Status s = theme.save(*theme_file_path(registry, slug)); !s) return s.error();
  return CreatedTheme{slug, label};
}

}  // namespace vessarin::themes
