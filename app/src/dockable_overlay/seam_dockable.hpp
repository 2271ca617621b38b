// A seam dockable whole, for the tools whose body is all they add: the tab on
// the seam (or the floating button, its FAB, while it floats), the docked
// panel or popper that grows out of it with a header of close, lock and dock
// buttons, the anchor grip, dragging the FAB (the snap preview near the seam,
// a drop there docks it) and click-away. The tool hands in its look and draws
// its body; the state is the window's record of it.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// The seam dockables' toolbox (`vessarin::dockable_overlay`): placement on the seam and beside a FAB, notch, snap
// preview, click-away (`overlay_geometry.hpp`, plain arithmetic); the open animation, hot flags, header buttons and
// grips (`overlay_paint.hpp`); the state rules (`dock_rules.hpp`: attach requests, anchors, the Console's
// geometry); and this whole seam dockable (`draw_seam_panel`, `draw_seam_handle_or_fab`), which the Performance and
// Debug docks use. A tool with numbers of its own sets its look's `SeamGeometry`.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "ui/context.hpp"
#include "window_api/dockables.hpp"

namespace vessarin::dockable_overlay {

// The numbers that size and place a seam dockable. The defaults are the
// shared tools'; a tool with rules of its own sets its look's.
struct SeamGeometry {
  // Docked panel height, fully open: min(clamp(seam height x seam_share,
  // height_min, height_max), max(screen height x screen_share, screen_min)).
  float docked_seam_share = 0.55f;
  float docked_height_min = 260;
  float docked_height_max = 480;
  float docked_screen_share = 0.65f;
  float docked_screen_min = 240;
  // Docked width: clamp(screen width x share, min, max), at most
  // max(the room left of the seam less 20, room_min).
  float docked_width_share = 0.55f;
  float docked_width_min = 300;
  float docked_width_max = 420;
  float docked_room_min = 260;
  // The FAB, kept `fab_margin` inside the screen; with no saved place its
  // top-left is `fab_from_right` left of the screen's right edge and
  // `fab_from_bottom` above its bottom.
  float fab_width = 56;
  float fab_height = 30;
  float fab_margin = 4;
  float fab_from_right = 72;
  float fab_from_bottom = 144;
  // The popper's wanted size: clamp(screen x share, min, max) each way, at
  // most max(screen less 16, fit_min) when placed.
  float popper_width_share = 0.55f;
  float popper_width_min = 300;
  float popper_width_max = 420;
  float popper_height_share = 0.55f;
  float popper_height_min = 280;
  float popper_height_max = 480;
  float popper_fit_min_width = 260;
  float popper_fit_min_height = 240;
  // Undocking with no saved FAB place puts the FAB `undock_left` left of the
  // docked panel's left edge (of the handle's, with `undock_from_handle`)
  // and `undock_up` above the attach height.
  float undock_left = 66;
  float undock_up = 15;
  bool undock_from_handle = false;
};

struct SeamDockableLook {
  std::string name;  // in the hover texts and the header ("Debug")
  // Persistent ids of its pieces.
  std::string handle_id;
  std::string fab_id;
  std::string panel_id;
  std::string anchor_grip_id;
  std::string docked_anim_id;
  std::string floating_anim_id;
  std::string handle_text;   // on the tab ("D")
  std::string fab_text;      // on the FAB ("DBG")
  std::string opening_text;  // the header's heading; shown alone while the panel opens ("DEBUG")
  // While the panel opens: a spinner and `fab_text` instead of the heading.
  bool opening_spinner = false;
  // The header's buttons and a click away act only once the panel is fully
  // open (eased past 0.98), so a press while it grows cannot close it.
  bool settle_before_input = false;
  // The anchor grip's hover text ("{}": the name).
  std::string grip_hover = "Drag to move {} attach point";
  // The open header's heading when it differs from `opening_text` ("LEARNING"
  // after "LEARN"); empty: `opening_text`.
  std::string heading;
  // A weaker word after the heading in the open header ("extension"); empty: none.
  std::string header_note;
  bool header_note_monospace = false;
  // A press outside the open panel closes it (an unlocked one). A tool may
  // turn this off for a frame (the Learning dock while a tour runs, so the
  // tour's clicks elsewhere leave its list open).
  bool click_away = true;
  // The name the tab's hover texts use ("Open {}"); empty: `name`.
  std::string handle_hover_name;
  SeamGeometry geometry;
  // Where the tab sits when its anchor is not a number.
  float default_anchor = 0.5f;
  // The share of the seam's height the anchor is kept within: a drag of the
  // tab or the grip stops at its ends, and so does a FAB docked beyond them.
  struct AnchorRange {
    float least = 0.05f;
    float most = 0.95f;
  };
  AnchorRange anchor_range;
  // How a moved anchor is saved: the place once the drag ends, or (the
  // Console's rule) place and size in every frame that moves it.
  enum class SaveRule { PlaceWhenDropped, ConsoleGeometry };
  SaveRule save_rule = SaveRule::PlaceWhenDropped;
  float console_width = 420;
  float console_height = 0;
};

// A look whose ids are `id` followed by each piece's word ("_handle",
// "_fab", "_panel", "_anchor", "_docked_anim", "_floating_anim"), with the
// name's first letter on the tab, its first three on the FAB and the whole
// name while it opens: for tools without ids of their own.
SeamDockableLook named_seam_look(const std::string& name, const std::string& id, float default_anchor);

// The body under the header, `width` points wide.
using SeamDockableBody = std::function<void(ui::Context& ctx, float width)>;

// The tab (attached, the seam shown) or the FAB (floating); the rectangle not
// drawn is forgotten.
void draw_seam_handle_or_fab(ui::Context& ctx, app::DockableState& state, const SeamDockableLook& look,
                             const app::DockFrame& frame);
// The docked panel or popper while it is open or closing.
void draw_seam_panel(ui::Context& ctx, app::DockableState& state, const SeamDockableLook& look,
                     const app::DockFrame& frame, const SeamDockableBody& body);

// Where the FAB stands this frame: its stored place, or its first place near
// the bottom-right corner, kept inside the screen.
ui::Rect seam_fab_rect(const app::DockableState& state, const ui::Rect& screen, const SeamGeometry& geometry = {});

// Where the panel goes at eased opening `e` (0..1): its rectangle, the
// handle or FAB its notch points at, the side it opens on and the attach
// height on the seam (docked).
struct SeamPanelPlace {
  ui::Rect rect;
  ui::Rect target;
  int side = 0;  // a PopperSide
  float anchor_y = 0;
};
SeamPanelPlace seam_docked_place(const app::DockableState& state, const SeamDockableLook& look,
                                 const app::DockFrame& frame, float e);
SeamPanelPlace seam_floating_place(const app::DockableState& state, const SeamDockableLook& look,
                                   const app::DockFrame& frame, float e);
// The FAB's place after undocking with none saved (before it is drawn).
std::pair<float, float> seam_undock_position(const SeamDockableLook& look, const SeamPanelPlace& docked,
                                             const ui::Rect& screen);

}  // namespace vessarin::dockable_overlay
