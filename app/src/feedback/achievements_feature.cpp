#include "feedback/achievements_feature.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::app {

namespace progress = brain::progress;

AchievementToast achievement_toast(const progress::AchievementUnlock& unlock, double now) {
  AchievementToast toast;
  toast.title = progress::unlock_name(unlock);
  toast.description = unlock.description;
  toast.icon = unlock.icon_key;
  toast.shown_at = now;
  return toast;
}

AchievementsFeature::Jobs::Jobs(const Clock& c, NoticeSink notices)
    : clock(c), quests(brain::rpg::real_quest_files(c), c, std::move(notices)) {}

AchievementsFeature::AchievementsFeature(ui::Context ctx, const WindowFacts& window,
                                         std::vector<AchievementToast>& toasts, NoticeSink notices,
                                         const Clock& clock)
    : ctx_(std::move(ctx)), window_(window), toasts_(toasts), notices_(std::move(notices)), clock_(clock) {}

void AchievementsFeature::install(FeatureSetup& setup) {
  setup.handlers.on<cmd::CheckAchievements>([this](const cmd::CheckAchievements&) { last_check_.reset(); });
}

bool AchievementsFeature::busy() const {
  return jobs_ && (jobs_->evaluating.load() || jobs_->logging.load() > 0);
}

void AchievementsFeature::take_unlocks(ui::Context& ctx) {
  std::optional<std::vector<progress::AchievementUnlock>> unlocks;
  std::filesystem::path root;
  {
    std::lock_guard<std::mutex> lock(jobs_->mu);
    if (!jobs_->unlocks) return;
    unlocks = std::move(jobs_->unlocks);
    jobs_->unlocks.reset();
    root = jobs_->root;
  }
  if (unlocks->empty()) return;
  std::vector<std::string> titles;
  titles.reserve(unlocks->size());
  for (const progress::AchievementUnlock& unlock : *unlocks) {
    toasts_.push_back(achievement_toast(unlock, ctx.time()));
    titles.push_back(toasts_.back().title);
  }
  // The log lines after the toasts, in the same order; the store takes the
  // brain lock itself, and a line it cannot write is simply not there.
  jobs_->logging.fetch_add(1);
  BlockingPool::global().post([jobs = jobs_, root = std::move(root), titles = std::move(titles)] {
    for (const std::string& title : titles) (void)jobs->quests.append_log(root, "achievement", "Unlocked: " + title);
    jobs->logging.fetch_sub(1);
  });
  ctx.request_repaint("achievement");
}

void AchievementsFeature::logic(ui::Context& ctx) {
  if (jobs_) take_unlocks(ctx);
  const std::optional<std::filesystem::path>& workspace = window_.workspace();
  if (!workspace) return;
  const double now = ctx.time();
  if (last_check_ && now - *last_check_ < kAchievementIntervalSeconds) return;
  // The quest store is made on the first open project, not at start-up.
  if (!jobs_) jobs_ = std::make_shared<Jobs>(clock_, notices_);
  // At most one evaluation in flight. The gate stays open meanwhile, so an
  // ask that came while one ran (the welcome's) is answered when it ends.
  if (jobs_->evaluating.exchange(true)) return;
  last_check_ = now;
  ++evaluations_;
  BlockingPool::global().post([jobs = jobs_, root = *workspace, ui = ctx_] {
    auto unlocks = progress::evaluate_achievements(root, jobs->quests, jobs->clock.now_ms());
    const bool any = !unlocks.empty();
    {
      std::lock_guard<std::mutex> lock(jobs->mu);
      jobs->unlocks = std::move(unlocks);
      jobs->root = root;
    }
    jobs->evaluating.store(false);
    if (any) ui.request_repaint("achievements evaluated");
  });
}

void AchievementsFeature::stop() {
  // The jobs write into the project's brain: they finish before the window
  // goes (the brain lock is given up after well under a second).
  while (busy()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace vessarin::app
