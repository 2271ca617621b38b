/*
 * Turns a side-bar view into the one character that draws its icon, through a fixed switch that
 * keeps no state.
 */
#include "window_api/view_ids.hpp"

#include "ui/icons.hpp"

namespace vessarin::app {

char32_t activity_item_icon(SidebarView view) {
  // Without a default label, a compiler's switch warning can point out an enumerator added without
  // an icon.
  switch (view) {
    case SidebarView::Files: return ui::code_point(ui::Icon::Files);
    case SidebarView::Search: return ui::code_point(ui::Icon::MagnifyingGlass);
    case SidebarView::SourceControl: return ui::code_point(ui::Icon::GitBranch);
    case SidebarView::Memory: return ui::code_point(ui::Icon::Brain);
    case SidebarView::Artifacts: return ui::code_point(ui::Icon::Cards);
    case SidebarView::Skills: return ui::code_point(ui::Icon::Sparkle);
    case SidebarView::Agents: return ui::code_point(ui::Icon::UsersThree);
    case SidebarView::Missions: return ui::code_point(ui::Icon::Broadcast);
    case SidebarView::Extensions: return ui::code_point(ui::Icon::PuzzlePiece);
  }
  // Reached by a value that no case names, so the function still returns a glyph.
  return ui::code_point(ui::Icon::Circle);
}

}  // namespace vessarin::app
