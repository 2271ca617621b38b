#include "ui/fonts.hpp"

#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>

#include "perf/startup_trace.hpp"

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
// Headings: Latin, Greek, Cyrillic, punctuation, arrows and the replacement character.
const ImWchar kHeadingRanges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0xFFFD, 0xFFFD, 0,
};
// Phosphor's glyphs sit in the private-use area from U+E000.
const ImWchar kIconRanges[] = {0xE000, 0xEFFF, 0};
const ImWchar kSymbolRanges[] = {0x2190, 0x21FF, 0x2500, 0x259F, 0x25A0, 0x25FF, 0x2700, 0x27BF,
                                 0x27F0, 0x27FF, 0x2900, 0x297F, 0x2B00, 0x2BFF, 0};
const ImWchar kMatrixRanges[] = {0x0030, 0x0039, 0x30A0, 0x30FF, 0};

namespace {

constexpr const char* kNamePrefix = "vessarin:";

// "vessarin:<family>:<size>", the name a font carries in the atlas.
void font_name(char (&out)[40], const char* family, float size) {
  std::snprintf(out, sizeof out, "%s%s:%g", kNamePrefix, family, static_cast<double>(size));
}

// Exchanges what two atlases hold. Every member of an atlas (its vectors
// included) moves by its bytes, and each font points back to its atlas, so
// the fonts are pointed at their new home. The atlas object the toolkit's
// context knows stays in place, owned as before.
void swap_atlas_contents(ImFontAtlas& a, ImFontAtlas& b) {
  alignas(ImFontAtlas) unsigned char tmp[sizeof(ImFontAtlas)];
  std::memcpy(tmp, static_cast<void*>(&a), sizeof(ImFontAtlas));
  std::memcpy(static_cast<void*>(&a), static_cast<void*>(&b), sizeof(ImFontAtlas));
  std::memcpy(static_cast<void*>(&b), tmp, sizeof(ImFontAtlas));
  for (ImFont* f : a.Fonts) f->ContainerAtlas = &a;
  for (ImFont* f : b.Fonts) f->ContainerAtlas = &b;
}

void merge_font(ImFontAtlas& atlas, const char* name, std::span<const std::uint8_t> ttf, float size,
                const ImWchar* ranges, float y_offset) {
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;
  cfg.MergeMode = true;  // a code point the font already has keeps its glyph
  cfg.OversampleH = 1;
  cfg.OversampleV = 1;
  cfg.PixelSnapH = true;
  cfg.GlyphOffset = ImVec2(0, y_offset);
  std::memcpy(cfg.Name, name, sizeof cfg.Name);
  atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(ttf.data()), static_cast<int>(ttf.size()), size, &cfg, ranges);
}

ImFont* add_text_font(ImFontAtlas& atlas, std::span<const std::uint8_t> ttf, const char* family, float size,
                      bool with_symbols = false) {
  const bool text_size = size <= kTextSizeLimit;
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;  // the embedded bytes live as long as the program
  // No oversampling: glyphs snap to whole points, and the atlas (many sizes,
  // the icons merged into each) builds in a fraction of the time.
  cfg.OversampleH = 1;
  cfg.OversampleV = 1;
  cfg.PixelSnapH = true;
  font_name(cfg.Name, family, size);
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(ttf.data()), static_cast<int>(ttf.size()), size,
                                            &cfg, text_size ? kTextRanges : kHeadingRanges);
  if (!font) return font;
  const bool merge = std::find(std::begin(kIconMergeSizes), std::end(kIconMergeSizes), size) != std::end(kIconMergeSizes);
  // Icons sit on the text's line: Phosphor's glyphs fill the em box, a little
  // lower than the text's capitals; nudged up to centre on them. They come
  // directly after the text font, before any fallback.
  if (text_size && merge) merge_font(atlas, cfg.Name, phosphor_ttf(), size, kIconRanges, std::round(size * 0.1f));
  if (with_symbols) merge_font(atlas, cfg.Name, ui_symbols_ttf(), size, kSymbolRanges, 0.0f);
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

