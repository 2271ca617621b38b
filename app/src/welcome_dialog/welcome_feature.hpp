// The first-run welcome, as a feature: the dialog in its place among the
// dialogs (before What's new), shown while onboarding is needed (a fresh
// install, or asked for again by cmd::OpenDialog{kWelcomeDialog}) until
// "Start working". It hands the dialog what it shows (the Git check's answer,
// whether a model is connected and a folder open, the autonomy pair) and
// carries out the operator's choice through the window's commands; the Git
// check and the quest-log entry run on the blocking pool.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "brain/rpg/quest_store.hpp"
#include "util/notice_sink.hpp"
#include "welcome_dialog/welcome_dialog.hpp"
#include "welcome_dialog/welcome_jobs.hpp"
#include "window_api/feature.hpp"

namespace vessarin::git {
class GitDetection;
}

namespace vessarin::app {

class WelcomeFeature final : public Feature {
 public:
  // `git` is the engine's detection cache; `model_usable` answers whether a
  // model can be used now (the window asks at most once a second);
  // `open_link` hands a web address to the system (for "Get Git").
  WelcomeFeature(ui::Context ctx, CommandList& commands, const WindowFacts& window,
                 std::shared_ptr<git::GitDetection> git, std::function<bool()> model_usable,
                 std::function<void(std::string_view)> open_link, NoticeSink notices);
  std::string_view name() const override { return "welcome"; }
  void install(FeatureSetup& setup) override;
  // An onboarding entry that reached the quest log has the achievements
  // evaluated again.
  void logic(ui::Context& ctx) override;

  // Whether the welcome covers the window: from the settings at start-up,
  // raised when asked for again, lowered by "Start working".
  bool onboarding_needed() const { return needed_; }
  // What it drew in the last frame it was shown, and its Git check and
  // quest-log jobs (made on its first frame).
  const welcome_dialog::WelcomeChoice& welcome_layout() const { return layout_; }
  const welcome_dialog::WelcomeJobs* welcome_jobs() const { return jobs_.get(); }

 private:
  void draw_dialog(ui::Context& ctx);
  // "Start working": the flag saved, the dialog gone, and with a project
  // open the onboarding entry written to its quest log.
  void finish();
  welcome_dialog::WelcomeJobs& jobs();

  ui::Context ctx_;
  CommandList& commands_;
  const WindowFacts& window_;
  std::shared_ptr<git::GitDetection> git_;
  std::function<bool()> model_usable_;
  std::function<void(std::string_view)> open_link_;
  NoticeSink notices_;
  bool needed_ = false;
  welcome_dialog::WelcomeChoice layout_;
  std::unique_ptr<welcome_dialog::WelcomeJobs> jobs_;
  // The quest store the onboarding entry is written through (on the pool).
  std::shared_ptr<brain::rpg::QuestStore> quests_;
};

}  // namespace vessarin::app
