// The review report over fixture brains: the hyperplane table against an
// independent SplitMix64 written in Python, the near-duplicate index and its
// clusters, the lists of the report, the skills of a real skills folder, and
// the same answer twice.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "brain/base/embedding.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/consolidate/review_report.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "memory/store.hpp"
#include "platform/process.hpp"
#include "recall/artifacts.hpp"
#include "skills/skill_statistics.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::brain::consolidate {
namespace review_report_integration_test {

namespace stdfs = std::filesystem;
using memory::MemoryRecord;

// Stores, clocks and expected timestamps are worked out from this one fixed instant, in
// milliseconds since the Unix epoch, so ages come out the same in each run.
constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kDayMs = 86'400'000;

// SplitMix64 from its published constants, with no code shared with the
// engine: row 0 and row 127 as bit strings and a checksum of the table.
constexpr const char* kOracle = R"(
M = (1 << 64) - 1
G = 0x9E3779B97F4A7C15
s = G
bits = []
for _ in range(128 * 384):
    s = (s + G) & M
    z = s
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M
    z = z ^ (z >> 31)
    bits.append(z & 1)
print(''.join(str(b) for b in bits[:384]))
print(''.join(str(b) for b in bits[127 * 384:]))
print(sum(i + 1 for i, b in enumerate(bits) if b) % 1000000007)
)";

// Writes a +1 entry as '1' and a -1 entry as '0', which is how the script prints the low bit of
// each draw, so the two strings can be compared character by character.
std::string row_bits(const std::array<float, kLshDims>& row) {
  std::string out;
  for (float v : row) out += v > 0 ? '1' : '0';
  return out;
}

// Needs python3 on the search path. Without it the ASSERT on the run fails the test instead of
// skipping it.
TEST(LshHyperplanes, MatchAnIndependentSplitMix64) {
  platform::ProcessSpec spec;
  spec.argv = {"python3", "-c", kOracle};
  spec.timeout = std::chrono::seconds(120);
  auto run = platform::run_process(spec);
  // Two kinds of failure share this line: if the process did not run, the message comes from the
  // error value, and if it ran but did not succeed, from its stderr.
  ASSERT_TRUE(run && run->success()) << (run ? run->stderr_text : run.error().message);
  const LshTable& t = lsh_hyperplanes();
  std::uint64_t sum = 0;
  for (std::size_t r = 0; r < kLshPlanes; ++r) {
    for (std::size_t c = 0; c < kLshDims; ++c) {
      ASSERT_TRUE(t[r][c] == 1.0F || t[r][c] == -1.0F);
      // Each positive entry adds its 1-based position in row-major order, so row 1, column 0 adds
      // 385, just as the script adds i + 1 for draw 384. A table filled column by column would
      // have as many ones but another sum.
      if (t[r][c] > 0) sum += r * kLshDims + c + 1;
    }
  }
  // The script prints three lines and print ends each with a newline, so the last newline belongs
  // to the expected text. Taking the remainder once at the end matches the script, and 64 bits
  // hold the full sum, which is at most 1,207,984,128.
  const std::string want = row_bits(t[0]) + "\n" + row_bits(t[127]) + "\n" + std::to_string(sum % 1000000007) + "\n";
  EXPECT_EQ(run->stdout_text, want);
  EXPECT_EQ(&lsh_hyperplanes(), &t);  // built once
}

// With only e[0] set to 1, the dot product with plane n is just that plane's first entry, so each
// signature bit can be predicted from one number of the table. The all-zero vector has no
// direction and gets no signature.
TEST(LshSignature, BitsFollowTheHyperplanes) {
  std::vector<float> e(kLshDims, 0.0F);
  EXPECT_FALSE(lsh_signature(e).has_value());
  e[0] = 1.0F;
  const auto sig = lsh_signature(e);
  ASSERT_TRUE(sig.has_value());
  for (std::size_t n = 0; n < kLshPlanes; ++n) {
    // Bits are packed lowest first: plane 10 is bit 2 of byte 1.
    const bool bit = ((*sig)[n / 8] >> (n % 8)) & 1U;
    EXPECT_EQ(bit, lsh_hyperplanes()[n][0] >= 0) << n;
  }
  // A product with a NaN component is NaN, so this one entry spoils the sum of each plane,
  // whatever e[0] adds.
  e[1] = std::nanf("");
  EXPECT_TRUE(lsh_signature(e).has_value());  // a sum that is not a number counts as 0: every bit set
  EXPECT_EQ(lsh_signature(e)->at(0), 0xFF);
}