namespace {

StartFonts build_fonts(bool app_fonts) {
  StartFonts out;
  out.atlas = std::make_unique<ImFontAtlas>();
  out.atlas->TexDesiredWidth = 4096;
  out.atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  for (float size : kProportionalSizes) {
    ImFont* f = add_text_font(*out.atlas, dejavu_sans_ttf(), "proportional", size, app_fonts);
    if (f) out.sizes.emplace_back(size, f);
  }
  for (float size : kMonospaceSizes) add_text_font(*out.atlas, dejavu_sans_mono_ttf(), "monospace", size, app_fonts);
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
  if (app_fonts) {
    for (float size : kMatrixSizes) {
      ImFontConfig cfg;
      cfg.FontDataOwnedByAtlas = false;
      cfg.OversampleH = 1;
      cfg.PixelSnapH = true;
      font_name(cfg.Name, kMatrixFamily, size);
      const auto ttf = matrix_ttf();
      out.atlas->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(ttf.data()), static_cast<int>(ttf.size()), size,
                                      &cfg, kMatrixRanges);
    }
  }
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  out.atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  return out;
}

}  // namespace

StartFonts build_start_fonts() { return build_fonts(false); }

StartFonts build_splash_fonts() {
  StartFonts out;
  out.atlas = std::make_unique<ImFontAtlas>();
  out.atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  for (float size : {14.0f, 28.0f}) {
    if (ImFont* f = add_text_font(*out.atlas, dejavu_sans_ttf(), "proportional", size)) out.sizes.emplace_back(size, f);
  }
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  out.atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  return out;
}

namespace {

std::mutex prebuilt_mu;
std::optional<std::future<StartFonts>> prebuilt;

}  // namespace

void prebuild_app_fonts() {
  std::lock_guard lock(prebuilt_mu);
  if (prebuilt) return;
  prebuilt = std::async(std::launch::async | std::launch::deferred, [] {
    perf::StartupStep step("app fonts");
    return build_app_fonts();
  });
}

StartFonts take_app_fonts() {
  std::optional<std::future<StartFonts>> job;
  {
    std::lock_guard lock(prebuilt_mu);
    job.swap(prebuilt);
  }
  if (job) return job->get();
  return build_app_fonts();
}

StartFonts build_app_fonts() { return build_fonts(true); }

void install_font_atlas(std::unique_ptr<ImFontAtlas> atlas) {
  if (!atlas || !ImGui::GetCurrentContext() || !ImGui::GetIO().Fonts) return;
  // An atlas whose fonts could not be read (or not built) would leave the
  // toolkit without any font: the fonts in use stay.
  if (atlas->Fonts.empty() || !atlas->IsBuilt()) return;
  ImGuiIO& io = ImGui::GetIO();
  const bool renderer = io.BackendRendererUserData != nullptr;
  if (renderer) ImGui_ImplOpenGL3_DestroyFontsTexture();
  const ImTextureID previous_id = io.Fonts->TexID;
  swap_atlas_contents(*io.Fonts, *atlas);
  io.FontDefault = nullptr;  // the first font: proportional at 15 points, as before
  if (renderer) {
    ImGui_ImplOpenGL3_CreateFontsTexture();
  } else {
    // Without a renderer (headless tests) nothing is uploaded; the id stays.
    io.Fonts->SetTexID(previous_id);
  }
  // `atlas` now holds the fonts replaced; no frame is running, so nothing
  // draws with them any more.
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

ImFont* font_with_glyph(ImFont* font, char32_t code_point, float size) {
  if (!font || has_glyph(font, code_point)) return font;
  if (code_point >= 0xE000 && code_point <= 0xF8FF) {
    ImFont* icons = find_font(kIconFamily, size);
    if (icons && has_glyph(icons, code_point)) return icons;
  }
  return font;
}

bool has_glyph(const ImFont* font, char32_t code_point) {
  if (!font || code_point > 0xFFFF) return false;
  return font->FindGlyphNoFallback(static_cast<ImWchar>(code_point)) != nullptr;
}

}  // namespace vessarin::ui
