// The first-run welcome in headless frames of the real App on a fresh
// install: it covers the window until "Start working", which saves
// `onboarding_done` and, with a project open, writes the quest log's
// "onboarding-complete" entry; a preset choice is in settings.json at once;
// the Git block follows the Git check, which runs off the frame.
#include <gtest/gtest.h>

#include <string>

#include "brain/rpg/quest_store.hpp"
#include "main/app.hpp"
#include "feedback/achievements_feature.hpp"
#include "feedback/feedback_feature.hpp"
#include "main/projects/project_host.hpp"
#include "welcome_dialog/welcome_feature.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/local_account.hpp"
#include "support/no_folder.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "util/json.hpp"

namespace vessarin::app::testing {
namespace {

// Drives the real App headlessly on a temporary home, one frame at a time, and reads the outcome
// from the drawn texts, the live settings and the files on disk. A test first puts its accounts,
// settings or PATH in place, then calls start(), which creates the App and draws two frames.
// Clicks aim at the rectangles in welcome_layout(), so frames must have been drawn before one is
// sent. Work done by jobs is awaited by running further frames until its result shows.
class WelcomeFrame : public ::testing::Test {
 protected:
  void start(bool with_workspace) {
    ui_.emplace(1280, 900);
    std::filesystem::create_directories(home_.path() / "proj");
    // Lives until start() returns, so it spans App::create and the first two frames.
    std::optional<NoFolder> no_folder;
    LaunchArgs args;
    if (with_workspace) {
      args.args = {(home_.path() / "proj").string()};
    } else {
      no_folder.emplace(home_.path() / "gone");
    }
    app_ = App::create(ui_->ctx(), args);
    ASSERT_TRUE(app_);
    ASSERT_EQ(app_->projects().workspace().has_value(), with_workspace);
    frames(2);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) ui_->frame(draw());
  }
  // Runs logic before ui, so what the logic pass takes in can be drawn in the same frame. The
  // lambda reads app_ when it is called, not when it is made.
  std::function<void(ui::Context&)> draw() {
    return [this](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    };
  }
  // Aims at the middle of the rectangle: edges at 100 and 200 give 150. The click gets draw() too,
  // so its frames run the same App code as frames().
  void click(const ui::Rect& r) { ui_->click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, draw()); }
  WelcomeFeature& welcome() { return app_->feature<WelcomeFeature>(); }
  bool drew(const std::string& text) const { return has_text(ui_->texts(), text); }
  // Gives nullopt when the text does not parse. Callers still check is_object(), since valid JSON
  // can also be an array or a number.
  std::optional<Json> saved_settings() const {
    app_->settings_file().flush();  // saves are written by a job
    auto parsed = json::parse(vessarin::testing::read_text(home_.config() / "settings.json"));
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
  }
  // Frames until `holds`, each a new look at what the jobs answered.
  bool frames_until(const std::function<bool()>& holds) {
    // The frame comes before the check, so `holds` never judges a state older than this call.
    // False means the wait ran out.
    return vessarin::testing::wait_until([&] {
      frames(1);
      return holds();
    });
  }

  // Members are destroyed in reverse order: the App goes first, while the UI context it was
  // created with and its home folder still exist.
  ScopedTempHome home_{"welcome-home", HomeStart::FreshInstall};
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
};

TEST_F(WelcomeFrame, WithAModelAndAProjectBothStepsAreDoneAndStartWorkingLogsTheEnd) {
  ASSERT_TRUE(seed_local_account(home_.config(), "http://127.0.0.1:9"));
  start(true);
  ASSERT_TRUE(welcome().onboarding_needed());
  frames(2);
  EXPECT_TRUE(welcome().welcome_layout().shown);
  EXPECT_TRUE(drew("Welcome to Vessarin"));
  EXPECT_TRUE(drew("Manage"));
  EXPECT_TRUE(drew("Change"));
  EXPECT_FALSE(drew("No model connected yet."));

  click(welcome().welcome_layout().start_button);
  // No extra frame runs between the click and these checks, so the click's own frames must have
  // finished the onboarding.
  EXPECT_FALSE(welcome().onboarding_needed());
  EXPECT_TRUE(app_->settings().onboarding_done);
  const auto saved = saved_settings();
  ASSERT_TRUE(saved && saved->is_object());
  // The fallback is the opposite of the expected value, so a missing key fails the test instead of
  // passing by default.
  EXPECT_EQ(saved->value("onboarding_done", false), true);
  const std::filesystem::path quests = brain::rpg::quest_file_path(home_.path() / "proj");
  ASSERT_TRUE(frames_until([&] {
    return vessarin::testing::read_text(quests).find("\"onboarding-complete\"") != std::string::npos;
  }));
  EXPECT_NE(vessarin::testing::read_text(quests).find("Finished first-run setup"), std::string::npos);
  ASSERT_TRUE(frames_until([&] { return !welcome().welcome_jobs()->log_running(); }));
  // The entry asks for an evaluation at once, which finds the setup finished.
  const double asked = ui_->time();
  auto& toasts = app_->feature<FeedbackFeature>().achievement_toasts();
  ASSERT_TRUE(frames_until([&] { return !toasts.empty(); }));
  EXPECT_EQ(toasts.front().title, "First Steps");
  ASSERT_TRUE(app_->feature<AchievementsFeature>().last_check());
  EXPECT_LT(*app_->feature<AchievementsFeature>().last_check() - asked, 1.0);
  frames(1);
  EXPECT_FALSE(drew("Welcome to Vessarin"));
}

