#include "ui/fonts.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <string>

namespace vessarin::ui {

namespace {

// Few sizes keep start-up quick; other sizes draw the nearest one scaled.
constexpr std::array<float, 3> kSizes{15.0f, 14.0f, 28.0f};

// Fonts that Debian's fonts-dejavu-core and fonts-liberation put in place.
constexpr const char* kCandidates[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
};

std::vector<std::pair<float, ImFont*>>& installed() {
  static std::vector<std::pair<float, ImFont*>> fonts;
  return fonts;
}

// The font file's bytes, read once and kept for the life of the process: the
// atlas refers to them whenever it is rebuilt.
const std::string* font_file_bytes() {
  static const std::string* bytes = [] () -> const std::string* {
    for (const char* path : kCandidates) {
      std::ifstream in(path, std::ios::binary);
      if (!in) continue;
      auto* data = new std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (!data->empty()) return data;
      delete data;
    }
    return nullptr;
  }();
  return bytes;
}

}  // namespace

StartFonts build_start_fonts() {
  StartFonts out;
  out.atlas = std::make_unique<ImFontAtlas>();
  const std::string* ttf = font_file_bytes();
  for (float size : kSizes) {
    ImFont* f = nullptr;
    if (ttf) {
      ImFontConfig cfg;
      cfg.OversampleH = 2;
      cfg.FontDataOwnedByAtlas = false;
      f = out.atlas->AddFontFromMemoryTTF(const_cast<char*>(ttf->data()), static_cast<int>(ttf->size()), size, &cfg);
    }
    if (!f) {
      ImFontConfig cfg;
      cfg.SizePixels = 13.0f;
      f = out.atlas->AddFontDefault(&cfg);
      size = 13.0f;
    }
    out.sizes.emplace_back(size, f);
  }
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  out.atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  return out;
}

void install_start_fonts(const StartFonts& fonts) { installed() = fonts.sizes; }

ImFont* proportional_font(float size) {
  const auto& fonts = installed();
  ImFont* best = nullptr;
  float best_size = 0;
  ImFont* largest = nullptr;
  float largest_size = 0;
  for (const auto& [s, f] : fonts) {
    if (s >= size && (!best || s < best_size)) {
      best = f;
      best_size = s;
    }
    if (!largest || s > largest_size) {
      largest = f;
      largest_size = s;
    }
  }
  if (best) return best;
  if (largest) return largest;
  return ImGui::GetFont();
}

}  // namespace vessarin::ui
