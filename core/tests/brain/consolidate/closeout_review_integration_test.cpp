// The closeout review: the evidence words, the bounded review over memories
// and a completed mission, and the text read from real quest and memory
// files under the 4 MiB rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brain/consolidate/closeout_review.hpp"
#include "brain/rpg/quest_store.hpp"
#include "memory/store.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::brain::consolidate {
namespace closeout_review_integration_test {

namespace stdfs = std::filesystem;
using memory::MemoryKind;
using memory::MemoryRecord;

// Checks the closeout review from the smallest piece outwards: single words judged as evidence,
// whole texts with their bounds, a review built over records in memory, and last one read from a
// project folder. The fixtures share kNow as the present. Memories dated ten days before it are
// older than the mission, which is dated two days before it, so they may be listed; one dated a
// single day before may not. Expected outputs are put together from kHeader and kBounded, so a
// change of wording in the formatter has to be made in both places.
constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kDayMs = 86'400'000;

// The two leading newlines belong to the output. A check further down pins the length, newlines
// included, at 271 bytes.
const std::string kHeader =
    "\n\nMemory closeout review (suggestions only; no memories changed):\nReview older claims, if listed, against "
    "recorded mission evidence. Overlap is not contradiction; inspect the current source and claim before "
    "correcting anything. Do not supersede based on this list alone.\n";
// Comes last in the output, after the items, and is printed even when no item was found.
const std::string kBounded =
    "Bounded review: some inputs/results were omitted; this is not an exhaustive stale-claim audit.\n";

TEST(EvidenceReference, Words) {
  struct Case {
    std::string word;
    std::optional<std::string> ref;
  };
  // Wrapping punctuation and a line suffix are dropped and backslashes become slashes, but a dot
  // after a closing bracket spoils a memory id. Of the two long paths, the one of 254 bytes (2 +
  // 250 + 2) passes and the one of 260 (256 + 4) is refused.
  const std::vector<Case> cases = {
      {"`src/a.rs:42`,", "src/a.rs"},
      {"src/a.rs", "src/a.rs"},
      {"a.rs", std::nullopt},
      {"/etc/passwd.txt", std::nullopt},
      {"src/../a.rs", std::nullopt},
      {"src/*.rs", std::nullopt},
      {"-x/a.rs", std::nullopt},
      {"src/lib", std::nullopt},
      {"mem_abc-1_2", "mem_abc-1_2"},
      {"(mem_abc),", "mem_abc"},
      {"(mem_abc).", std::nullopt},
      {"https://example.test/a?b=c", "https://example.test/a?b=c"},
      {"http://x", "http://x"},
      {".\\src\\main.cpp.", "src/main.cpp"},
      {"\"'()[]{}`;,", std::nullopt},
      {std::string(256, 'a') + "/b.c", std::nullopt},
      {"a/" + std::string(250, 'b') + ".c", "a/" + std::string(250, 'b') + ".c"},
  };
  for (const Case& c : cases) EXPECT_EQ(evidence_reference(c.word), c.ref) << c.word;
}

TEST(EvidenceReferences, BoundsAreReported) {
  bool bounded = false;
  // Plain words such as "changed" and "see" give nothing and do not count as omitted input, so the
  // flag stays false.
  EXPECT_EQ(evidence_references("changed `src/a.rs:42`, and src/b.rs; see mem_1x", bounded),
            (EvidenceSet{"mem_1x", "src/a.rs", "src/b.rs"}));
  EXPECT_FALSE(bounded);
  // Reset before the next call; a true left from an earlier one would satisfy the following check
  // by itself.
  bounded = false;
  evidence_references("see " + std::string(300, 'x') + " src/a.rs", bounded);  // a 300-byte word
  EXPECT_TRUE(bounded);
  std::string many;
  // Forty different paths, d/f0.c to d/f39.c: 32 come back, eight are dropped and the flag says
  // so.
  for (int i = 0; i < 40; ++i) many += "d/f" + std::to_string(i) + ".c ";
  bounded = false;
  EXPECT_EQ(evidence_references(many, bounded).size(), 32U);
  EXPECT_TRUE(bounded);
  bounded = false;
  evidence_references(std::string(5000, 'a'), bounded);
  EXPECT_TRUE(bounded);
}

// Gives the three times one value, so a memory lies wholly before or wholly after the mission.
MemoryRecord mem(std::string id, std::string text, std::int64_t created_ms) {
  MemoryRecord r;
  r.id = std::move(id);
  r.text = std::move(text);
  r.summary = r.text;
  r.created_at = timefmt::rfc3339_ms(created_ms);
  r.updated_at = r.created_at;
  r.valid_from = r.created_at;
  return r;
}

// A completed mission whose evidence sits in one event, not in a field of the quest itself.
rpg::Quest mission(std::vector<std::string> evidence) {
  rpg::Quest q;
  q.id = "qst_1";
  q.status = rpg::QuestStatus::Completed;
  q.created_at = timefmt::rfc3339_ms(kNow - 2 * kDayMs);
  q.event_log.push_back(rpg::MissionEvent{.at = q.created_at, .kind = "verified", .summary = "", .evidence = evidence});
  return q;
}

TEST(CloseoutReview, ItemsAndBounds) {
  const ManualClock clock(kNow);
  const std::int64_t before = kNow - 10 * kDayMs;
  std::vector<MemoryRecord> memories = {
      mem("mem_b", "The parser in src/parse.c\nskips BOMs", before),
      mem("mem_after", "src/parse.c is new", kNow - kDayMs),  // made after the mission
      mem("mem_a", "nothing shared", before),                 // named by the evidence
      mem("mem_handoff", "src/parse.c handoff", before),
      mem("mem_private", "src/parse.c private", before),
      mem("mem_archived", "src/parse.c archived", before),
      mem("mem_episode", "Episode: src/parse.c", before),
  };
  // The indices follow the order of the list above, so a record inserted there shifts which ones
  // are changed. The episode needs no field set: its text begins with "Episode:".
  memories[3].kind = MemoryKind::Handoff;
  memories[4].is_private = true;
  memories[5].status = memory::MemoryStatus::Archived;
  const rpg::Quest q = mission({"fixed `src/parse.c:10`, see mem_a"});
  const CloseoutReview review = build_closeout_review(memories, memories.size(), q, clock);
  EXPECT_FALSE(review.bounded);
  // Items come out by id, although mem_b is first in the store. mem_a shares no path and is listed
  // because the evidence names its id. The line break in mem_b's text is printed as a space.
  EXPECT_EQ(format_closeout_review(review), kHeader + "- mem_a: nothing shared\n  Evidence reference(s): mem_a\n" +
                                                "- mem_b: The parser in src/parse.c skips BOMs\n"
                                                "  Evidence reference(s): src/parse.c\n");
  EXPECT_EQ(std::string("\n\n").size() + std::string_view(kHeader).substr(2).size(), 271U);

  rpg::Quest open = q;
  open.status = rpg::QuestStatus::Active;
  EXPECT_EQ(format_closeout_review(build_closeout_review(memories, memories.size(), open, clock)), "");
  // A creation time that cannot be parsed gives an empty text, without even the header.
  rpg::Quest timeless = q;
  timeless.created_at = "soon";
  EXPECT_EQ(format_closeout_review(build_closeout_review(memories, memories.size(), timeless, clock)), "");

  std::vector<MemoryRecord> six;
  // The ids run downwards, so the test sees that sorting comes before the cap: the first five in
  // store order would be mem_6 to mem_2.
  for (int i = 6; i >= 1; --i) six.push_back(mem("mem_" + std::to_string(i), "src/parse.c claim", before));
  const CloseoutReview capped = build_closeout_review(six, six.size(), q, clock);
  ASSERT_EQ(capped.items.size(), 5U);
  EXPECT_EQ(capped.items.front().memory_id, "mem_1");
  EXPECT_EQ(capped.items.back().memory_id, "mem_5");
  EXPECT_TRUE(format_closeout_review(capped).ends_with(kBounded));

  rpg::Quest forty = mission({"docs/none.md"});
  // With the first event this makes forty. No memory matches, yet the header and the bounded line
  // appear; the same evidence in a single event gives an empty text.
  for (int i = 0; i < 39; ++i) forty.event_log.push_back(rpg::MissionEvent{.at = "", .kind = "checkpoint"});
  EXPECT_EQ(format_closeout_review(build_closeout_review(memories, memories.size(), forty, clock)),
            kHeader + kBounded);
  EXPECT_EQ(format_closeout_review(build_closeout_review(memories, memories.size(), mission({"docs/none.md"}), clock)),
            "");
}

struct Project {
  testing::TempDir dir{"vessarin-closeout"};
  ManualClock clock{kNow};
  const stdfs::path& root() const { return dir.path(); }
  void quests(const std::string& text) { testing::write_text(rpg::quest_file_path(root()), text); }
  std::string quest_text(std::size_t pad_to = 0) {
    const std::string created = timefmt::rfc3339_ms(kNow - 2 * kDayMs);
    std::string text = R"({"quests":[{"id":"qst_1","name":"m","description":"","status":"completed","createdAt":")" +
                       created + R"(","eventLog":[{"at":")" + created +
                       R"(","kind":"verified","summary":"","evidence":["src/parse.c"]}]}]})";
    // Spaces after a JSON document are allowed, so the file reaches exactly pad_to bytes and still
    // parses. The comparison also keeps the unsigned subtraction from wrapping.
    if (pad_to > text.size()) text += std::string(pad_to - text.size(), ' ');
    return text;
  }
};

