// Progression over real brain files: the facts and statistics of a fresh
// and a busy project, achievements reached and stored (never lost to a
// damaged file), and inputs that are damaged or huge.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/progress/progress_fixture.hpp"
#include "brain/progress/progression.hpp"
#include "support/files.hpp"
#include "support/foreign_lock.hpp"

namespace vessarin::brain::progress {
namespace {

using namespace testing_fixture;
using missions::ChangeType;

// Members are built from top to bottom, and the quest store takes the clock while its sink pushes
// into notices, so both must be declared before quests and outlive it. The sink captures this, so
// a rig has to stay where it was built.
struct ProgressRig {
  vessarin::testing::TempDir dir{"progress"};
  vessarin::testing::SteppedClock clock{0, kFixtureNowMs};
  std::vector<std::string> notices;
  rpg::QuestStore quests{rpg::real_quest_files(clock), clock,
                         NoticeSink([this](const std::string& text) { notices.push_back(text); })};
  const stdfs::path& ws() const { return dir.path(); }
};

// Directory entries come in no fixed order, so a caller checks the count before taking the first
// copy. The error code turns a brain folder that does not exist yet into an empty list instead of
// an exception.
std::vector<stdfs::path> corrupt_copies(const stdfs::path& ws) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(brain_dir(ws), ec)) {
    if (entry.path().filename().string().starts_with("achievements.json.corrupt-")) out.push_back(entry.path());
  }
  return out;
}

TEST(ProgressionFiles, FreshProjectIsAllZeroAtLevelOne) {
  ProgressRig rig;
  const ProgressionStats stats = progression_stats(rig.ws(), rig.quests);
  ProgressionFacts want;
  want.brain_level = 1;
  EXPECT_EQ(stats.stats, want);
  ASSERT_EQ(stats.achievements.size(), 10u);
  for (std::size_t i = 0; i < stats.achievements.size(); ++i) {
    const AchievementProgress& a = stats.achievements[i];
    EXPECT_EQ(a.id, achievement_catalogue()[i].id);
    // A value above zero need not be a tier: brain-trust reads 1 here with no tier reached, so its
    // first threshold lies above the starting level.
    const bool brain_trust = a.id == "brain-trust";  // the brain level starts at 1
    EXPECT_EQ(a.value, brain_trust ? 1u : 0u) << a.id;
    EXPECT_EQ(a.tiers.tiers_reached, 0u) << a.id;
    EXPECT_EQ(a.tiers.next_threshold, achievement_catalogue()[i].thresholds[0]) << a.id;
    EXPECT_EQ(a.tiers.tier_label, "") << a.id;
    EXPECT_EQ(a.earned_at, std::nullopt) << a.id;
  }
  EXPECT_TRUE(evaluate_achievements(rig.ws(), rig.quests, kFixtureNowMs).empty());
  EXPECT_FALSE(stdfs::exists(achievements_path(rig.ws())));
}

