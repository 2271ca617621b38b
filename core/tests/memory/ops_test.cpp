// The pure parts of memory operations: summaries, tags, the fresh record, and
// the hashed features the near-duplicate test rests on.
#include <gtest/gtest.h>

#include "brain/base/embedding.hpp"
#include "memory/ops.hpp"
#include "util/fnv.hpp"
#include "util/time.hpp"

namespace vessarin::memory {
namespace ops_test {

TEST(DeriveSummary, Table) {
  const std::string digits_only_stop = "Bump the parser to 1.2 for the new grammar";
  const std::string long_plain(200, 'a');
  std::string spaced_long = std::string(110, 'b') + "          " + std::string(80, 'c');
  // 121 characters ending in a full stop, then more words.
  const std::string long_sentence = std::string(120, 'x') + ". tail words here";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", "Untitled memory"},
      {" \t\n  ", "Untitled memory"},
      {"First sentence.   Second one.", "First sentence."},
      {"First sentence.\nSecond one.", "First sentence."},
      {"Really?\u2003Yes.", "Really?"},
      {"Wow! That worked", "Wow!"},
      {digits_only_stop, digits_only_stop},
      {"Version 1.2", "Version 1.2"},
      {".hidden file names", ".hidden file names"},
      {long_plain, std::string(117, 'a') + "..."},
      {spaced_long, std::string(110, 'b') + " " + std::string(6, 'c') + "..."},
      {long_sentence, std::string(117, 'x') + "..."},
      {"  many   inner \t spaces  ", "many inner spaces"},
      // Characters, not bytes: 130 two-byte letters are cut at 117 letters.
      {[] {
         std::string s;
         for (int i = 0; i < 130; ++i) s += "\u00e9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 117; ++i) s += "\u00e9";
         return s + "...";
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_summary(c.text), c.expected) << c.text;
  // A cut that lands after a space drops it.
  EXPECT_EQ(derive_summary(std::string(116, 'd') + " " + std::string(20, 'e')), std::string(116, 'd') + "...");
}

TEST(NormalizeTags, TrimsDropsEmptiesAndLaterDuplicates) {
  EXPECT_EQ(normalize_tags({" a ", "a", "", "b", "A"}), (std::vector<std::string>{"a", "b", "A"}));
  EXPECT_TRUE(normalize_tags({"", "  "}).empty());
}

TEST(NewMemoryRecord, IsAFreshActiveCapture) {
  ManualClock clock(1'800'000'000'123);
  const MemoryRecord r = new_memory_record(MemoryKind::Warning, "Mind the gap. Really.", {"x", " x", "y"}, clock);
  EXPECT_TRUE(r.id.starts_with("mem_"));
  EXPECT_EQ(r.id.size(), 4u + 36u);
  EXPECT_EQ(r.kind, MemoryKind::Warning);
  EXPECT_EQ(r.status, MemoryStatus::Active);
  EXPECT_EQ(r.summary, "Mind the gap.");
  EXPECT_EQ(r.tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(r.created_at, timefmt::rfc3339_ms(1'800'000'000'123));
  EXPECT_EQ(r.updated_at, r.created_at);
  EXPECT_EQ(r.valid_from, r.created_at);
  EXPECT_TRUE(r.last_recalled_at.empty());
  EXPECT_EQ(r.provenance.actor, "agent");
  EXPECT_EQ(r.provenance.source, "capture");
  EXPECT_TRUE(r.provenance.evidence.empty());
  EXPECT_FALSE(r.mission_ownership || r.salience || r.invalidated_at || r.scope);
  EXPECT_NE(new_memory_record(MemoryKind::Fact, "a", {}, clock).id, new_memory_record(MemoryKind::Fact, "a", {}, clock).id);
}

// The embedding the near-duplicate test uses is the brain's one: its hashed
// feature lands where the memory rules expect.
TEST(NearDuplicateVectors, HashedFeaturesLandInTheExpectedBuckets) {
  std::vector<float> v(brain::kEmbeddingDims, 0.0f);
  brain::add_hashed_feature(v, "", 0.7f);
  EXPECT_FLOAT_EQ(v[293], 0.7f);
  EXPECT_EQ(fnv1a64("abc"), 0xe71fa2190541574bULL);
  brain::add_hashed_feature(v, "abc", 1.5f);
  EXPECT_FLOAT_EQ(v[75], 1.5f);
  // A stop-word-only text has no features: a zero vector, never a twin.
  const auto zero = brain::hashed_text_embedding("the and this that with");
  EXPECT_TRUE(std::all_of(zero.begin(), zero.end(), [](float x) { return x == 0.0f; }));
  const auto a = brain::hashed_text_embedding("Run the linter before committing");
  EXPECT_NEAR(brain::dot_product(a, a), 1.0f, 1e-5f);
  EXPECT_GE(brain::dot_product(a, brain::hashed_text_embedding("run the LINTER before committing!")), 0.93f);
}

}  // namespace ops_test
}  // namespace vessarin::memory
