// A seam dockable whole, for the tools whose body is all they add: the tab on
// the seam (or the floating button, its FAB, while it floats), the docked
// panel or popper that grows out of it with a header of close, lock and dock
// buttons, the anchor grip, dragging the FAB (the snap preview near the seam,
// a drop there docks it) and click-away. The tool hands in its look and draws
// its body; the state is the window's record of it.
#pragma once

#include <functional>
#include <string>

#include "ui/context.hpp"
#include "window_api/dockables.hpp"

namespace vessarin::dockable_overlay {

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
  std::string opening_text;  // shown while the panel opens ("DEBUG")
  float default_anchor = 0.5f;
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
ui::Rect seam_fab_rect(const app::DockableState& state, const ui::Rect& screen);
inline constexpr float kSeamFabWidth = 56;
inline constexpr float kSeamFabHeight = 30;

}  // namespace vessarin::dockable_overlay
