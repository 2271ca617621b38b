/*
 * Checks that progression_counter maps a statistic kind to the right field of ProgressStats. One
 * record is filled with distinct values, a table pairs kinds with the values they must return, and
 * a final loop runs through the kinds by number to show that unrated fields stay out of reach.
 */
#include "agent/progression.hpp"

#include <gtest/gtest.h>

namespace vessarin::agent {
namespace {

TEST(ProgressionCounter, EveryKindPicksItsField) {
  ProgressStats s;
  s.changes_total = 10;
  s.features = 11;
  s.fixes = 12;
  s.refactors = 13;
  // The values 990 to 994 mark the fields that no kind may return, so picking a neighbouring field
  // by mistake shows up in the last loop.
  s.docs = 990;
  s.missions_completed = 14;
  s.level_ups = 15;
  s.memories = 16;
  s.skills = 991;
  // The largest 32-bit value must arrive as the same number in 64 bits; passing through a signed
  // int would turn it into 0xFFFFFFFFFFFFFFFF.
  s.brain_level = 0xFFFFFFFFu;
  s.top_skill_level = 992;
  s.peak_reliability = 993;
  s.day_streak = 18;
  s.onboarding_done = 1;
  s.active_days = 994;
  struct Case {
    ProgressionStatKind kind;
    std::uint64_t want;
  } cases[] = {
      {ProgressionStatKind::ChangesTotal, 10},   {ProgressionStatKind::Features, 11},
      {ProgressionStatKind::Fixes, 12},          {ProgressionStatKind::Refactors, 13},
      {ProgressionStatKind::MissionsCompleted, 14}, {ProgressionStatKind::LevelUps, 15},
      {ProgressionStatKind::Memories, 16},       {ProgressionStatKind::BrainLevel, 0xFFFFFFFFull},
      {ProgressionStatKind::DayStreak, 18},      {ProgressionStatKind::OnboardingDone, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progression_counter(c.kind, s), c.want) << static_cast<int>(c.kind);
  }
  // Kind numbers follow the record, skipping the fields no achievement rates.
  EXPECT_EQ(static_cast<int>(ProgressionStatKind::MissionsCompleted), 4);
  EXPECT_EQ(static_cast<int>(ProgressionStatKind::BrainLevel), 7);
  // The bound 10 matches the ten rows of the table; a new kind needs a row there and a higher
  // bound here.
  for (int k = 0; k < 10; ++k) {
    const auto v = progression_counter(static_cast<ProgressionStatKind>(k), s);
    EXPECT_TRUE(v != 990 && v != 991 && v != 992 && v != 993 && v != 994) << k;
  }
}

}  // namespace
}  // namespace vessarin::agent