TEST(ProgressionFiles, FactsFromEveryFile) {
  ProgressRig rig;
  // All six records count in changes_total, but four of them give a day. In the last one the tenth
  // byte is 0xC3, the first half of a two-byte character, so a ten-byte cut would leave broken
  // UTF-8.
  write_changes(rig.ws(), {{ChangeType::Feat, "2025-03-01T10:00:00.000Z"},
                           {ChangeType::Fix, "2025-03-02T10:00:00.000Z"},
                           {ChangeType::Refactor, "2025-03-04T10:00:00.000Z"},
                           {ChangeType::Docs, "2025-03-05T10:00:00.000Z"},
                           {ChangeType::Chore, "2025-03"},       // too short: counted, no day
                           {ChangeType::Spike, "2025-03-0\xc3\xa9T"}});  // cut inside a character
  rpg::QuestStoreFile quests;
  // Completed quests count as missions by kind alone, so the one stamped "short" brings the total
  // to 2 without adding a day. The level-up and onboarding entries feed their own counters and
  // leave active_days untouched.
  quests.log = {log_entry("quest-completed", "2025-03-05T12:00:00.000Z"), log_entry("level-up"),
                log_entry("level-up"), log_entry("onboarding-complete"), log_entry("quest-completed", "short")};
  write_quest_file(rig.ws(), quests, rig.clock);
  write_skill_stats(rig.ws(), {skill_stat("a", 3, 0.25f), skill_stat("b", 2, std::nanf("")), skill_stat("c", 1, 0.5f)},
                    rig.clock);
  write_memories(rig.ws(), {fixture_memory("mem_1", "one"), fixture_memory("mem_2", "two", memory::MemoryStatus::Archived)},
                 rig.clock);

  const ProgressionFacts f = progression_facts(rig.ws(), rig.quests);
  EXPECT_EQ(f.changes_total, 6u);
  EXPECT_EQ(f.features, 1u);
  EXPECT_EQ(f.fixes, 1u);
  EXPECT_EQ(f.refactors, 1u);
  EXPECT_EQ(f.docs, 1u);
  EXPECT_EQ(f.missions_completed, 2u);
  EXPECT_EQ(f.level_ups, 2u);
  EXPECT_EQ(f.onboarding_done, 1u);
  EXPECT_EQ(f.memories, 2u);  // whatever their status
  EXPECT_EQ(f.skills, 3u);
  EXPECT_EQ(f.top_skill_level, 3u);
  EXPECT_FLOAT_EQ(f.peak_reliability, 0.5f);  // the NaN is passed over
  EXPECT_EQ(f.active_days, 4u);               // 03-01, 03-02, 03-04, 03-05
  // The streak runs back from the latest day, 03-05: 03-04 is present and 03-03 is missing, so it
  // stops at 2.
  EXPECT_EQ(f.day_streak, 2u);
  // 600 + 24 points: 100, 150 and 225 spent, 149 left at level 4.
  EXPECT_EQ(f.brain_level, 4u);
}

TEST(ProgressionFiles, OnboardingUnlocksFirstStepsOnce) {
  ProgressRig rig;
  rpg::QuestStoreFile quests;
  quests.log = {log_entry("onboarding-complete")};
  write_quest_file(rig.ws(), quests, rig.clock);

  const auto unlocks = evaluate_achievements(rig.ws(), rig.quests, kFixtureNowMs);
  ASSERT_EQ(unlocks.size(), 1u);
  EXPECT_EQ(unlocks[0], (AchievementUnlock{"first-steps", "First Steps", "", "compass", "Finish setting up Vessarin."}));
  EXPECT_EQ(unlock_name(unlocks[0]), "First Steps");
  // The stored tier is an index from zero, so a single-tier achievement is stored as tier 0,
  // stamped with the time passed in. The later call finds it on file, reports nothing and leaves
  // the first time in place.
  EXPECT_EQ(load_achievements(rig.ws()), (EarnedFile{1, {{"first-steps", 0, "2026-01-01T00:00:00.000Z"}}}));
  EXPECT_TRUE(evaluate_achievements(rig.ws(), rig.quests, kFixtureNowMs + 6000).empty());
  EXPECT_EQ(progression_stats(rig.ws(), rig.quests).achievements[0].earned_at, "2026-01-01T00:00:00.000Z");
}

TEST(ProgressionFiles, TwelveFeaturesUnlockTwoTiersStoredAsOne) {
  ProgressRig rig;
  std::vector<std::pair<ChangeType, std::string>> changes(12, {ChangeType::Feat, "2025-12-31T09:00:00.000Z"});
  write_changes(rig.ws(), changes);

  const auto unlocks = evaluate_achievements(rig.ws(), rig.quests, kFixtureNowMs);
  std::vector<std::string> names;
  for (const auto& u : unlocks) names.push_back(unlock_name(u));
  // Shipwright's thresholds are 1, 10 and 50, so a jump to 12 features crosses two at once, and
  // both tiers are announced, lowest first. The file keeps one entry per achievement with its
  // highest tier, index 1 for tier II.
  EXPECT_EQ(names, (std::vector<std::string>{"First Blood", "Shipwright I", "Shipwright II"}));
  const EarnedFile earned = load_achievements(rig.ws());
  ASSERT_EQ(earned.earned.size(), 2u);
  EXPECT_EQ(earned.earned[1], (Earned{"shipwright", 1, "2026-01-01T00:00:00.000Z"}));
  EXPECT_EQ(vessarin::testing::read_text(achievements_path(rig.ws())), encode_earned_file(earned));

  // Forty more reach the third tier only.
  changes.resize(50, {ChangeType::Feat, "2025-12-31T09:00:00.000Z"});
  write_changes(rig.ws(), changes);
  const auto more = evaluate_achievements(rig.ws(), rig.quests, kFixtureNowMs + 1000);
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(unlock_name(more[0]), "Shipwright III");
}