// Both timestamps lie 200 days back, old enough for the archive list unless a test sets a field
// that protects the record. Equal creation times also keep records with the same text from forming
// a supersession pair.
MemoryRecord mem(std::string id, std::string text) {
  MemoryRecord r;
  r.id = std::move(id);
  r.text = std::move(text);
  r.summary = r.text;
  r.created_at = timefmt::rfc3339_ms(kNow - 200 * kDayMs);
  r.updated_at = r.created_at;
  return r;
}

// A unit vector at `degrees` in the plane of the first two dimensions.
std::vector<float> at_angle(double degrees) {
  std::vector<float> e(kLshDims, 0.0F);
  // For two unit vectors the dot product is the cosine of the angle between them, so a test picks
  // a similarity by picking angles: 18.2 degrees apart gives about 0.95, and 36.4 gives about
  // 0.80.
  e[0] = static_cast<float>(std::cos(degrees * M_PI / 180.0));
  e[1] = static_cast<float>(std::sin(degrees * M_PI / 180.0));
  return e;
}

// The first half checks candidate pairs, which are index pairs with the smaller index first. The
// empty text at index 1 joins no pair. The second half checks that pairs chain into one cluster.
TEST(NearDuplicates, IdenticalTextsEmptyTextsAndTransitiveClusters) {
  const std::vector<std::vector<float>> same = {hashed_text_embedding("deploy with the blue pipeline"),
                                                hashed_text_embedding(""),
                                                hashed_text_embedding("deploy with the blue pipeline")};
  const auto pairs = near_duplicate_candidates(same);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}}));

  // A~B and B~C at 0.95, A~C near 0.80: one cluster of three all the same.
  const std::vector<MemoryRecord> abc = {mem("mem_c", "c"), mem("mem_a", "a"), mem("mem_b", "b"), mem("mem_x", "x")};
  // The vectors stand in the order of the records, so mem_c is at 36.4 degrees, mem_a at 0 and
  // mem_b at 18.2. mem_x at 90 is 53.6 degrees from its nearest neighbour, a similarity of about
  // 0.59, and a record left alone forms no cluster.
  const std::vector<std::vector<float>> e = {at_angle(36.4), at_angle(0), at_angle(18.2), at_angle(90)};
  // These three asserts check the premise: a and b, and b and c, reach 0.92, while a and c do not.
  // Only then does a cluster of three prove that membership passes through mem_b. The ids come
  // back sorted, although mem_c is stored first.
  ASSERT_GE(dot_product(e[1], e[2]), 0.92F);
  ASSERT_GE(dot_product(e[0], e[2]), 0.92F);
  ASSERT_LT(dot_product(e[0], e[1]), 0.92F);
  EXPECT_EQ(duplicate_clusters(abc, e), (std::vector<std::vector<std::string>>{{"mem_a", "mem_b", "mem_c"}}));
}

// The chain is 4, 3, 2, 1, 0. The walk points 4 at its grandparent 2 and steps there, then points
// 2 at its grandparent 0 and stops at the root. Node 3 is stepped over, so it keeps parent 2.
TEST(UnionFind, HalvesThePath) {
  std::vector<std::size_t> parent = {0, 0, 1, 2, 3};
  EXPECT_EQ(union_find_root(parent, 4), 0U);
  EXPECT_EQ(parent, (std::vector<std::size_t>{0, 0, 0, 2, 2}));
}

