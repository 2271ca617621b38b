/*
 * Decides in each frame whether a check of the open project's commits is due and posts it to the
 * blocking pool, with the job and the frame sharing one Watch whose running flag keeps checks from
 * overlapping.
 */
#include "skills/commit_watch_feature.hpp"

#include <utility>

#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::app::skills_tab {

CommitWatchFeature::CommitWatchFeature(const WindowFacts& window, std::function<bool()> desktop_controlled,
                                       NoticeSink notices)
    : window_(window), desktop_controlled_(std::move(desktop_controlled)), notices_(std::move(notices)) {}

void CommitWatchFeature::logic(ui::Context& ctx) {
  const std::optional<std::filesystem::path>& workspace = window_.workspace();
  if (!workspace || (desktop_controlled_ && desktop_controlled_())) return;
  if (!watch_) {
    // The quest log is opened on the first open project, not at start-up.
    watch_ = std::make_shared<Watch>();
    watch_->quests = std::make_unique<brain::rpg::QuestStore>(brain::rpg::real_quest_files(system_clock()),
                                                              system_clock(), notices_);
  }
  const double now = ctx.time();
  // The interval has to be tested first, because the exchange sets the flag: the other way round,
  // a frame that came too early would leave it set and block later checks.
  if (now - watch_->last_posted < skills::CommitXpWatch::kIntervalSeconds || watch_->running.exchange(true)) return;
  watch_->last_posted = now;
  BlockingPool::global().post([watch = watch_, root = *workspace, now] {
    (void)watch->watch.poll(root, now, *watch->quests);
    watch->running.store(false);
  });
}

}  // namespace vessarin::app::skills_tab
