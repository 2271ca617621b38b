// The expanded codec's parts, each painted into the codec's place for it
// (codec_geometry.hpp) by codec_ui: the glitch over the agent's picture, the
// experience bar, the level chip with the name, the delegate tiles, the
// centre display with its meter and frequency, the memory row, the clean-up
// broom, the brain ring, the size toggle and the static.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "codec/codec_effects.hpp"
#include "codec/codec_geometry.hpp"
#include "codec/codec_palette.hpp"
#include "codec/codec_view.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"
#include "ui/painter.hpp"

namespace vessarin::codec {

// An invisible button over `rect` under `id`, with the pointing hand while hovered.
struct CodecHit {
  bool hovered = false;
  bool clicked = false;
};
CodecHit codec_hit_area(ui::WidgetId id, const ui::Rect& rect);

// Horizontal slices of the picture (cropped by `uv` into `inner`) redrawn
// shifted by up to 0.11 of the width × g, with a cyan and a red copy behind
// each, and now and then a tear line; 120 slots a second.
void draw_portrait_glitch(const ui::Painter& painter, const ui::Rect& inner, const ui::Rect& uv,
                          const CodecImage& image, float g, double t);

// The 3-point bar inside the portrait's bottom: `progress` of its width in
// amber to green by `mastery`, dimmed by the portrait's level.
void draw_xp_bar(const ui::Painter& painter, const ui::Rect& portrait, float progress, float mastery, float level,
                 const CodecPalette& palette);

// "LVL {level}" on its chip and the agent's name, centred as a group 12
// points below the portrait.
void draw_level_and_name(const ui::Painter& painter, const ExpandedGeometry& g, std::uint32_t level,
                         std::string_view name, float portrait_level, const CodecPalette& palette);

// The first three delegate tiles and the chip counting the rest, each a
// button with its tooltip; true when one was clicked. Fills the layout's
// tiles, chip and delegate area.
bool draw_delegate_tiles(const ui::Painter& painter, const ExpandedGeometry& g, std::span<const DelegateTile> delegates,
                         double t, bool animated, const CodecPalette& palette, CodecLayout& layout);

// The tuning display: the box with its two arrows, the signal meter and the
// frequency text, lit by the link's brightness.
void draw_centre_display(const ui::Painter& painter, const ExpandedGeometry& g, CodecLink link,
                         const std::optional<std::string>& frequency, double t, bool animated,
                         const CodecPalette& palette);

// "MEMORY" with the tool and memory lamps.
void draw_memory_row(const ui::Painter& painter, const ExpandedGeometry& g, float brightness, float tool_lamp,
                     float memory_lamp, const CodecPalette& palette);

// The clean-up broom over its glowing disc.
void draw_broom(const ui::Painter& painter, const ui::Rect& rect, double t, bool animated, const CodecPalette& palette);

// The brain ring: its disc and ring, the progress arc from the top
// clockwise, the brain glyph, and the badge with min(recalled, 99).
void draw_brain_ring(const ui::Painter& painter, ImVec2 centre, float progress, std::uint64_t recalled,
                     const CodecPalette& palette);

// The size toggle's four corner marks (spread wide when the codec is full).
void draw_size_toggle(const ui::Painter& painter, const ui::Rect& rect, bool hovered, bool compact,
                      const CodecPalette& palette);

// `count` one-point specks over `frame`, drawn for the 1/24 s slot of t.
void draw_static(const ui::Painter& painter, const ui::Rect& frame, std::uint32_t count, float strength, double t);

}  // namespace vessarin::codec
