/*
 * Checks the splitting of text into keyword tokens and the vector built by hashing them. A text is
 * cut into tokens, each token and its three-character pieces and neighbouring pairs are hashed
 * into signed slots, and the sum is scaled to unit length. Two tests rebuild vectors by hand with
 * add_hashed_feature, so the weights 1.0, 0.45 and 0.5 here must equal those in the embedding.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "brain/base/embedding.hpp"
#include "util/fnv.hpp"

namespace vessarin::brain {
namespace {

using Tokens = std::vector<std::string>;

// The comparison is ordered: tokens come lower-cased, in order of first appearance. A letter
// outside ASCII ends a token, which is why the accented word yields caf without its last letter.
TEST(KeywordTokens, Table) {
  struct Case {
    const char* text;
    Tokens want;
  };
  for (const Case& c : {
           Case{"", {}},
           Case{"a b c . , the and", {}},
           Case{"Project setup", {"setup"}},
           Case{"caf\u00e9-au-lait", {"caf", "au", "lait"}},
           Case{"test test test", {"test"}},
           Case{"Save_File.txt", {"save", "file", "txt"}},
           Case{"HTTP2 server x9", {"http2", "server", "x9"}},
           Case{"\u212Aelvin", {"kelvin"}},             // the Kelvin sign lower-cases to k
           Case{"\u0130stanbul", {"stanbul"}},          // i + combining dot: the dot separates
           Case{"bad \xff bytes", {"bad", "bytes"}},
       }) {
    EXPECT_EQ(keyword_tokens(c.text), c.want) << c.text;
  }
}

TEST(Embedding, EmptyTextIsTheZeroVector) {
  const auto v = hashed_text_embedding("the and a .");
  ASSERT_EQ(v.size(), kEmbeddingDims);
  // No token survives, so the length is zero; scaling by it would give NaN, which fails this
  // comparison.
  for (float x : v) EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(dot_product(v, hashed_text_embedding("anything at all")), 0.0f);
}

TEST(Embedding, UnitLengthAndSelfSimilarity) {
  const auto v = hashed_text_embedding("load the repo index from its cache file");
  EXPECT_NEAR(dot_product(v, v), 1.0f, 1e-5);
  // Repeats go before hashing, so no "test test" pair is added either.
  EXPECT_EQ(hashed_text_embedding("test test test"), hashed_text_embedding("test"));
  const auto a = hashed_text_embedding("parse json config");
  const auto b = hashed_text_embedding("json config parser");
  const auto c = hashed_text_embedding("window frame loop");
  EXPECT_GT(dot_product(a, b), dot_product(a, c));
}

TEST(Embedding, DotProductOfDifferentLengthsIsZero) {
  std::vector<float> a(384, 1.0f), b(383, 1.0f);
  EXPECT_EQ(dot_product(a, b), 0.0f);
}

TEST(Embedding, HashingFollowsFnv1a) {
  EXPECT_EQ(fnv1a64(""), 14695981039346656037ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  // One token of two characters lands 1.45 in one slot before normalising.
  std::vector<float> manual(384, 0.0f);
  add_hashed_feature(manual, "ab", 1.0f);
  add_hashed_feature(manual, "ab", 0.45f);
  const std::uint64_t h = fnv1a64("ab");
  // Bit 40 of the hash picks the sign and the remainder by 384 picks the slot.
  const float expected = ((h >> 40) & 1u) ? -1.45f : 1.45f;
  EXPECT_FLOAT_EQ(manual[h % 384], expected);
  const auto v = hashed_text_embedding("ab");
  EXPECT_FLOAT_EQ(v[h % 384], expected > 0 ? 1.0f : -1.0f);
}

TEST(Embedding, OnlyTheFirst24PairsCount) {
  // 30 distinct tokens: building by hand with 24 pairs gives the same vector.
  std::string text;
  std::vector<std::string> toks;
  for (int i = 0; i < 30; ++i) {
    // Gives tokaa to tokza, then tokab to tokdb, all distinct, so none is dropped as a repeat.
    toks.push_back("tok" + std::string(1, static_cast<char>('a' + i % 26)) + std::string(1, static_cast<char>('a' + i / 26)));
    text += toks.back() + " ";
  }
  std::vector<float> manual(384, 0.0f);
  for (const auto& t : toks) {
    add_hashed_feature(manual, t, 1.0f);
    for (std::size_t k = 0; k + 3 <= t.size(); ++k) add_hashed_feature(manual, t.substr(k, 3), 0.45f);
  }
  // Thirty tokens form 29 neighbouring pairs; the last five must leave no trace.
  for (int k = 0; k < 24; ++k) add_hashed_feature(manual, toks[k] + " " + toks[k + 1], 0.5f);
  float sum = 0;
  for (float x : manual) sum += x * x;
  for (float& x : manual) x /= std::sqrt(sum);
  // Exact float equality holds only while features are added and scaled in the same order as in
  // the embedding.
  EXPECT_EQ(hashed_text_embedding(text), manual);
}

}  // namespace
}  // namespace vessarin::brain
