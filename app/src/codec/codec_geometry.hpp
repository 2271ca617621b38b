// Where the codec's parts go, as plain geometry of the region it is given:
// the collapsed strip with its show button, and the expanded form's size
// class, columns, portraits, centre display, memory row, brain ring,
// buttons and delegate tiles. Worked out without the toolkit.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "ui/context.hpp"

namespace vessarin::codec {

// Below this width the codec is compact whatever the setting.
inline constexpr float kCompactBelowWidth = 450;
inline constexpr float kStripHeight = 24;
inline constexpr std::size_t kShownDelegates = 3;

struct CollapsedGeometry {
  ui::Rect strip;
  ui::Rect show_button;
  float labels_x = 0;      // where the row of labels starts
  float labels_limit = 0;  // labels end before this
};
// The strip across the top of `region`: full width, 24 points high.
CollapsedGeometry collapsed_geometry(const ui::Rect& region);

struct ExpandedGeometry {
  bool compact = false;
  float text_size = 18;
  float portrait_width = 118;
  float portrait_height = 177;
  // The codec this frame (its height follows the open animation) and the
  // height it has fully open; the parts are placed in the open codec.
  ui::Rect frame;
  float open_height = 0;
  float centre_width = 0;  // the middle column
  ui::Rect middle;
  float centre_x = 0;
  float centre_y = 0;
  ui::Rect operator_portrait;
  ui::Rect agent_portrait;
  ui::Rect prompt_button;
  ui::Rect display;        // the centre display's box
  float meter_x = 0;       // the signal meter's first bar
  float memory_y = 0;      // the memory row's centre line
  float memory_word_x = 0;
  ImVec2 tool_lamp;
  ImVec2 memory_lamp;
  ui::Rect broom;
  std::optional<ui::Rect> brain_ring;  // none when the middle column leaves no room
  ImVec2 ring_centre;
  ui::Rect hide_button;
  ui::Rect size_toggle;
  // The delegate tiles, first (rightmost) to third, and the chip counting
  // the hidden ones.
  std::array<ui::Rect, kShownDelegates> tiles;
  ui::Rect more_chip;
  float tile_size = 22;
  bool narrow_portrait = false;  // the portrait is narrower than 90 points
};
// The expanded codec in `region` with the size setting `compact_setting`
// and the open animation `expanded` (0..1; not a number counts as 1).
ExpandedGeometry expanded_geometry(const ui::Rect& region, bool compact_setting, float expanded);

// `r` grown by `d` on every side (shrunk for a negative `d`).
ui::Rect grow(const ui::Rect& r, float d);
// The smallest rectangle holding both.
ui::Rect unite(const ui::Rect& a, const ui::Rect& b);
// The rectangle of `size` centred on (cx, cy).
ui::Rect centred_rect(float cx, float cy, float width, float height);

}  // namespace vessarin::codec
