#include "window_api/view_ids.hpp"

#include "ui/icons.hpp"

namespace vessarin::app {

char32_t activity_item_icon(SidebarView view) {
  switch (view) {
    case SidebarView::Files: return 0xE710;
    case SidebarView::Search: return 0xE30C;
    case SidebarView::SourceControl: return 0xE278;
    case SidebarView::Memory: return 0xE74E;
    case SidebarView::Artifacts: return 0xE0F8;
    case SidebarView::Skills: return 0xE6A2;
    case SidebarView::Agents: return 0xE68E;
    case SidebarView::Missions: return 0xE0F2;
    case SidebarView::Extensions: return 0xE596;
  }
  return ui::code_point(ui::Icon::Circle);
}

}  // namespace vessarin::app
