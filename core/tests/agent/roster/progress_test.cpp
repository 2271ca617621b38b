// Levels and reliability from run counts and loadout skills.
#include "agent/roster/progress.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/fake_brain_services.hpp"

namespace vessarin::agent::roster {
namespace {

// Checks the arithmetic that turns run counts and skill statistics into a level, a progress bar
// and a reliability. `level_progress` is tested alone with a table; `agent_level` and
// `agent_reliability` are then tested with agents whose runs and loadout are chosen to make one
// source or the other win. The `Progress` fixture feeds skill statistics from memory, so no
// workspace is needed.
TEST(LevelProgress, LevelsAndBars) {
  struct Row {
    std::uint32_t xp, level, floor_xp, next_xp;
    float bar;
  };
  // Level n starts at 2*(n-1)^2 and ends at 2*n^2, and the bar is the share of that span already
  // covered: 7 lies in 2 to 8, so (7-2)/(8-2) = 5/6. In the last row the end of level 46341 would
  // be 4294976562, which does not fit 32 bits; it is capped at 4294967295 and the bar is full.
  const std::vector<Row> rows = {
      {0, 1, 0, 2, 0.0f},    {1, 1, 0, 2, 0.5f},     {2, 2, 2, 8, 0.0f},    {7, 2, 2, 8, 5.0f / 6},
      {8, 3, 8, 18, 0.0f},   {17, 3, 8, 18, 0.9f},   {18, 4, 18, 32, 0.0f}, {31, 4, 18, 32, 13.0f / 14},
      {32, 5, 32, 50, 0.0f}, {49, 5, 32, 50, 17.0f / 18}, {50, 6, 50, 72, 0.0f},
      {4294967295u, 46341, 4294791200u, 4294967295u, 1.0f},
  };
  for (const Row& row : rows) {
    const LevelProgress p = level_progress(row.xp);
    EXPECT_EQ(p.level, row.level) << row.xp;
    EXPECT_EQ(p.floor_xp, row.floor_xp) << row.xp;
    EXPECT_EQ(p.next_xp, row.next_xp) << row.xp;
    EXPECT_FLOAT_EQ(p.bar, row.bar) << row.xp;
    EXPECT_GE(p.bar, 0.0f);
    EXPECT_LE(p.bar, 1.0f);
  }
}

class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests assign `stats_` after this call and see the new entries, so the object must keep
    // reading this vector rather than the empty one it was at set-up.
    services_.progression.stats = std::make_shared<testing::ListedSkillStats>(stats_);
  }
  Agent agent(std::uint32_t runs, std::vector<std::string> loadout) {
    Agent a = Agent::from_class("A", AgentClass::Engineer, std::move(loadout));
    a.runs = runs;
    return a;
  }
  brain::SkillStat stat(std::string slug, std::uint32_t level, float reliability) {
    brain::SkillStat s = brain::new_skill_stat(slug, slug);
    s.level = level;
    s.reliability = reliability;
    return s;
  }
  RosterServices services_;
  std::vector<brain::SkillStat> stats_;
  std::filesystem::path ws_ = "/nonexistent-workspace";
};

TEST_F(Progress, LevelIsTheLargerOfRunsAndLoadoutSkills) {
  stats_ = {stat("deploy", 4, 0)};
  EXPECT_EQ(agent_level(ws_, agent(0, {"deploy"}), services_), 4u);
  // 50 runs are exactly the start of level 6.
  EXPECT_EQ(agent_level(ws_, agent(50, {}), services_), 6u);
  EXPECT_EQ(agent_level(ws_, agent(50, {"deploy"}), services_), 6u);
  EXPECT_EQ(agent_level(ws_, agent(0, {"unknown"}), services_), 1u);
  // A stored level of 0 cannot pull the agent below level 1, which it has from zero runs.
  stats_ = {stat("zero", 0, 0)};
  EXPECT_EQ(agent_level(ws_, agent(0, {"zero"}), services_), 1u);
}

TEST_F(Progress, ReliabilityRisesWithRunsAndFollowsTheLoadout) {
  EXPECT_FLOAT_EQ(agent_reliability(ws_, agent(0, {}), services_), 0.0f);
  EXPECT_FLOAT_EQ(agent_reliability(ws_, agent(4, {}), services_), 0.45f);  // 1 - 1/2 = 0.5, capped
  // The part from runs is 1 - 1/(1 + runs/4), capped at 0.45: two runs give 1 - 1/1.5, about 0.33.
  EXPECT_FLOAT_EQ(agent_reliability(ws_, agent(2, {}), services_), 1.0f - 1.0f / 1.5f);
  EXPECT_FLOAT_EQ(agent_reliability(ws_, agent(100, {}), services_), 0.45f);
  stats_ = {stat("a", 1, 0.9f), stat("b", 1, 0.5f)};
  // The loadout part is the mean over its skills, (0.9 + 0.5)/2 = 0.7. A skill without statistics
  // counts as 0, so the next line gives 0.9/2 = 0.45. The larger of the two parts wins.
  EXPECT_FLOAT_EQ(agent_reliability(ws_, agent(0, {"a", "b"}), services_), 0.7f);
  EXPECT_FLOAT_EQ(agent_reliability(ws_, agent(0, {"a", "missing"}), services_), 0.45f);
  EXPECT_FLOAT_EQ(agent_reliability(ws_, agent(100, {"b"}), services_), 0.5f);
  // A NaN must not spread into the result; the part from runs, 0.45, remains.
  stats_ = {stat("nan", 1, std::numeric_limits<float>::quiet_NaN())};
  EXPECT_FLOAT_EQ(agent_reliability(ws_, agent(100, {"nan"}), services_), 0.45f);
}

TEST_F(Progress, WithoutSkillStatisticsEverySkillIsFresh) {
  // No statistics source is set here, so the slug also serves as the name and the level starts at
  // 1.
  RosterServices bare;
  const brain::SkillStat fresh = skill_stat_or_default(ws_, "review-pr", bare);
  EXPECT_EQ(fresh.slug, "review-pr");
  EXPECT_EQ(fresh.name, "review-pr");
  EXPECT_EQ(fresh.level, 1u);
  EXPECT_EQ(fresh.reliability, 0.0f);
  EXPECT_EQ(agent_level(ws_, agent(0, {"review-pr"}), bare), 1u);
  EXPECT_FLOAT_EQ(agent_reliability(ws_, agent(0, {"review-pr"}), bare), 0.0f);
  stats_ = {stat("review-pr", 3, 0.2f)};
  EXPECT_EQ(skill_stat_or_default(ws_, "review-pr", services_).level, 3u);
}

}  // namespace
}  // namespace vessarin::agent::roster