// The three pattern rows share one title and differ in tag and source, so the title alone is not
// enough. The guide row has the title, the tag, much use and top quality and still fails both
// checks: an artifact that is no retrospective cannot be a ready one.
TEST(Retrospectives, KindsTitlesTagsAndSources) {
  struct Case {
    std::string what;
    recall::ArtifactKind kind;
    std::string title;
    std::vector<std::string> tags;
    bool mission_source;
    std::uint32_t usage;
    float quality;
    bool retro;
    bool ready;
  };
  using K = recall::ArtifactKind;
  // Two uses are enough at quality 0. With one use, quality decides, and the bound of 0.65 itself
  // counts as ready while 0.64 does not.
  const std::vector<Case> cases = {
      {"retrospective kind, used once, quality 0.65", K::Retrospective, "x", {}, false, 1, 0.65F, true, true},
      {"retrospective kind, used twice, quality 0", K::Retrospective, "x", {}, false, 2, 0.0F, true, true},
      {"retrospective kind, used once, quality 0.64", K::Retrospective, "x", {}, false, 1, 0.64F, true, false},
      {"tagged pattern", K::Pattern, "Retrospective: release 2", {"retrospective"}, false, 2, 0, true, true},
      {"untagged pattern", K::Pattern, "Retrospective: release 2", {}, false, 2, 0, false, false},
      {"untagged pattern from a mission", K::Pattern, "Retrospective: release 2", {}, true, 2, 0, true, true},
      {"guide", K::Guide, "Retrospective: x", {"retrospective"}, false, 5, 1, false, false},
  };
  for (const Case& c : cases) {
    recall::Artifact a;
    a.id = "art_1";
    a.kind = c.kind;
    a.title = c.title;
    a.tags = c.tags;
    a.usage_count = c.usage;
    a.quality = c.quality;
    if (c.mission_source) a.source = recall::MissionRetrospectiveSource{.mission_id = "qst_1"};
    EXPECT_EQ(is_retrospective_artifact(a), c.retro) << c.what;
    EXPECT_EQ(is_ready_retrospective(a), c.ready) << c.what;
  }
}

// The sink and the callback from inputs() both capture this, so a Brain has to stay where it was
// built and outlive the inputs it hands out.
struct Brain {
  testing::TempDir dir{"vessarin-review"};
  ManualClock clock{kNow};
  std::vector<std::string> notices;
  NoticeSink sink{[this](const std::string& text) { notices.push_back(text); }};
  const stdfs::path& root() const { return dir.path(); }
  ReviewInputs inputs() {
    return ReviewInputs{.clock = clock, .sync_skills = [this](const stdfs::path& ws) {
                          return skills::sync_skill_stats(ws, clock, sink);
                        }};
  }
};

