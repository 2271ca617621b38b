#include "themes/theme_spec.hpp"

// The library is the system's shared build of toml++; its flags are linked
// without its compile options (they would refuse the shared precompiled header).
#define TOML_HEADER_ONLY 0
#define TOML_SHARED_LIB 1
#include <toml++/toml.h>

#include <cstdio>
#include <sstream>

#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::themes {

namespace {

// The keys in file order with their members, so the reader and the writer
// walk one list.
struct TextKey {
  std::string_view name;
  std::string ThemeSpec::*member;
};
struct BoolKey {
  std::string_view name;
  bool ThemeSpec::*member;
};

constexpr TextKey kLeadingTextKeys[] = {{"slug", &ThemeSpec::slug}, {"label", &ThemeSpec::label}};
constexpr BoolKey kBoolKeys[] = {
    {"dark", &ThemeSpec::dark},     {"square_corners", &ThemeSpec::square_corners},
    {"scanlines", &ThemeSpec::scanlines}, {"bevels", &ThemeSpec::bevels},
    {"override_text", &ThemeSpec::override_text},
};
constexpr TextKey kColorKeys[] = {
    {"background", &ThemeSpec::background},
    {"extreme_bg", &ThemeSpec::extreme_bg},
    {"faint_bg", &ThemeSpec::faint_bg},
    {"text", &ThemeSpec::text},
    {"hyperlink", &ThemeSpec::hyperlink},
    {"selection_bg", &ThemeSpec::selection_bg},
    {"selection_stroke", &ThemeSpec::selection_stroke},
    {"accent", &ThemeSpec::accent},
    {"widget_bg", &ThemeSpec::widget_bg},
    {"widget_weak_bg", &ThemeSpec::widget_weak_bg},
    {"widget_stroke", &ThemeSpec::widget_stroke},
    {"widget_text", &ThemeSpec::widget_text},
    {"status_bar", &ThemeSpec::status_bar},
    {"status_bar_text", &ThemeSpec::status_bar_text},
};

std::string toml_place(const toml::source_region& where) {
  return "line " + std::to_string(where.begin.line) + ", column " + std::to_string(where.begin.column);
}

// A TOML basic string holding `value`, or nothing when it is not UTF-8.
std::optional<std::string> toml_basic_string(std::string_view value) {
  if (!text::is_valid_utf8(value)) return std::nullopt;
  return encoding::toml_basic_string(value);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<ThemeSpec> ThemeSpec::from_toml(std::string_view source) {
  toml::table table;
  try {
    table = toml::parse(source);
  } catch (const toml::parse_error& e) {
    return Error(ErrorKind::InvalidData, toml_place(e.source()) + ": " + std::string(e.description()));
  }
  ThemeSpec spec;
  auto read_text = [&](const TextKey& key) -> Status {
    const toml::node* node = table.get(key.name);
    if (!node) return {};
    const auto* value = node->as_string();
    if (!value) {
      return Error(ErrorKind::InvalidData, toml_place(node->source()) + ": `" + std::string(key.name) + "` must be a string");
    }
    spec.*key.member = value->get();
    return {};
  };
  for (const TextKey& key : kLeadingTextKeys) {
    if (Status s = read_text(key); !s) return s.error();
  }
  for (const BoolKey& key : kBoolKeys) {
    const toml::node* node = table.get(key.name);
    if (!node) continue;
    const auto* value = node->as_boolean();
    if (!value) {
      return Error(ErrorKind::InvalidData, toml_place(node->source()) + ": `" + std::string(key.name) + "` must be a boolean");
    }
    spec.*key.member = value->get();
  }
  for (const TextKey& key : kColorKeys) {
    if (Status s = read_text(key); !s) return s.error();
  }
  return spec;
}

Result<std::string> ThemeSpec::to_toml() const {
  std::string out;
  auto write_text = [&](const TextKey& key) -> Status {
    auto quoted = toml_basic_string(this->*key.member);
    if (!quoted) return Error(ErrorKind::InvalidData, "serialize theme: `" + std::string(key.name) + "` is not UTF-8");
    out.append(key.name).append(" = ").append(*quoted).push_back('\n');
    return {};
  };
  for (const TextKey& key : kLeadingTextKeys) {
    if (Status s = write_text(key); !s) return s.error();
  }
  for (const BoolKey& key : kBoolKeys) {
    out.append(key.name).append(this->*key.member ? " = true\n" : " = false\n");
  }
  for (const TextKey& key : kColorKeys) {
    if (Status s = write_text(key); !s) return s.error();
  }
  return out;
}

Status ThemeSpec::save(const stdfs::path& path) const {
  auto body = to_toml();
  if (!body) return std::move(body).error();
  if (path.has_parent_path()) {
    std::error_code ec;
    stdfs::create_directories(path.parent_path(), ec);
    if (ec) return fs::os_error(ec.value(), path.parent_path().string());
  }
  return fs::write_file_atomic(path, *body);
}

const std::string& theme_color_text(const ThemeSpec& theme, std::string_view key) {
  for (const TextKey& k : kColorKeys) {
    if (k.name == key) return theme.*k.member;
  }
  static const std::string kNone;
  return kNone;
}

std::optional<ThemeColor> parse_theme_color(std::string_view source) {
  std::string_view s = text::trim(source);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6) return std::nullopt;
  int v[6];
  for (std::size_t i = 0; i < 6; ++i) {
    v[i] = hex_digit(s[i]);
    if (v[i] < 0) return std::nullopt;
  }
  return ThemeColor{static_cast<std::uint8_t>(v[0] * 16 + v[1]), static_cast<std::uint8_t>(v[2] * 16 + v[3]),
                    static_cast<std::uint8_t>(v[4] * 16 + v[5])};
}

ThemeColor theme_color_or_fallback(std::string_view source) {
  return parse_theme_color(source).value_or(kFallbackThemeColor);
}

std::optional<std::pair<std::string, std::string>> first_invalid_color(const ThemeSpec& theme) {
  for (const TextKey& key : kColorKeys) {
    const std::string& value = theme.*key.member;
    if (!parse_theme_color(value)) return std::pair{std::string(key.name), value};
  }
  return std::nullopt;
}

std::string invalid_color_warning(std::string_view key, std::string_view value) {
  return "Theme color `" + std::string(key) + "` = \"" + std::string(value) +
         "\" isn't a valid #rrggbb \xE2\x80\x94 using a fallback.";
}

std::optional<std::string> theme_color_warning(const ThemeSpec& theme) {
  auto bad = first_invalid_color(theme);
  if (!bad) return std::nullopt;
  return invalid_color_warning(bad->first, bad->second);
}

}  // namespace vessarin::themes
