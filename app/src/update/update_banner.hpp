// The update banner: one row across the window below the title strip while
// an update is offered or being installed (the window draws the frame
// around it): the icon tile, the title and note, and the actions.
#pragma once

#include <functional>

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "update/update_state.hpp"

namespace vessarin::app::updates {

inline constexpr ui::Color32 kUpdateAccent = ui::Color32::rgb(57, 217, 138);
inline constexpr float kUpdateTileSide = 28;
inline constexpr float kUpdateRowHeight = 34;

// Available, Downloading or Installing, and not dismissed.
bool banner_shown(const UpdateFlow& flow);
// Downloading or Installing.
bool installing_look(UpdateStatus status);

// The tile's fill (the accent scaled by 0.16, 0.20 installing) and outline
// (scaled by 0.55).
ui::Color32 tile_fill(bool installing);
ui::Color32 tile_outline();

// What the banner's buttons do beyond the flags they set.
struct BannerActions {
  std::function<void()> update_and_restart;  // starts the download
};

// The row: the tile, 8 points, the texts, the actions from the right end.
void draw_top_banners(ui::Context& ctx, UpdateFlow& flow, const BannerActions& actions);
// The title and its note.
void draw_update_banner(ui::Context& ctx, bool installing, ui::Color32 accent);
// The buttons in Available, a spinner while installing.
void draw_update_actions(ui::Context& ctx, UpdateFlow& flow, bool installing, ui::Color32 accent,
                         const BannerActions& actions);
// The whole available width, one row around draw_top_banners.
void draw_update_banner_host(ui::Context& ctx, UpdateFlow& flow, const BannerActions& actions);

}  // namespace vessarin::app::updates
