/*
 * Checks the parts of mission credit that work on values in memory, with no workspace on disk. The
 * level curve sets how much XP a level needs, and awarding XP uses that curve to carry a skill
 * across one or more levels. The helper tests cover how memory ids are tidied and how a memory
 * record lists the missions that credited it. The last test fixes the text of a credit log line
 * and which lines can be read back.
 */
#include "brain/rpg/mission_credit.hpp"

#include <gtest/gtest.h>

#include "support/stepped_clock.hpp"

namespace vessarin::brain::rpg {
namespace {

// Each level needs half as much again as the one before: 100, 150, 225, then 337.5, which rounds
// to 338. Level 19 would need about 147789 and is held at 100000.
TEST(SkillLevelCurve, RoundsHalfAwayAndCapsFromLevelNineteen) {
  const struct {
    std::uint32_t level;
    std::uint32_t need;
  } cases[] = {{1, 100}, {2, 150}, {3, 225}, {4, 338}, {18, 98526}, {19, 100000}, {500, 100000}};
  for (const auto& c : cases) EXPECT_EQ(xp_to_next_level(c.level), c.need) << "level " << c.level;
}

TEST(AwardSkillXp, CrossesLevelsAndMovesStrengthPerCrossing) {
  testing::SteppedClock clock(0);
  struct Step {
    std::uint32_t start_level;
    std::vector<std::uint32_t> amounts;
    std::uint32_t level, xp, xp_to_next;
    float strength;
    bool last_leveled;
  };
  // Awarding 400 at level 1 spends 100 and then 150, which leaves 150 at level 3. Each crossing
  // closes 15% of the gap to full strength: 0.15, then 0.15 + 0.15 * 0.85 = 0.2775. Reaching the
  // need exactly crosses the level and leaves 0 XP.
  const Step cases[] = {
      {1, {50}, 1, 50, 100, 0.0F, false},
      {1, {50, 60}, 2, 10, 150, 0.15F, true},
      {1, {400}, 3, 150, 225, 0.2775F, true},
      {4, {337}, 4, 337, 338, 0.0F, false},
      {19, {100000}, 20, 0, 100000, 0.15F, true},
      {19, {99999}, 19, 99999, 100000, 0.0F, false},
  };
  for (const Step& c : cases) {
    SkillStat stat = new_skill_stat("parser", "Parser");
    stat.level = c.start_level;
    // Has to follow the level set by hand, because a new record starts with the need of level 1.
    stat.xp_to_next = xp_to_next_level(c.start_level);
    XpAward award;
    // The stat builds up over all amounts, while award keeps the last call alone. Its gained field
    // is therefore compared with the last amount.
    for (std::uint32_t amount : c.amounts) award = award_skill_xp(stat, amount, clock);
    EXPECT_EQ(stat.level, c.level);
    EXPECT_EQ(stat.xp, c.xp);
    EXPECT_EQ(stat.xp_to_next, c.xp_to_next);
    EXPECT_FLOAT_EQ(stat.strength, c.strength);
    EXPECT_EQ(award.leveled_up, c.last_leveled);
    EXPECT_EQ(award.new_level, c.level);
    EXPECT_EQ(award.gained, c.amounts.back());
    EXPECT_EQ(award.slug, "parser");
    EXPECT_FALSE(stat.last_used_at.empty());
    // Awarding XP leaves the attempts and the mission marks alone; the caller has to record those.
    EXPECT_EQ(stat.attempts, 0u);
    EXPECT_TRUE(stat.mission_awards.empty());
  }
}

TEST(OutcomeCreditHelpers, TrimmedUniqueIdsAndMissionLists) {
  std::vector<std::string> ids;
  for (const char* id : {" mem_a ", "mem_a", "", "   ", "mem_b"}) push_unique_trimmed(ids, id);
  EXPECT_EQ(ids, (std::vector<std::string>{"mem_a", "mem_b"}));

  memory::MemoryRecord r;
  EXPECT_TRUE(outcome_mission_ids(r).empty());
  r.extra[std::string(kOutcomeMissionIdsKey)] = "qst_1";  // not a list
  EXPECT_TRUE(outcome_mission_ids(r).empty());
  // Entries that are not strings are skipped, and the valid ids around them are kept in order.
  r.extra[std::string(kOutcomeMissionIdsKey)] = Json::array({"qst_1", 3, nullptr, "qst_2"});
  EXPECT_EQ(outcome_mission_ids(r), (std::vector<std::string>{"qst_1", "qst_2"}));
  EXPECT_TRUE(credited_for_mission(r, "qst_2"));
  EXPECT_FALSE(credited_for_mission(r, "qst_3"));
}

TEST(CreditRecordLines, RoundTripAndRequiredKeys) {
  const CreditRecord record{"2026-03-01T12:00:00.000Z", "Fix login", {"mem_a"}, "qst_1"};
  EXPECT_EQ(encode_credit_record(record),
            R"({"at":"2026-03-01T12:00:00.000Z","query":"Fix login","memoryIds":["mem_a"],"missionId":"qst_1"})");
  EXPECT_EQ(decode_credit_record(encode_credit_record(record)), record);
  // The query may be empty but its key must be there. The mission id may be missing or null, and
  // unknown keys are ignored.
  const struct {
    const char* line;
    bool ok;
  } cases[] = {
      {R"({"at":"t","query":"","memoryIds":[]})", true},
      {R"({"at":"t","query":"","memoryIds":[],"missionId":null,"extra":1})", true},
      {R"({"query":"","memoryIds":[]})", false},
      {R"({"at":"t","memoryIds":[]})", false},
      {R"({"at":"t","query":""})", false},
      {R"({"at":"t","query":"","memoryIds":[1]})", false},
      {"not json", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_credit_record(c.line).has_value(), c.ok) << c.line;
}

}  // namespace
}  // namespace vessarin::brain::rpg
