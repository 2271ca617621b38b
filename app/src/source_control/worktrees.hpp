// The changes area's "Orphan campaign worktrees" section: the integration
// worktrees of finished or vanished campaigns that the state's scan found,
// each with a Remove button that force-removes it and its branch on the
// pool (a rescan and a status refresh follow). Shown only while the list is
// not empty; a live campaign's worktree is never listed.
#pragma once

#include <optional>

#include "scm/orphan_worktrees.hpp"
#include "source_control/source_control.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::source_control {

inline constexpr ui::Color32 kOrphanAmber = ui::Color32::rgb(216, 162, 0);
inline constexpr ui::Color32 kOrphanRemoveRed = ui::Color32::rgb(255, 107, 107);

// The section (nothing while the list is empty); a Remove click starts its removal.
void draw_orphan_worktrees(ui::Context& ctx, ui::Color32 title_colour, SourceControl& scm);
// One row; true when its Remove was clicked.
bool draw_orphan_worktree_row(ui::Context& ctx, const scm::OrphanWorktree& orphan, std::size_t index,
                              bool removal_running);
bool draw_force_remove_worktree(ui::Context& ctx, std::size_t index, bool removal_running);

}  // namespace vessarin::source_control
