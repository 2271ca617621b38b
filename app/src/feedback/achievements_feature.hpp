// Achievements as a window feature: every 6 s of the input clock while a
// project is open, the catalogue is evaluated against the project's
// statistics on the blocking pool (the brain lock, the statistics and the
// achievements file are the job's). A later frame takes the new tiers in
// their order: one toast each, then one pool job that writes an "Unlocked"
// line per tier to the quest log. The frame itself never touches a file.
// cmd::CheckAchievements asks for an evaluation on the next pass (the
// welcome's onboarding entry reached the quest log).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "brain/progress/progression.hpp"
#include "brain/rpg/quest_store.hpp"
#include "feedback/feedback_state.hpp"
#include "util/notice_sink.hpp"
#include "window_api/feature.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::app {

inline constexpr double kAchievementIntervalSeconds = 6.0;

// The toast that announces one unlock, added at toolkit time `now`.
AchievementToast achievement_toast(const brain::progress::AchievementUnlock& unlock, double now);

class AchievementsFeature final : public Feature {
 public:
  // The toasts go to `toasts` (the report feature's list, which outlives
  // this one); `notices` takes what the quest store reports; `clock` dates
  // the tiers reached.
  AchievementsFeature(ui::Context ctx, const WindowFacts& window, std::vector<AchievementToast>& toasts,
                      NoticeSink notices, const Clock& clock);
  std::string_view name() const override { return "achievements"; }
  void install(FeatureSetup& setup) override;
  void logic(ui::Context& ctx) override;
  void stop() override;

  // Input-clock seconds of the last evaluation started; none: the next
  // pass with a project evaluates.
  std::optional<double> last_check() const { return last_check_; }
  // An evaluation or a log write is running on the pool.
  bool busy() const;
  // Evaluations started since the window opened.
  std::uint64_t evaluations() const { return evaluations_; }

 private:
  // Shared with the pool jobs, so a job still running at shutdown keeps
  // what it uses alive.
  struct Jobs {
    explicit Jobs(const Clock& clock, NoticeSink notices);
    const Clock& clock;
    brain::rpg::QuestStore quests;
    std::mutex mu;
    std::optional<std::vector<brain::progress::AchievementUnlock>> unlocks;  // a finished evaluation's
    std::filesystem::path root;                                           // its project
    std::atomic<bool> evaluating{false};
    std::atomic<int> logging{0};
  };
  void take_unlocks(ui::Context& ctx);

  ui::Context ctx_;
  const WindowFacts& window_;
  std::vector<AchievementToast>& toasts_;
  NoticeSink notices_;
  const Clock& clock_;
  std::shared_ptr<Jobs> jobs_;
  std::optional<double> last_check_;
  std::uint64_t evaluations_ = 0;
};

}  // namespace vessarin::app