TEST_F(WelcomeFrame, WithoutAProjectStartWorkingSavesTheFlagAndWritesNoLog) {
  start(false);
  frames(2);
  EXPECT_TRUE(drew("No model connected yet."));
  EXPECT_TRUE(drew("Connect"));
  EXPECT_TRUE(drew("Open"));
  click(welcome().welcome_layout().start_button);
  EXPECT_FALSE(welcome().onboarding_needed());
  const auto saved = saved_settings();
  ASSERT_TRUE(saved && saved->is_object());
  EXPECT_EQ(saved->value("onboarding_done", false), true);
  EXPECT_FALSE(welcome().welcome_jobs()->log_running());
  // start() creates `proj` even without opening it, so a missing folder cannot be the reason that
  // no log is there.
  EXPECT_FALSE(std::filesystem::exists(brain::rpg::quest_file_path(home_.path() / "proj")));
}

TEST_F(WelcomeFrame, AnUnreadableAccountsFileIsMovedAsideAndNoModelIsConnected) {
  vessarin::testing::write_text(home_.config() / "accounts.json", "{ not json");
  start(true);
  frames(3);
  EXPECT_TRUE(drew("No model connected yet."));
  EXPECT_TRUE(drew("Connect"));
  bool kept = false;
  for (const auto& entry : std::filesystem::directory_iterator(home_.config())) {
    // rfind with position 0 tests for a prefix: "accounts.json.corrupt-1" counts, plain
    // "accounts.json" does not. Whatever follows the dash is left open.
    kept = kept || entry.path().filename().string().rfind("accounts.json.corrupt-", 0) == 0;
  }
  EXPECT_TRUE(kept) << "the damaged file was not moved aside";
}

TEST_F(WelcomeFrame, APresetChoiceIsSavedAtOnce) {
  // Both values start opposite to what the second preset row sets, so the click has to change each
  // of them. The third row then turns only command_approval back to false.
  vessarin::testing::write_text(home_.config() / "settings.json",
                                R"({"onboarding_done": false, "command_approval": false, "edit_review": true})");
  start(true);
  frames(2);
  ASSERT_TRUE(welcome().welcome_layout().shown);
  click(welcome().welcome_layout().preset_rows[1]);
  EXPECT_TRUE(app_->settings().command_approval);
  EXPECT_FALSE(app_->settings().edit_review);
  auto saved = saved_settings();
  ASSERT_TRUE(saved && saved->is_object());
  EXPECT_EQ(saved->value("command_approval", false), true);
  EXPECT_EQ(saved->value("edit_review", true), false);
  click(welcome().welcome_layout().preset_rows[2]);
  saved = saved_settings();
  ASSERT_TRUE(saved && saved->is_object());
  EXPECT_EQ(saved->value("command_approval", true), false);
  EXPECT_EQ(saved->value("edit_review", true), false);
  // The dialog stays until "Start working".
  EXPECT_TRUE(welcome().onboarding_needed());
}

TEST_F(WelcomeFrame, TheGitBlockShowsWithoutGitAndGoesWhenCheckAgainFindsOne) {
  const std::filesystem::path bin = home_.path() / "bin";
  std::filesystem::create_directories(bin);
  // PATH holds just this empty folder, so a git installed on the machine is not found through it.
  // It is set before start() so that the first check already sees it.
  home_.env().set("PATH", bin.string());
  start(false);
  ASSERT_TRUE(frames_until([&] { return drew("Git is not installed"); }));
  // The dialog grew by the block: it is centred again on the next frames.
  frames(3);
  ASSERT_TRUE(welcome().welcome_layout().check_again_button);
  const std::filesystem::path git = bin / "git";
  // The stub needs nothing from the narrowed PATH: the shell is named by its full path and echo is
  // built into it.
  vessarin::testing::write_text(git, "#!/bin/sh\necho 'git version 9.9.9'\n");
  // Adds the execute permission, without which the stub could not be run as a program.
  std::filesystem::permissions(git, std::filesystem::perms::owner_all);
  click(*welcome().welcome_layout().check_again_button);
  ASSERT_TRUE(frames_until([&] {
    const auto& answer = welcome().welcome_jobs()->git();
    // Two levels of optional: the outer one is empty while there is no answer, the inner one when
    // the answer is that no git was found. Comparing with the version text keeps the earlier "not
    // found" answer from ending the wait.
    return answer && *answer == std::optional<std::string>("git version 9.9.9");
  }));
  frames(1);
  EXPECT_TRUE(drew("Welcome to Vessarin"));
  EXPECT_FALSE(drew("Git is not installed"));
  // The engine's cache holds the new answer for every other reader.
  EXPECT_EQ(git::detect_git(app_->engine().git_detection()), "git version 9.9.9");
}

}  // namespace
}  // namespace vessarin::app::testing
