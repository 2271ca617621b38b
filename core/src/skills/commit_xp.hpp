// Experience from the project's git history: a new commit gives 20 XP to
// every installed skill whose name shares a keyword with the commit's
// subject or changed files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/xp_award.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::rpg {
class QuestStore;
}

namespace vessarin::skills {

namespace stdfs = std::filesystem;

inline constexpr std::uint32_t kCommitXp = 20;

// One award per matching skill, under its name's slug; an award whose skill
// statistics or log entry could not be saved is left out. Nothing on a lock
// timeout.
std::vector<brain::XpAward> award_commit_xp(const stdfs::path& workspace, std::string_view subject,
                                            const std::vector<std::string>& files, brain::rpg::QuestStore& quests);

}  // namespace vessarin::skills

namespace vessarin::skills {

// The window's watch of the project's history: at most every 3 seconds of
// UI time it counts HEAD's commits; the first count of a project is only
// remembered, a greater later one gives the newest commit's XP.
class CommitXpWatch {
 public:
  static constexpr double kIntervalSeconds = 3.0;

  // The awards of a new commit, or nothing (too soon, no repository, no new
  // commit).
  std::vector<brain::XpAward> poll(const stdfs::path& workspace, double now_seconds,
                                   brain::rpg::QuestStore& quests);

 private:
  std::optional<stdfs::path> workspace_;
  std::optional<std::uint64_t> count_;
  std::optional<double> last_check_;
};

}  // namespace vessarin::skills
