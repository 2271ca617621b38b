// Achievements in the running App over real brain files: the evaluation
// every 6 s of the frame clock on the pool, one toast per tier reached in
// catalogue order and the matching "Unlocked" lines in the quest log, never
// twice; a held brain lock or an unreadable achievements file gives nothing
// until a later evaluation.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brain/base/layout.hpp"
#include "brain/progress/progress_fixture.hpp"
#include "brain/rpg/quest_store.hpp"
#include "feedback/achievements_feature.hpp"
#include "feedback/feedback_feature.hpp"
#include "main/app.hpp"
#include "project_setup/setup_runbook.hpp"
#include "support/foreign_lock.hpp"
#include "support/headless_ui.hpp"
#include "support/no_folder.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "util/json.hpp"

namespace vessarin::app {
namespace {

namespace fixture = brain::progress::testing_fixture;
using brain::missions::ChangeType;
using testing::HeadlessUi;
using testing::ScopedTempHome;

class AppAchievements : public ::testing::Test {
 protected:
  std::filesystem::path ws() const { return home_.path() / "proj"; }
  void start(bool with_workspace = true) {
    ui_.emplace(1280, 900);
    std::filesystem::create_directories(ws());
    std::optional<testing::NoFolder> no_folder;
    LaunchArgs args;
    if (with_workspace) {
      args.args = {ws().string()};
    } else {
      no_folder.emplace(home_.path() / "gone");
    }
    app_ = App::create(ui_->ctx(), args);
    ASSERT_TRUE(app_);
    // The open's setup runbook job takes the brain lock too (its tidy pass):
    // the evaluations these tests count must not meet it, so they start once
    // it has ended, as the window's other background work does.
    ASSERT_TRUE(project_setup::pending_setup_scans().wait_idle_for(std::chrono::seconds(60)));
  }
  void frame() {
    ui_->frame([&](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    });
  }
  AchievementsFeature& achievements() { return app_->feature<AchievementsFeature>(); }
  std::vector<AchievementToast>& toasts() { return app_->feature<FeedbackFeature>().achievement_toasts(); }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const AchievementToast& t : toasts()) out.push_back(t.title);
    return out;
  }
  // Frames until no job runs and the frame has taken what they answered.
  void settle() {
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      frame();
      return !achievements().busy();
    }));
    frame();
  }
  // Moves the frame clock past the next gate and lets that evaluation end.
  void next_evaluation() {
    ui_->advance(kAchievementIntervalSeconds);
    settle();
  }
  std::vector<std::string> unlocked_lines() {
    brain::rpg::QuestStore store(brain::rpg::real_quest_files(system_clock()), system_clock(),
                                 NoticeSink([](const std::string&) {}));
    std::vector<std::string> out;
    for (const auto& e : store.load(ws()).log) {
      if (e.kind == "achievement") out.push_back(e.message);
    }
    return out;
  }
  void write_features(std::size_t n) {
    fixture::write_changes(ws(), std::vector<std::pair<ChangeType, std::string>>(n, {ChangeType::Feat, "2026-01-01T09:00:00.000Z"}));
  }
  void write_memories(std::size_t n) {
    fixture::write_memories(ws(), std::vector<memory::MemoryRecord>(n, fixture::fixture_memory("mem_x", "x")), system_clock());
  }
  std::optional<Json> earned() {
    auto parsed = json::parse(vessarin::testing::read_text(brain::brain_dir(ws()) / "achievements.json"));
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
  }

  ScopedTempHome home_{"achievements-home"};
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
};

TEST_F(AppAchievements, TwelveFeaturesAnnounceThreeTiersOnceWithTheirLogLines) {
  std::filesystem::create_directories(ws());
  write_features(12);
  start();
  settle();
  EXPECT_EQ(titles(), (std::vector<std::string>{"First Blood", "Shipwright I", "Shipwright II"}));
  EXPECT_EQ(toasts()[0].description, "Ship your first change.");
  EXPECT_EQ(toasts()[0].icon, "flag");
  EXPECT_EQ(toasts()[2].icon, "rocket");
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return unlocked_lines().size() == 3; }));
  EXPECT_EQ(unlocked_lines(),
            (std::vector<std::string>{"Unlocked: First Blood", "Unlocked: Shipwright I", "Unlocked: Shipwright II"}));
  const auto file = earned();
  ASSERT_TRUE(file);
  ASSERT_EQ((*file)["earned"].size(), 2u);
  EXPECT_EQ((*file)["earned"][1]["id"], "shipwright");
  EXPECT_EQ((*file)["earned"][1]["tier"], 1);

  // The same statistics six seconds later (the toasts have gone after
  // their five): evaluated again, nothing new.
  const std::uint64_t before = achievements().evaluations();
  next_evaluation();
  EXPECT_EQ(achievements().evaluations(), before + 1);
  EXPECT_TRUE(toasts().empty());
  EXPECT_EQ(unlocked_lines().size(), 3u);
}

