// The commit watch as a window feature: a new commit of the open project
// gives its skills experience, checked at most every few seconds and never
// while computer control drives the desktop. git runs on the blocking pool,
// never in the frame.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "brain/rpg/quest_store.hpp"
#include "skills/commit_xp.hpp"
#include "util/notice_sink.hpp"
#include "window_api/feature.hpp"

namespace vessarin::app::skills_tab {

class CommitWatchFeature final : public Feature {
 public:
  // `desktop_controlled` tells whether computer control drives the desktop
  // now; `notices` takes what the quest log could not write.
  CommitWatchFeature(const WindowFacts& window, std::function<bool()> desktop_controlled, NoticeSink notices);
  std::string_view name() const override { return "commit watch"; }
  void install(FeatureSetup& setup) override { (void)setup; }
  void logic(ui::Context& ctx) override;
  // No check of the project's commits is running now.
  bool idle() const { return !watch_ || !watch_->running.load(); }

 private:
  // One check at a time: the state is shared with the job that holds it, so
  // a check still running at shutdown keeps what it uses alive.
  struct Watch {
    skills::CommitXpWatch watch;
    std::unique_ptr<brain::rpg::QuestStore> quests;
    std::atomic<bool> running{false};
    double last_posted = -1e300;
  };

  const WindowFacts& window_;
  std::function<bool()> desktop_controlled_;
  NoticeSink notices_;
  std::shared_ptr<Watch> watch_;
};

}  // namespace vessarin::app::skills_tab
