// The progression's pure parts: the catalogue and its tier arithmetic, the
// day streak and active days, achievements.json's text, the Progress event
// form, the brain level, graph labels and weights, and the keyword ranking.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agent/model/events.hpp"
#include "brain/progress/brain_graph.hpp"
#include "brain/progress/keyword_ranking.hpp"
#include "brain/progress/progression.hpp"
#include "support/stepped_clock.hpp"
#include "util/json.hpp"

namespace vessarin::brain::progress {
namespace {

TEST(AchievementCatalogue, TenEntriesInOrderWithTheirTiers) {
  const auto catalogue = achievement_catalogue();
  ASSERT_EQ(catalogue.size(), 10u);
  // Order matters beyond this test: the stats list follows it, so achievements[2] elsewhere means
  // shipwright. Labels pair with thresholds one to one, and thresholds must not fall, or the count
  // of tiers reached would pick the wrong label.
  const char* ids[] = {"first-steps", "first-blood", "shipwright", "bug-hunter", "refactorer",
                       "mission-control", "level-up", "archivist", "brain-trust", "streak"};
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    EXPECT_EQ(catalogue[i].id, ids[i]);
    EXPECT_EQ(catalogue[i].labels.size(), catalogue[i].thresholds.size()) << ids[i];
    EXPECT_TRUE(std::is_sorted(catalogue[i].thresholds.begin(), catalogue[i].thresholds.end())) << ids[i];
  }
  const Achievement* streak = find_achievement("streak");
  ASSERT_NE(streak, nullptr);
  EXPECT_EQ(streak->title, "On a Roll");
  EXPECT_EQ(streak->icon_key, "flame");
  EXPECT_EQ(find_achievement("level-up")->title, "Ascendant");
  EXPECT_EQ(find_achievement("nope"), nullptr);
}

TEST(AchievementCatalogue, TierArithmetic) {
  const Achievement& shipwright = *find_achievement("shipwright");  // 1, 10, 50
  const Achievement& first_steps = *find_achievement("first-steps");
  // The expected state reads: tiers reached, tiers in all, next threshold, label of the highest
  // tier reached. A value of 12 passes 1 and 10 but not 50, hence 2 of 3, next 50, label II.
  const struct {
    const Achievement* achievement;
    std::uint64_t value;
    TierState want;
  } cases[] = {
      {&shipwright, 0, {0, 3, 1, ""}},
      {&shipwright, 1, {1, 3, 10, "I"}},    // equal to a threshold reaches it
      {&shipwright, 12, {2, 3, 50, "II"}},
      {&shipwright, 50, {3, 3, std::nullopt, "III"}},  // the last tier has no next
      {&first_steps, 0, {0, 1, 1, ""}},
      {&first_steps, 1, {1, 1, std::nullopt, ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tier_state(*c.achievement, c.value), c.want) << c.achievement->id << " " << c.value;
  }
}

TEST(DayStreak, ConsecutiveDaysEndingAtTheLatest) {
  // Input order does not matter. In the gap row the days run back from 03-05 to 03-04 and stop at
  // the missing 03-03. A latest entry that is no date still stands as a streak of one: were
  // 2025-13-03 ignored, the two days before it would give 2. The slash in the last row sorts after
  // a hyphen, so that entry is the latest too.
  const struct {
    std::vector<std::string> days;
    std::uint64_t want;
  } cases[] = {
      {{}, 0},
      {{"2025-03-01"}, 1},
      {{"2025-03-05", "2025-03-01", "2025-03-02", "2025-03-04"}, 2},  // a gap
      {{"2025-12-31", "2026-01-01"}, 2},                              // New Year
      {{"2024-02-28", "2024-02-29", "2024-03-01"}, 3},                // a leap day
      {{"2025-03-01", "2025-03-01", "2025-03-02"}, 2},                // repeats count once
      {{"2025-03-01", "2025-03-02", "2025-13-03"}, 1},                // the latest is no date
      {{"2025-03-01", "2025/03-02", "2025-03-03"}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(day_streak(c.days), c.want) << ::testing::PrintToString(c.days);
}

TEST(DayStreak, ActiveDayIsTheFirstTenBytesOnABoundary) {
  EXPECT_EQ(active_day("2025-03-01T10:00:00.000Z"), std::optional<std::string_view>("2025-03-01"));
  EXPECT_EQ(active_day("2025-03-01"), std::optional<std::string_view>("2025-03-01"));
  EXPECT_EQ(active_day("2025-03-0"), std::nullopt);  // short
  EXPECT_EQ(active_day(""), std::nullopt);
  // "2025-03-" then "é" (two bytes) starting at byte 9: the tenth byte is inside it.
  EXPECT_EQ(active_day("2025-03-0\xc3\xa9"), std::nullopt);
}

TEST(EarnedFileText, RoundTripsInItsFixedForm) {
  const EarnedFile file{1, {{"shipwright", 1, "2026-01-02T03:04:05.006Z"}}};
  const std::string text = encode_earned_file(file);
  EXPECT_EQ(text, "{\n  \"schemaVersion\": 1,\n  \"earned\": [\n    {\n      \"id\": \"shipwright\",\n      \"tier\": 1,\n"
                  "      \"at\": \"2026-01-02T03:04:05.006Z\"\n    }\n  ]\n}\n");
  EXPECT_EQ(decode_earned_file(text), file);
  // Either key may be absent: the version then defaults to 1 and the list to empty. A higher
  // version is read and kept, not refused.
  EXPECT_EQ(decode_earned_file(R"({"schemaVersion":3})"), (EarnedFile{3, {}}));
  EXPECT_EQ(decode_earned_file("{}"), (EarnedFile{1, {}}));
  // One fault refuses the whole text, with no partial result: a wrong type, an entry without its
  // time, a negative tier, or a key given twice, which many JSON parsers would accept by keeping
  // one of the values.
  for (const char* bad : {"", "[]", "{", R"({"earned":{}})", R"({"earned":[{"id":"a","tier":0}]})",
                          R"({"earned":[{"id":"a","tier":-1,"at":"x"}]})", R"({"schemaVersion":"1"})",
                          R"({"earned":[],"earned":[]})"}) {
    EXPECT_EQ(decode_earned_file(bad), std::nullopt) << bad;
  }
}

TEST(ProgressEvent, CarriesEveryFactAndAchievement) {
  ProgressionFacts facts;
  facts.features = 12;
  facts.changes_total = 12;
  facts.peak_reliability = 0.5f;
  // The two arguments meet in the result: tier and label fit the 12 features, while earned_at
  // comes from the stored entry. Stored index 1 and label II name the same tier, as the index
  // starts at zero.
  const ProgressionStats stats = progression_stats_of(facts, EarnedFile{1, {{"shipwright", 1, "2026-01-01T00:00:00.000Z"}}});
  ASSERT_EQ(stats.achievements.size(), 10u);
  EXPECT_EQ(stats.achievements[2].earned_at, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(stats.achievements[2].tiers.tier_label, "II");
  EXPECT_EQ(stats.achievements[0].earned_at, std::nullopt);
  const Json json = agent::event_to_json(progress_event(stats), agent::EventForm::Phone);
  EXPECT_EQ(json.at("type"), "Progress");
  const Json& data = json.at("data");
  // The keys are compared in the order they are written, not alphabetically, so a new fact or a
  // changed order fails here until the list is updated.
  std::vector<std::string> keys;
  for (const auto& [key, value] : data.at("stats").items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"changesTotal", "features", "fixes", "refactors", "docs",
                                            "missionsCompleted", "levelUps", "memories", "skills", "brainLevel",
                                            "topSkillLevel", "peakReliability", "dayStreak", "onboardingDone",
                                            "activeDays"}));
  EXPECT_EQ(data.at("stats").at("features"), 12);
  EXPECT_EQ(data.at("achievements").at(2).at("nextThreshold"), 50);
  EXPECT_EQ(data.at("achievements").at(2).at("earnedAt"), "2026-01-01T00:00:00.000Z");
  // An achievement without a date still carries its key with a null value; at() would throw if the
  // key were left out.
  EXPECT_TRUE(data.at("achievements").at(3).at("earnedAt").is_null());
}

TEST(UnlockName, TitleWithTheTierLabel) {
  EXPECT_EQ(unlock_name({"first-steps", "First Steps", "", "compass", "d"}), "First Steps");
  EXPECT_EQ(unlock_name({"shipwright", "Shipwright", "II", "rocket", "d"}), "Shipwright II");
}

TEST(BrainLevel, PointsSpentOnGrowingThresholds) {
  // A memory is worth 12 points and a skill level 100. Levels cost 100, 150, 225, then 338, each
  // half as much again and rounded. In the third row 3 levels and 25 memories make 600 points; 475
  // are spent on three levels, and the remaining 125 of 338 is the progress at level 4.
  const struct {
    std::vector<std::uint32_t> skill_levels;
    std::uint64_t memories;
    std::uint32_t level;
    float progress;
  } cases[] = {
      {{}, 0, 1, 0.0f},
      {{}, 9, 2, 8.0f / 150.0f},     // 108 points pass 100
      {{3}, 25, 4, 125.0f / 338.0f},  // 600 - 100 - 150 - 225
      {{}, 8, 1, 96.0f / 100.0f},
  };
  for (const auto& c : cases) {
    std::vector<SkillStat> stats;
    for (std::uint32_t level : c.skill_levels) {
      SkillStat stat = new_skill_stat("s" + std::to_string(stats.size()), "S");
      stat.level = level;
      stats.push_back(stat);
    }
    const BrainLevel got = brain_level_of(stats, c.memories);
    EXPECT_EQ(got.level, c.level) << c.memories;
    EXPECT_FLOAT_EQ(got.progress, c.progress) << c.memories;
    EXPECT_EQ(got.memories, c.memories);
    EXPECT_EQ(got.skills, stats.size());
  }
  // Twelve points for each of the largest possible number of memories does not fit in 64 bits, so
  // the sum must not wrap round to a small total. At the highest level there is no next one to
  // move towards, and progress is 0.
  SkillStat huge = new_skill_stat("h", "H");
  huge.level = std::numeric_limits<std::uint32_t>::max();
  const std::vector<SkillStat> many(1000, huge);
  const BrainLevel top = brain_level_of(many, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(top.level, kMaxBrainLevel);
  EXPECT_EQ(top.progress, 0.0f);
}

TEST(GraphLabel, OneLineCutWithAnEllipsis) {
  const std::string sixty(60, 'a');
  // Runs of white space become one space and the ends are trimmed before the length is measured.
  // The limit includes the ellipsis: 60 letters at limit 48 keep 47, while a text of exactly 48
  // stays whole.
  const struct {
    std::string text;
    std::size_t limit;
    std::string want;
  } cases[] = {
      {sixty, 48, std::string(47, 'a') + "\u2026"},
      {std::string(48, 'b'), 48, std::string(48, 'b')},
      {"  first line\n\tsecond   line ", 48, "first line second line"},
      {"word " + std::string(50, 'c'), 6, "word\u2026"},  // the cut's trailing space goes
      {std::string(60, 'x').replace(0, 2, "\xc3\xa9"), 3, "\xc3\xa9x\u2026"},  // characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(graph_label(c.text, c.limit), c.want) << c.text;
}

TEST(SkillNodeId, SlugOfTheName) {
  EXPECT_EQ(skill_node_id("Async Patterns"), "skl_async-patterns");
  EXPECT_EQ(skill_node_id("  Async_Patterns "), "skl_async-patterns");
  // Characters other than letters and digits become one hyphen each and runs are not merged, so
  // two plus signs and a space give three. Hyphens at the end are dropped, as the next case shows.
  // Different names can therefore share an id, as the two spellings of Async Patterns do.
  EXPECT_EQ(skill_node_id("C++ tips"), "skl_c---tips");
  EXPECT_EQ(skill_node_id("a\xc3\x89t\xc3\xa9"), "skl_a-t");  // lower-cased, not transliterated
  EXPECT_EQ(skill_node_id(""), "skl_");
}

TEST(ArtifactNodeWeight, RecencyUsageAndLinks) {
  const std::int64_t now = 1'767'225'600'000;  // 2026-01-01T00:00:00Z
  // Recency adds at most 0.2, and a date that cannot be read adds nothing, so the 0.25 for a first
  // count of 5 comes from that count alone. Large counts with a date a year ahead still stop at
  // 1.0.
  EXPECT_FLOAT_EQ(artifact_node_weight(0, 0, "not a time", now), 0.0f);
  EXPECT_FLOAT_EQ(artifact_node_weight(0, 0, "2026-01-01T00:00:00Z", now), 0.2f);
  EXPECT_FLOAT_EQ(artifact_node_weight(0, 0, "2025-12-02T00:00:00Z", now), 0.1f);  // 30 days: half
  EXPECT_FLOAT_EQ(artifact_node_weight(5, 0, "", now), 0.25f);
  EXPECT_FLOAT_EQ(artifact_node_weight(100, 50, "2027-01-01T00:00:00Z", now), 1.0f);  // future: capped
}

// The summary repeats the text, so it adds no terms of its own. An absent salience stays distinct
// from 0, and both timestamps equal the ranking tests' clock time, so a record is in force unless
// a test changes it.
memory::MemoryRecord ranked_memory(std::string id, std::string text, std::optional<std::uint8_t> salience = {}) {
  memory::MemoryRecord r;
  r.id = std::move(id);
  r.text = std::move(text);
  r.summary = r.text;
  r.salience = salience;
  r.created_at = r.updated_at = "2026-01-01T00:00:00.000Z";
  return r;
}

TEST(ScoreMemoryTerms, JaccardWithASalienceBonus) {
  const KeywordSet query = keyword_set("cache invalidation");
  memory::MemoryRecord r = ranked_memory("m", "cache");
  r.summary = "";
  // The score is shared terms over all distinct terms. With the tag, text and tags give both query
  // words, 2 of 2; without it one of two is shared, 0.5.
  r.tags = {"invalidation"};
  ASSERT_TRUE(score_memory_terms(r, query));
  EXPECT_FLOAT_EQ(*score_memory_terms(r, query), 1.0f);
  r.tags.clear();
  EXPECT_FLOAT_EQ(*score_memory_terms(r, query), 0.5f);
  // The salience bonus is capped: 2 adds 0.2, but 5 adds 0.3 and not 0.5.
  for (const auto& [salience, bonus] : {std::pair<std::uint8_t, float>{5, 0.3f}, {2, 0.2f}, {0, 0.0f}}) {
    r.salience = salience;
    EXPECT_FLOAT_EQ(*score_memory_terms(r, query), 0.5f + bonus) << int(salience);
  }
  // A record that shares no term gets no score at all, so even a salience of 200 cannot bring it
  // into the results. An empty term set on either side ends the same way.
  EXPECT_EQ(score_memory_terms(ranked_memory("m", "unrelated words", 200), query), std::nullopt);
  EXPECT_EQ(score_memory_terms(r, KeywordSet{}), std::nullopt);
  EXPECT_EQ(score_memory_terms(ranked_memory("m", "a the"), query), std::nullopt);
}

TEST(RankMemoriesForQuery, OnlyInForceNonEpisodesBestFirst) {
  testing::SteppedClock clock(0, 1'767'225'600'000);
  std::vector<memory::MemoryRecord> list;
  list.push_back(ranked_memory("plain", "build cache layout"));
  list.push_back(ranked_memory("salient", "build cache layout", 5));
  list.push_back(ranked_memory("mid", "build cache layout", 2));
  // Each record left out by its state, dates or kind has just the two query words, a full match of
  // 1.0, while "build cache layout" shares 2 of 3. If one of those filters failed, its record
  // would rank above the plain ones and show up in the list.
  auto archived = ranked_memory("archived", "build cache");
  archived.status = memory::MemoryStatus::Archived;
  list.push_back(archived);
  auto invalidated = ranked_memory("invalidated", "build cache");
  invalidated.invalidated_at = "2025-01-01T00:00:00Z";
  list.push_back(invalidated);
  auto secret = ranked_memory("private", "build cache");
  secret.is_private = true;
  list.push_back(secret);
  auto later = ranked_memory("later", "build cache");
  later.valid_from = "2027-01-01T00:00:00Z";
  list.push_back(later);
  auto expired = ranked_memory("expired", "build cache");
  expired.retain_until = "2025-06-01T00:00:00Z";
  list.push_back(expired);
  auto episode = ranked_memory("episode", "Episode: build cache");
  list.push_back(episode);
  auto event = ranked_memory("event", "build cache");
  event.kind = memory::MemoryKind::Event;
  list.push_back(event);
  list.push_back(ranked_memory("other", "nothing shared here", 3));
  list.push_back(ranked_memory("plain2", "build cache layout"));

  const auto ranked = rank_memories_for_query(list, "build cache", 10, clock);
  std::vector<std::string> ids;
  for (const RankedMemory& r : ranked) ids.push_back(r.memory->id);
  // Salience 5 and 2 lift two of the equal matches by 0.3 and 0.2. The remaining pair ties and
  // keeps its list order, so the sort must be stable.
  EXPECT_EQ(ids, (std::vector<std::string>{"salient", "mid", "plain", "plain2"}));
  EXPECT_FLOAT_EQ(ranked[0].score - ranked[2].score, 0.3f);
  EXPECT_TRUE(rank_memories_for_query(list, "the and for a", 10, clock).empty());
  EXPECT_TRUE(rank_memories_for_query(list, "", 10, clock).empty());
}

TEST(RankMemoriesForQuery, LimitKeepsTheBest) {
  testing::SteppedClock clock(0, 1'767'225'600'000);
  std::vector<memory::MemoryRecord> list;
  // Every record matches both words, so salience and list order alone decide. Indexes divisible by
  // 3 give 40 salient records, the last being m117; m1, m2, m4 and so on fill the other ten
  // places, ending at m14.
  for (int i = 0; i < 120; ++i) {
    list.push_back(ranked_memory("m" + std::to_string(i), "deploy pipeline",
                                 i % 3 == 0 ? std::optional<std::uint8_t>(3) : std::nullopt));
  }
  const auto ranked = rank_memories_for_query(list, "deploy pipeline", 50, clock);
  ASSERT_EQ(ranked.size(), 50u);
  // The 40 salient ones first, in list order, then the first ten others.
  EXPECT_EQ(ranked[0].memory->id, "m0");
  EXPECT_EQ(ranked[39].memory->id, "m117");
  EXPECT_EQ(ranked[40].memory->id, "m1");
  EXPECT_EQ(ranked[49].memory->id, "m14");
  // A memory of a megabyte is ranked like any other.
  list.push_back(ranked_memory("big", std::string(1 << 20, 'q') + " deploy"));
  // A limit above the number of matches returns them all: the 120 records and the large one.
  EXPECT_EQ(rank_memories_for_query(list, "deploy", 500, clock).size(), 121u);
}

}  // namespace
}  // namespace vessarin::brain::progress
