// The side bar's content: an open extension view, or the built-in view the
// activity bar chose under its title row. A chosen view the window does not
// hold (the side bar of a centre view that stands alone) leaves the side bar
// empty, as does an open extension view no enabled extension offers; while
// an extension view is open no built-in view is drawn.
#include <imgui.h>

#include <vector>

#include "main/app.hpp"
#include "main/sidebar/activity_button.hpp"

namespace vessarin::app {

namespace {

// Side-bar text runs to the panel's right edge, where the panel cuts it: a
// wrap position this far out keeps TextWrapped labels on one line too.
constexpr float kSidebarNoWrap = 1.0e7f;

}  // namespace

void App::draw_sidebar(ui::Context& ctx, const ViewFrame& frame) {
  ImGui::PushTextWrapPos(kSidebarNoWrap);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6);
  const ExtensionViewChoice* choice = registry_.extension_view_choice();
  if (choice != nullptr && choice->any_open()) {
    if (ExtensionSideBarViews* extensions = registry_.extension_side_bar_views()) {
      const std::vector<ExtensionSideBarItem> items = extensions->items();
      for (const ExtensionSideBarItem& item : items) {
        if (choice->is_open(item)) {
          extensions->draw(ctx, item, frame);
          break;
        }
      }
    }
    ImGui::PopTextWrapPos();
    return;
  }
  const SidebarView id = shell_.sidebar_view;
  if (registry_.offers_side_bar_view(id)) {
    draw_sidebar_title(ctx, id);
    registry_.side_bar_view(id)->draw(ctx, frame);
  }
  // These views bring their centre along in the same frame.
  if (id == SidebarView::Memory) {
    shell_.centre_view = CentreView::MemoryCentre;
  } else if (id == SidebarView::Skills) {
    shell_.centre_view = CentreView::Skills;
  }
  ImGui::PopTextWrapPos();
}

}  // namespace vessarin::app
