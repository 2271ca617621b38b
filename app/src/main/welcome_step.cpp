// The first-run welcome's place among the registered dialogs: the frame
// hands it what it shows (the Git check's answer, whether a model is
// connected and a folder open, the autonomy pair) and carries out what the
// operator chose.
#include "main/app.hpp"
#include "main/shell_state.hpp"
#include "util/time.hpp"

namespace vessarin::app {

welcome_dialog::WelcomeJobs& App::welcome_jobs_for(ui::Context& ctx) {
  if (!welcome_jobs_) {
    welcome_jobs_ = std::make_unique<welcome_dialog::WelcomeJobs>(engine_->shared_git_detection(),
                                                                  [ctx] { ctx.request_repaint("welcome"); });
  }
  return *welcome_jobs_;
}

void App::welcome_step(ui::Context& ctx) {
  welcome_dialog::WelcomeJobs& jobs = welcome_jobs_for(ctx);
  // git --version never runs in a frame: the block shows once it answered.
  jobs.ensure_git_checked();
  jobs.poll();
  welcome_dialog::WelcomeView view;
  view.git = jobs.git();
  view.model_connected = model_usable();
  view.workspace_open = active_project_.workspace.has_value();
  view.command_approval = settings_.command_approval;
  view.edit_review = settings_.edit_review;
  welcome_layout_ = welcome_dialog::draw_welcome(ctx, view);
  const welcome_dialog::WelcomeChoice& choice = welcome_layout_;

  if (choice.get_git) open_external_link_reporting(welcome_dialog::kGitDownloadUrl);
  if (choice.check_again) jobs.recheck_git();
  // Saved at once: a preset chosen stays even if the dialog is shown again.
  welcome_dialog::apply_preset_choice(settings_, choice.preset, [this] { (void)settings_.save(*settings_file_); });
  if (choice.manage_model) open_account_manager();
  if (choice.open_folder) pick_and_open_workspace();
  if (choice.start_working) finish_welcome();
}

void App::finish_welcome() {
  settings_.onboarding_done = true;
  // A failed save is the settings file's to report; the dialog closes.
  (void)settings_.save(*settings_file_);
  window_.onboarding_needed = false;
  ctx_.request_repaint("welcome finished");
  if (!active_project_.workspace) return;
  if (!welcome_quests_) {
    welcome_quests_ = std::make_shared<brain::rpg::QuestStore>(brain::rpg::real_quest_files(system_clock()),
                                                               system_clock(), NoticeSink::to_channel(operator_notices_));
  }
  // The entry waits for the brain lock, so it is written on the pool; the
  // progression check runs again once it is there (logic step 6).
  welcome_jobs_for(ctx_).log_onboarding(*active_project_.workspace, welcome_quests_);
}

}  // namespace vessarin::app
