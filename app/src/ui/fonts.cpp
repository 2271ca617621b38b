#include "ui/fonts.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vessarin::ui {

// Latin with its extensions, Greek, Cyrillic, Hebrew, Arabic, punctuation,
// super- and subscripts, currency, letter-like symbols, arrows, mathematical
// operators, technical symbols, enclosed numbers, box drawing, blocks,
// geometric shapes, miscellaneous symbols, dingbats, supplemental arrows and
// the replacement character: the characters the panels' texts, glyph tables
// and separators use. DejaVu lacks some of them; those draw the fallback.
const ImWchar kTextRanges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x0590, 0x05FF, 0x0600, 0x06FF,
    0x2000, 0x206F, 0x2070, 0x209F, 0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190, 0x21FF,
    0x2200, 0x22FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x2500, 0x25FF, 0x2600, 0x26FF,
    0x2700, 0x27BF, 0x27F0, 0x27FF, 0x2900, 0x297F, 0x2B00, 0x2BFF, 0xFFFD, 0xFFFD,
    0,
};
// Phosphor's glyphs sit in the private-use area from U+E000.
const ImWchar kIconRanges[] = {0xE000, 0xEFFF, 0};

namespace {

constexpr const char* kNamePrefix = "vessarin:";

// "vessarin:<family>:<size>", the name a font carries in the atlas.
void font_name(char (&out)[40], const char* family, float size) {
  std::snprintf(out, sizeof out, "%s%s:%g", kNamePrefix, family, static_cast<double>(size));
}

ImFont* add_text_font(ImFontAtlas& atlas, std::span<const std::uint8_t> ttf, const char* family, float size,
                      bool with_icons) {
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;  // the embedded bytes live as long as the program
  cfg.OversampleH = 2;
  cfg.OversampleV = 1;
  font_name(cfg.Name, family, size);
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(ttf.data()), static_cast<int>(ttf.size()), size,
                                            &cfg, kTextRanges);
  if (!font || !with_icons) return font;
  ImFontConfig icons;
  icons.FontDataOwnedByAtlas = false;
  icons.MergeMode = true;
  icons.OversampleH = 1;
  icons.OversampleV = 1;
  icons.PixelSnapH = true;
  // Icons sit on the text's line: Phosphor's glyphs fill the em box, a little
  // lower than the text's capitals; nudged up to centre on them.
  icons.GlyphOffset = ImVec2(0, std::round(size * 0.1f));
  std::memcpy(icons.Name, cfg.Name, sizeof icons.Name);
  const auto icon_ttf = phosphor_ttf();
  atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(icon_ttf.data()), static_cast<int>(icon_ttf.size()), size,
                             &icons, kIconRanges);
  return font;
}

// The family and size a font of ours carries in its name.
bool parse_font_name(const ImFont* font, std::string_view& family, float& size) {
  if (!font || !font->ConfigData) return false;
  std::string_view name(font->ConfigData->Name);
  if (name.substr(0, std::strlen(kNamePrefix)) != kNamePrefix) return false;
  name.remove_prefix(std::strlen(kNamePrefix));
  const auto colon = name.rfind(':');
  if (colon == std::string_view::npos) return false;
  family = name.substr(0, colon);
  size = std::strtof(std::string(name.substr(colon + 1)).c_str(), nullptr);
  return size > 0;
}

std::string_view family_key(const FontFamily& f) {
  switch (f.kind) {
    case FontKind::Proportional:
      return "proportional";
    case FontKind::Monospace:
      return "monospace";
    case FontKind::Named:
      return f.name;
  }
  return "proportional";
}

ImFont* find_font(std::string_view family, float size) {
  if (!ImGui::GetCurrentContext()) return nullptr;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ImFont* best = nullptr;
  float best_size = 0;
  ImFont* largest = nullptr;
  float largest_size = 0;
  for (ImFont* f : atlas->Fonts) {
    std::string_view fam;
    float s = 0;
    if (!parse_font_name(f, fam, s) || fam != family) continue;
    if (s >= size && (!best || s < best_size)) {
      best = f;
      best_size = s;
    }
    if (!largest || s > largest_size) {
      largest = f;
      largest_size = s;
    }
  }
  return best ? best : largest;
}

}  // namespace

StartFonts build_start_fonts() {
  StartFonts out;
  out.atlas = std::make_unique<ImFontAtlas>();
  // Few glyphs beyond Latin and the icons: a wide texture keeps it short.
  out.atlas->TexDesiredWidth = 4096;
  for (float size : kProportionalSizes) {
    ImFont* f = add_text_font(*out.atlas, dejavu_sans_ttf(), "proportional", size, true);
    if (f) out.sizes.emplace_back(size, f);
  }
  for (float size : kMonospaceSizes) add_text_font(*out.atlas, dejavu_sans_mono_ttf(), "monospace", size, true);
  for (float size : kIconSizes) {
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    cfg.OversampleH = 1;
    cfg.PixelSnapH = true;
    font_name(cfg.Name, kIconFamily, size);
    const auto ttf = phosphor_ttf();
    out.atlas->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(ttf.data()), static_cast<int>(ttf.size()), size, &cfg,
                                    kIconRanges);
  }
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  out.atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  return out;
}

void install_start_fonts(const StartFonts&) {}

ImFont* font_for(const FontFamily& family, float size) {
  if (!std::isfinite(size) || size <= 0) size = 15;
  ImFont* f = find_font(family_key(family), size);
  if (!f && family.kind != FontKind::Proportional) f = find_font("proportional", size);
  if (!f && ImGui::GetCurrentContext()) f = ImGui::GetFont();
  return f;
}

ImFont* proportional_font(float size) { return font_for(FontFamily::proportional(), size); }
ImFont* monospace_font(float size) { return font_for(FontFamily::monospace(), size); }

bool has_glyph(const ImFont* font, char32_t code_point) {
  if (!font || code_point > 0xFFFF) return false;
  return font->FindGlyphNoFallback(static_cast<ImWchar>(code_point)) != nullptr;
}

}  // namespace vessarin::ui
