// The memory graph of recall: relation factors with decay, which edges take
// part, the superseded set, spreading activation and the neighbour limit.
#include <gtest/gtest.h>

#include <cmath>

#include "brain/index/graph.hpp"
#include "brain/index/recall_test_support.hpp"
#include "util/time.hpp"

namespace vessarin::brain::index {
namespace {

using recall_test::memory_entry;
using recall_test::passage_entry;
using recall_test::ScopedEnvVar;

const std::int64_t kNow = *timefmt::parse_rfc3339("2026-06-01T00:00:00Z");

// With the time left out the reinforcement stamp is empty, and the weights expected for such edges
// hold the relation factor alone, with no decay.
Edge edge(std::string from, std::string to, EdgeRelation relation, float weight, std::string at = {}) {
  return Edge{std::move(from), std::move(to), relation, weight, std::move(at)};
}

// Sums parallel edges from a to b. A missing node and a missing neighbour both give 0, so tests
// that need to know whether a node exists look at the adjacency itself.
float weight_between(const RecallAdjacency& adjacency, const RecallKey& a, const RecallKey& b) {
  auto found = adjacency.find(a);
  if (found == adjacency.end()) return 0.0F;
  float sum = 0.0F;
  for (const auto& [n, w] : found->second) {
    if (n == b) sum += w;
  }
  return sum;
}

TEST(RecallGraph, UsesEdgeDecaysPerHour) {
  const auto a = memory_key("mem_a", memory::MemoryOrigin::Project);
  const auto b = memory_key("mem_b", memory::MemoryOrigin::Project);
  std::vector<RecallEntry> entries{memory_entry("mem_a", "a"), memory_entry("mem_b", "b")};
  auto [adjacency, superseded] =
      build_recall_adjacency(entries, {edge("mem_a", "mem_b", EdgeRelation::Uses, 1.0F, "2026-05-27T20:00:00Z")}, kNow);
  // From 20:00 on 27 May to midnight on 1 June is 4 hours plus 4 days, 100 hours. The Uses factor
  // 0.6 times 0.995 to the 100th is about 0.364, and the edge must carry it in both directions.
  EXPECT_NEAR(weight_between(adjacency, a, b), 0.6 * std::pow(0.995, 100), 1e-6);
  EXPECT_NEAR(weight_between(adjacency, b, a), 0.364F, 1e-3);
  EXPECT_TRUE(superseded.empty());
}

TEST(RecallGraph, UnparsableReinforcedAtKeepsTheStoredWeight) {
  // The result is 0.8 and not 0.48, so the relation factor is not applied here but when the
  // adjacency is built. A stamp a month after kNow is treated like an unreadable one: the weight
  // does not grow for negative age.
  EXPECT_FLOAT_EQ(edge_current_weight(edge("a", "b", EdgeRelation::Uses, 0.8F, "last week"), kNow), 0.8F);
  EXPECT_FLOAT_EQ(edge_current_weight(edge("a", "b", EdgeRelation::Uses, 0.8F, "2026-07-01T00:00:00Z"), kNow), 0.8F);
}

TEST(RecallGraph, SimilarToMultiplier) {
  const auto a = memory_key("mem_a", memory::MemoryOrigin::Project);
  const auto b = memory_key("mem_b", memory::MemoryOrigin::Project);
  std::vector<RecallEntry> entries{memory_entry("mem_a", "a"), memory_entry("mem_b", "b")};
  const std::vector<Edge> edges{edge("mem_a", "mem_b", EdgeRelation::SimilarTo, 1.0F)};
  {
    ScopedEnvVar mul("VESSARIN_SIMILARTO_MUL", "0");
    // A multiplier of 0 drops the edge entirely; no node with an empty or zero-weight neighbour
    // list may remain.
    EXPECT_TRUE(build_recall_adjacency(entries, edges, kNow).first.empty());
  }
  ScopedEnvVar mul("VESSARIN_SIMILARTO_MUL", "2");
  // Multiplier 2 on a stored weight of 1 gives 1.1, so the plain SimilarTo factor is 0.55. The
  // variable is read on each build, as both calls use the same entries and edges.
  EXPECT_FLOAT_EQ(weight_between(build_recall_adjacency(entries, edges, kNow).first, a, b), 1.1F);
}

TEST(RecallGraph, GlobalEndsAndUnknownPrefixesTakeNoPart) {
  std::vector<RecallEntry> entries{memory_entry("mem_p", "p"),
                                   memory_entry("mem_g", "g", memory::MemoryOrigin::Global),
                                   passage_entry("art_x", "X", "one"), passage_entry("art_x", "X", "two")};
  // Of the three edges only the last survives: the first ends in a global memory and the second
  // has a prefix that is not indexed.
  const std::vector<Edge> edges{edge("mem_p", "mem_g", EdgeRelation::RelatedTo, 1.0F),
                                edge("mem_p", "skl_tool", EdgeRelation::RelatedTo, 1.0F),
                                edge("mem_p", "art_x", EdgeRelation::PartOf, 1.0F)};
  auto [adjacency, superseded] = build_recall_adjacency(entries, edges, kNow);
  const auto p = memory_key("mem_p", memory::MemoryOrigin::Project);
  // The two passages of art_x share one artifact node, so mem_p has one neighbour and not one per
  // passage.
  ASSERT_EQ(adjacency.at(p).size(), 1U);
  EXPECT_EQ(adjacency.at(p)[0].first, artifact_key("art_x"));
  EXPECT_FLOAT_EQ(adjacency.at(artifact_key("art_x"))[0].second, 0.7F);
}

TEST(RecallGraph, SupersededOnlyBetweenIndexedProjectMemories) {
  std::vector<RecallEntry> entries{memory_entry("mem_new", "n"), memory_entry("mem_old", "o"),
                                   memory_entry("mem_gnew", "g", memory::MemoryOrigin::Global),
                                   memory_entry("mem_other", "x")};
  const std::vector<Edge> edges{edge("mem_new", "mem_old", EdgeRelation::Supersedes, 1.0F),
                                edge("mem_gnew", "mem_other", EdgeRelation::Supersedes, 1.0F)};
  auto superseded = build_recall_adjacency(entries, edges, kNow).second;
  EXPECT_EQ(superseded, (SupersededSet{memory_key("mem_old", memory::MemoryOrigin::Project)}));
}

TEST(RecallGraph, SpreadSplitsBySeedAndDamping) {
  const auto s = memory_key("mem_s", memory::MemoryOrigin::Project);
  const auto n1 = memory_key("mem_1", memory::MemoryOrigin::Project);
  const auto n2 = memory_key("mem_2", memory::MemoryOrigin::Project);
  RecallAdjacency adjacency;
  adjacency[s] = {{n1, 0.6F}, {n2, 0.2F}};
  // A seed of 0.14 is too weak to pass anything on, so not even small activations appear.
  auto low = spread_activation({{s, 0.14F}}, adjacency);
  EXPECT_TRUE(low.activation.empty());
  auto out = spread_activation({{s, 0.8F}}, adjacency);
  // Half of the seed is passed on and shared by edge weight: 0.8 x 0.5 = 0.4, split 0.6 to 0.2,
  // gives 0.3 and 0.1.
  EXPECT_FLOAT_EQ(out.activation.at(n1), 0.3F);
  EXPECT_FLOAT_EQ(out.activation.at(n2), 0.1F);
  EXPECT_EQ(out.via.at(n1).first, s);
}

TEST(RecallGraph, TopKKeepsTheHeaviestOnlyForAWellFormedNumber) {
  const auto s = memory_key("mem_s", memory::MemoryOrigin::Project);
  RecallAdjacency adjacency;
  for (int i = 0; i < 4; ++i) {
    // Weights rise with the number, 0.1 for mem_0 up to 0.4 for mem_3, so a limit of 2 must keep
    // mem_3 and mem_2, the last two added. Plain truncation of the list would keep the wrong ones.
    adjacency[s].emplace_back(memory_key("mem_" + std::to_string(i), memory::MemoryOrigin::Project), 0.1F * (i + 1));
  }
  struct Case {
    std::optional<std::string> value;
    std::size_t reached;
  };
  // A zero, a sign of minus, a leading space, a word and a number too large for the type all mean
  // no limit, the same as an unset variable, so all four neighbours are reached.
  const Case cases[] = {{std::nullopt, 4}, {"2", 2}, {"+2", 2}, {"-2", 4}, {" 2", 4}, {"two", 4}, {"0", 4},
                        {"99999999999999999999999", 4}};
  for (const auto& c : cases) {
    ScopedEnvVar topk("VESSARIN_ADJ_TOPK", c.value);
    auto out = spread_activation({{s, 1.0F}}, adjacency);
    EXPECT_EQ(out.activation.size(), c.reached) << c.value.value_or("(unset)");
    if (c.reached == 2) {
      EXPECT_TRUE(out.activation.contains(memory_key("mem_3", memory::MemoryOrigin::Project)));
      EXPECT_TRUE(out.activation.contains(memory_key("mem_2", memory::MemoryOrigin::Project)));
    }
  }
}

TEST(RecallGraph, IdPrefixKinds) {
  EXPECT_EQ(id_prefix_kind("mem_1"), 0);
  EXPECT_EQ(id_prefix_kind("art_1"), 1);
  // The prefix is accepted without an underscore after it, but it has to match as a whole: "memo"
  // begins with "mem" and still has no kind.
  EXPECT_EQ(id_prefix_kind("qst"), 4);
  EXPECT_EQ(id_prefix_kind("memo_1"), std::nullopt);
  EXPECT_EQ(id_prefix_kind(""), std::nullopt);
}

}  // namespace
}  // namespace vessarin::brain::index
