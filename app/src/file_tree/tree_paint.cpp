/*
 * Maps status letters and file names to colours and draws the icons from plain shapes. An icon's
 * page takes its colour from the file name, while folders have a fixed one; being ignored
 * overrides both with the same grey.
 */
#include "file_tree/tree_paint.hpp"

#include <array>

namespace vessarin::app::file_tree {

using ui::Color32;

Color32 status_letter_color(char32_t letter) {
  switch (letter) {
    // Conflicted paths, which `build_status_letters` marks '!', share the red of 'D'.
    case U'!':
    case U'D': return Color32::rgb(0xd0, 0x57, 0x57);
    case U'A':
    case U'U': return Color32::rgb(0x3f, 0xae, 0x5a);
    case U'C':
    case U'R': return Color32::rgb(0x4a, 0x9e, 0xd6);
    case U'I': return Color32::rgb(0x7a, 0x7a, 0x70);
    case U'M': return Color32::rgb(0xd8, 0xa2, 0x00);
    default: return Color32::rgb(0xa0, 0xa0, 0xa0);
  }
}

Color32 file_icon_color(std::string_view name, bool ignored) {
  if (ignored) return Color32::rgb(0x6f, 0x6f, 0x66);
  // "a.tar.gz" gives "gz" and ".json" gives "json"; a name without a dot is compared whole. Case
  // counts, so "README.MD" gets the default colour.
  const std::size_t dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? name : name.substr(dot + 1);
  if (ext == "md" || ext == "markdown") return Color32::rgb(0x60, 0xd0, 0x78);
  static constexpr std::array<std::string_view, 6> kCode{"rs", "ts", "js", "tsx", "json", "toml"};
  for (std::string_view code : kCode) {
    if (ext == code) return Color32::rgb(0x4a, 0x9e, 0xd6);
  }
  return Color32::rgb(0x6a, 0x8a, 0x6a);
}

void draw_tree_icon(const ui::Painter& p, ImVec2 o, bool is_folder, std::string_view name, bool ignored) {
  if (is_folder) {
    const Color32 fill = ignored ? Color32::rgb(0x6f, 0x6f, 0x66) : Color32::rgb(0xc9, 0xa2, 0x27);
    // The tab reaches one point into the body drawn next, so no gap shows between them.
    p.rect_filled(ui::Rect{o.x + 1, o.y + 3, o.x + 7, o.y + 6}, ui::CornerRadii::same(1), fill);
    p.rect_filled(ui::Rect{o.x + 1, o.y + 5, o.x + 13, o.y + 13}, ui::CornerRadii::same(1), fill);
    return;
  }
  const ui::Stroke stroke{1, file_icon_color(name, ignored)};
  const float l = o.x + 2.5f, r = o.x + 11.5f, t = o.y + 1.5f, b = o.y + 14.5f, fold = 4;
  const std::array<ImVec2, 5> page{ImVec2(l, t), ImVec2(r - fold, t), ImVec2(r, t + fold), ImVec2(r, b), ImVec2(l, b)};
  p.polyline(page, stroke, true);
  // At o = (0, 0) the page's cut corner runs from (7.5, 1.5) to (11.5, 5.5). These two sides stay
  // open because that edge already closes the fold.
  const std::array<ImVec2, 3> corner{ImVec2(r - fold, t), ImVec2(r - fold, t + fold), ImVec2(r, t + fold)};
  p.polyline(corner, stroke, false);
}

}  // namespace vessarin::app::file_tree
