#include "welcome_dialog/welcome_jobs.hpp"

#include <utility>

#include "util/blocking_pool.hpp"

namespace vessarin::app::welcome_dialog {

WelcomeJobs::WelcomeJobs(std::shared_ptr<git::GitDetection> git, std::function<void()> wake)
    : cache_(std::move(git)), wake_(std::move(wake)) {}

void WelcomeJobs::start_git_job(bool again) {
  git_started_ = true;
  git_running_ = true;
  BlockingPool::global().post([cache = cache_, answers = git_answers_, wake = wake_, again] {
    answers->send(again ? git::redetect_git(*cache) : git::detect_git(*cache));
    if (wake) wake();
  });
}

void WelcomeJobs::ensure_git_checked() {
  if (!git_started_) start_git_job(false);
}

void WelcomeJobs::recheck_git() {
  // A git that hangs keeps its job; another would only hang beside it.
  if (git_running_) return;
  start_git_job(true);
}

void WelcomeJobs::log_onboarding(std::filesystem::path root, std::shared_ptr<brain::rpg::QuestStore> quests) {
  ++logs_running_;
  BlockingPool::global().post([root = std::move(root), quests = std::move(quests), done = logs_done_, wake = wake_] {
    // No brain folder or a lock that timed out: the entry is left out; the
    // settings already say onboarding is done.
    (void)quests->append_log(root, kOnboardingLogKind, kOnboardingLogMessage);
    done->send(true);
    if (wake) wake();
  });
}

void WelcomeJobs::poll() {
  while (auto answer = git_answers_->try_recv()) {
    git_ = std::move(*answer);
    git_running_ = false;
  }
}

bool WelcomeJobs::take_logs_finished() {
  bool finished = false;
  while (logs_done_->try_recv()) {
    --logs_running_;
    finished = true;
  }
  return finished;
}

}  // namespace vessarin::app::welcome_dialog
