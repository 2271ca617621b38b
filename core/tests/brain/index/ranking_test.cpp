// Ranking tables: part scores, gates, damping, origin weights, recency,
// de-duplication, the episode filter, diversification and activation, on
// hand-built indexes whose entry vectors are zero unless a case sets them (so
// every part is exact).
#include <gtest/gtest.h>

#include <cmath>

#include "brain/base/embedding.hpp"
#include "brain/index/ranking.hpp"
#include "brain/index/recall_test_support.hpp"
#include "util/time.hpp"

namespace vessarin::brain::index {
namespace {

using recall_test::index_of;
using recall_test::memory_entry;
using recall_test::passage_entry;
using recall_test::ScopedEnvVar;

// A zero vector has no similarity to any query, which leaves the token-based parts as the only
// direct score.
RecallEntry flat(RecallEntry e) {
  e.vector.assign(kEmbeddingDims, 0.0F);
  return e;
}

std::vector<std::string> ids_of(const std::vector<RecallHit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.id);
  return out;
}

// Scores and then ranks, as a caller would. An empty result can mean that the query had nothing to
// score or that no entry passed, so tests that care about the difference call score_recall_query
// directly.
std::vector<RecallHit> recall(const RecallIndex& index, std::string_view query, std::size_t k,
                              const RecallRuntime& runtime = {}, bool artifacts = false) {
  auto scores = score_recall_query(index, query, runtime);
  if (!scores) return {};
  return rank_recall_hits(index, *scores, query, artifacts, k);
}

TEST(RecallRanking, KeywordAndSparsePartsWithTheirReasons) {
  // Tokens of the entry: alpha, beta, gamma, m1. Query: alpha, beta.
  auto index = index_of({flat(memory_entry("m1", "alpha beta gamma")), flat(memory_entry("m2", "unrelated words"))});
  auto hits = recall(index, "alpha beta", 5);
  ASSERT_EQ(ids_of(hits), std::vector<std::string>{"m1"});
  // Two shared tokens out of the four distinct ones give 2/4 = 0.5.
  EXPECT_FLOAT_EQ(hits[0].parts.kw, 0.5F);
  // One rare term ("alpha"), the query has two tokens: sparse = idf / (2 x idf).
  EXPECT_FLOAT_EQ(hits[0].parts.sparse, 1.25F * 0.5F);
  // The sparse part is 0.625, an exact tie in binary, and two-decimal formatting rounds it to the
  // even digit, 0.62.
  EXPECT_EQ(hits[0].reasons, (std::vector<std::string>{"keyword match (0.50)", "sparse exact match (0.62)"}));
}

TEST(RecallRanking, DefaultWeightsUnlessTheIndexFixedCustomOnes) {
  ScopedEnvVar weights("VESSARIN_LTR_WEIGHTS", "2,2,2,2,2,2");
  auto index = index_of({flat(memory_entry("m1", "alpha beta gamma"))});
  // The variable is set but the index does not carry custom weights, so ranking stays at the
  // defaults; the environment is not consulted at query time. With the flag and a weight of 2 the
  // same match doubles from 0.5 to 1.0.
  EXPECT_FLOAT_EQ(recall(index, "alpha beta", 5).at(0).parts.kw, 0.5F);
  index.custom_weights = true;
  index.weights = RankWeights{2, 2, 2, 2, 2, 2};
  EXPECT_FLOAT_EQ(recall(index, "alpha beta", 5).at(0).parts.kw, 1.0F);
}

TEST(RecallRanking, StopWordsAndShortWords) {
  auto index = index_of({flat(memory_entry("m1", "use git now often"))});
  // A query made of stop words alone yields no scores at all, which differs from scores that are
  // all zero.
  EXPECT_FALSE(score_recall_query(index, "the project with that", {}).has_value());
  auto hits = recall(index, "use git now", 5);
  ASSERT_EQ(hits.size(), 1U);
  EXPECT_GT(hits[0].parts.kw, 0.0F);
  // Three-letter words still count as keywords but are too short to serve as rare terms.
  EXPECT_EQ(hits[0].parts.sparse, 0.0F);
}

TEST(RecallRanking, OneOfTwoRareTermsNeedsADistinctiveToken) {
  struct Case {
    std::string query;
    bool sparse;
  };
  const Case cases[] = {
      {"migrations rollback nightly", false},        // three tokens, none distinctive
      {"migrations rollback", true},                  // at most two tokens
      {"migrations rollback serialization", true},    // "serialization" is longer than 11 bytes
  };
  for (const auto& c : cases) {
    auto index = index_of({flat(memory_entry("m1", "migrations need care")), flat(memory_entry("m2", "other text"))});
    auto scores = score_recall_query(index, c.query, {});
    ASSERT_TRUE(scores) << c.query;
    // The parts follow the order of the index entries, so parts[0] belongs to m1, which holds
    // "migrations" but not "rollback".
    EXPECT_EQ(scores->parts[0].sparse > 0.0F, c.sparse) << c.query;
  }
}

TEST(RecallRanking, VectorOnlyMatchNeedsBaseOfSeventeenHundredthsAndAPartialToken) {
  const std::string query = "deployment";
  const auto q = hashed_text_embedding(query);
  for (float scale : {0.16F, 0.18F}) {
    auto entry = memory_entry("m1", "deploy scripts");
    entry.vector = q;
    // Scaling the query's own vector sets the similarity to the scale itself, which puts one case
    // just under the 0.17 gate and one just over it. "deploy" against "deployment" supplies the
    // partial token both need.
    for (float& x : entry.vector) x *= scale;
    auto index = index_of({entry});
    auto hits = recall(index, query, 5);
    if (scale < 0.17F) {
      EXPECT_TRUE(hits.empty());
    } else {
      ASSERT_EQ(hits.size(), 1U);
      EXPECT_EQ(hits[0].parts.kw, 0.0F);
      EXPECT_EQ(hits[0].reasons, std::vector<std::string>{"semantic match (0.18)"});
    }
  }
  // Without the partial token the first gate zeroes everything.
  auto entry = memory_entry("m1", "scripts only");
  // The vector keeps its full strength, well above the case accepted before, so the empty result
  // can come only from the missing partial token.
  entry.vector = q;
  auto index = index_of({entry});
  EXPECT_TRUE(recall(index, query, 5).empty());
}

TEST(RecallRanking, SupersededTwinAndGlobalTwin) {
  auto index = index_of({flat(memory_entry("mem_new", "alpha beta gamma")), flat(memory_entry("mem_old", "alpha beta gamma")),
                         flat(memory_entry("mem_new", "alpha beta gamma", memory::MemoryOrigin::Global))});
  // All three entries have the same text, so their totals differ only by the factors: 0.65 for a
  // superseded entry and 0.9 for a global one. The ranking is therefore 1, 0.9, 0.65.
  index.default_superseded.insert(memory_key("mem_old", memory::MemoryOrigin::Project));
  auto scores = score_recall_query(index, "alpha beta", {});
  ASSERT_TRUE(scores);
  EXPECT_FLOAT_EQ(scores->parts[1].total, scores->parts[0].total * 0.65F);
  EXPECT_FLOAT_EQ(scores->parts[2].total, scores->parts[0].total * 0.9F);
  auto hits = rank_recall_hits(index, *scores, "alpha beta", false, 5);
  // The project and global entries share the id mem_new but differ in origin, and de-duplication
  // must keep both.
  ASSERT_EQ(hits.size(), 3U);
  EXPECT_EQ(hits[0].origin, memory::MemoryOrigin::Project);
  EXPECT_EQ(hits[1].origin, memory::MemoryOrigin::Global);
  EXPECT_EQ(hits[2].id, "mem_old");
}

TEST(RecallRanking, RecencyHalfLifeGrowsWithRecalls) {
  ManualClock clock(*timefmt::parse_rfc3339("2026-06-01T00:00:00Z"));
  RecallSources sources;
  sources.clock = &clock;
  // The clock reaches scoring through the sources in the runtime, so ages are measured from the
  // fixed date and not from the day the test runs.
  RecallRuntime runtime{&sources, nullptr, nullptr};
  auto fresh = flat(memory_entry("m1", "alpha beta gamma"));
  fresh.updated_at = "2026-05-02T00:00:00Z";  // 30 days, never recalled
  auto used = flat(memory_entry("m2", "alpha beta gamma"));
  used.recall_count = 12;
  used.last_recalled_at = "2026-02-01T00:00:00Z";  // 120 days
  // Only one day old: if this date were used, recency would be close to its full 0.15. The
  // expected half shows that the recall time, 120 days back, is what counts.
  used.updated_at = "2026-05-31T00:00:00Z";
  auto broken = flat(memory_entry("m3", "alpha beta gamma"));
  broken.updated_at = "yesterday";
  auto index = index_of({fresh, used, broken});
  auto scores = score_recall_query(index, "alpha beta", runtime);
  ASSERT_TRUE(scores);
  // Both entries sit exactly one half-life back, 30 days without recalls and 120 days with twelve,
  // so both get half of 0.15.
  EXPECT_NEAR(scores->parts[0].recency, 0.15F * 0.5F, 1e-6);
  EXPECT_NEAR(scores->parts[1].recency, 0.15F * 0.5F, 1e-6);
  // A date that cannot be read earns no recency at all and does not fail the scoring.
  EXPECT_EQ(scores->parts[2].recency, 0.0F);
}

TEST(RecallRanking, OnlyTheBestPassageOfAnArtifact) {
  auto index = index_of({flat(passage_entry("art_1", "Guide", "alpha beta gamma delta epsilon")),
                         flat(passage_entry("art_1", "Guide", "alpha beta")), flat(memory_entry("m1", "alpha beta"))});
  auto hits = recall(index, "alpha beta", 5, {}, true);
  // Two passages and a memory match, but one hit comes back: with the artifacts flag set, m1 is
  // left out as well.
  ASSERT_EQ(hits.size(), 1U);
  // The shorter passage wins although it comes second in the index, since the extra words of the
  // first dilute its keyword share.
  EXPECT_EQ(hits[0].text, "alpha beta");
}

TEST(RecallRanking, EpisodesStayOnlyWhenTheQueryNamesHistory) {
  auto episode = flat(memory_entry("m1", "alpha beta release"));
  episode.lifecycle = memory::MemoryLifecycleClass::Episode;
  auto working = flat(memory_entry("m2", "alpha beta notes"));
  auto index = index_of({episode, working});
  // The episode matches as well as the note but is dropped while another hit remains.
  EXPECT_EQ(ids_of(recall(index, "alpha beta", 5)), std::vector<std::string>{"m2"});
  // "timeline" occurs in neither entry; its presence in the query is what lets the episode stay.
  auto with_history = ids_of(recall(index, "alpha beta timeline", 5));
  EXPECT_EQ(with_history.size(), 2U);
  auto only_episode = index_of({episode});
  // With nothing else to return the episode is kept, so the filter cannot turn a match into an
  // empty answer.
  EXPECT_EQ(ids_of(recall(only_episode, "alpha beta", 5)), std::vector<std::string>{"m1"});
}

TEST(RecallRanking, MmrPicksTheThirdHitAmongTheFirstTwelve) {
  std::vector<RecallEntry> entries;
  // Scores fall with the entry number; entries 2 and 3 carry the same
  // vector as entry 0, entry 4 another one.
  for (int i = 0; i < 14; ++i) {
    std::string text = "alpha beta";
    // Each filler word lowers the keyword share, so relevance alone orders the hits by number.
    for (int j = 0; j < i; ++j) text += " filler" + std::to_string(j);
    auto e = memory_entry("m" + std::to_string(i), text);
    e.vector = hashed_text_embedding(i == 4 ? "completely different" : "shared vector");
    entries.push_back(e);
  }
  auto index = index_of(entries);
  index.mmr_lambda = 0.5F;
  auto hits = recall(index, "alpha beta", 3);
  ASSERT_EQ(hits.size(), 3U);
  // The first two places go by score, even though m0 and m1 have equal vectors. For the third, m2
  // and m3 repeat a vector already chosen, and at lambda 0.5 that penalty lets m4 pass them. At
  // 1.0 only relevance counts and m2 returns.
  EXPECT_EQ(ids_of(hits), (std::vector<std::string>{"m0", "m1", "m4"}));
  index.mmr_lambda = 1.0F;
  EXPECT_EQ(ids_of(recall(index, "alpha beta", 3)), (std::vector<std::string>{"m0", "m1", "m2"}));
  EXPECT_TRUE(recall(index, "alpha beta", 0).empty());
}

TEST(RecallRanking, LinkedEntrySurfacesThroughActivationWithItsSeed) {
  auto seed = flat(memory_entry("mem_seed", "alpha beta"));
  auto linked = flat(memory_entry("mem_linked", "nothing in common"));
  auto index = index_of({seed, linked});
  // The links are set by hand in both directions, as the adjacency builder would store them.
  index.default_adjacency[seed.key].emplace_back(linked.key, 0.7F);
  index.default_adjacency[linked.key].emplace_back(seed.key, 0.7F);
  auto hits = recall(index, "alpha beta", 5);
  ASSERT_EQ(ids_of(hits), (std::vector<std::string>{"mem_seed", "mem_linked"}));
  // This entry shares no token with the query and has a zero vector, so activation from the seed
  // is its whole score and its only reason. The seed matched by itself and therefore names no
  // source in via.
  EXPECT_EQ(hits[1].reasons, std::vector<std::string>{"linked to a match (associative recall)"});
  EXPECT_EQ(hits[1].via, std::vector<std::string>{"mem_seed"});
  EXPECT_GT(hits[1].activation_contribution, 0.0F);
  EXPECT_TRUE(hits[0].via.empty());
}

TEST(RecallRanking, DistinctiveTokensAndPartialMatches) {
  struct Case {
    std::string token;
    bool distinctive;
  };
  // Twelve bytes are enough and eleven are not, while an underscore or a dot qualifies a token of
  // any length shown. "memory", "article" and "qst" count though short; each begins with an id
  // prefix that id_prefix_kind knows.
  const Case cases[] = {{"", false}, {"abcdefghijkl", true}, {"abcdefghijk", false}, {"a_b", true}, {"x.rs", true},
                        {"memory", true}, {"me", false}, {"article", true}, {"qst", true}, {"plain", false}};
  for (const auto& c : cases) EXPECT_EQ(is_distinctive_token(c.token), c.distinctive) << c.token;
  // Query tokens come first and document tokens second. The order matters because the minimum
  // lengths differ, 6 bytes for the query side and 4 for the document side.
  EXPECT_TRUE(has_partial_token_match({"deployment"}, {"deploy"}));
  EXPECT_FALSE(has_partial_token_match({"deplo"}, {"deployment"}));  // query token under 6 bytes
  EXPECT_FALSE(has_partial_token_match({"schedule"}, {"schedules"}));  // excluded word
  EXPECT_FALSE(has_partial_token_match({"deployment"}, {"deployment"}));  // identical
  EXPECT_FALSE(has_partial_token_match({"deployment"}, {"dep"}));  // document token under 4 bytes
}

TEST(RecallRanking, EmptyIndexYieldsNoHits) {
  RecallIndex index;
  auto scores = score_recall_query(index, "alpha beta", {});
  // An empty index still gives a scores object, as the query itself has usable tokens; the
  // emptiness shows up only after ranking.
  ASSERT_TRUE(scores);
  EXPECT_TRUE(rank_recall_hits(index, *scores, "alpha beta", false, 5).empty());
  // With no entries to count, the term is still returned, with weight exactly 0 and not infinity
  // or NaN from a division by zero.
  EXPECT_TRUE(rare_query_terms({"alphabet"}, index).at(0).second == 0.0F);
}

}  // namespace
}  // namespace vessarin::brain::index
