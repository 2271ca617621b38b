// The embedding cache files: their paths, the FNV-1a keys, the compact map
// text, and the learned-vector lookup that takes all entries or none.
#include "recall/embedding_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "util/json.hpp"

namespace vessarin::recall {
namespace embedding_cache_test {

TEST(EmbeddingCache, PathsLieInTheIndexFolder) {
  EXPECT_EQ(embeddings_cache_path("/w"), std::filesystem::path("/w/.vessarin/brain/.index/embeddings.json"));
  EXPECT_EQ(learned_embeddings_path("/w"), std::filesystem::path("/w/.vessarin/brain/.index/embeddings-learned.json"));
}

// The learned key covers a route signature as well as the text, so vectors from different
// embedding routes can't be taken for one another.
TEST(EmbeddingCache, KeysAreFnv1aAsSixteenHexDigits) {
  struct Case {
    std::string_view text;
    std::string_view key;
  };
  // Reference values of 64-bit FNV-1a.
  const Case cases[] = {
      {"", "cbf29ce484222325"},
      {"a", "af63dc4c8601ec8c"},
      {"foobar", "85944171f73967e8"},
  };
  for (const Case& c : cases) EXPECT_EQ(embedding_cache_key(c.text), c.key) << c.text;
  // The NUL is appended as a separate character because one written inside the string literal
  // would end it there.
  EXPECT_EQ(learned_embedding_key("openai|text-embedding-3-small", "the text"),
            embedding_cache_key(std::string("openai|text-embedding-3-small") + '\0' + "the text"));
  EXPECT_NE(learned_embedding_key("sig", "text"), embedding_cache_key("text"));
  // The separator keeps the two parts apart: joined without it, both pairs would hash the same
  // bytes, "abc".
  EXPECT_NE(learned_embedding_key("a", "bc"), learned_embedding_key("ab", "c"));
}

TEST(EmbeddingCache, MapTextIsCompactWithNullForNonFiniteElements) {
  EmbeddingMap map;
  map["b"] = {0.5f, -1.0f, 0.1f};
  // JSON has no spelling for NaN or infinity, so each becomes null and the text still parses. The
  // finite elements keep float's short digits: 1e-7f is written as 1e-7, not as the longer number
  // it widens to in double.
  map["a"] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e-7f};
  map["c"] = {};
  const std::string text = write_embedding_map(map);
  // Keys come out sorted although b was inserted first, and an empty vector keeps its entry as [].
  EXPECT_EQ(text, R"({"a":[null,null,1e-7],"b":[0.5,-1.0,0.1],"c":[]})");
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(write_embedding_map({}), "{}");
}

TEST(EmbeddingCache, LookupTakesEveryEntryOrNone) {
  const std::string sig = "route";
  const std::vector<std::string> texts = {"first memory", "a passage"};
  EmbeddingMap learned;
  learned[learned_embedding_key(sig, texts[0])] = {0.6f, 0.8f};
  learned[learned_embedding_key(sig, texts[1])] = {1.0f, 0.0f};
  auto found = lookup_cached_embeddings(learned, sig, texts);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::vector<std::vector<float>>{{0.6f, 0.8f}, {1.0f, 0.0f}}));
  // No entries: an empty list, not none.
  auto none_needed = lookup_cached_embeddings(learned, sig, {});
  ASSERT_TRUE(none_needed);
  EXPECT_TRUE(none_needed->empty());
  // Keyed by the signature: another route finds nothing.
  EXPECT_FALSE(lookup_cached_embeddings(learned, "other route", texts));

  struct Case {
    std::string name;
    std::vector<float> second;
  };
  // The largest float is itself finite, but its square is about 1.2e77, beyond float's range. A
  // check of single elements would pass this vector, so its length has to be checked too.
  const float big = std::numeric_limits<float>::max();
  // Only the second vector is replaced in each case. The first stays valid, so a refusal shows
  // that one bad entry sinks the whole lookup. The last case is a sound vector whose three
  // elements don't match the first one's two.
  const std::vector<Case> bad = {
      {"NaN element", {std::numeric_limits<float>::quiet_NaN(), 1.0f}},
      {"infinite element", {std::numeric_limits<float>::infinity(), 0.0f}},
      {"all zeros", {0.0f, 0.0f}},
      {"empty", {}},
      {"squares overflow", {big, big}},
      {"another length", {0.0f, 0.6f, 0.8f}},
  };
  for (const Case& c : bad) {
    EmbeddingMap changed = learned;
    changed[learned_embedding_key(sig, texts[1])] = c.second;
    EXPECT_FALSE(lookup_cached_embeddings(changed, sig, texts)) << c.name;
  }
  EmbeddingMap missing = learned;
  missing.erase(learned_embedding_key(sig, texts[1]));
  EXPECT_FALSE(lookup_cached_embeddings(missing, sig, texts));
}

}  // namespace embedding_cache_test
}  // namespace vessarin::recall
