// The clone dialog's place in the window: drawn among the dialogs after
// What's new, its browse request answered by the window's folder dialog on a
// later pass, and a finished clone opened as the active project through the
// window's command.
#include "clone_dialog/clone_feature.hpp"

#include <utility>

#include "workspace/local_state.hpp"

namespace vessarin::app {

CloneFeature::CloneFeature(ui::Context ctx, CommandList& commands, const WindowFacts& window,
                           std::shared_ptr<FolderPicker> picker, std::shared_ptr<PickerGate> pickers,
                           std::filesystem::path home)
    : ctx_(std::move(ctx)),
      commands_(commands),
      window_(window),
      picker_(std::move(picker)),
      pick_(std::move(pickers)),
      dialog_(clone_dialog::CloneDialog::Hooks{std::move(home)}) {}

void CloneFeature::install(FeatureSetup& setup) {
  // After What's new among the dialogs.
  setup.places.add_dialog(WindowEntry{std::string(kCloneDialog), "Clone a repository",
                                      [this] { dialog_.open(ctx_); }, [this] { return dialog_.is_open(); },
                                      [this](ui::Context& ctx) { draw_dialog(ctx); }});
  setup.handlers.on<cmd::PickWorkspace>([this](const cmd::PickWorkspace&) { pick_and_open_workspace(); });
}

void CloneFeature::draw_dialog(ui::Context& ctx) {
  const clone_dialog::CloneRequests requests = dialog_.draw(ctx);
  // The dialog stays drawn while the folder dialog is open; a second click
  // on Browse meanwhile starts nothing.
  if (requests.browse) (void)start_folder_pick(FolderAsk::For::CloneBrowse);
  dialog_.apply(ctx, requests);
  if (requests.browse || requests.clone || requests.cancel) ctx.request_repaint("clone dialog");
}

void CloneFeature::logic(ui::Context& ctx) {
  // The clone first: a finished clone closes the dialog and its folder is
  // opened as the active project at the frame's next drain point.
  const clone_dialog::ClonePoll poll = dialog_.poll();
  if (poll.changed) ctx.request_repaint("clone dialog");
  if (poll.opened) commands_.push(cmd::OpenWorkspace{*poll.opened});
  take_folder_pick();
}

void CloneFeature::pick_and_open_workspace() { (void)start_folder_pick(FolderAsk::For::OpenWorkspace); }

bool CloneFeature::start_folder_pick(FolderAsk::For asker) {
  FolderAsk ask;
  ask.asker = asker;
  ask.project = window_.workspace();
  ask.dialog_opening = dialog_.opening();
  return pick_.start(picker_, std::move(ask), ctx_);
}

void CloneFeature::take_folder_pick() {
  std::optional<FolderAnswer> answer = pick_.take();
  if (answer && answer->unavailable) {
    // Said where it was asked: the clone dialog's error line, or the notice
    // for an Open Folder.
    if (answer->ask.asker == FolderAsk::For::CloneBrowse && dialog_.is_open() &&
        dialog_.opening() == answer->ask.dialog_opening) {
      dialog_.set_error(std::string(kNoFileChooserMessage));
      ctx_.request_repaint("clone dialog");
    } else if (answer->ask.asker == FolderAsk::For::OpenWorkspace) {
      commands_.push(cmd::ShowNotice{std::string(kNoFileChooserMessage)});
    }
    return;
  }
  if (!answer || !answer->folder) return;
  const std::optional<stdfs::path>& asked_in = answer->ask.project;
  const std::optional<stdfs::path>& now = window_.workspace();
  const bool same_project = asked_in.has_value() == now.has_value() &&
                            (!asked_in || workspace::paths_equal(*asked_in, *now));
  if (!same_project) return;
  switch (answer->ask.asker) {
    case FolderAsk::For::CloneBrowse:
      if (dialog_.is_open() && dialog_.opening() == answer->ask.dialog_opening) {
        dialog_.set_browsed_folder(*answer->folder);
        ctx_.request_repaint("clone dialog");
      }
      break;
    case FolderAsk::For::OpenWorkspace:
      commands_.push(cmd::OpenWorkspace{*answer->folder});
      break;
  }
}

}  // namespace vessarin::app
