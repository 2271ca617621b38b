#include "agent/progression.hpp"

namespace vessarin::agent {

std::uint64_t progression_counter(ProgressionStatKind kind, const ProgressStats& stats) {
  switch (kind) {
    case ProgressionStatKind::ChangesTotal: return stats.changes_total;
    case ProgressionStatKind::Features: return stats.features;
    case ProgressionStatKind::Fixes: return stats.fixes;
    case ProgressionStatKind::Refactors: return stats.refactors;
    case ProgressionStatKind::MissionsCompleted: return stats.missions_completed;
    case ProgressionStatKind::LevelUps: return stats.level_ups;
    case ProgressionStatKind::Memories: return stats.memories;
    case ProgressionStatKind::BrainLevel: return std::uint64_t{stats.brain_level};
    case ProgressionStatKind::DayStreak: return stats.day_streak;
    case ProgressionStatKind::OnboardingDone: return stats.onboarding_done;
  }
  return 0;  // unreachable: the enumeration has exactly the ten kinds above
}

}  // namespace vessarin::agent
