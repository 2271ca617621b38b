// The Explorer in this window: side-bar view 0 over the active project's
// file tree, decorated from source control's status. A clicked file goes
// the way every open goes (cmd::OpenFile: documents to the system's
// application, never an executable, the rest to the editor), and a failed
// open's text is the notice under the tree's header.
#include "main/app.hpp"
#include "main/sidebar/activity_button.hpp"
#include "source_control/source_control.hpp"

namespace vessarin::app {

void App::register_file_tree_view() {
  registry_.add(SideBarViewEntry{SidebarView::Files, "Explorer", activity_item_icon(SidebarView::Files),
                                 [this](ui::Context& ctx, const ViewFrame&) {
                                   const file_tree::FileTreeRequests requests = active_project_.file_tree.ui(
                                       ctx, source_control_->status().get(), shell_.file_open_error);
                                   if (requests.open) commands().push(cmd::OpenFile{*requests.open, {}, {}, {}});
                                 },
                                 {}});
}

}  // namespace vessarin::app
