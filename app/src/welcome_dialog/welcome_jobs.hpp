// The welcome's work that must not run in a frame: the Git check (`git
// --version`, first through the engine's detection cache, again on "Check
// again") and the quest-log entry "onboarding-complete" (which waits for the
// brain lock). Both run on the blocking pool; the UI thread takes their
// answers with `poll` and `take_logs_finished`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "brain/rpg/quest_store.hpp"
#include "git/base/detect.hpp"
#include "util/channel.hpp"

namespace vessarin::app::welcome_dialog {

inline constexpr std::string_view kOnboardingLogKind = "onboarding-complete";
inline constexpr std::string_view kOnboardingLogMessage = "Finished first-run setup";

class WelcomeJobs {
 public:
  // `wake` asks for a frame when an answer arrives (any thread).
  WelcomeJobs(std::shared_ptr<git::GitDetection> git, std::function<void()> wake);

  // Starts the first detection unless one was started already.
  void ensure_git_checked();
  // "Check again": detects anew and stores the answer in the cache; while a
  // check is still running nothing more starts.
  void recheck_git();
  // Appends the onboarding entry to `root`'s quest log through `quests` (a
  // failure is ignored: the dialog has closed already).
  void log_onboarding(std::filesystem::path root, std::shared_ptr<brain::rpg::QuestStore> quests);

  // Takes the Git checks' answers.
  void poll();
  // True once after onboarding entries finished (written or not) since the
  // last call.
  bool take_logs_finished();

  // The last Git answer: absent before the first one.
  const std::optional<std::optional<std::string>>& git() const { return git_; }
  bool git_check_running() const { return git_running_; }
  bool log_running() const { return logs_running_ > 0; }

 private:
  void start_git_job(bool again);

  std::shared_ptr<git::GitDetection> cache_;
  std::function<void()> wake_;
  ChannelPtr<std::optional<std::string>> git_answers_ = make_channel<std::optional<std::string>>();
  ChannelPtr<bool> logs_done_ = make_channel<bool>();
  std::optional<std::optional<std::string>> git_;
  bool git_started_ = false;
  bool git_running_ = false;
  int logs_running_ = 0;
};

}  // namespace vessarin::app::welcome_dialog
