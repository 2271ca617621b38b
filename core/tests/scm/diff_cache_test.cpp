// The diff cache: what a failure is stored as, the recency order, and the
// eviction at 64 entries that never takes the key just stored.
#include "scm/diff_cache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vessarin::scm {
namespace {

git::DiffKey key(int n) {
  git::DiffKey k;
  k.path = "f" + std::to_string(n) + ".txt";
  k.fingerprint = static_cast<std::uint64_t>(n) * 7919;
  return k;
}

void store(DiffCache& cache, const git::DiffKey& k) {
  cache.insert(k, preview::Pending{});
  (void)cache.remember(k);
}

TEST(DiffCache, AFailureIsSkippedForBinaryLargeOrNonUtf8TextsAndElseUnavailable) {
  struct Case {
    const char* text;
    bool skipped;
  };
  const Case cases[] = {
      {"File is binary; text preview skipped.", true},
      {"Staged blob looks BINARY", true},
      {"File is too large to preview (2000000 bytes; limit 1000000).", true},
      {"File is Too Large", true},
      {"File is not valid UTF-8; text preview skipped.", true},
      {"fatal: bad revision 'HEAD'", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const DiffPreview p = classify_diff_failure(c.text);
    EXPECT_EQ(std::holds_alternative<preview::Skipped>(p), c.skipped) << c.text;
    EXPECT_EQ(std::holds_alternative<preview::Unavailable>(p), !c.skipped) << c.text;
    ASSERT_NE(preview_text(p), nullptr);
    EXPECT_EQ(*preview_text(p), c.text);
  }
  EXPECT_EQ(preview_text(preview::Pending{}), nullptr);
}

TEST(DiffCache, TouchingMovesAKeyToTheFrontOnce) {
  DiffCache cache;
  store(cache, key(1));
  store(cache, key(2));
  store(cache, key(3));
  cache.touch(key(1));
  cache.touch(key(1));
  EXPECT_EQ(cache.recency(), (std::deque<git::DiffKey>{key(1), key(3), key(2)}));
}

TEST(DiffCache, The65thKeyEvictsTheLeastRecentlyTouchedNeverItself) {
  DiffCache cache;
  for (int i = 0; i < 64; ++i) store(cache, key(i));
  cache.touch(key(0));  // the oldest is used again: key 1 is now the least recent
  store(cache, key(64));
  EXPECT_EQ(cache.size(), kDiffCacheLimit);
  EXPECT_TRUE(cache.contains(key(64)));
  EXPECT_TRUE(cache.contains(key(0)));
  EXPECT_FALSE(cache.contains(key(1)));
  EXPECT_EQ(cache.recency().front(), key(64));
  EXPECT_EQ(cache.recency().size(), kDiffCacheLimit);
}

TEST(DiffCache, AQueueHoldingOnlyTheNewKeyEvictsAnotherEntry) {
  DiffCache cache;
  for (int i = 0; i < 64; ++i) cache.insert(key(i), preview::Pending{});  // stored without touching
  cache.insert(key(64), preview::Skipped{"binary"});
  const std::vector<DiffPreview> evicted = cache.remember(key(64));
  EXPECT_EQ(evicted.size(), 1u);
  EXPECT_EQ(cache.size(), kDiffCacheLimit);
  EXPECT_TRUE(cache.contains(key(64)));
  EXPECT_EQ(cache.recency(), (std::deque<git::DiffKey>{key(64)}));
}

TEST(DiffCache, RememberDropsQueuedKeysWithoutEntriesAndRemovalTakesTheirCopies) {
  DiffCache cache;
  store(cache, key(1));
  cache.touch(key(2));  // queued, never stored
  store(cache, key(3));
  EXPECT_EQ(cache.recency(), (std::deque<git::DiffKey>{key(3), key(1)}));
  const std::vector<DiffPreview> removed = cache.remove_if([](const git::DiffKey& k) { return k == key(1); });
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_EQ(cache.recency(), (std::deque<git::DiffKey>{key(3)}));
  EXPECT_EQ(cache.clear().size(), 1u);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(cache.recency().empty());
}

TEST(DiffCache, KeysDifferingInOneFieldAreDifferentEntries) {
  DiffCache cache;
  git::DiffKey a = key(1);
  git::DiffKey light = a;
  light.dark = false;
  git::DiffKey staged = a;
  staged.staged = true;
  git::DiffKey commit = a;
  commit.revision = "abc";
  for (const git::DiffKey& k : {a, light, staged, commit}) store(cache, k);
  EXPECT_EQ(cache.size(), 4u);
}

}  // namespace
}  // namespace vessarin::scm