TEST(ProgressionFiles, ATierIsNeverRevoked) {
  ProgressRig rig;
  // Ten records sharing one id count as ten. They are also worth 120 points, which is brain level
  // 2, yet a single unlock is expected, so brain-trust must still be out of reach.
  write_memories(rig.ws(), std::vector<memory::MemoryRecord>(10, fixture_memory("mem_x", "x")), rig.clock);
  ASSERT_EQ(evaluate_achievements(rig.ws(), rig.quests, kFixtureNowMs).size(), 1u);  // Archivist I
  // The fact now falls below a tier already earned. The drop is not reported, and the entry keeps
  // its tier and first date.
  write_memories(rig.ws(), {}, rig.clock);
  EXPECT_TRUE(evaluate_achievements(rig.ws(), rig.quests, kFixtureNowMs + 1000).empty());
  const EarnedFile earned = load_achievements(rig.ws());
  ASSERT_EQ(earned.earned.size(), 1u);
  EXPECT_EQ(earned.earned[0], (Earned{"archivist", 0, "2026-01-01T00:00:00.000Z"}));
}

TEST(ProgressionFiles, ADamagedFileIsMovedAsideBeforeTheNextWrite) {
  ProgressRig rig;
  write_changes(rig.ws(), {{ChangeType::Feat, "2025-12-31T09:00:00.000Z"}});
  // The text breaks off after a comma, as an interrupted write would leave it. Its shipwright
  // entry is complete, but the reader takes nothing from a text that does not parse as a whole.
  const std::string damaged = R"({"schemaVersion":1,"earned":[{"id":"shipwright","tier":2,"at":"2025-01-01T00:00:00.000Z"},)";
  vessarin::testing::write_text(achievements_path(rig.ws()), damaged);

  // Read as empty, and never moved by the readers.
  EXPECT_EQ(load_achievements(rig.ws()), EarnedFile{});
  EXPECT_EQ(progression_stats(rig.ws(), rig.quests).achievements[2].earned_at, std::nullopt);
  EXPECT_TRUE(corrupt_copies(rig.ws()).empty());

  const auto unlocks = evaluate_achievements(rig.ws(), rig.quests, kFixtureNowMs);
  EXPECT_EQ(unlocks.size(), 2u);  // First Blood, Shipwright I
  const auto copies = corrupt_copies(rig.ws());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(vessarin::testing::read_text(copies[0]), damaged);
  ASSERT_EQ(rig.notices.size(), 1u);
  EXPECT_NE(rig.notices[0].find(copies[0].string()), std::string::npos);
  EXPECT_EQ(load_achievements(rig.ws()).earned.size(), 2u);
}

TEST(ProgressionFiles, NothingNewLeavesADamagedFileAlone) {
  ProgressRig rig;
  vessarin::testing::write_text(achievements_path(rig.ws()), "not json");
  // Moving the file belongs to a write: without an unlock there is nothing to store, so the old
  // text keeps its name and bytes.
  EXPECT_TRUE(evaluate_achievements(rig.ws(), rig.quests, kFixtureNowMs).empty());
  EXPECT_EQ(vessarin::testing::read_text(achievements_path(rig.ws())), "not json");
  EXPECT_TRUE(corrupt_copies(rig.ws()).empty());
}

TEST(ProgressionFiles, AFileThatCannotBeReadIsNotReplaced) {
  ProgressRig rig;
  write_changes(rig.ws(), {{ChangeType::Feat, "2025-12-31T09:00:00.000Z"}});
  // A folder in the file's place cannot be read as text.
  stdfs::create_directories(achievements_path(rig.ws()));
  // A failed read differs from damaged text, because what is there stays unknown and must not be
  // taken as empty. The change would earn two achievements, but none is reported since none could
  // be stored.
  EXPECT_TRUE(evaluate_achievements(rig.ws(), rig.quests, kFixtureNowMs).empty());
  EXPECT_TRUE(stdfs::is_directory(achievements_path(rig.ws())));
}

