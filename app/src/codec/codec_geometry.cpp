/*
 * Places every part from the region's top-left corner and width; the region's height is never
 * read. The expanded form first picks its size class, then the columns, then the portraits, and
 * hangs the remaining parts on those. Parts are laid out for the fully open height, so the opening
 * animation moves only the frame's bottom edge and nothing slides while it runs.
 */
#include "codec/codec_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace vessarin::codec {

namespace {

constexpr float kShowButton = 16;
constexpr float kPortraitTop = 6;
constexpr float kRingRoom = 14;

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

ui::Rect grow(const ui::Rect& r, float d) { return {r.x0 - d, r.y0 - d, r.x1 + d, r.y1 + d}; }

ui::Rect unite(const ui::Rect& a, const ui::Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

ui::Rect centred_rect(float cx, float cy, float width, float height) {
  return {cx - width / 2, cy - height / 2, cx + width / 2, cy + height / 2};
}

CollapsedGeometry collapsed_geometry(const ui::Rect& region) {
  CollapsedGeometry g;
  const float width = std::max(0.0f, finite_or(region.width(), 0));
  g.strip = {region.x0, region.y0, region.x0 + width, region.y0 + kStripHeight};
  const float right = g.strip.x1 - 2;
  // Centres the 16-point button in the 24-point strip, 4 points from top and bottom. Labels must
  // end at its left edge.
  g.show_button = {right - kShowButton, region.y0 + (kStripHeight - kShowButton) / 2, right,
                   region.y0 + (kStripHeight + kShowButton) / 2};
  g.labels_x = region.x0 + 12;
  g.labels_limit = g.show_button.x0;
  return g;
}

ExpandedGeometry expanded_geometry(const ui::Rect& region, bool compact_setting, float expanded) {
  ExpandedGeometry g;
  const float width = std::max(0.0f, finite_or(region.width(), 0));
  // Clamping keeps an overshooting animation from making the frame taller than the open codec or
  // shorter than the strip.
  const float open = std::clamp(finite_or(expanded, 1), 0.0f, 1.0f);
  g.compact = compact_setting || width < kCompactBelowWidth;
  g.portrait_width = g.compact ? 72 : 118;
  g.portrait_height = g.compact ? 108 : 177;
  g.text_size = g.compact ? 14 : 18;
  // 207 points in full size (24 + 6 + 177) and 138 in compact. Half open, the full-size frame
  // below is 24 + 0.5 × 183 = 115.5 high.
  g.open_height = kStripHeight + 6 + g.portrait_height;
  const float x0 = region.x0;
  const float y0 = region.y0;
  g.frame = {x0, y0, x0 + width, y0 + kStripHeight + open * (6 + g.portrait_height)};

  // Columns: the tuning display in the middle, a portrait in each side column.
  g.centre_width = std::min(3 * g.text_size + 138, std::max(width - (g.compact ? 160.0f : 260.0f), 120.0f));
  const float side = std::max(0.0f, (width - g.centre_width) / 2);
  g.middle = {x0 + side, y0, x0 + side + g.centre_width, y0 + g.open_height};
  g.centre_x = (g.middle.x0 + g.middle.x1) / 2;
  g.centre_y = y0 + g.open_height / 2;
  const float left_cx = x0 + side / 2;
  const float right_cx = g.middle.x1 + side / 2;
  const float top = y0 + kPortraitTop;
  // Each portrait is centred in its side column and ends 24 points above the open codec's bottom
  // edge.
  g.operator_portrait = {left_cx - g.portrait_width / 2, top, left_cx + g.portrait_width / 2, top + g.portrait_height};
  g.agent_portrait = {right_cx - g.portrait_width / 2, top, right_cx + g.portrait_width / 2, top + g.portrait_height};

  // The prompt button: a circle whose centre lies 0.42 of its size inside
  // the operator portrait's bottom-right corner.
  const float prompt = g.compact ? 20 : 24;
  g.prompt_button = centred_rect(g.operator_portrait.x1 - 0.42f * prompt, g.operator_portrait.y1 - 0.42f * prompt,
                                 prompt, prompt);

  // The floor of 96 applies in narrow columns: one of 120 would otherwise leave only 72 for the
  // box.
  const float box_w = std::min(std::max(g.centre_width - 48, 96.0f), 12.5f * g.text_size);
  g.display = centred_rect(g.centre_x, g.centre_y, box_w, 16 + g.text_size);
  g.meter_x = g.display.x0 + 8;

  g.memory_y = y0 + g.open_height - 32;
  g.memory_word_x = g.centre_x - 35;
  g.tool_lamp = ImVec2(g.memory_word_x + 50, g.memory_y);
  g.memory_lamp = ImVec2(g.memory_word_x + 62, g.memory_y);
  g.broom = centred_rect(g.memory_word_x - 12, g.memory_y, 15, 15);
  g.ring_centre = ImVec2(g.centre_x + 47, g.memory_y);
  // The ring reaches 47 + 14 = 61 points right of the centre, so it needs a middle column of at
  // least 122; at the 120 minimum it stays unset.
  if (g.ring_centre.x + kRingRoom <= g.middle.x1) {
    g.brain_ring = centred_rect(g.ring_centre.x, g.ring_centre.y, 2 * kRingRoom, 2 * kRingRoom);
  }

  g.hide_button = centred_rect(x0 + width / 2, y0 + g.open_height - 2 - 8, 60, 16);
  g.size_toggle = {x0 + width - 26, y0 + 3, x0 + width - 6, y0 + 23};

  g.narrow_portrait = g.portrait_width < 90;
  g.tile_size = g.narrow_portrait ? 16 : 22;
  const float step = g.narrow_portrait ? 18 : 25;
  const float tile_top = y0 + 9;
  for (std::size_t i = 0; i < kShownDelegates; ++i) {
    // Tiles run leftwards from 5 points inside the portrait's right edge. With that edge at 700
    // and full size, their right edges are 695, 670 and 645, with 3-point gaps.
    const float right = g.agent_portrait.x1 - 5 - static_cast<float>(i) * step;
    g.tiles[i] = {right - g.tile_size, tile_top, right, tile_top + g.tile_size};
  }
  const float chip_w = g.narrow_portrait ? 15 : 20;
  const float chip_h = g.narrow_portrait ? 11 : 13;
  // Centres the chip vertically on the row of tiles.
  const float chip_top = tile_top + (g.tile_size - chip_h) / 2;
  g.more_chip = {g.agent_portrait.x0 + 8, chip_top, g.agent_portrait.x0 + 8 + chip_w, chip_top + chip_h};
  return g;
}

}  // namespace vessarin::codec
