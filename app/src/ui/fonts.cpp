#include "ui/fonts.hpp"

#include <array>
#include <filesystem>
#include <utility>
#include <vector>

namespace vessarin::ui {

namespace {

// Few sizes keep the first frame quick; other sizes draw the nearest scaled.
constexpr std::array<float, 3> kSizes{15.0f, 14.0f, 28.0f};

// Fonts that Debian's fonts-dejavu-core and fonts-liberation put in place.
constexpr const char* kCandidates[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
};

std::vector<std::pair<float, ImFont*>>& loaded() {
  static std::vector<std::pair<float, ImFont*>> fonts;
  return fonts;
}

}  // namespace

void load_start_fonts() {
  ImGuiIO& io = ImGui::GetIO();
  auto& fonts = loaded();
  fonts.clear();
  const char* file = nullptr;
  for (const char* c : kCandidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(c, ec)) {
      file = c;
      break;
    }
  }
  for (float size : kSizes) {
    ImFont* f = nullptr;
    if (file) {
      ImFontConfig cfg;
      cfg.OversampleH = 2;
      f = io.Fonts->AddFontFromFileTTF(file, size, &cfg);
    }
    if (!f) {
      ImFontConfig cfg;
      cfg.SizePixels = 13.0f;
      f = io.Fonts->AddFontDefault(&cfg);
      size = 13.0f;
    }
    fonts.emplace_back(size, f);
  }
}

ImFont* proportional_font(float size) {
  const auto& fonts = loaded();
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
