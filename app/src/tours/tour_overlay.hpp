// The tour's spotlight, drawn last in the UI pass above every other layer:
// the window dimmed outside a hole around the step's control (the dim takes
// clicks, the hole lets them through), a ring around the hole, and the card
// with the step's texts and its buttons, on the theme's window shadow,
// placed where it covers the hole least. A step moves on by a click in the
// hole only when the click was completed there: pressed and released inside
// it without a drag. The geometry is plain functions, tested without a window.
#pragma once

#include <optional>
#include <vector>

#include "tours/tour_state.hpp"
#include "ui/context.hpp"

namespace vessarin::app::tours {

inline constexpr float kCardHeight = 168;

// The hole around a found control: grown by 6 and clipped to the screen.
ui::Rect tour_hole(const ui::Rect& screen, const ui::Rect& target);
bool has_area(const ui::Rect& r);
// The dim parts: the screen without a usable hole; else the bands above,
// below, left and right of it (thinner than half a point dropped).
std::vector<ui::Rect> tour_dim_parts(const ui::Rect& screen, const std::optional<ui::Rect>& hole);
float tour_card_width(const ui::Rect& screen);
// The card's top-left: beside the hole where it fits without covering it,
// else the candidate covering it least; without a hole centred near the
// bottom. Always within the allowed bounds (the top-left bound wins).
ui::Rect tour_card_rect(const ui::Rect& screen, const std::optional<ui::Rect>& hole);

// What the overlay did this frame.
struct TourOverlayResult {
  bool drawn = false;
  bool changed = false;  // the tour advanced or exited
};

// The overlay for the running tour's current step inside `screen`; nothing
// while no tour runs or its step cannot be resolved. Reads Escape and the
// primary clicks of the frame.
TourOverlayResult draw_tour_overlay(ui::Context& ctx, TourState& state, const ui::Rect& screen);

}  // namespace vessarin::app::tours
