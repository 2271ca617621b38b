// The clone dialog's place in the window: drawn among the dialogs after
// What's new, its browse request answered by the window's folder dialog on a
// later pass, and a finished clone opened as the active project by the
// logic pass.
#include "main/app.hpp"

namespace vessarin::app {

void App::clone_dialog_step(ui::Context& ctx) {
  const clone_dialog::CloneRequests requests = clone_dialog_->draw(ctx);
  // The dialog stays drawn while the folder dialog is open; a second click
  // on Browse meanwhile starts nothing.
  if (requests.browse) (void)start_folder_pick(FolderAsk::For::CloneBrowse);
  clone_dialog_->apply(ctx, requests);
  if (requests.browse || requests.clone || requests.cancel) ctx.request_repaint("clone dialog");
}

void App::poll_clone_dialog() {
  const clone_dialog::ClonePoll poll = clone_dialog_->poll();
  if (poll.changed) ctx_.request_repaint("clone dialog");
  if (poll.opened) open_workspace(*poll.opened);
}

bool App::start_folder_pick(FolderAsk::For asker) {
  if (!folder_picker_) folder_picker_ = system_folder_picker();
  FolderAsk ask;
  ask.asker = asker;
  ask.project = active_project_.workspace;
  ask.dialog_opening = clone_dialog_->opening();
  return folder_pick_.start(folder_picker_, std::move(ask), ctx_);
}

void App::take_folder_pick() {
  std::optional<FolderAnswer> answer = folder_pick_.take();
  if (!answer || !answer->folder) return;
  const std::optional<stdfs::path>& asked_in = answer->ask.project;
  const std::optional<stdfs::path>& now = active_project_.workspace;
  const bool same_project = asked_in.has_value() == now.has_value() &&
                            (!asked_in || workspace::paths_equal(*asked_in, *now));
  if (!same_project) return;
  switch (answer->ask.asker) {
    case FolderAsk::For::CloneBrowse:
      if (clone_dialog_->is_open() && clone_dialog_->opening() == answer->ask.dialog_opening) {
        clone_dialog_->set_browsed_folder(*answer->folder);
        ctx_.request_repaint("clone dialog");
      }
      break;
    case FolderAsk::For::OpenWorkspace:
      open_workspace(*answer->folder);
      break;
  }
}

}  // namespace vessarin::app
