// Experience from the project's git history: a new commit gives 20 XP to
// every installed skill whose name shares a keyword with the commit's
// subject or changed files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "brain/xp_award.hpp"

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