TEST_F(AppAchievements, NoEvaluationBeforeSixSecondsHavePassed) {
  start();
  settle();
  ASSERT_EQ(achievements().evaluations(), 1u);
  ASSERT_TRUE(toasts().empty());
  write_features(1);
  ASSERT_TRUE(achievements().last_check());
  ui_->advance(*achievements().last_check() + kAchievementIntervalSeconds - 0.5 - ui_->time());
  for (int i = 0; i < 5; ++i) frame();  // five frames of 1/60 s: still short of the gate
  EXPECT_EQ(achievements().evaluations(), 1u);
  EXPECT_TRUE(toasts().empty());
  ui_->advance(0.5);
  settle();
  EXPECT_EQ(achievements().evaluations(), 2u);
  EXPECT_EQ(titles(), (std::vector<std::string>{"First Blood", "Shipwright I"}));
}

TEST_F(AppAchievements, FiftyMemoriesEarnOnlyTheSecondArchivistTier) {
  std::filesystem::create_directories(ws());
  write_memories(49);
  start();
  settle();
  // Only the Archivist family is what this test is about: another family
  // may reach a tier in the same evaluation (Brain Trust's level counts the
  // project's skill records as well as its memories).
  auto archivist = [&] {
    std::vector<std::string> out;
    for (const std::string& t : titles()) {
      if (t.rfind("Archivist", 0) == 0) out.push_back(t);
    }
    return out;
  };
  EXPECT_EQ(archivist(), (std::vector<std::string>{"Archivist I"}));
  write_memories(50);
  next_evaluation();
  EXPECT_EQ(archivist(), (std::vector<std::string>{"Archivist II"}));
  const auto file = earned();
  ASSERT_TRUE(file);
  std::vector<Json> archivist_earned;
  for (const Json& e : (*file)["earned"]) {
    if (e["id"] == "archivist") archivist_earned.push_back(e);
  }
  ASSERT_EQ(archivist_earned.size(), 1u);
  EXPECT_EQ(archivist_earned[0]["tier"], 1);
}

TEST_F(AppAchievements, WithoutAProjectNothingIsEvaluated) {
  start(false);
  for (int i = 0; i < 3; ++i) {
    frame();
    ui_->advance(kAchievementIntervalSeconds);
  }
  EXPECT_EQ(achievements().evaluations(), 0u);
  EXPECT_FALSE(achievements().last_check());
  EXPECT_TRUE(toasts().empty());
}

TEST_F(AppAchievements, AHeldBrainLockGivesNothingUntilTheNextEvaluation) {
  std::filesystem::create_directories(ws());
  write_features(1);
  {
    vessarin::testing::LockHolder other(ws());
    ASSERT_TRUE(other.ready());
    start();
    frame();
    ASSERT_EQ(achievements().evaluations(), 1u);
    // Frames go on while the job waits for the lock, and start no second one.
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      frame();
      EXPECT_EQ(achievements().evaluations(), 1u);
      return !achievements().busy();
    }));
    frame();
    EXPECT_TRUE(toasts().empty());
    EXPECT_FALSE(std::filesystem::exists(brain::brain_dir(ws()) / "achievements.json"));
  }
  // Released: nothing before the next gate, then the tiers.
  frame();
  EXPECT_EQ(achievements().evaluations(), 1u);
  next_evaluation();
  EXPECT_EQ(achievements().evaluations(), 2u);
  EXPECT_EQ(titles(), (std::vector<std::string>{"First Blood", "Shipwright I"}));
}

TEST_F(AppAchievements, AQuestLogThatCannotBeWrittenStillShowsTheToasts) {
  std::filesystem::create_directories(ws());
  write_features(1);
  // A folder where the quest file goes: neither read nor written.
  std::filesystem::create_directories(brain::rpg::quest_file_path(ws()));
  start();
  settle();
  EXPECT_EQ(titles(), (std::vector<std::string>{"First Blood", "Shipwright I"}));
  EXPECT_TRUE(std::filesystem::is_directory(brain::rpg::quest_file_path(ws())));
}

TEST_F(AppAchievements, AnUnreadableAchievementsFileGivesNoUnlocksAndIsTriedAgain) {
  std::filesystem::create_directories(ws());
  write_features(1);
  const std::filesystem::path file = brain::brain_dir(ws()) / "achievements.json";
  std::filesystem::create_directories(file);
  start();
  settle();
  EXPECT_TRUE(toasts().empty());
  std::filesystem::remove(file);
  next_evaluation();
  EXPECT_EQ(titles(), (std::vector<std::string>{"First Blood", "Shipwright I"}));
}

TEST(AchievementToastTitle, TheNameAndItsTierLabel) {
  const brain::progress::AchievementUnlock tiered{"shipwright", "Shipwright", "II", "rocket", "Land features."};
  const brain::progress::AchievementUnlock single{"first-blood", "First Blood", "", "flag", "Ship your first change."};
  const AchievementToast a = achievement_toast(tiered, 12.5);
  EXPECT_EQ(a.title, "Shipwright II");
  EXPECT_EQ(a.icon, "rocket");
  EXPECT_EQ(a.description, "Land features.");
  EXPECT_EQ(a.shown_at, 12.5);
  EXPECT_EQ(achievement_toast(single, 0).title, "First Blood");
}

}  // namespace
}  // namespace vessarin::app