TEST(MemoryCloseoutReview, StoresUnderTheFourMebibyteRule) {
  Project p;
  ASSERT_TRUE(memory::save_memory_store(p.root(), {mem("mem_b", "src/parse.c skips", kNow - 10 * kDayMs)}, p.clock));
  const std::string item = "- mem_b: src/parse.c skips\n  Evidence reference(s): src/parse.c\n";
  p.quests(p.quest_text());
  EXPECT_EQ(memory_closeout_review(p.root(), "qst_1", p.clock), kHeader + item);
  // The limit is inclusive: a file of exactly this size is read, and one byte more is skipped.
  p.quests(p.quest_text(kCloseoutStoreLimit));
  EXPECT_EQ(memory_closeout_review(p.root(), "qst_1", p.clock), kHeader + item);
  p.quests(p.quest_text(kCloseoutStoreLimit + 1));
  EXPECT_EQ(memory_closeout_review(p.root(), "qst_1", p.clock), kCloseoutSkipped);
  // The good file is put back first, so that the unknown id is the one cause of the skip. The same
  // is done below before the memory file is removed.
  p.quests(p.quest_text());
  EXPECT_EQ(memory_closeout_review(p.root(), "qst_other", p.clock), kCloseoutSkipped);
  p.quests(R"({"missions": []})");
  EXPECT_EQ(memory_closeout_review(p.root(), "qst_1", p.clock), kCloseoutSkipped);
  p.quests(p.quest_text());
  stdfs::remove(memory::memory_store_path(p.root()));
  EXPECT_EQ(memory_closeout_review(p.root(), "qst_1", p.clock), kCloseoutSkipped);
}

}  // namespace closeout_review_integration_test
}  // namespace vessarin::brain::consolidate
