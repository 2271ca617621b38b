// The embedding provider file, the provider signature and the vector helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "brain/base/embedding.hpp"
#include "brain/embed/provider.hpp"
#include "brain/embed/vectors.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vessarin::brain::embed {
namespace {

TEST(EmbeddingProviderFile, Parse) {
  struct Case {
    std::string text;
    std::optional<EmbeddingProvider> expected;
  };
  // Key order and unknown keys do not matter. A missing key, a value of the wrong type, a root
  // that is no object or text that is no JSON gives no provider, not a partly filled one.
  const Case cases[] = {
      {R"({"account_id":"a1","model":"m"})", EmbeddingProvider{"a1", "m"}},
      {R"({"model":"m","account_id":"a1","extra":3})", EmbeddingProvider{"a1", "m"}},
      {R"({"account_id":"a1"})", std::nullopt},
      {R"({"account_id":1,"model":"m"})", std::nullopt},
      {R"([])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_embedding_provider(c.text), c.expected) << c.text;
}

TEST(EmbeddingProviderFile, LoadFromTheConfigFolder) {
  testing::TempDir dir("embed-provider");
  // Neither a missing folder nor a folder without the file is an error. Both checks have to run
  // before the file is written below.
  EXPECT_EQ(load_embedding_provider(std::nullopt), std::nullopt);
  EXPECT_EQ(load_embedding_provider(dir.path()), std::nullopt);
  ASSERT_TRUE(fs::write_file_atomic(dir.path() / "embedding-provider.json", R"({"account_id":"a","model":"m"})"));
  EXPECT_EQ(load_embedding_provider(dir.path()), (EmbeddingProvider{"a", "m"}));
}

TEST(EmbeddingProviderSignature, BaseFromAccountKindOrNull) {
  credentials::Account own;
  own.id = "own";
  own.provider = "custom";
  own.base_url = "http://127.0.0.1:9/v1/";
  credentials::Account kind;
  kind.id = "kind";
  kind.provider = "openai";
  const std::vector<credentials::Account> accounts{own, kind};
  // The base URL goes in exactly as configured, final slash included, so a different spelling of
  // the same address gives a different signature.
  EXPECT_EQ(embedding_provider_signature({"own", "m"}, accounts), R"([2,"own","m","http://127.0.0.1:9/v1/"])");
  // An account that cannot be found still yields a signature, with null in place of the base.
  EXPECT_EQ(embedding_provider_signature({"gone", "m"}, accounts), R"([2,"gone","m",null])");
  // This account has no base URL of its own; the check stops before the base. The quote in the
  // model name must be escaped, as the signature is JSON text.
  const auto with_kind = embedding_provider_signature({"kind", "te\"xt"}, accounts);
  EXPECT_TRUE(with_kind.starts_with(R"([2,"kind","te\"xt",)")) << with_kind;
}

TEST(EmbeddingVectors, ParseEmbeddingMap) {
  auto map = parse_embedding_map(R"({"k1":[1,2.5,-3],"k2":[]})");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->at("k1"), (std::vector<float>{1.0F, 2.5F, -3.0F}));
  EXPECT_TRUE(map->at("k2").empty());
  // One bad element rejects the whole map, and so does a repeated key, where keeping either value
  // would be arbitrary. An empty array, as in k2 above, is accepted at this stage.
  for (const char* bad : {R"({"k":[1,null]})", R"({"k":[1,"x"]})", R"({"k":{}})", R"({"k":[1],"k":[2]})", "[1]", "nope"}) {
    EXPECT_FALSE(parse_embedding_map(bad)) << bad;
  }
  EXPECT_TRUE(parse_embedding_map("{}")->empty());
}

TEST(EmbeddingVectors, NormalizeAndAccept) {
  std::vector<float> v{3.0F, 4.0F};
  // The length is sqrt(9 + 16) = 5, so 3 and 4 become 0.6 and 0.8.
  normalize_l2(v);
  EXPECT_FLOAT_EQ(v[0], 0.6F);
  EXPECT_FLOAT_EQ(v[1], 0.8F);
  std::vector<float> zero{0.0F, 0.0F};
  // A vector of length zero is left as it is, since dividing by its length would give NaN.
  normalize_l2(zero);
  EXPECT_EQ(zero, (std::vector<float>{0.0F, 0.0F}));
  EXPECT_FALSE(acceptable_vector(zero));
  EXPECT_FALSE(acceptable_vector({}));
  EXPECT_FALSE(acceptable_vector({1.0F, NAN}));
  // Both numbers are finite, but 1e30 squared is 1e60, far above the float maximum of about
  // 3.4e38. The length has to be finite too, not just the elements.
  EXPECT_FALSE(acceptable_vector({1e30F, 1e30F}));  // squares overflow
  EXPECT_TRUE(acceptable_vector({0.0F, 2.0F}));
}

TEST(EmbeddingVectors, DocumentEmbeddingUsesTheCacheAsStored) {
  LocalEmbeddingCache cache;
  auto first = document_embedding(cache, "same text");
  EXPECT_TRUE(cache.changed);
  EXPECT_EQ(first, hashed_text_embedding("same text"));
  EXPECT_EQ(cache.vectors.size(), 1U);
  cache.changed = false;
  // Plants a value that the hash would not give, so the next call can only have it from the cache.
  // The flag staying false shows that a hit leaves nothing new to save.
  cache.vectors.begin()->second = {9.0F};
  EXPECT_EQ(document_embedding(cache, "same text"), std::vector<float>{9.0F});
  EXPECT_FALSE(cache.changed);
}

}  // namespace
}  // namespace vessarin::brain::embed
