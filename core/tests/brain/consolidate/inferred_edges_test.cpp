// The inferred edges derived from small fixture stores: which memories take
// part, their entities, the shares-entity limits, the similarity thresholds,
// supersession and the order of the written list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "brain/base/embedding.hpp"
#include "brain/consolidate/inferred_edges.hpp"
#include "util/regex.hpp"

namespace vessarin::brain::consolidate {
namespace inferred_edges_test {

using memory::MemoryKind;
using memory::MemoryRecord;
using memory::MemoryStatus;

// Feeds small stores held in memory to the derivation and checks the edges it returns, without a
// folder, a lock or a clock: the present is this string, which new edges carry as their
// reinforced_at. The tests go from the entities of one memory to the shares-entity edges with
// their limits, then to similarity and supersession, and to the combined list. Tests of the
// similarity step hand in vectors with chosen dot products, while those of the whole derivation
// leave the embedding of the texts to the code under test.
const char* const kNow = "2026-03-01T12:00:00.000Z";

// The summary stays empty, so entities come from the text and the files alone. Records left at the
// default time are equally old, and so none supersedes another.
MemoryRecord mem(std::string id, std::string text, std::vector<std::string> files = {},
                 std::string created = "2026-01-01T00:00:00.000Z") {
  MemoryRecord r;
  r.id = std::move(id);
  r.text = std::move(text);
  r.related_files = std::move(files);
  r.created_at = std::move(created);
  return r;
}

// Keeps the order of the list, so comparing the result with a vector checks the order as well.
std::vector<Edge> of_relation(const std::vector<Edge>& edges, EdgeRelation relation) {
  std::vector<Edge> out;
  std::copy_if(edges.begin(), edges.end(), std::back_inserter(out), [&](const Edge& e) { return e.relation == relation; });
  return out;
}

// A set hides order and repeated pairs; where the number of edges matters, the tests check the
// size of the list too.
std::set<std::pair<std::string, std::string>> pairs_of(const std::vector<Edge>& edges) {
  std::set<std::pair<std::string, std::string>> out;
  for (const Edge& e : edges) out.emplace(e.from, e.to);
  return out;
}

// The entities as the plain patterns find them, scanning from every position.
std::vector<std::string> plain_pattern_entities(const MemoryRecord& r) {
  // The order of the patterns is part of the result, because entities are collected pattern by
  // pattern. In "src/brain/base/edge.cpp" the dotted pattern finds "edge.cpp" before the path
  // pattern finds the whole.
  const std::vector<std::string> patterns = {R"([A-Za-z0-9_]+(?:\.[A-Za-z0-9_]+)+)",
                                             R"([A-Za-z0-9_.-]+(?:/[A-Za-z0-9_.-]+)+)",
                                             R"([a-z][a-z0-9]*(?:_[a-z0-9]+)+)", R"((?:[A-Z][a-z0-9]+){2,})",
                                             R"([A-Z][A-Z0-9_]{2,})"};
  // The summary goes first, so its matches come before those of the text within one pattern.
  const std::string subject = r.summary + " " + r.text;
  std::vector<std::string> out;
  for (const std::string& p : patterns) {
    auto re = rx::Pcre2Regex::compile(p);
    if (!re) ADD_FAILURE() << p;
    for (const rx::Match& m : re->find_all(subject)) {
      std::string found = subject.substr(m.begin, m.end - m.begin);
      bool digits_only = true;
      std::size_t start = 0;
      // Runs one step past the end so that the last piece is judged too.
      for (std::size_t i = 0; i <= found.size(); ++i) {
        if (i < found.size() && found[i] != '.' && found[i] != '/' && found[i] != '_') continue;
        const std::string piece = found.substr(start, i - start);
        // An empty piece also counts as not a number, which needs its own test because all_of is
        // true for an empty range. So "1.2.3" is dropped as digits only, while "1._2" stays for
        // the empty piece between the dot and the underscore.
        if (piece.empty() || !std::all_of(piece.begin(), piece.end(), ::isdigit)) digits_only = false;
        start = i + 1;
      }
      // Lower-casing comes before the search for duplicates, so spellings that differ only in case
      // become one entity.
      std::transform(found.begin(), found.end(), found.begin(), ::tolower);
      if (digits_only || found.size() < 3 || std::find(out.begin(), out.end(), found) != out.end()) continue;
      out.push_back(found);
    }
  }
  return out;
}

TEST(MemoryEntities, RelatedFilesAndPatternMatches) {
  struct Case {
    MemoryRecord record;
    std::vector<std::string> entities;
  };
  // A date and a version number give nothing. "9ab_cd" gives "ab_cd", since that pattern starts at
  // a small letter. Related files are trimmed, lower-cased beyond ASCII too, and given forward
  // slashes, so the two spellings of the guide become one; "db" is too short.
  const std::vector<Case> cases = {
      {mem("m", "Bump to 1.2.3 on 2024/01/05, not 1._2"), {"1._2"}},
      {mem("m", "Use 2.x, e.g the cache"), {"2.x", "e.g"}},
      {mem("m", "The RecallIndexCache reads MAX_RETRIES"), {"recallindexcache", "max_retries"}},
      {mem("m", "Edit src/brain/base/edge.cpp now"), {"edge.cpp", "src/brain/base/edge.cpp"}},
      {mem("m", "see snake_case_name and 9ab_cd"), {"snake_case_name", "ab_cd"}},
      {mem("m", "", {" Docs\\Guide.md ", "docs/guide.md", "db", "ÜBER.md"}), {"docs/guide.md", "über.md"}},
      {mem("m", "plain words only, and ab.c twice: ab.c"), {"ab.c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(memory_entities(c.record), c.entities) << c.record.text;

  MemoryRecord with_summary = mem("m", "in the text: Lower.cfg");
  with_summary.summary = "Summary names Config.toml";
  EXPECT_EQ(memory_entities(with_summary), (std::vector<std::string>{"config.toml", "lower.cfg"}));
}

TEST(MemoryEntities, TheGuardedPatternsFindWhatThePlainOnesFind) {
  // Mixes near misses at the edges of words, letters outside ASCII and long runs that almost
  // match, which are the places where a guard could cut off or add a match.
  const std::vector<std::string> texts = {
      "9ab_cd a9b_c AAA_bb_cc x.y.z. end a..b foo/bar/ baz --a/b-c/d v1.2.3",
      "path/to/file.rs:12 _lead_under __x__y 99_ab_c Ab_c aB_c",
      "xRecallIndex ABCdef AbcDef1Ghi RecallIndex. MAX_ URL_PATH_ X9_",
      "über_cool ümlaut.txt ÄÖ/x/y naïve_name é.e café/menu",
      "a.b/c.d e/f.g h_i.j k.l_m/n",
      std::string(3000, 'a') + "_b " + std::string(2000, 'c') + ". " + std::string(2000, 'd') + "/",
      [] {
        std::string s;
        // Makes 600 bytes of "a1", which appear three times in the finished text.
        for (int i = 0; i < 300; ++i) s += "a1";
        return s + "_x 1" + s + " " + s + ".";
      }(),
  };
  for (const std::string& text : texts) {
    const MemoryRecord r = mem("m", text);
    // Compares the lists in order, so the guarded patterns must also find the entities in the same
    // sequence.
    EXPECT_EQ(memory_entities(r), plain_pattern_entities(r)) << text.substr(0, 80);
  }
}

TEST(InferredEdges, TheHubLimitOfTenMemoriesIsThree) {
  std::vector<MemoryRecord> records;
  // Memories 7 to 9 name no file but still count towards the ten from which the limit follows.
  for (int i = 0; i < 10; ++i) records.push_back(mem("mem_" + std::to_string(i), "note"));
  for (int i : {0, 1, 2}) records[i].related_files.push_back("three.md");
  // Four memories name this file, one above the limit, so it links none of them, while the three
  // of three.md give all three of their pairs.
  for (int i : {3, 4, 5, 6}) records[i].related_files.push_back("four.md");
  const InferredEdges out = derive_inferred_edges(records, {}, kNow);
  const auto shares = of_relation(out.edges, EdgeRelation::SharesEntity);
  EXPECT_EQ(pairs_of(shares), (std::set<std::pair<std::string, std::string>>{
                                  {"mem_0", "mem_1"}, {"mem_0", "mem_2"}, {"mem_1", "mem_2"}}));
  for (const Edge& e : shares) {
    EXPECT_EQ(e.weight, 1.0F);
    EXPECT_EQ(e.reinforced_at, kNow);
  }
}

TEST(InferredEdges, SharesEntityGoesSmallerIdToLargerOncePerPair) {
  // The two records have three entities in common, as "A\\B.md" and "a/b.md" are the same file
  // once normalised. They still get one edge of weight 1, and it starts at mem_a although mem_z is
  // stored first.
  std::vector<MemoryRecord> records = {mem("mem_z", "Reads config.toml and MAX_RETRIES", {"a/b.md"}),
                                       mem("mem_a", "Keep MAX_RETRIES low; see config.toml", {"A\\B.md"})};
  const auto shares = of_relation(derive_inferred_edges(records, {}, kNow).edges, EdgeRelation::SharesEntity);
  EXPECT_EQ(shares, (std::vector<Edge>{Edge{"mem_a", "mem_z", EdgeRelation::SharesEntity, 1.0F, kNow}}));
}

TEST(InferredEdges, AMemoryGetsAtMostEightSharesEntityEdgesRarestEntitiesFirst) {
  // 41 memories (hub limit 5): the hub shares one entity named by 2 with each
  // of ten memories, and one named by 3 with pairs of twenty others.
  std::vector<MemoryRecord> records = {mem("mem_hub", "hub")};
  for (int i = 0; i < 10; ++i) {
    records.push_back(mem("mem_rare" + std::to_string(i), "r", {"rare" + std::to_string(i) + ".md"}));
    // The hub names this file as well, so it has two holders and ranks as rarer than the common
    // files below, which have three.
    records[0].related_files.push_back("rare" + std::to_string(i) + ".md");
  }
  for (int i = 0; i < 10; ++i) {
    const std::string file = "common" + std::to_string(i) + ".md";
    records.push_back(mem("mem_c" + std::to_string(i) + "a", "c", {file}));
    records.push_back(mem("mem_c" + std::to_string(i) + "b", "c", {file}));
    records[0].related_files.push_back(file);
  }
  // These name nothing and only bring the store to 1 + 10 + 20 + 10 = 41 memories.
  for (int i = 0; i < 10; ++i) records.push_back(mem("mem_pad" + std::to_string(i), "pad"));
  ASSERT_EQ(records.size(), 41u);
  const auto shares = of_relation(derive_inferred_edges(records, {}, kNow).edges, EdgeRelation::SharesEntity);
  std::map<std::string, int> degree;
  // An edge counts for both of its ends, since the limit is per memory whichever way the edge
  // points.
  for (const Edge& e : shares) ++degree[e.from], ++degree[e.to];
  EXPECT_EQ(degree["mem_hub"], 8);
  for (const Edge& e : shares) {
    if (e.from != "mem_hub" && e.to != "mem_hub") continue;
    const std::string& other = e.from == "mem_hub" ? e.to : e.from;
    // The hub has 30 possible partners, ten rare and twenty common. The eight it keeps must all be
    // rare ones.
    EXPECT_TRUE(other.starts_with("mem_rare")) << other;
  }
  // The common entities still link their own pairs.
  EXPECT_EQ(std::count_if(shares.begin(), shares.end(), [](const Edge& e) { return e.from.starts_with("mem_c"); }), 10);
}

TEST(InferredEdges, OnlyActiveNonEventNonEpisodeMemoriesTakePartAndTheirOldEdgesGo) {
  std::vector<MemoryRecord> records;
  for (int i = 0; i < 6; ++i) records.push_back(mem("mem_" + std::to_string(i), "x", {"shared.md"}));
  // Memories 1 to 4 are each left out for a different reason: archived, an event, tagged as
  // timeline, or a text that begins as an episode. Of the six that name the file, 0 and 5 remain.
  records[1].status = MemoryStatus::Archived;
  records[2].kind = MemoryKind::Event;
  records[3].tags = {"timeline"};
  records[4].text = "Episode: the night the build broke";
  // The first three have inferred relations and are dropped, whatever their age. The last is
  // explicit and stays, even though neither of its ends takes part.
  const std::vector<Edge> stored = {Edge{"mem_1", "mem_2", EdgeRelation::SharesEntity, 1.0F, "old"},
                                    Edge{"mem_3", "mem_4", EdgeRelation::SimilarTo, 0.8F, "old"},
                                    Edge{"mem_1", "mem_4", EdgeRelation::Supersedes, 1.0F, "old"},
                                    Edge{"mem_1", "mem_2", EdgeRelation::DerivedFrom, 1.0F, "kept"}};
  const InferredEdges out = derive_inferred_edges(records, stored, kNow);
  // Memories 0 and 5 have the same text and the same creation time, which gives neither a similar
  // nor a supersedes edge, so one new edge is left.
  ASSERT_EQ(out.edges.size(), 2u);
  EXPECT_EQ(out.edges[0], stored[3]);
  EXPECT_EQ(out.edges[1], (Edge{"mem_0", "mem_5", EdgeRelation::SharesEntity, 1.0F, kNow}));
  EXPECT_EQ(out.inferred, 1u);
}

// Unit vectors whose first component is the similarity to e0 and whose rest
// sits on a dimension of their own, so two of them compare as s1 x s2.
std::vector<float> at_similarity(float s, std::size_t own_dim) {
  // The second component brings the length to 1: for s = 0.75 it is sqrt(1 - 0.5625), about 0.66.
  // own_dim must not be 0, or it would overwrite the similarity.
  std::vector<float> v(kEmbeddingDims, 0.0F);
  v[0] = s;
  v[own_dim] = std::sqrt(1.0F - s * s);
  return v;
}
// With s = 1 the second component is 0, so the dot product with another such vector is exactly
// that vector's s. This is what lets the tests stand right on a threshold.
std::vector<float> e0() { return at_similarity(1.0F, 1); }

TEST(SimilarityEdges, ThresholdsAndSupersession) {
  struct Case {
    float similarity;
    std::string created_b;       // mem_a was created 2026-01-01T00:00:00Z
    std::optional<int> salience_a;
    bool similar;
    bool supersedes;             // mem_b supersedes mem_a
  };
  // The similar range takes in 0.75 and leaves out 0.92. Supersession starts between 0.89 and
  // 0.91, has no upper end here, and needs creation times more than 23 and at most 25 hours apart.
  // At 0.91 a pair gets both edges.
  const std::vector<Case> cases = {
      {0.7499F, "2026-02-01T00:00:00Z", std::nullopt, false, false},
      {0.75F, "2026-02-01T00:00:00Z", std::nullopt, true, false},
      {0.91F, "2026-01-02T01:00:00Z", std::nullopt, true, true},
      {0.92F, "2026-01-02T01:00:00Z", std::nullopt, false, true},
      {0.99F, "2026-01-01T23:00:00Z", std::nullopt, false, false},  // 23 hours apart
      {0.99F, "2026-01-02T01:00:00Z", std::nullopt, false, true},   // 25 hours apart
      {0.99F, "2026-01-02T01:00:00Z", 1, false, false},             // the older one is pinned
      {0.99F, "2026-01-02T01:00:00Z", 0, false, true},
      {0.99F, "not a time", std::nullopt, false, false},
      {0.89F, "2026-02-01T00:00:00Z", std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    std::vector<MemoryRecord> memories = {mem("mem_a", "a", {}, "2026-01-01T00:00:00Z"), mem("mem_b", "b", {}, c.created_b)};
    // Without a value the record keeps its default salience, which is a different case from
    // setting 0.
    if (c.salience_a) memories[0].salience = static_cast<std::uint8_t>(*c.salience_a);
    const std::vector<std::vector<float>> embeddings = {e0(), at_similarity(c.similarity, 2)};
    const SimilarityEdges out = similarity_edges(memories, embeddings, kNow);
    ASSERT_EQ(out.similar.size(), c.similar ? 1u : 0u) << c.similarity;
    if (c.similar) {
      // The weight is the similarity itself, compared without a tolerance.
      EXPECT_EQ(out.similar[0], (Edge{"mem_a", "mem_b", EdgeRelation::SimilarTo, c.similarity, kNow}));
    }
    ASSERT_EQ(out.supersedes.size(), c.supersedes ? 1u : 0u) << c.similarity << " " << c.created_b;
    if (c.supersedes) {
      EXPECT_EQ(out.supersedes[0], (Edge{"mem_b", "mem_a", EdgeRelation::Supersedes, 1.0F, kNow}));
    }
    // The newer may come first in the store too.
    std::swap(memories[0], memories[1]);
    // Embeddings are matched to memories by index, so both lists have to be swapped together.
    const std::vector<std::vector<float>> swapped = {embeddings[1], embeddings[0]};
    // The direction follows the creation times: mem_b still supersedes mem_a when it is stored
    // first.
    EXPECT_EQ(similarity_edges(memories, swapped, kNow).supersedes, out.supersedes);
    EXPECT_EQ(find_supersession_pairs(memories, swapped).size(), out.supersedes.size());
  }
}

TEST(SimilarityEdges, EachMemoryKeepsItsSixMostSimilarAPairEitherKeeps) {
  // Eight memories all alike at the same similarity: each keeps its first
  // six candidates in pair order, and only (6, 7) is the last of both.
  const float a = std::sqrt(0.8F);
  const float b = std::sqrt(0.2F);
  std::vector<MemoryRecord> memories;
  std::vector<std::vector<float>> embeddings;
  for (int i = 0; i < 8; ++i) {
    memories.push_back(mem("mem_" + std::to_string(i), "x"));
    std::vector<float> v(kEmbeddingDims, 0.0F);
    v[0] = a;
    v[1 + i] = b;
    embeddings.push_back(v);
  }
  const SimilarityEdges out = similarity_edges(memories, embeddings, kNow);
  // Eight memories make 28 pairs. Memory 7 keeps its pairs with 0 to 5 and drops 6, and memory 6
  // likewise drops 7, so this pair is lost. Memory 0 drops 7 too, but 7 keeps it, and one side is
  // enough.
  EXPECT_EQ(out.similar.size(), 27u);
  EXPECT_FALSE(pairs_of(out.similar).contains({"mem_6", "mem_7"}));
  // The list runs in pair order, from (0, 1) to (5, 7).
  EXPECT_EQ(out.similar.front().from, "mem_0");
  EXPECT_EQ(out.similar.front().to, "mem_1");
  EXPECT_EQ(out.similar.back().from, "mem_5");
  EXPECT_EQ(out.similar.back().to, "mem_7");
}

TEST(SimilarityEdges, AMemoryKeepsItsSixStrongestAndAPairBothDropIsNotLinked) {
  // Memories 1 to 7 are alike at 0.9 (six candidates each, all stronger than
  // their pair with 0); memory 0 is like each of them at 0.75 to 0.79, more
  // so the higher the number, and keeps all but its pair with 1.
  const float alpha = std::sqrt(0.9F);
  const float beta = std::sqrt(0.1F);
  std::vector<MemoryRecord> memories;
  std::vector<std::vector<float>> embeddings(8, std::vector<float>(kEmbeddingDims, 0.0F));
  for (int i = 0; i < 8; ++i) memories.push_back(mem("mem_" + std::to_string(i), "x"));
  embeddings[0][0] = 0.75F;
  for (int k = 1; k < 8; ++k) {
    embeddings[k][0] = alpha;
    embeddings[k][k] = beta;
    // The product with memory k is 0.75 * 0.949 + (0.13 + 0.015k) * 0.316, which is about 0.757
    // for k = 1 and 0.786 for k = 7. Both lie above the lower threshold, so the pair with 1 is
    // lost to the limit of six and not to the threshold.
    embeddings[0][k] = 0.13F + 0.015F * static_cast<float>(k);
  }
  const SimilarityEdges out = similarity_edges(memories, embeddings, kNow);
  const auto linked = pairs_of(out.similar);
  // The 21 pairs among memories 1 to 7 and six with memory 0.
  EXPECT_EQ(out.similar.size(), 27u);
  EXPECT_FALSE(linked.contains({"mem_0", "mem_1"}));
  for (int k = 2; k < 8; ++k) EXPECT_TRUE(linked.contains({"mem_0", "mem_" + std::to_string(k)})) << k;
  for (const Edge& e : out.similar) {
    EXPECT_GE(e.weight, kSimilarToMin);
    EXPECT_LT(e.weight, kNearDuplicateMin);
  }
}

TEST(SimilarPairs, TheBlockedSimilaritiesAreTheDotProductsBitForBit) {
  std::vector<std::vector<float>> embeddings;
  // 37 is prime, so a block size from 2 to 36 leaves an incomplete block at the end, and that
  // remainder is tested too.
  for (int i = 0; i < 37; ++i) {
    embeddings.push_back(hashed_text_embedding("memory about the parser cache layer " + std::to_string(i * 7919) +
                                               " and word" + std::to_string(i % 5)));
  }
  embeddings[20] = std::vector<float>(383, 0.5F);  // another length: compared with nothing
  std::vector<std::tuple<std::size_t, std::size_t, float>> seen;
  // The threshold lies below the product of any two unit vectors, so it filters none of them out.
  for_similar_pairs(embeddings, -2.0F, [&](std::size_t i, std::size_t j, float s) { seen.emplace_back(i, j, s); });
  std::vector<std::tuple<std::size_t, std::size_t, float>> expected;
  for (std::size_t i = 0; i < embeddings.size(); ++i) {
    for (std::size_t j = i + 1; j < embeddings.size(); ++j) {
      if (i == 20 || j == 20) continue;
      // The 36 vectors of equal length give 630 pairs, visited by i and then by j.
      expected.emplace_back(i, j, dot_product(embeddings[i], embeddings[j]));
    }
  }
  // Exact equality of the floats: adding the products in another order could round differently and
  // would fail here.
  EXPECT_EQ(seen, expected);
}

TEST(InferredEdges, TheWrittenListIsExplicitThenSharesSimilarSupersedes) {
  const std::string text = "The importer retries the upload three times before it gives up on the batch.";
  // mem_a is two days newer and also has the smaller id, so the three inferred edges all run from
  // mem_a to mem_b.
  std::vector<MemoryRecord> records = {
      mem("mem_b", text, {"importer.rs"}, "2026-01-01T00:00:00Z"),
      mem("mem_a", text + " See the log.", {"importer.rs"}, "2026-01-03T00:00:00Z"),
  };
  const std::vector<Edge> stored = {Edge{"mem_a", "art_1", EdgeRelation::Uses, 3.0F, "kept"}};
  // Computed from the real embedding, because the expected similar edge carries this very value as
  // its weight.
  const float similarity = dot_product(hashed_text_embedding(records[0].text), hashed_text_embedding(records[1].text));
  // Checks the fixture first. Only between these two limits does the pair get both a similar and a
  // supersedes edge; if the embedding changes, the test stops here and the texts need adjusting.
  ASSERT_GE(similarity, kSupersedesMin);
  ASSERT_LT(similarity, kNearDuplicateMin);
  const InferredEdges out = derive_inferred_edges(records, stored, kNow);
  ASSERT_EQ(out.edges.size(), 4u);
  EXPECT_EQ(out.inferred, 3u);
  EXPECT_EQ(out.edges[0], stored[0]);
  EXPECT_EQ(out.edges[1], (Edge{"mem_a", "mem_b", EdgeRelation::SharesEntity, 1.0F, kNow}));
  EXPECT_EQ(out.edges[2], (Edge{"mem_a", "mem_b", EdgeRelation::SimilarTo, similarity, kNow}));
  EXPECT_EQ(out.edges[3], (Edge{"mem_a", "mem_b", EdgeRelation::Supersedes, 1.0F, kNow}));
}

TEST(InferredEdges, AboveTwoThousandMemoriesOnlySharedEntitiesLink) {
  std::vector<MemoryRecord> records;
  // Starting at 10000 keeps the ids equally long and apart from mem_0 and mem_1, which replace the
  // first two records.
  for (int i = 0; i < 2001; ++i) records.push_back(mem("mem_" + std::to_string(10000 + i), "k" + std::to_string(i)));
  records[0] = mem("mem_0", "The cache layer keeps sessions in memory.", {"cache.rs"}, "2026-01-01T00:00:00Z");
  records[1] = mem("mem_1", "The cache layer keeps sessions in memory.", {"cache.rs"}, "2026-01-05T00:00:00Z");
  // Old similarity edges go even when the store is too large for new ones to be worked out.
  const std::vector<Edge> stored = {Edge{"mem_x", "mem_y", EdgeRelation::SimilarTo, 0.8F, "old"},
                                    Edge{"mem_x", "mem_y", EdgeRelation::Supersedes, 1.0F, "old"}};
  const InferredEdges above = derive_inferred_edges(records, stored, kNow);
  EXPECT_EQ(above.edges, (std::vector<Edge>{Edge{"mem_0", "mem_1", EdgeRelation::SharesEntity, 1.0F, kNow}}));

  // Leaves 2000 memories, which shows that the limit is inclusive: the same pair, four days apart
  // with equal texts, now gets its supersedes edge.
  records.pop_back();
  const InferredEdges at_limit = derive_inferred_edges(records, stored, kNow);
  EXPECT_EQ(of_relation(at_limit.edges, EdgeRelation::Supersedes),
            (std::vector<Edge>{Edge{"mem_1", "mem_0", EdgeRelation::Supersedes, 1.0F, kNow}}));
}

TEST(InferredEdges, EmptyTextsAndUnparsableTimesGiveNoSimilarityEdges) {
  // The first three have no words to compare, so their being alike does not count. The last two
  // have equal texts, too close for a similar edge, and the time "yesterday" cannot be parsed, so
  // neither supersedes the other.
  std::vector<MemoryRecord> records = {mem("mem_a", ""), mem("mem_b", ""), mem("mem_c", "  "),
                                       mem("mem_d", "Same words here.", {}, "yesterday"),
                                       mem("mem_e", "Same words here.", {}, "2020-01-01T00:00:00Z")};
  EXPECT_TRUE(derive_inferred_edges(records, {}, kNow).edges.empty());
}

TEST(InferredEdges, FourThousandMemoriesNamingOneFileLinkNothing) {
  std::vector<MemoryRecord> records;
  for (int i = 0; i < 4000; ++i) {
    // One file named by 4000 memories is far beyond the hub limit, and a store of this size gets
    // no similarity edges either.
    records.push_back(mem("mem_" + std::to_string(i), "Touches src/main.cpp again, pass " + std::to_string(i)));
  }
  const InferredEdges out = derive_inferred_edges(records, {}, kNow);
  EXPECT_TRUE(out.edges.empty());
}

TEST(InferredEdges, StoredEdgesWithOddValuesAreKeptAsTheyAre) {
  // NaN is not equal to itself, so comparing whole edges would fail even if nothing had changed.
  // The test therefore looks at the fields one at a time.
  const std::vector<Edge> stored = {Edge{std::string(10 * 1024, 'x'), "", EdgeRelation::Owns, std::nanf(""), ""}};
  const InferredEdges out = derive_inferred_edges({}, stored, kNow);
  ASSERT_EQ(out.edges.size(), 1u);
  EXPECT_EQ(out.edges[0].from, stored[0].from);
  EXPECT_TRUE(std::isnan(out.edges[0].weight));
}

TEST(CanonicalPair, OrdersByBytes) {
  EXPECT_EQ(canonical_pair("mem_b", "mem_a"), (std::pair<std::string_view, std::string_view>{"mem_a", "mem_b"}));
  // Bytes decide, not the alphabet: "Z" is 0x5A and comes before "a" at 0x61.
  EXPECT_EQ(canonical_pair("Z", "a"), (std::pair<std::string_view, std::string_view>{"Z", "a"}));
  // In UTF-8 "é" begins with 0xC3, which must be compared as an unsigned value to come after "z"
  // at 0x7A.
  EXPECT_EQ(canonical_pair("é", "z"), (std::pair<std::string_view, std::string_view>{"z", "é"}));
}

}  // namespace inferred_edges_test
}  // namespace vessarin::brain::consolidate
