// skills.json's text (its exact bytes, what the strict reader refuses) and
// the strength and pruning rules over skill records.
#include "brain/rpg/skill_stats.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "util/time.hpp"

namespace vessarin::brain::rpg {
namespace {

// Starts from the library's own fresh record, so a test names just the fields it changes and
// comparisons cover the defaults as well.
SkillStat stat(std::string slug, std::string name) { return new_skill_stat(slug, name); }

TEST(SkillStatsCodec, FreshRecordsAreWrittenCompactWithoutAwards) {
  EXPECT_EQ(encode_skill_stats({}), "{\"schemaVersion\":1,\"skills\":[]}\n");
  SkillStat s = stat("review-pr", "Review \"PRs\"");
  // Widened to a double, 0.1F is about 0.10000000149; the text must hold the short form 0.1
  // instead.
  s.reliability = 0.1F;
  EXPECT_EQ(encode_skill_stats({s}),
            "{\"schemaVersion\":1,\"skills\":[{\"slug\":\"review-pr\",\"name\":\"Review \\\"PRs\\\"\",\"level\":1,"
            "\"xp\":0,\"xpToNext\":100,\"strength\":0.0,\"reliability\":0.1,\"attempts\":0,\"completions\":0,"
            "\"lastUsedAt\":\"\",\"description\":\"\",\"usageCount\":0,\"archived\":false}]}\n");
}

TEST(SkillStatsCodec, AwardsAreWrittenByMissionIdAndReadBack) {
  SkillStat s = stat("deploy", "Deploy");
  s.level = 3;
  s.xp = 40;
  s.xp_to_next = 250;
  s.strength = 0.7F;
  s.attempts = 5;
  s.completions = 4;
  s.last_used_at = "2026-03-01T09:30:12.345Z";
  s.description = "Ship it";
  s.usage_count = std::numeric_limits<std::uint32_t>::max();
  s.archived = true;
  // Added as qst_b, then qst_a, yet written with qst_a first: awards come out ordered by mission
  // id, so the order of insertion does not change the bytes.
  s.mission_awards["qst_b"] = XpAward{"deploy", 30, true, 2, 3, 0.7F};
  s.mission_awards["qst_a"] = XpAward{"deploy", 10, false, 2, 2, 0.5F};
  const std::string text = encode_skill_stats({s, stat("other", "Other")});
  EXPECT_NE(text.find("\"missionAwards\":{\"qst_a\":{\"slug\":\"deploy\",\"gained\":10,\"leveledUp\":false,"
                      "\"oldLevel\":2,\"newLevel\":2,\"newStrength\":0.5},\"qst_b\":"),
            std::string::npos)
      << text;
  // The search starts at the second record's slug, past the first one's awards, so a hit would
  // mean that a record without awards writes the key.
  EXPECT_EQ(text.find("missionAwards", text.find("\"other\"")), std::string::npos);
  const auto back = decode_skill_stats(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<SkillStat>{s, stat("other", "Other")}));
}

TEST(SkillStatsCodec, MissingOptionalKeysTakeTheirDefaults) {
  const auto read = decode_skill_stats(
      R"({"skills":[{"slug":"a","name":"A","level":2,"xp":1,"xpToNext":120,"strength":0.25,"reliability":1.0,"extra":[1]}]})");
  ASSERT_TRUE(read);
  // Keys absent from the text, such as attempts and archived, must match a fresh record's values,
  // and the unknown key "extra" is passed over.
  SkillStat want = stat("a", "A");
  want.level = 2;
  want.xp = 1;
  want.xp_to_next = 120;
  want.strength = 0.25F;
  want.reliability = 1.0F;
  EXPECT_EQ(*read, std::vector<SkillStat>{want});
  EXPECT_EQ(decode_skill_stats("{}\n"), std::vector<SkillStat>{});
}

TEST(SkillStatsCodec, WhatTheStrictReaderRefuses) {
  // Left without its closing brace so that a case can add one more key after it.
  const std::string good = R"({"slug":"a","name":"A","level":1,"xp":0,"xpToNext":100,"strength":0.0,"reliability":0.0)";
  const auto file = [](const std::string& record) { return "{\"schemaVersion\":1,\"skills\":[" + record + "]}"; };
  // Proves that the base record is accepted, so a refusal built on it comes from the change made
  // to it. For example, 4294967296 is one more than an unsigned 32-bit level holds, and 1e300 is
  // beyond the range of a float.
  ASSERT_TRUE(decode_skill_stats(file(good + "}")));
  const std::vector<std::string> refused = {
      "[]",
      "[1,[]]",
      "\"text\"",
      "\xEF\xBB\xBF" + file(good + "}"),
      file(good + "}") + " x",
      file(R"({"slug":"a","name":"A","xp":0,"xpToNext":100,"strength":0.0,"reliability":0.0})"),  // no level
      file(R"({"slug":"a","name":"A","level":"1","xp":0,"xpToNext":100,"strength":0.0,"reliability":0.0})"),
      file(R"({"slug":"a","name":"A","level":-1,"xp":0,"xpToNext":100,"strength":0.0,"reliability":0.0})"),
      file(R"({"slug":"a","name":"A","level":1.5,"xp":0,"xpToNext":100,"strength":0.0,"reliability":0.0})"),
      file(R"({"slug":"a","name":"A","level":4294967296,"xp":0,"xpToNext":100,"strength":0.0,"reliability":0.0})"),
      file(good + R"(,"attempts":"3"})"),
      file(good + R"(,"archived":1})"),
      file(R"({"slug":"a","name":"A","level":1,"xp":0,"xpToNext":100,"strength":1e300,"reliability":0.0})"),
      file(good + R"(,"missionAwards":[]})"),
      file(good + R"(,"missionAwards":{"q":{"slug":"a","gained":1}}})"),
      file(good + R"(,"slug":"b"})"),
      file("[\"a\"]"),
      R"({"schemaVersion":"1","skills":[]})",
      R"({"skills":{}})",
  };
  for (const std::string& text : refused) EXPECT_FALSE(decode_skill_stats(text)) << text;
}

TEST(SkillStrength, ScoresWeighUsesSuccessLevelRecencyAndBonus) {
  const std::int64_t now = *timefmt::parse_rfc3339("2026-06-01T12:00:00Z");
  SkillStat fresh = stat("a", "A");
  EXPECT_EQ(skill_strength_score(fresh, 0, now), 0.0F);
  EXPECT_EQ(skill_strength_now(fresh, now), 0.0F);

  SkillStat strong = stat("b", "B");
  strong.attempts = 5;
  strong.completions = 4;
  strong.usage_count = 20;
  strong.last_used_at = timefmt::rfc3339_ms(now);
  EXPECT_FLOAT_EQ(skill_strength_score(strong, 5, now), 0.94F);
  EXPECT_FLOAT_EQ(skill_strength_now(strong, now), 0.74F);
  // Thirty days halve the recency; a time in the future counts as now; one
  // that does not parse as never.
  strong.last_used_at = timefmt::rfc3339_ms(now - 30LL * 86'400'000);
  // A use right now is worth 0.94 - 0.79 = 0.15, as the unparsable time below shows. Half of that
  // is 0.075, and 0.94 - 0.075 = 0.865.
  EXPECT_FLOAT_EQ(skill_strength_score(strong, 5, now), 0.865F);
  strong.last_used_at = timefmt::rfc3339_ms(now + 86'400'000);
  EXPECT_FLOAT_EQ(skill_strength_score(strong, 5, now), 0.94F);
  strong.last_used_at = "yesterday";
  EXPECT_FLOAT_EQ(skill_strength_score(strong, 5, now), 0.79F);

  SkillStat veteran = stat("c", "C");
  veteran.level = 5;
  EXPECT_FLOAT_EQ(skill_strength_score(veteran, 0, now), 0.2F);
  // A level below the starting one must add nothing, not a negative or wrapped share.
  veteran.level = 0;
  EXPECT_EQ(skill_strength_score(veteran, 0, now), 0.0F);
  // Level 5 alone gave 0.2, yet level 40 with 1000 uses stays at 0.85, so the shares are capped.
  // Without attempts or a last use, success and recency add nothing here.
  veteran.level = 40;
  veteran.usage_count = 1000;
  EXPECT_FLOAT_EQ(skill_strength_score(veteran, 1000, now), 0.85F);
}

TEST(SkillKeywords, WordsOfSlugAndName) {
  using Set = std::set<std::string>;
  EXPECT_EQ(skill_keywords("git-commit-tips", "Git commit tips"), (Set{"git", "commit", "tips"}));
  // Words of slug and name are pooled in lower case; the small words drop out, and b2 shows that
  // two characters are enough.
  EXPECT_EQ(skill_keywords("a-tour-of-the-code", "The Tour: from A for B2"), (Set{"tour", "code", "b2"}));
  // The bytes of the accented letter end the word, leaving caf, and the single letter x is
  // dropped.
  EXPECT_EQ(skill_keywords("", "caf\xC3\xA9 x"), (Set{"caf"}));
  EXPECT_TRUE(is_keyword_subset({"git", "commit"}, {"git", "commit", "tips"}));
  EXPECT_FALSE(is_keyword_subset({"git", "commit", "tips"}, {"git", "commit"}));
  EXPECT_FALSE(is_keyword_subset({"git", "push"}, {"git", "commit", "tips"}));
  EXPECT_TRUE(is_keyword_subset({}, {}));
}

TEST(SkillPruning, UnusedWeakOrDuplicatedSkills) {
  const std::int64_t now = *timefmt::parse_rfc3339("2026-06-01T12:00:00Z");
  // Never used, level 1: strength 0, prunable. Level 5: strength 0.2, kept
  // unless it duplicates another.
  SkillStat unused = stat("unused", "Unused");
  SkillStat veteran = stat("veteran", "Veteran");
  veteran.level = 5;
  EXPECT_TRUE(skill_is_prunable({unused, veteran}, unused, now));
  EXPECT_FALSE(skill_is_prunable({unused, veteran}, veteran, now));

  // Keywords: git-commit-tips holds all of git-commit's, which was attempted.
  SkillStat tips = stat("git-commit-tips", "Git commit tips");
  // Three uses keep the skill from being prunable for disuse alone, so the results below turn on
  // duplication.
  tips.usage_count = 3;
  SkillStat commit = stat("git-commit", "Git commit");
  commit.usage_count = 3;
  commit.attempts = 1;
  EXPECT_TRUE(skill_is_prunable({tips, commit}, tips, now));
  EXPECT_FALSE(skill_is_prunable({tips, commit}, commit, now));  // tips was never attempted
  // An archived or never-attempted other counts for nothing.
  SkillStat archived = commit;
  archived.archived = true;
  EXPECT_FALSE(skill_is_prunable({tips, archived}, tips, now));

  // Names equal but for ASCII case.
  SkillStat deploy = stat("deploy-a", "Deploy");
  deploy.usage_count = 2;
  SkillStat twin = stat("deploy-b", "deploy");
  twin.usage_count = 2;
  // The twin has no attempts; a completion is enough for it to count as a used skill.
  twin.completions = 1;
  EXPECT_TRUE(skill_is_prunable({deploy, twin}, deploy, now));
  // A record of the same slug is not another skill; a blank name matches no name.
  SkillStat same = deploy;
  same.attempts = 3;
  EXPECT_FALSE(skill_is_prunable({deploy, same}, deploy, now));
  // One-character slug parts give no keywords, and an empty set is a subset of an empty set, so a
  // bare subset test would pair these two records. They must still not count as duplicates.
  SkillStat blank = stat("x-1", " ");
  blank.usage_count = 2;
  SkillStat blank_twin = stat("y-2", " ");
  blank_twin.attempts = 1;
  EXPECT_FALSE(skill_is_prunable({blank, blank_twin}, blank, now));
}

}  // namespace
}  // namespace vessarin::brain::rpg