// The records are equally old, so what separates them in the lists is ownership, salience, credit,
// recalls and tags. Expected lists are compared with their order.
TEST(ReviewReport, ListsOfAFixtureBrain) {
  Brain b;
  std::vector<MemoryRecord> records = {mem("mem_dup2", "Run the migrations before the seed step in staging."),
                                       mem("mem_dup1", "Run the migrations before the seed step in staging."),
                                       mem("mem_owned", "Run the migrations before the seed step in staging."),
                                       mem("mem_proven", "Proven lesson about caches"),
                                       mem("mem_pinned", "A pinned lesson about logs")};
  // Its text equals that of the two duplicates, yet a memory owned by a mission stays out of the
  // cluster and the archive list. It still appears among the dormant ones and in the total of 5.
  records[2].mission_ownership = memory::MissionMemoryOwnership{.mission_id = "qst_1"};
  records[3].outcome_count = 3;
  records[3].recall_count = 4;
  records[3].tags = {"cache"};
  // Full salience keeps this record off the archive list but not off the dormant list.
  records[4].salience = 1;
  ASSERT_TRUE(memory::save_memory_store(b.root(), records, b.clock));
  recall::Artifact retro;
  retro.id = "art_retro";
  retro.title = "Retrospective: release 2";
  retro.kind = recall::ArtifactKind::Retrospective;
  retro.usage_count = 1;
  retro.quality = 0.65F;
  {
    // The block ends the lock's life right after the save, so it is no longer held when the skill
    // stats are locked further down.
    auto lock = BrainWriteLock::acquire(b.root(), b.clock);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(recall::save_artifacts(b.root(), {retro}, b.clock));
  }
  testing::write_text(b.root() / ".vessarin/skills/unused-helper/SKILL.md",
                      "---\nname: unused-helper\ndescription: never used\n---\n# Unused helper\n");
  testing::write_text(b.root() / ".vessarin/skills/tried-once/SKILL.md",
                      "---\nname: tried-once\ndescription: used\n---\n# Tried once\n");
  auto stats = skills::sync_skill_stats(b.root(), b.clock, b.sink);
  // The loop goes by reference so that the attempt lands in the vector saved below. The report
  // syncs the skills again through its callback, so tried-once stays off the unused list only if
  // that sync keeps the saved attempt.
  for (SkillStat& s : stats) {
    if (s.slug == "tried-once") s.attempts = 1;
  }
  {
    auto lock = BrainWriteLock::acquire(b.root(), b.clock);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(rpg::save_skill_stats(b.root(), stats, b.clock));
  }

  const ReviewCandidates r = build_memory_review_report(b.root(), b.inputs());
  // Ids within a cluster are sorted, while the archive and dormant lists below show mem_dup2
  // before mem_dup1, as they were stored.
  EXPECT_EQ(r.duplicate_clusters, (std::vector<std::vector<std::string>>{{"mem_dup1", "mem_dup2"}}));
  EXPECT_TRUE(r.supersession_pairs.empty());  // created the same day
  // Credit and recalls do not save an old untouched memory from the list.
  EXPECT_EQ(r.archive_candidates, (std::vector<std::string>{"mem_dup2", "mem_dup1", "mem_proven"}));
  EXPECT_EQ(r.proven_memories, (std::vector<std::string>{"mem_proven"}));
  EXPECT_EQ(r.retrospective_artifacts, (std::vector<std::string>{"art_retro"}));
  EXPECT_EQ(r.dormant_candidates, (std::vector<std::string>{"mem_dup2", "mem_dup1", "mem_owned", "mem_pinned"}));
  EXPECT_EQ(r.unused_skills, (std::vector<std::string>{"unused-helper"}));
  EXPECT_EQ(r.total, 5U);
  EXPECT_EQ(r.proven, 1U);
  EXPECT_FALSE(r.usefulness_rows.empty());

  // The first build ran against the same folder, so this also checks that it left nothing behind
  // that changes the next answer.
  const ReviewCandidates again = build_memory_review_report(b.root(), b.inputs());
  EXPECT_EQ(again.duplicate_clusters, r.duplicate_clusters);
  EXPECT_EQ(again.archive_candidates, r.archive_candidates);
  EXPECT_EQ(again.unused_skills, r.unused_skills);
  EXPECT_EQ(again.dormant_candidates, r.dormant_candidates);
}

// The 2001 texts are identical, so comparing them would give 2,001,000 matching pairs. Empty
// clusters can therefore only come from the limit on candidates. The limit does not touch the
// archive list, the proven list or the total.
TEST(ReviewReport, AboveTwoThousandCandidatesNoPairsAreCompared) {
  Brain b;
  std::vector<MemoryRecord> records;
  for (int i = 0; i < 2001; ++i) records.push_back(mem("mem_" + std::to_string(10000 + i), "same text for all"));
  records[0].outcome_count = 3;
  ASSERT_TRUE(memory::save_memory_store(b.root(), records, b.clock));
  // An empty sync callback must be accepted, and the other lists are still built.
  const ReviewCandidates r = build_memory_review_report(b.root(), ReviewInputs{.clock = b.clock, .sync_skills = {}});
  EXPECT_TRUE(r.duplicate_clusters.empty());
  EXPECT_TRUE(r.supersession_pairs.empty());
  EXPECT_EQ(r.archive_candidates.size(), 2001U);  // credit does not lower the staleness score
  EXPECT_EQ(r.proven_memories, (std::vector<std::string>{"mem_10000"}));
  EXPECT_EQ(r.total, 2001U);

}

// The file holds broken JSON. The report comes back empty with a total of 0 instead of passing an
// error on.
TEST(ReviewReport, UnreadableStoresCountAsEmpty) {
  Brain b;
  testing::write_text(memory::memory_store_path(b.root()), "[not a store");
  const ReviewCandidates r = build_memory_review_report(b.root(), ReviewInputs{.clock = b.clock, .sync_skills = {}});
  EXPECT_TRUE(review_report_is_empty(r));
  EXPECT_EQ(r.total, 0U);
}

}  // namespace review_report_integration_test
}  // namespace vessarin::brain::consolidate
