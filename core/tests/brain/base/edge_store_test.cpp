// The memory graph's file text and its reinforcement rules: what parses, the
// exact bytes written, decay and the weight cap.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brain/base/edge_store.hpp"

namespace vessarin::brain {
namespace edge_store_test {

// Serves both as the default stamp of an edge and as the current time in the reinforcement tests.
// Where both are kAt no time has passed, so weights can be compared exactly without decay.
const char* const kAt = "2025-01-31T09:05:07.123Z";

Edge edge(std::string from, std::string to, EdgeRelation relation, float weight, std::string at = kAt) {
  return Edge{std::move(from), std::move(to), relation, weight, std::move(at)};
}

// Takes the members without their braces, so a case can leave out, repeat or break a single member
// and keep the rest of the file valid.
std::string one_edge(std::string_view members) {
  return R"({"schemaVersion":1,"edges":[{)" + std::string(members) + "}]}";
}

// Fixes the bytes: edges in the given order, members in a fixed order, no spaces and one newline
// at the end. Weights use the few digits that identify the float, so 0.1F is written as 0.1 and
// not as its longer double value, while a whole number keeps its ".0".
TEST(EdgeStoreText, GoldenBytes) {
  EXPECT_EQ(edge_store_text({}), "{\"schemaVersion\":1,\"edges\":[]}\n");
  const std::vector<Edge> edges = {edge("mem_a", "mem_b", EdgeRelation::RelatedTo, 0.1F),
                                   edge("skl_x", "art_y", EdgeRelation::Uses, 2.0F, "2026-01-01T00:00:00Z"),
                                   edge("mem_b", "mem_a", EdgeRelation::SimilarTo, 0.8312345F)};
  EXPECT_EQ(edge_store_text(edges),
            "{\"schemaVersion\":1,\"edges\":["
            "{\"from\":\"mem_a\",\"to\":\"mem_b\",\"relation\":\"related-to\",\"weight\":0.1,"
            "\"reinforcedAt\":\"2025-01-31T09:05:07.123Z\"},"
            "{\"from\":\"skl_x\",\"to\":\"art_y\",\"relation\":\"uses\",\"weight\":2.0,"
            "\"reinforcedAt\":\"2026-01-01T00:00:00Z\"},"
            "{\"from\":\"mem_b\",\"to\":\"mem_a\",\"relation\":\"similar-to\",\"weight\":0.8312345,"
            "\"reinforcedAt\":\"2025-01-31T09:05:07.123Z\"}]}\n");
}

TEST(EdgeStoreText, RoundTripsEveryRelationLongIdsAndEscapes) {
  std::vector<Edge> edges;
  // Walks the enum by number, from 0 up to Supersedes. A relation placed after Supersedes would
  // not be covered until this bound is moved.
  for (int r = 0; r <= static_cast<int>(EdgeRelation::Supersedes); ++r) {
    edges.push_back(edge("mem_" + std::to_string(r), "mem_x", static_cast<EdgeRelation>(r), 0.1F * static_cast<float>(r)));
  }
  // Adds a 10 KiB id, characters that need escaping, a letter outside ASCII and a weight just
  // below 5 that would not survive rounding to a few digits.
  edges.push_back(edge(std::string(10 * 1024, 'a'), "quote \" back \\ tab \t é", EdgeRelation::Owns, 4.999999F));
  auto parsed = parse_edge_store(edge_store_text(edges));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(*parsed, edges);
}

// JSON has no form for these values and the parser refuses a file with NaN in it, so writing one
// as it stands would cost the whole graph on the next load. NaN becomes 0, and the infinities
// become the largest and lowest finite floats.
TEST(EdgeStoreText, AWeightThatIsNotFiniteIsWrittenSoTheFileStaysReadable) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Edge> edges = {edge("a", "b", EdgeRelation::Uses, std::nanf("")),
                                   edge("a", "c", EdgeRelation::Uses, inf), edge("a", "d", EdgeRelation::Uses, -inf)};
  auto parsed = parse_edge_store(edge_store_text(edges));
  ASSERT_TRUE(parsed) << parsed.error().message;
  ASSERT_EQ(parsed->size(), 3u);
  EXPECT_EQ((*parsed)[0].weight, 0.0F);
  EXPECT_EQ((*parsed)[1].weight, std::numeric_limits<float>::max());
  EXPECT_EQ((*parsed)[2].weight, std::numeric_limits<float>::lowest());
}

TEST(EdgeStoreParse, WhatReadsAndWhatMakesTheWholeFileUnreadable) {
  const std::string good = R"("from":"a","to":"b","relation":"uses","weight":1.5,"reinforcedAt":"x")";
  struct Case {
    std::string text;
    std::optional<std::size_t> edges;  // none: the file does not parse
  };
  // Unknown members and a version of 7 are accepted, but the version must be a whole number that
  // is not negative: -1, "1" and 1.0 all fail. The array form goes by position, version first and
  // then edges, and a third element is an error although an extra object member is not. A weight
  // of 1e39 is refused because a float ends near 3.4e38. Relation names are case-sensitive, and
  // text after the closing brace spoils the file.
  const std::vector<Case> cases = {
      {R"({"schemaVersion":1})", 0},
      {R"({})", 0},
      {R"({"edges":[{)" + good + "}]}", 1},
      {" \t\r\n" + one_edge(good) + "\n ", 1},
      {R"({"schemaVersion":7,"other":[1,2],"edges":[{)" + good + R"(,"note":"kept out"}]})", 1},
      {"[1,[{" + good + "}]]", 1},
      {"[1]", 0},
      {"[]", 0},
      {"[1,[],3]", std::nullopt},
      {one_edge(R"("from":"a","to":"b","relation":"blocks","weight":1,"reinforcedAt":"x")"), std::nullopt},
      {one_edge(R"("from":"a","to":"b","relation":"Related-To","weight":1,"reinforcedAt":"x")"), std::nullopt},
      {one_edge(R"("from":"a","to":"b","relation":"uses","weight":1)"), std::nullopt},
      {one_edge(R"("to":"b","relation":"uses","weight":1,"reinforcedAt":"x")"), std::nullopt},
      {one_edge(R"("from":"a","to":"b","relation":"uses","weight":"1","reinforcedAt":"x")"), std::nullopt},
      {one_edge(R"("from":"a","to":"b","relation":"uses","weight":NaN,"reinforcedAt":"x")"), std::nullopt},
      {one_edge(R"("from":"a","to":"b","relation":"uses","weight":1e39,"reinforcedAt":"x")"), std::nullopt},
      {one_edge(R"("from":1,"to":"b","relation":"uses","weight":1,"reinforcedAt":"x")"), std::nullopt},
      {one_edge(good + R"(,"from":"again")"), std::nullopt},
      {R"({"schemaVersion":-1,"edges":[]})", std::nullopt},
      {R"({"schemaVersion":"1","edges":[]})", std::nullopt},
      {R"({"schemaVersion":1.0,"edges":[]})", std::nullopt},
      {R"({"edges":{}})", std::nullopt},
      {R"({"edges":[]} x)", std::nullopt},
      {R"("edges")", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_edge_store(c.text);
    if (c.edges) {
      ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
      EXPECT_EQ(parsed->size(), *c.edges) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      // One error kind covers both broken JSON and well-formed JSON with wrong content.
      EXPECT_EQ(parsed.error().kind, ErrorKind::InvalidData) << c.text;
    }
  }
}

// The message gives the position of the edge in the array, which helps to find the entry in a file
// written on a single line.
TEST(EdgeStoreParse, AnUnknownRelationIsNamedWithTheNineAccepted) {
  auto parsed = parse_edge_store(one_edge(R"("from":"a","to":"b","relation":"blocks","weight":1,"reinforcedAt":"x")"));
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message,
            "edges[0]: unknown variant `blocks` for `relation`, expected one of `uses`, `derived-from`, `related-to`, "
            "`depends-on`, `part-of`, `owns`, `shares-entity`, `similar-to`, `supersedes`");
}

TEST(EdgeDecay, DecaysPerHourOnlyForwardAndOnlyWhenBothTimesParse) {
  const Edge old = edge("a", "b", EdgeRelation::RelatedTo, 2.0F, "2025-01-01T00:00:00.000Z");
  // From January 1 at 00:00 to January 5 at 04:00 is 100 hours, so the factor is 0.995 to the
  // power 100, about 0.606, and 2.0 falls to about 1.21. The last check reaches the same instant
  // as 06:00 at offset +02:00.
  EXPECT_NEAR(decayed_weight(old, "2025-01-05T04:00:00.000Z"), 2.0 * std::pow(0.995, 100.0), 1e-5);
  // 999 milliseconds count as zero seconds, so the weight comes back exactly and not merely close.
  EXPECT_EQ(decayed_weight(old, "2025-01-01T00:00:00.999Z"), 2.0F);  // less than a whole second
  // A negative age would make the power greater than one and let the weight grow, so it counts as
  // no decay.
  EXPECT_EQ(decayed_weight(old, "2024-12-01T00:00:00.000Z"), 2.0F);  // reinforced in the future
  EXPECT_EQ(decayed_weight(old, "not a time"), 2.0F);
  EXPECT_EQ(decayed_weight(edge("a", "b", EdgeRelation::RelatedTo, 2.0F, "yesterday"), kAt), 2.0F);
  // Any offset reads as the instant it names.
  EXPECT_NEAR(decayed_weight(old, "2025-01-05T06:00:00+02:00"), 2.0 * std::pow(0.995, 100.0), 1e-5);
}

TEST(EdgeReinforce, NewEdgesCapDecayAndDirection) {
  std::vector<Edge> edges;
  reinforce_edge(edges, "a", "b", EdgeRelation::RelatedTo, 0.1F, kAt);
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0], edge("a", "b", EdgeRelation::RelatedTo, 0.1F));
  // The cap of 5 applies to a new edge as well, so 7.0 is stored as 5.0. Repeating the call with
  // the same time adds to 5.0 without decay and is cut back again.
  reinforce_edge(edges, "a", "c", EdgeRelation::RelatedTo, 7.0F, kAt);
  EXPECT_EQ(edges[1].weight, 5.0F);
  reinforce_edge(edges, "a", "c", EdgeRelation::RelatedTo, 7.0F, kAt);
  EXPECT_EQ(edges[1].weight, 5.0F);

  // 2.0 reinforced exactly 100 hours ago, plus 0.1.
  edges = {edge("a", "b", EdgeRelation::RelatedTo, 2.0F, "2025-01-01T00:00:00.000Z")};
  // Decay comes first and the increment second: 2.0 falls to about 1.2115, and adding 0.1 gives
  // 1.3115. The other order would give about 1.272, well outside the tolerance. The stamp then
  // moves to the new time, so the same hours are not charged twice.
  reinforce_edge(edges, "a", "b", EdgeRelation::RelatedTo, 0.1F, "2025-01-05T04:00:00.000Z");
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_NEAR(edges[0].weight, 1.3115F, 1e-4F);
  EXPECT_EQ(edges[0].reinforced_at, "2025-01-05T04:00:00.000Z");

  // Direction and relation make the identity; only the first match changes.
  edges = {edge("a", "b", EdgeRelation::RelatedTo, 1.0F), edge("a", "b", EdgeRelation::RelatedTo, 1.0F)};
  // The reversed pair and the other relation match nothing and are appended in call order as
  // entries 2 and 3. The third call finds entry 0 and raises it from 1.0 to 1.5, while its
  // duplicate at entry 1 keeps 1.0.
  reinforce_edge(edges, "b", "a", EdgeRelation::RelatedTo, 0.5F, kAt);
  reinforce_edge(edges, "a", "b", EdgeRelation::Uses, 0.5F, kAt);
  reinforce_edge(edges, "a", "b", EdgeRelation::RelatedTo, 0.5F, kAt);
  ASSERT_EQ(edges.size(), 4u);
  EXPECT_EQ(edges[0].weight, 1.5F);
  EXPECT_EQ(edges[1].weight, 1.0F);
  EXPECT_EQ(edges[2], edge("b", "a", EdgeRelation::RelatedTo, 0.5F));
  EXPECT_EQ(edges[3], edge("a", "b", EdgeRelation::Uses, 0.5F));
}

}  // namespace edge_store_test
}  // namespace vessarin::brain
