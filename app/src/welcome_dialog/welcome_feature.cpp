// The first-run welcome's place among the registered dialogs: it hands the
// dialog what it shows and carries out what the operator chose.
#include "welcome_dialog/welcome_feature.hpp"

#include <utility>

#include "settings/settings.hpp"
#include "util/time.hpp"

namespace vessarin::app {

WelcomeFeature::WelcomeFeature(ui::Context ctx, CommandList& commands, const WindowFacts& window,
                               std::shared_ptr<git::GitDetection> git, std::function<bool()> model_usable,
                               std::function<void(std::string_view)> open_link, NoticeSink notices)
    : ctx_(std::move(ctx)),
      commands_(commands),
      window_(window),
      git_(std::move(git)),
      model_usable_(std::move(model_usable)),
      open_link_(std::move(open_link)),
      notices_(std::move(notices)),
      needed_(!window.settings().onboarding_done) {}

void WelcomeFeature::install(FeatureSetup& setup) {
  // Before What's new among the dialogs, so that one lies on top of it.
  // Asked for again, it shows until "Start working".
  setup.places.add_dialog_before(kWhatsNewDialog,
                                 WindowEntry{std::string(welcome_dialog::kWelcomeDialog), "Welcome",
                                             [this] {
                                               needed_ = true;
                                               ctx_.request_repaint("welcome");
                                             },
                                             [this] { return needed_; },
                                             [this](ui::Context& ctx) { draw_dialog(ctx); }});
}

void WelcomeFeature::logic(ui::Context& ctx) {
  (void)ctx;
  if (jobs_ && jobs_->take_logs_finished()) commands_.push(cmd::CheckAchievements{});
}

welcome_dialog::WelcomeJobs& WelcomeFeature::jobs() {
  if (!jobs_) {
    jobs_ = std::make_unique<welcome_dialog::WelcomeJobs>(git_, [ctx = ctx_] { ctx.request_repaint("welcome"); });
  }
  return *jobs_;
}

void WelcomeFeature::draw_dialog(ui::Context& ctx) {
  welcome_dialog::WelcomeJobs& jobs = this->jobs();
  // git --version never runs in a frame: the block shows once it answered.
  jobs.ensure_git_checked();
  jobs.poll();
  const settings::Settings& settings = window_.settings();
  welcome_dialog::WelcomeView view;
  view.git = jobs.git();
  view.model_connected = model_usable_ && model_usable_();
  view.workspace_open = window_.workspace().has_value();
  view.command_approval = settings.command_approval;
  view.edit_review = settings.edit_review;
  layout_ = welcome_dialog::draw_welcome(ctx, view);
  const welcome_dialog::WelcomeChoice& choice = layout_;

  if (choice.get_git && open_link_) open_link_(welcome_dialog::kGitDownloadUrl);
  if (choice.check_again) jobs.recheck_git();
  // Saved at once: a preset chosen stays even if the dialog is shown again.
  if (choice.preset) {
    for (const welcome_dialog::PresetRow& row : welcome_dialog::autonomy_presets()) {
      if (row.preset == *choice.preset) commands_.push(cmd::SetApprovals{row.command_approval, row.edit_review});
    }
  }
  if (choice.manage_model) commands_.push(cmd::OpenAccountManager{});
  if (choice.open_folder) commands_.push(cmd::PickWorkspace{});
  if (choice.start_working) finish();
}

void WelcomeFeature::finish() {
  // A failed save is the settings file's to report; the dialog closes.
  commands_.push(cmd::MarkOnboardingDone{});
  needed_ = false;
  ctx_.request_repaint("welcome finished");
  const std::optional<std::filesystem::path>& workspace = window_.workspace();
  if (!workspace) return;
  if (!quests_) {
    quests_ = std::make_shared<brain::rpg::QuestStore>(brain::rpg::real_quest_files(system_clock()), system_clock(),
                                                       notices_);
  }
  // The entry waits for the brain lock, so it is written on the pool; the
  // achievements are evaluated again once it is there (logic()).
  jobs().log_onboarding(*workspace, quests_);
}

}  // namespace vessarin::app
