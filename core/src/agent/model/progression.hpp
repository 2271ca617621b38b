// Progression statistics of a workspace as the Progress event carries them.
#pragma once

#include <cstdint>

namespace vessarin::agent {

// Keys (and order) of the serialised record: changesTotal, features, fixes,
// refactors, docs, missionsCompleted, levelUps, memories, skills, brainLevel,
// topSkillLevel, peakReliability, dayStreak, onboardingDone, activeDays.
struct ProgressStats {
  std::uint64_t changes_total = 0;
  std::uint64_t features = 0;
  std::uint64_t fixes = 0;
  std::uint64_t refactors = 0;
  std::uint64_t docs = 0;
  std::uint64_t missions_completed = 0;
  std::uint64_t level_ups = 0;
  std::uint64_t memories = 0;
  std::uint64_t skills = 0;
  std::uint32_t brain_level = 0;
  std::uint32_t top_skill_level = 0;
  float peak_reliability = 0;
  std::uint64_t day_streak = 0;
  std::uint64_t onboarding_done = 0;  // 0 or 1
  std::uint64_t active_days = 0;
  bool operator==(const ProgressStats&) const = default;
};

}  // namespace vessarin::agent
