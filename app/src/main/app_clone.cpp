// The clone dialog's place in the window: drawn among the dialogs after
// What's new, its browse request answered by the window's folder picker, and
// a finished clone opened as the active project by the logic pass.
#include "main/app.hpp"

namespace vessarin::app {

void App::clone_dialog_step(ui::Context& ctx) {
  const clone_dialog::CloneRequests requests = clone_dialog_->draw(ctx);
  if (requests.browse) {
    if (!folder_picker_) folder_picker_ = system_folder_picker();
    if (auto folder = folder_picker_->pick()) clone_dialog_->set_browsed_folder(*folder);
  }
  clone_dialog_->apply(ctx, requests);
  if (requests.browse || requests.clone || requests.cancel) ctx.request_repaint("clone dialog");
}

void App::poll_clone_dialog() {
  const clone_dialog::ClonePoll poll = clone_dialog_->poll();
  if (poll.changed) ctx_.request_repaint("clone dialog");
  if (poll.opened) open_workspace(*poll.opened);
}

}  // namespace vessarin::app