TEST(ProgressionFiles, HeldLockSkipsTheEvaluation) {
  ProgressRig rig;
  write_changes(rig.ws(), {{ChangeType::Feat, "2025-12-31T09:00:00.000Z"}});
  // Declared outside the block so the result outlives the lock holder and is checked once the lock
  // is free. The last check repeats the same evaluation and gets both unlocks: a skipped
  // evaluation puts them off and does not lose them.
  std::vector<AchievementUnlock> unlocks;
  {
    // Another instance of the program is mid-change: this evaluation gives up.
    vessarin::testing::LockHolder other(rig.ws());
    ASSERT_TRUE(other.ready());
    unlocks = evaluate_achievements(rig.ws(), rig.quests, kFixtureNowMs);
  }
  EXPECT_FALSE(stdfs::exists(achievements_path(rig.ws())));
  EXPECT_TRUE(unlocks.empty());
  EXPECT_EQ(evaluate_achievements(rig.ws(), rig.quests, kFixtureNowMs).size(), 2u);
}

TEST(ProgressionFiles, ALongLogAndManyRecords) {
  ProgressRig rig;
  rpg::QuestStoreFile quests;
  for (int i = 0; i < 50'000; ++i) quests.log.push_back(log_entry(i % 2 ? "quest-completed" : "skill-used"));
  write_quest_file(rig.ws(), quests, rig.clock);
  std::vector<std::pair<ChangeType, std::string>> changes(10'000, {ChangeType::Fix, "2025-12-31T09:00:00.000Z"});
  write_changes(rig.ws(), changes);
  const ProgressionFacts f = progression_facts(rig.ws(), rig.quests);
  EXPECT_EQ(f.missions_completed, 25'000u);
  EXPECT_EQ(f.fixes, 10'000u);
  // The 10,000 changes share 2025-12-31 and give one day between them. The log entries' default
  // time gives the adjoining day, so both the day count and the streak are 2.
  EXPECT_EQ(f.active_days, 2u);
  EXPECT_EQ(f.day_streak, 2u);
}

TEST(ProgressionFiles, DamagedInputsCountAsEmpty) {
  ProgressRig rig;
  // In the line-based log a bad line costs only itself, so the record between the broken line and
  // the array still counts. The other two files are single documents and give nothing when cut
  // short.
  vessarin::testing::write_text(brain_dir(rig.ws()) / "changes.jsonl",
                                "{not a record\n" + missions::encode_change_record({"q", ChangeType::Fix, "s", {}, "o",
                                                                                    "", false, "2025-01-01T00:00:00Z"}) +
                                    "\n[1,2]\n");
  vessarin::testing::write_text(brain_dir(rig.ws()) / "skills.json", "{\"skills\": [");
  vessarin::testing::write_text(brain_dir(rig.ws()) / "memories.json", "[[[");
  const ProgressionFacts f = progression_facts(rig.ws(), rig.quests);
  EXPECT_EQ(f.changes_total, 1u);
  EXPECT_EQ(f.skills, 0u);
  EXPECT_EQ(f.memories, 0u);
  EXPECT_EQ(f.brain_level, 1u);
}

TEST(ProgressionFiles, AStoredTierPastTheCatalogueIsKept) {
  ProgressRig rig;
  write_changes(rig.ws(), {{ChangeType::Feat, "2025-12-31T09:00:00.000Z"}});
  const Earned far{"shipwright", std::numeric_limits<std::uint64_t>::max(), "2025-01-01T00:00:00.000Z"};
  vessarin::testing::write_text(achievements_path(rig.ws()), encode_earned_file({2, {far}}));
  const auto unlocks = evaluate_achievements(rig.ws(), rig.quests, kFixtureNowMs);
  ASSERT_EQ(unlocks.size(), 1u);  // First Blood only
  EXPECT_EQ(unlocks[0].id, "first-blood");
  const EarnedFile earned = load_achievements(rig.ws());
  EXPECT_EQ(earned.schema_version, 2u);  // written back as read
  ASSERT_EQ(earned.earned.size(), 2u);
  EXPECT_EQ(earned.earned[0], far);
}

}  // namespace
}  // namespace vessarin::brain::progress
