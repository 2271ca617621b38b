// The recall fingerprint over real memory stores: what changes it and what
// leaves it alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "brain/index/fingerprint.hpp"
#include "brain/index/recall_service.hpp"
#include "brain/index/recall_test_support.hpp"
#include "memory/store.hpp"
#include "recall/embedding_cache.hpp"
#include "support/fake_recall_backend.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vessarin::brain::index {
namespace {

using recall_test::record_of;
using recall_test::ScopedEnvVar;

// The sources are given the address of clock, so clock is declared before them and destroyed after
// them. Moving the clock in a test therefore reaches the fingerprint without rebuilding the
// sources.
struct FingerprintFixture {
  testing::TempDir workspace{"recall-fp", testing::TempDir::memory_base()};
  ManualClock clock{*timefmt::parse_rfc3339("2026-06-01T00:00:00Z")};
  RecallSources sources;
  std::shared_ptr<testing::FakeRecallBackend> fake;

  FingerprintFixture() {
    sources = default_recall_sources(std::nullopt, std::nullopt, {}, &clock);
    // The fake wraps the default backend and then takes its place in sources. Keeping the typed
    // pointer lets a test alter the team records between two fingerprints; team is engaged but
    // empty at the start.
    fake = std::make_shared<testing::FakeRecallBackend>(sources.backend);
    fake->team.emplace();
    sources.backend = fake;
  }
  void save(const std::vector<memory::MemoryRecord>& records) {
    // A fatal assertion in a helper returns from the helper only, so after a failed save the test
    // is marked failed but keeps running.
    ASSERT_TRUE(memory::save_memory_store(workspace.path(), records, clock));
  }
  std::uint64_t fp() { return recall_fingerprint(workspace.path(), sources); }
};

TEST(RecallFingerprint, UsageCountersAloneKeepIt) {
  FingerprintFixture f;
  auto r = record_of("mem_1", "alpha", "2026-05-30T00:00:00.000Z");
  r.recall_count = 3;
  f.save({r});
  const auto before = f.fp();
  // A further recall of a recent record, 3 to 4, with a new recall time leaves the value alone.
  // The text change that follows is the control: it shows that a save of this record can move the
  // fingerprint at all.
  r.recall_count = 4;
  r.last_recalled_at = "2026-06-01T00:00:00.000Z";
  f.save({r});
  EXPECT_EQ(f.fp(), before);
  r.text = "beta";
  f.save({r});
  EXPECT_NE(f.fp(), before);
}

TEST(RecallFingerprint, ADormantRecordRecalledChangesIt) {
  FingerprintFixture f;
  auto r = record_of("mem_1", "alpha", "2025-06-01T00:00:00.000Z");
  f.save({r});
  // Asserted first because the case rests on it: a counter change like the one that was ignored
  // for a recent record counts here, where the record starts out Dormant.
  ASSERT_EQ(memory::memory_recall_class(r, f.clock), memory::MemoryLifecycleClass::Dormant);
  const auto before = f.fp();
  r.recall_count = 1;
  f.save({r});
  EXPECT_NE(f.fp(), before);
}

TEST(RecallFingerprint, AValidityWindowOpeningChangesItWithTheClockAlone) {
  FingerprintFixture f;
  auto r = record_of("mem_1", "alpha", "2026-05-30T00:00:00.000Z");
  // One minute after the fixture clock starts, so advancing by 60'000 ms lands exactly on the
  // opening instant, which must already count as open.
  r.valid_from = "2026-06-01T00:01:00.000Z";
  f.save({r});
  const auto before = f.fp();
  // Two readings with nothing changed must agree; otherwise the difference after the clock moves
  // would prove nothing. No save happens in between.
  EXPECT_EQ(f.fp(), before);
  f.clock.advance_ms(60'000);
  EXPECT_NE(f.fp(), before);
}

TEST(RecallFingerprint, TeamScopeKeyOrderAndSignedZeroKeepIt) {
  FingerprintFixture f;
  auto r = record_of("mem_t", "team text", "2026-05-30T00:00:00.000Z");
  r.scope = Json::parse(R"({"b":1,"a":{"y":0.0,"x":"v"}})");
  f.fake->team = {r};
  const auto before = f.fp();
  // Same values as before, with the keys reordered at both levels and 0.0 turned into -0.0, which
  // compares equal to it. The 0.5 below is the control that the nested number is hashed.
  f.fake->team->at(0).scope = Json::parse(R"({"a":{"x":"v","y":-0.0},"b":1})");
  EXPECT_EQ(f.fp(), before);
  f.fake->team->at(0).scope = Json::parse(R"({"a":{"x":"v","y":0.5},"b":1})");
  EXPECT_NE(f.fp(), before);
}

TEST(RecallFingerprint, TuningVariablesAndTheLearnedFileChangeIt) {
  FingerprintFixture f;
  f.save({record_of("mem_1", "alpha", "2026-05-30T00:00:00.000Z")});
  const auto before = f.fp();
  {
    ScopedEnvVar lambda("VESSARIN_MMR_LAMBDA", "0.7");
    EXPECT_NE(f.fp(), before);
  }
  // Leaving the block ends the variable's scope and the first value returns, so the environment is
  // read anew on each call and no trace of the override stays.
  EXPECT_EQ(f.fp(), before);
  // Even an empty JSON object as the learned file is enough to change the value.
  ASSERT_TRUE(fs::write_file_atomic(recall::learned_embeddings_path(f.workspace.path()), "{}"));
  EXPECT_NE(f.fp(), before);
}

TEST(RecallFingerprint, CanonicalJsonFeedsKindsApart) {
  // Each text gets a fresh hasher, so results depend on that one value and not on what was hashed
  // before.
  auto hash_of = [](const char* text) {
    memory::StructuralHasher h;
    hash_json_canonical(Json::parse(text), h);
    return h.finish();
  };
  EXPECT_EQ(hash_of(R"({"a":1,"b":[true,null]})"), hash_of(R"({"b":[true,null],"a":1})"));
  EXPECT_EQ(hash_of("0.0"), hash_of("-0.0"));
  // These pairs could collide if only the raw content were fed in: a number against a boolean or a
  // string of the same look, two empty containers, and arrays that differ only in how many empty
  // arrays they hold.
  EXPECT_NE(hash_of("1"), hash_of("true"));
  EXPECT_NE(hash_of(R"("1")"), hash_of("1"));
  EXPECT_NE(hash_of("[]"), hash_of("{}"));
  EXPECT_NE(hash_of("[[]]"), hash_of("[[],[]]"));
}

TEST(RecallFingerprint, DeterministicSwitch) {
  FingerprintFixture f;
  // On means "1" or the word true in the letter cases listed; "yes" and a variable set to the
  // empty string count as off.
  for (const char* on : {"1", "true", "TRUE", "True"}) {
    ScopedEnvVar var("VESSARIN_FORCE_DETERMINISTIC_RECALL", on);
    EXPECT_TRUE(deterministic_recall()) << on;
  }
  for (const char* off : {"0", "yes", "", "false"}) {
    ScopedEnvVar var("VESSARIN_FORCE_DETERMINISTIC_RECALL", off);
    EXPECT_FALSE(deterministic_recall()) << off;
  }
}

}  // namespace
}  // namespace vessarin::brain::index
